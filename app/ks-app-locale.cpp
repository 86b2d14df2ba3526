#include "app/ks-app.hpp"
#include "app/platform.hpp"
#include "toolkit/qt-wrappers.hpp"

#include <QDir>
#include <QLocale>

#include <util/base.h>
#include <util/dstr.h>

#include <algorithm>

namespace {

void SetDefaultLocale(const std::string &code)
{
	QString name = QString::fromStdString(code);
	name.replace('-', '_');
	QLocale::setDefault(QLocale(name));
}

// The available code that a preferred tag asks for: the first whose text begins the tag, else
// the first sharing its two-letter language; empty when none fits.
std::string LocaleCodeForTag(const std::string &tag,
			     const std::vector<std::pair<std::string, std::string>> &available)
{
	for (const auto &locale : available) {
		const std::string &code = locale.first;
		if (tag.compare(0, code.size(), code) == 0)
			return code;
	}
	for (const auto &locale : available) {
		const std::string &code = locale.first;
		if (code.size() >= 2 && tag.size() >= 2 && code.compare(0, 2, tag, 0, 2) == 0)
			return code;
	}
	return std::string();
}

} // namespace

namespace {

// Written once at start-up, before any other thread asks for a text.
lookup_t *activeLookup = nullptr;

} // namespace

void SetLocaleLookup(lookup_t *lookup)
{
	activeLookup = lookup;
}

const char *LocaleText(const char *key)
{
	// Widgets may show text under a plain QApplication (tests, tools): then there is no lookup.
	const char *out = nullptr;
	if (activeLookup && text_lookup_getstr(activeLookup, key, &out))
		return out;
	return key;
}

QString LocaleString(const char *key)
{
	return QString::fromUtf8(LocaleText(key));
}

bool KSApp::TranslateString(const char *key, const char **out) const
{
	return textLookup && text_lookup_getstr(textLookup, key, out);
}

bool KSTranslator::isEmpty() const
{
	return false;
}

QString KSTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
	return QString::fromUtf8(LocaleText(sourceText));
}

std::vector<std::pair<std::string, std::string>> GetLocaleNames()
{
	std::string path;
	if (!GetDataFilePath("locale.ini", path))
		throw "could not find locale.ini path";

	ConfigFile ini;
	if (ini.Open(path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		throw "could not open locale.ini";

	std::vector<std::pair<std::string, std::string>> names;
	size_t sections = config_num_sections(ini);
	names.reserve(sections);
	for (size_t i = 0; i < sections; i++) {
		const char *code = config_get_section(ini, i);
		const char *name = config_get_string(ini, code, "Name");
		names.emplace_back(code, name ? name : "");
	}
	return names;
}

std::vector<std::string> GetPreferredLocales()
{
	std::vector<std::string> tags = GetSystemPreferredLanguages();
	auto available = GetLocaleNames();

	std::vector<std::string> result;
	for (const std::string &tag : tags) {
		std::string code = LocaleCodeForTag(tag, available);
		if (!code.empty() && std::find(result.begin(), result.end(), code) == result.end())
			result.push_back(code);
	}
	return result;
}

bool KSApp::InitLocale()
{
	const char *stored = config_get_string(globalConfig, "SoftSetting", "Language");
	std::string lang = stored ? stored : "";
	localeCode = lang;
	if (!localeCode.empty())
		SetDefaultLocale(localeCode);

	std::string englishPath;
	if (!GetDataFilePath("locale/en-US.ini", englishPath)) {
		KSErrorBox(nullptr, "failed to find locale/en-US.ini %s %s", applicationDirPath().toUtf8().constData(),
			   QDir::currentPath().toUtf8().constData());
		return false;
	}

	textLookup = text_lookup_create(englishPath.c_str());
	if (!textLookup) {
		KSErrorBox(nullptr, "failed to create locale from file '%s'", englishPath.c_str());
		return false;
	}
	SetLocaleLookup(textLookup);

	bool userChoseLanguage = config_has_user_value(globalConfig, "SoftSetting", "Language");
	bool english = astrcmpi(lang.c_str(), "en-US") == 0;

	if (userChoseLanguage && english)
		return true;

	if (!userChoseLanguage) {
		for (const std::string &code : GetPreferredLocales()) {
			if (code == lang)
				break;

			std::string file = "locale/" + code + ".ini";
			std::string path;
			if (GetDataFilePath(file.c_str(), path) && text_lookup_add(textLookup, path.c_str())) {
				blog(LOG_INFO, "using preferred locale '%s'", code.c_str());
				localeCode = code;
				SetDefaultLocale(code);
				break;
			}
		}
		return true;
	}

	std::string file = "locale/" + lang + ".ini";
	std::string path;
	if (GetDataFilePath(file.c_str(), path)) {
		if (!text_lookup_add(textLookup, path.c_str()))
			blog(LOG_ERROR, "failed to add locale file '%s'", path.c_str());
	} else {
		blog(LOG_ERROR, "could not find locale file '%s'", file.c_str());
	}
	return true;
}
