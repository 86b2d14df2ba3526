/*
 * Collects the start-up settings that need no application object: the version string, the user
 * folders, global.ini with its defaults, the locale texts and the path helpers. Every
 * configuration path is built on GetUserConfigRoot, so each helper fails in its own way (empty,
 * null or -1) when no root is found. LoadLocale reads a language that the defaults of
 * OpenGlobalConfig supply, so the file is opened first.
 */
#include "app/app-config.hpp"

#include "app/ks-app-base.hpp"
#include "app/platform.hpp"

#include <QFileInfo>
#include <QLocale>

#include <util/base.h>
#include <util/bmem.h>
#include <util/dstr.h>
#include <util/platform.h>

namespace {

const char *programVersion = "2.0.12-rc0";
const char *productionServerUrl = "https://api.kestro.example";
const char *testServerUrl = "http://127.0.0.1:8765";
const int64_t testServerMode = 53716;

void SetDefaultLocale(const std::string &code)
{
	QString name = QString::fromStdString(code);
	name.replace('-', '_');
	QLocale::setDefault(QLocale(name));
}

} // namespace

std::string ProgramVersion()
{
	std::string version = programVersion;
	size_t rc = version.find("-rc");
	if (rc != std::string::npos)
		version.replace(rc, 3, ".");
	return version;
}

const std::vector<std::string> windowFolders{"firmware", "upgradeLogs", "deviceLogs", "config"};

bool MakeUserFolders(const std::vector<std::string> &folders, std::string &error)
{
	for (const std::string &folder : folders) {
		const std::string dir = "KESTRO_Upgrade/" + folder;
		const QString path = ConfigPath(dir.c_str());
		if (path.isEmpty()) {
			error = "failed to create required user directories";
			return false;
		}
		if (os_mkdirs(path.toUtf8().constData()) == MKDIR_ERROR) {
			error = "failed to create directory " + path.toStdString();
			return false;
		}
	}
	return true;
}

bool OpenGlobalConfig(ConfigFile &config, std::string &error)
{
	const QString path = ConfigPath("KESTRO_Upgrade/global.ini");
	if (path.isEmpty()) {
		error = "failed to find the configuration folder";
		return false;
	}

	// libobs would read a folder in place of the file as a file of absurd size and abort.
	QFileInfo file(path);
	int result = file.exists() && !file.isFile() ? CONFIG_ERROR : config.Open(path.toUtf8().constData(), CONFIG_OPEN_ALWAYS);
	if (result != CONFIG_SUCCESS) {
		error = "failed to open global.ini: " + std::to_string(result);
		return false;
	}
	// Defaults are set after opening so a new, empty file gets them as well; they only fill keys
	// the file leaves unset.
	SetGlobalConfigDefaults(config);
	return true;
}

void SetGlobalConfigDefaults(config_t *config)
{
	config_set_default_uint(config, "General", "MaxLogs", 10);
	config_set_default_string(config, "General", "CurrentTheme", "Dark");

	// The test server becomes the default only when the user's own file holds ServerMode equal to
	// testServerMode; any other value, or none, keeps production, and a ServerUrl written in the
	// file overrides both.
	const char *serverUrl = productionServerUrl;
	if (config_has_user_value(config, "General", "ServerMode") &&
	    config_get_int(config, "General", "ServerMode") == testServerMode)
		serverUrl = testServerUrl;
	config_set_default_string(config, "General", "ServerUrl", serverUrl);

	config_set_default_bool(config, "General", "UpgradeTips", true);
	config_set_default_bool(config, "SoftSetting", "NewSoftwareTips", false);
	config_set_default_string(config, "SoftSetting", "Language", "en-US");
}

bool LoadLocale(config_t *config, TextLookup &lookup, std::string &localeCode, std::string &error)
{
	const char *stored = config_get_string(config, "SoftSetting", "Language");
	std::string lang = stored ? stored : "";
	localeCode = lang;
	if (!localeCode.empty())
		SetDefaultLocale(localeCode);

	std::string englishPath;
	if (!GetDataFilePath("locale/en-US.ini", englishPath)) {
		error = "failed to find locale/en-US.ini";
		return false;
	}

	// English is loaded first as the base, so keys a later language file lacks still have English
	// text.
	lookup = text_lookup_create(englishPath.c_str());
	if (!lookup) {
		error = "failed to create locale from file '" + englishPath + "'";
		return false;
	}
	SetLocaleLookup(lookup);

	// config_has_user_value ignores defaults, so only a Language written in the file counts as the
	// user's choice.
	bool userChoseLanguage = config_has_user_value(config, "SoftSetting", "Language");
	bool english = astrcmpi(lang.c_str(), "en-US") == 0;

	if (userChoseLanguage && english)
		return true;

	// With no choice made, lang is the default "en-US", and the walk stops at that code because
	// English is already loaded. For preferences de-DE then en-US, de-DE is added when its file
	// loads; for en-US then de-DE, the texts stay English.
	if (!userChoseLanguage) {
		for (const std::string &code : GetPreferredLocales()) {
			if (code == lang)
				break;

			std::string file = "locale/" + code + ".ini";
			std::string path;
			if (GetDataFilePath(file.c_str(), path) && text_lookup_add(lookup, path.c_str())) {
				blog(LOG_INFO, "using preferred locale '%s'", code.c_str());
				localeCode = code;
				SetDefaultLocale(code);
				break;
			}
		}
		return true;
	}

	// A chosen language whose file is missing or unreadable is only logged: localeCode keeps the
	// chosen code while the texts stay English.
	std::string file = "locale/" + lang + ".ini";
	std::string path;
	if (GetDataFilePath(file.c_str(), path)) {
		if (!text_lookup_add(lookup, path.c_str()))
			blog(LOG_ERROR, "failed to add locale file '%s'", path.c_str());
	} else {
		blog(LOG_ERROR, "could not find locale file '%s'", file.c_str());
	}
	return true;
}

// libobs' own lookup ends the process when HOME is missing, so the root comes from the platform layer.
int GetConfigPath(char *path, size_t size, const char *name)
{
	std::string root;
	if (!GetUserConfigRoot(root))
		return -1;
	// snprintf returns the length it needed, so a result not below size means the path was cut.
	// With size 16 and a 15-character root, any name gives -1.
	int length = snprintf(path, size, "%s/%s", root.c_str(), name);
	return length < 0 || size_t(length) >= size ? -1 : length;
}

char *GetConfigPathPtr(const char *name)
{
	std::string root;
	if (!GetUserConfigRoot(root))
		return nullptr;
	return bstrdup((root + "/" + name).c_str());
}

QString ConfigPath(const char *name)
{
	std::string root;
	if (!GetUserConfigRoot(root))
		return QString();
	return QString::fromUtf8((root + "/" + name).c_str());
}

int GetProgramDataPath(char *path, size_t size, const char *name)
{
	return os_get_program_data_path(path, size, name);
}

char *GetProgramDataPathPtr(const char *name)
{
	return os_get_program_data_path_ptr(name);
}

std::optional<QString> RememberedName(config_t *config, const std::string &sn)
{
	// A serial with no stored entry yields nullopt, never an empty name; a stored entry that reads
	// as null yields an empty QString.
	if (!config_has_user_value(config, "Devices", sn.c_str()))
		return std::nullopt;
	const char *name = config_get_string(config, "Devices", sn.c_str());
	return QString::fromUtf8(name ? name : "");
}
