/*
 * Linux side of the platform layer. Resources are found from the executable's own location, the
 * configuration root follows the XDG rule, a QLockFile under that root marks a running copy, and
 * preferred languages come from LANGUAGE and then the locale variables. The calls for other
 * platforms' window servers do nothing here.
 */
#include "app/platform.hpp"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <util/base.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

std::string ExecutableDirectory()
{
	char exe[PATH_MAX];
	// readlink does not terminate the text, so one byte is kept free for the terminator.
	ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (len <= 0)
		return std::string();
	exe[len] = '\0';
	std::string path(exe);
	return path.substr(0, path.rfind('/'));
}

// Held for the whole run so that a second copy finds it taken.
std::unique_ptr<QLockFile> instanceLock;

// "de_DE.UTF-8" and "de_DE@euro" become "de-DE"; "C" and "POSIX" say nothing about a language.
std::string LanguageTagFromLocaleName(std::string name)
{
	name = name.substr(0, name.find_first_of(".@"));
	if (name.empty() || name == "C" || name == "POSIX")
		return std::string();
	for (char &c : name) {
		if (c == '_')
			c = '-';
	}
	return name;
}

} // namespace

void InstallNSApplicationSubclass() {}

bool GetUserConfigRoot(std::string &root)
{
	// The XDG rule: an empty or relative value counts as unset.
	const char *xdg = getenv("XDG_CONFIG_HOME");
	if (xdg && *xdg == '/') {
		root = xdg;
		return true;
	}
	const char *home = getenv("HOME");
	if (!home || !*home)
		return false;
	root = std::string(home) + "/.config";
	return true;
}

std::string GetDataDirectory()
{
	// For an executable in /opt/x/bin this gives /opt/x/share/kestro-upgrade once cleanPath
	// removes "..".
	return QDir::cleanPath(QString::fromStdString(ExecutableDirectory() + "/../share/kestro-upgrade"))
		.toStdString();
}

bool isInBundle()
{
	return QDir(QString::fromStdString(GetDataDirectory())).exists();
}

bool GetDataFilePath(const char *file, std::string &path)
{
	path = GetDataDirectory() + "/" + file;
	// A folder under a file's name is no readable file (libobs would abort reading it).
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

void CheckIfAlreadyRunning(bool &alreadyRunning)
{
	std::string root;
	if (!GetUserConfigRoot(root)) {
		blog(LOG_ERROR, "CheckIfAlreadyRunning: %s", "Could not find the user configuration folder");
		return;
	}
	QString lockPath = QString::fromStdString(root) + "/KESTRO_Upgrade/kestro-upgrade.lock";

	instanceLock = std::make_unique<QLockFile>(lockPath);
	// A zero timeout means no waiting. On success the lock stays held in instanceLock until
	// ReleaseRunningInstanceLock or the end of the run.
	if (instanceLock->tryLock(0))
		return;

	// Only LockFailedError means another copy holds the lock; any other error, such as a missing
	// folder, is only logged.
	if (instanceLock->error() == QLockFile::LockFailedError)
		alreadyRunning = true;
	else
		blog(LOG_ERROR, "CheckIfAlreadyRunning: %s", "Could not create the instance lock file");
	instanceLock.reset();
}

void ReleaseRunningInstanceLock()
{
	instanceLock.reset();
}

std::vector<std::string> GetSystemPreferredLanguages()
{
	std::vector<std::string> tags;
	const char *language = getenv("LANGUAGE");
	if (language && *language) {
		std::string list(language);
		size_t start = 0;
		// Splits LANGUAGE on ':' in order, so "de:fr" yields "de" then "fr"; empty pieces give no
		// tag.
		while (start <= list.size()) {
			size_t end = list.find(':', start);
			if (end == std::string::npos)
				end = list.size();
			std::string tag = LanguageTagFromLocaleName(list.substr(start, end - start));
			if (!tag.empty())
				tags.push_back(tag);
			start = end + 1;
		}
	}
	// These tags follow the LANGUAGE list and may repeat it; GetPreferredLocales removes the
	// repeats.
	for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
		const char *value = getenv(variable);
		std::string tag = LanguageTagFromLocaleName(value ? value : "");
		if (!tag.empty())
			tags.push_back(tag);
	}
	return tags;
}

void EnableOSXVSync(bool) {}

std::string GetDefaultVideoSavePath()
{
	QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
	// The movies folder is created if needed; otherwise HOME is used, or an empty path when HOME
	// is unset.
	if (!movies.isEmpty() && QDir().mkpath(movies))
		return movies.toStdString();
	const char *home = getenv("HOME");
	return home ? home : "";
}

bool SetDisplayAffinitySupported()
{
	return false;
}

void EnableOSXDockIcon(bool) {}
