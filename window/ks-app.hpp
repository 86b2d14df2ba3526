#pragma once

#include "app/ks-app-base.hpp"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTranslator>

#include <util/config-file.h>
#include <util/profiler.h>
#include <util/text-lookup.h>
#include <util/util.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;
class WindowMain;

// Answers every Qt translation request from the locale files, so form texts are locale keys.
class KSTranslator : public QTranslator {
	Q_OBJECT

public:
	bool isEmpty() const override;
	QString translate(const char *context, const char *sourceText, const char *disambiguation,
			  int n) const override;
};

class KSApp : public QApplication {
	Q_OBJECT

public:
	std::string localeCode;
	std::string themeName;
	TextLookup textLookup;
	profiler_name_store_t *nameStore;
	ConfigFile globalConfig;
	QPalette basePalette;
	QPointer<WindowMain> mainWindow;

	KSApp(int &argc, char **argv, profiler_name_store_t *store);
	~KSApp() override;

	// Directories, global.ini, locale and theme; throws a text (const char*) on failure.
	void appInit();
	// Fonts, thread pool and the main window; always true.
	bool camInit();

	bool InitGlobalConfig();
	bool InitGlobalConfigDefaults();
	bool InitLocale();
	bool InitTheme();
	bool SetTheme(std::string name, std::string path);
	void ParseExtraThemeData(const char *path);
	// Applies the KSTheme blocks of a theme's text to palette; false when the text ends inside
	// one (the caller then keeps its palette as it was).
	static bool ParseThemePalette(const char *text, const char *origin, QPalette &palette);
	static void AddExtraThemeColor(QPalette &palette, int group, const char *name, uint32_t color);
	void loadFont();

	bool TranslateString(const char *key, const char **out) const;
	static std::string GetVersionString();
	const char *GetLastLog() const;
	const char *GetCurrentLog() const;

	config_t *GlobalConfig() const { return globalConfig; }

Q_SIGNALS:
	void StyleChanged();

public Q_SLOTS:
	void Exec(VoidFunc func);
};

inline KSApp *App()
{
	return static_cast<KSApp *>(QCoreApplication::instance());
}




bool WindowPositionValid(QRect rect);

// SIGINT, SIGTERM and SIGHUP close the main window (as its close button does) once
// CloseMainWindowOnSignals was called and WatchCloseSignals' notifier lives. Before, SIGTERM and
// SIGHUP end the program at once (with 0 while the already-running question is asked, else -1)
// and SIGINT does nothing; after the event loop, none of them does anything.
void InstallCloseSignalHandlers();
// From now on the close signals close the main window; called as the window is created.
void CloseMainWindowOnSignals();
// Delivers the close signals to the main window on the GUI thread while the notifier lives.
std::unique_ptr<QSocketNotifier> WatchCloseSignals();

// The process around run_program: signal handling, the command line, the profiler and the log
// handlers set up before and taken down after it. Returns the exit code.
int ProcessMain(int argc, char **argv);
