#pragma once

// What every layer may use of the application without its widgets: locale texts, paths under the
// user configuration root, the profiler scope and the restart flag. The command line and the
// window share these.

#include <QMetaType>
#include <QString>

#include <util/profiler.h>
#include <util/text-lookup.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Set to have the program start itself again once the main window is closed.
extern bool restart;

typedef std::function<void()> VoidFunc;
Q_DECLARE_METATYPE(VoidFunc)

// Profiles a scope with the libobs profiler; ends it on destruction unless stopped before.
class ScopeProfiler {
	const char *name;
	bool running = true;

public:
	explicit ScopeProfiler(const char *name) : name(name) { profile_start(name); }
	ScopeProfiler(const ScopeProfiler &) = delete;
	ScopeProfiler &operator=(const ScopeProfiler &) = delete;
	~ScopeProfiler() { Stop(); }

	void Stop()
	{
		if (running)
			profile_end(name);
		running = false;
	}
};

// UTF-8 text of a locale key in the active language; the key itself when it has none. Any thread.
const char *LocaleText(const char *key);
// LocaleText as a QString.
QString LocaleString(const char *key);
// Makes lookup the source of LocaleText; null leaves only the keys. Set once the locale is loaded.
void SetLocaleLookup(lookup_t *lookup);

// Available locale codes in the order of the user's language preferences, without repeats.
std::vector<std::string> GetPreferredLocales();
// (code, display name) pairs in the order of locale.ini; throws a text on failure.
std::vector<std::pair<std::string, std::string>> GetLocaleNames();

// Path of `name` under the user configuration root; returns the length, not above 0 on failure.
int GetConfigPath(char *path, size_t size, const char *name);
// The same as a new string the caller frees with bfree; null on failure.
char *GetConfigPathPtr(const char *name);
// The same as text; empty on failure.
QString ConfigPath(const char *name);
int GetProgramDataPath(char *path, size_t size, const char *name);
char *GetProgramDataPathPtr(const char *name);
