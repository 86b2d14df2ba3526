#include "window/ks-app.hpp"
#include "app/ks-app-log.hpp"
#include "app/platform.hpp"
#include "app/signal-pipe.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "window/window-main.hpp"

#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>

#include <devlib.hpp>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

bool restart = false;

namespace {

const char *runProgramInit = "run_program_init";

// Whom a close signal concerns: start-up ends at once (SIGINT excepted), the main window closes as
// its close button would, and shut-down, under way, is left alone.
enum SignalTarget : sig_atomic_t { StartUp, MainWindow, ShutDown };
volatile sig_atomic_t signalTarget = StartUp;
// What ending start-up at once exits with: the already-running question's No (0) while it is
// asked, else that of a failed start-up (-1).
volatile sig_atomic_t startUpEndStatus = 255;

// Prints the profiler's report and frees it whenever the profiler was started.
struct ProfilerFree {
	~ProfilerFree()
	{
		profiler_stop();
		profiler_snapshot_t *snapshot = profile_snapshot_create();
		profiler_print(snapshot);
		profiler_print_time_between_calls(snapshot);
		profiler_free();
		profile_snapshot_free(snapshot);
	}
};

enum class CommandLine { Run, Exit };

CommandLine ScanCommandLine(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--unfiltered_log") == 0) {
			unfiltered_log = true;
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			printf("--help, -h: Get list of available commands.\n\n"
			       "--verbose: Make log more verbose.\n"
			       "--unfiltered_log: Make log unfiltered.\n\n"
			       "--version, -V: Get current version.\n");
			return CommandLine::Exit;
		} else if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-V") == 0) {
			printf("KESTRO Upgrade - %s\n", KSApp::GetVersionString().c_str());
			return CommandLine::Exit;
		}
	}
	return CommandLine::Run;
}

// Asks whether to run beside another copy; true to go on.
bool ConfirmRunningAnotherCopy()
{
	QMessageBox box(QMessageBox::Question, QString::fromUtf8(LocaleText("AlreadyRunning.Title")),
			QString::fromUtf8(LocaleText("AlreadyRunning.Text")), QMessageBox::Yes | QMessageBox::Cancel,
			nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
	QPushButton *launchAnyway =
		box.addButton(QString::fromUtf8(LocaleText("AlreadyRunning.LaunchAnyway")), QMessageBox::YesRole);
	box.addButton(QString::fromUtf8(LocaleText("Common.Cancel")), QMessageBox::NoRole);
	box.setDefaultButton(QMessageBox::Cancel);
	box.exec();

	QAbstractButton *clicked = box.clickedButton();
	return clicked && (clicked == launchAnyway || clicked == box.button(QMessageBox::Yes));
}

void LogRunningAnotherCopy()
{
	blog(LOG_WARNING, "================================");
	blog(LOG_WARNING, "Warning: KESTRO Upgrade is already running!");
	blog(LOG_WARNING, "================================");
	blog(LOG_WARNING, "User is now running multiple instances of KESTRO Upgrade!");
}

void Relaunch()
{
	std::this_thread::sleep_for(std::chrono::seconds(1));
	ReleaseRunningInstanceLock();
	QStringList arguments = QCoreApplication::arguments();
	QProcess::startDetached(arguments.first(), arguments, QString());
}

int run_program(std::fstream &logFile, int argc, char **argv, profiler_name_store_t *store,
		ScopeProfiler &startupProfile)
{
	int ret = -1;
	// Reading the system's font configuration takes about as long as the steps before camInit
	// loads the fonts; it runs on a thread meanwhile.
	std::future<FcBool> fontConfigRead = std::async(std::launch::async, FcInit);
	KSApp program(argc, argv, store);
	QNetworkProxyFactory::setUseSystemConfiguration(false);

	try {
		program.appInit();
		delete_oldest_file("KESTRO_Upgrade/profiler");

		KSTranslator translator;
		program.installTranslator(&translator);

		bool alreadyRunning = false;
		CheckIfAlreadyRunning(alreadyRunning);
		if (alreadyRunning) {
			startUpEndStatus = 0;
			const bool launch = ConfirmRunningAnotherCopy();
			startUpEndStatus = 255;
			if (!launch)
				return 0;
			create_log_file(logFile);
			LogRunningAnotherCopy();
		} else {
			create_log_file(logFile);
		}

		blog(LOG_INFO, "Rosetta translation used: %s", os_get_emulation_status() ? "true" : "false");

		// Read once: fontconfig would read it again for a caller that came before it was done.
		fontConfigRead.wait();
		program.camInit();
		startupProfile.Stop();

		std::unique_ptr<QSocketNotifier> closeSignalWatch = WatchCloseSignals();
		ret = program.exec();
		signalTarget = ShutDown;
	} catch (const char *error) {
		// No window is left to close: a close signal ends the error box and the program.
		signalTarget = StartUp;
		blog(LOG_ERROR, "%s", error);
		KSErrorBox(nullptr, "%s", error);
		ret = -1;
	}

	if (restart)
		Relaunch();
	return ret;
}

} // namespace

// Closes the main window on the GUI thread when a signal came.
std::unique_ptr<QSocketNotifier> WatchCloseSignals()
{
	return SignalPipe::watch([] {
		if (App()->mainWindow)
			App()->mainWindow->close();
	});
}

void ctrlc_handler(int number)
{
	if (signalTarget == MainWindow)
		SignalPipe::notify();
	else if (signalTarget == StartUp && number != SIGINT)
		_exit(startUpEndStatus);
}

void InstallCloseSignalHandlers()
{
	// Each asks the program to close as a user would: a running upgrade ends first.
	SignalPipe::installCloseHandler(ctrlc_handler);
}

void CloseMainWindowOnSignals()
{
	signalTarget = MainWindow;
}

int ProcessMain(int argc, char **argv)
{
	// Window-sized images (each frame, the shadow's buffers) come and go with every paint. Kept
	// in the heap they reuse its pages; mapped afresh, or trimmed away after each paint, every
	// page is faulted in again, which the first frames pay for several times over.
	mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
	mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
	signal(SIGPIPE, SIG_IGN);
	InstallCloseSignalHandlers();

	sigset_t sigpipeMask;
	sigemptyset(&sigpipeMask);
	sigaddset(&sigpipeMask, SIGPIPE);
	int maskResult = pthread_sigmask(SIG_BLOCK, &sigpipeMask, nullptr);
	if (maskResult != 0) {
		errno = maskResult;
		perror("pthread_sigmask");
		return 1;
	}

	base_get_log_handler(&def_log_handler.handler, &def_log_handler.param);

	if (ScanCommandLine(argc, argv) == CommandLine::Exit)
		return 0;

	std::fstream logFile;
	int ret = -1;
	profiler_name_store_t *store = profiler_name_store_create();
	{
		ProfilerFree profilerFree;
		profiler_start();
		profile_register_root(runProgramInit, 0);
		ScopeProfiler startupProfile(runProgramInit);

		QCoreApplication::addLibraryPath(".");
		InstallNSApplicationSubclass();

		if (!isInBundle()) {
			blog(LOG_ERROR, "KESTRO Upgrade cannot be run as a standalone binary on macOS. "
					"Run the Application bundle instead.");
		} else {
			ret = run_program(logFile, argc, argv, store, startupProfile);
		}
		startupProfile.Stop();
	}
	profiler_name_store_free(store);

	blog(LOG_DEBUG, "number of memory leaks: %ld", bnum_allocs());

	base_set_log_handler(nullptr, nullptr);
	dev_set_log_handler(nullptr, nullptr);
	return ret;
}
