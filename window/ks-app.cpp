/*
 * Builds and starts the application object. appInit prepares user folders, global config, locale,
 * network settings and theme, and throws a text when one of them fails; camInit then loads the
 * fonts, sizes the thread pool, and creates and centres the main window. The window deletes itself
 * on close, and its destruction quits the event loop. The destructor undoes what appInit set up
 * globally: the locale lookup, the log config and the network service.
 */
#include "window/ks-app.hpp"
#include "app/app-config.hpp"
#include "app/ks-app-log.hpp"
#include "app/platform.hpp"
#include "service/network.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "window/window-main.hpp"

#include <QDir>
#include <QFontDatabase>
#include <QScreen>
#include <QThreadPool>

#include <util/base.h>

namespace {

// 300000 ms: idle pool threads end after five minutes, and at most three run at once.
const int threadPoolExpiryMs = 300000;
const int threadPoolMaxThreads = 3;

// The first family of a font file among the resources, or empty text; false when the file is missing.
bool AddResourceFont(const char *file, QString &family)
{
	std::string path;
	if (!GetDataFilePath(file, path))
		return false;
	int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
	QStringList families = QFontDatabase::applicationFontFamilies(id);
	// A file that Qt could not load yields no families and so an empty name, yet it still counts
	// as found.
	family = families.isEmpty() ? QString() : families.first();
	return true;
}

} // namespace

KSApp::KSApp(int &argc, char **argv, profiler_name_store_t *store) : QApplication(argc, argv), nameStore(store) {}

KSApp::~KSApp()
{
	// The lookup goes with this object; the service client's threads must not outlive it.
	SetLocaleLookup(nullptr);
	SetLogConfig(nullptr);
	Network::shutDown();
	config_t *config = globalConfig;
	if (config && config_get_bool(config, "Video", "DisableOSXVSync") &&
	    config_get_bool(config, "Video", "ResetOSXVSyncOnExit"))
		EnableOSXVSync(true);
}

void KSApp::appInit()
{
	ScopeProfiler profile("KESTRO::AppInit");

	static const char *const foldersFailed = "failed to create required user directories";
	std::string folderError;
	if (!MakeUserFolders(windowFolders, folderError)) {
		// The folder that could not be made is worth a box of its own; the thrown text gets one anyway.
		if (folderError != foldersFailed)
			KSErrorBox(nullptr, "%s", folderError.c_str());
		throw foldersFailed;
	}

	// The order matters: the locale is read through the global config, the network settings take
	// the locale code, and the theme reads its name from the config.
	if (!InitGlobalConfig())
		throw "failed to initialize global config";
	if (!InitLocale())
		throw "failed to load locale";
	Network::configure({globalConfig, GetVersionString(), localeCode});
	if (!InitTheme())
		throw "failed to load theme";

	// The default profile name is translated, so it can only be set once the locale is loaded.
	config_set_default_string(globalConfig, "Basic", "Profile", LocaleText("Untitled"));
	config_set_default_string(globalConfig, "Basic", "ProfileDir", "config");

	if (config_get_bool(globalConfig, "Video", "DisableOSXVSync"))
		EnableOSXVSync(false);

	setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
}

bool KSApp::InitGlobalConfig()
{
	std::string error;
	if (OpenGlobalConfig(globalConfig, error)) {
		SetLogConfig(globalConfig);
		return true;
	}
	KSErrorBox(nullptr, "%s", error.c_str());
	return false;
}

bool KSApp::InitGlobalConfigDefaults()
{
	SetGlobalConfigDefaults(globalConfig);
	return true;
}

bool KSApp::camInit()
{
	ScopeProfiler profile("KESTRO::camInit");

	qRegisterMetaType<VoidFunc>("VoidFunc");

	blog(LOG_INFO, "current date/time: %s", CurrentDateTimeString().c_str());
	blog(LOG_DEBUG, "Qt Version: %s (runtime), %s (compiled)", qVersion(), QT_VERSION_STR);

	// Closing the last window does not quit; the main window's destruction does, through the
	// connection below.
	setQuitOnLastWindowClosed(false);
	loadFont();

	QThreadPool *pool = QThreadPool::globalInstance();
	pool->setExpiryTimeout(threadPoolExpiryMs);
	pool->setMaxThreadCount(threadPoolMaxThreads);

	// A close signal that comes while the window is being built closes it once the event loop runs.
	CloseMainWindowOnSignals();
	mainWindow = new WindowMain(nullptr);
	mainWindow->setAttribute(Qt::WA_DeleteOnClose, true);
	connect(mainWindow, &QObject::destroyed, this, &QCoreApplication::quit);
	mainWindow->init();

	// Centres on the primary screen: for a 1920x1080 screen (right 1919, bottom 1079) and an
	// 800x600 window, the position is (559, 239).
	QRect screen = primaryScreen()->geometry();
	mainWindow->move((screen.right() - mainWindow->width()) / 2, (screen.bottom() - mainWindow->height()) / 2);
	return true;
}

void KSApp::loadFont()
{
	QString cjkFamily;
	// Without the CJK or the Latin font, the application font is left unchanged; the Korean font
	// may be missing.
	if (!AddResourceFont("font/SourceHanSansSC-Medium.otf", cjkFamily))
		return;
	// Hangul, which the CJK font lacks.
	QString koreanFamily;
	AddResourceFont("font/NotoSansKR-Medium.ttf", koreanFamily);
	QString latinFamily;
	if (!AddResourceFont("font/Montserrat-Regular.ttf", latinFamily))
		return;

	// The Latin family is named first, then the CJK and the Korean ones.
	setFont(QFont(latinFamily + ", " + cjkFamily + ", " + koreanFamily));
}

bool KSApp::TranslateString(const char *key, const char **out) const
{
	return textLookup && text_lookup_getstr(textLookup, key, out);
}

bool KSTranslator::isEmpty() const
{
	// Never empty, so Qt does not skip this translator as empty.
	return false;
}

QString KSTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
	return QString::fromUtf8(LocaleText(sourceText));
}

bool KSApp::InitLocale()
{
	std::string error;
	if (LoadLocale(globalConfig, textLookup, localeCode, error))
		return true;
	KSErrorBox(nullptr, "%s %s %s", error.c_str(), applicationDirPath().toUtf8().constData(),
		   QDir::currentPath().toUtf8().constData());
	return false;
}

std::string KSApp::GetVersionString()
{
	return ProgramVersion();
}

const char *KSApp::GetLastLog() const
{
	return lastLogFile.c_str();
}

const char *KSApp::GetCurrentLog() const
{
	return currentLogFile.c_str();
}

void KSApp::Exec(VoidFunc func)
{
	func();
}

bool WindowPositionValid(QRect rect)
{
	// True when the rectangle overlaps the usable area of any screen; with no screens it is false.
	for (QScreen *screen : QGuiApplication::screens()) {
		if (screen->availableGeometry().intersects(rect))
			return true;
	}
	return false;
}
