// kestroctl: the window's camera operations for scripts and fleets.

#include "app/app-config.hpp"
#include "app/camera-lock.hpp"
#include "app/ks-app-base.hpp"
#include "app/ks-app-log.hpp"
#include "cli/cli-options.hpp"
#include "cli/cli-texts.hpp"
#include "cli/close-signals.hpp"
#include "cli/exit-code.hpp"
#include "cli/kestroctl.hpp"
#include "cli/terminal-ui.hpp"
#include "flows/restart-check.hpp"
#include "service/common-util.hpp"
#include "service/network.hpp"
#include "service/package-download.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkProxyFactory>
#include <QScopeGuard>

#include <devlib.hpp>
#include <util/base.h>

#include <signal.h>

#include <cstdio>
#include <fstream>

namespace {

bool verboseLog = false;

// Log lines of the program and the device library: on stderr with --verbose, else nowhere, so
// stdout keeps only the JSON document.
void LogToStderr(int level, const char *format, va_list args, void *)
{
	if (!verboseLog)
		return;
	char line[4096];
	vsnprintf(line, sizeof(line), format, args);
	fprintf(stderr, "[%d] %s\n", level, line);
}

// Commands whose result is what they did to cameras: a closing line per camera on stdout.
bool SummarisesCameras(const QString &command)
{
	return command == "upgrade" || command == "apply" || command == "export-logs";
}

int Finish(const CliOptions &options, const CommandResult &result)
{
	if (SummarisesCameras(options.command)) {
		for (const CameraResult &camera : result.cameraResults()) {
			if (!options.quiet || camera.exitCode != ExitOk)
				SayData(camera.summaryLine());
		}
	}
	if (options.json) {
		// The service's words stay in the document, escaped, so none reaches a terminal raw.
		const QString json = QString::fromUtf8(QJsonDocument(result.document()).toJson(QJsonDocument::Indented));
		printf("%s", CommUtil::escapeUnprintable(json, CommUtil::Unprintable::Json).toUtf8().constData());
	}
	else if (result.exitCode() != ExitOk)
		SayError("kestroctl: " + result.errorObject().value("message").toString());
	fflush(stdout);
	return result.exitCode();
}

// The folders of KESTRO_Upgrade the command writes into, and no others.
std::vector<std::string> FoldersUsed(const CliOptions &options)
{
	std::vector<std::string> folders{"upgradeLogs"};
	if (options.command == "upgrade" || options.command == "apply")
		folders.push_back("firmware");
	if (options.command == "export-logs" && options.arguments.size() < 2)
		folders.push_back("deviceLogs");
	return folders;
}

} // namespace

int main(int argc, char **argv)
{
	signal(SIGPIPE, SIG_IGN);
	// A file-size limit makes a write fail with EFBIG, reported as such, instead of killing us.
	signal(SIGXFSZ, SIG_IGN);
	base_set_log_handler(LogToStderr, nullptr);
	dev_set_log_handler(LogToStderr, nullptr);

	QCoreApplication program(argc, argv);
	QNetworkProxyFactory::setUseSystemConfiguration(false);
	const CliOptions options = CliOptions::parse(program.arguments());
	verboseLog = options.verbose;
	SetTerminalOutput(options.quiet, options.json);
	if (!options.error.isEmpty()) {
		CommandResult usage("usage");
		usage.fail(ExitUsage, "usage", options.error);
		return Finish(options, usage);
	}
	CommandResult result(options.help ? "help" : options.command.isEmpty() ? "version" : options.command);
	if (options.help) {
		if (!options.json)
			printf("%s", CliOptions::helpText());
		result.set("help", QString::fromUtf8(CliOptions::helpText()));
		return Finish(options, result);
	}
	if (options.version) {
		if (!options.json)
			printf("kestroctl %s\n", ProgramVersion().c_str());
		result.set("version", QString::fromStdString(ProgramVersion()));
		return Finish(options, result);
	}

	ConfigFile config;
	TextLookup locale;
	std::string localeCode;
	std::string error;
	if (!MakeUserFolders(FoldersUsed(options), error) || !OpenGlobalConfig(config, error) ||
	    !LoadLocale(config, locale, localeCode, error)) {
		result.fail(ExitFailed, "config", QString::fromStdString(error));
		return Finish(options, result);
	}
	// Like the window, a dated log file per run in upgradeLogs, kept to General/MaxLogs; --verbose
	// shows the same lines on stderr.
	std::fstream logFile;
	SetLogConfig(config);
	def_log_handler = {LogToStderr, nullptr};
	create_log_file(logFile);
	auto closeLog = qScopeGuard([] {
		base_set_log_handler(LogToStderr, nullptr);
		dev_set_log_handler(LogToStderr, nullptr);
		SetLogConfig(nullptr);
	});
	UseCommandLineWording(locale, localeCode);
	Network::configure({config, ProgramVersion(), localeCode});
	Network::jsonDeadlineMs = options.serviceTimeoutMs;
	PackageDownload::patience.stallMs = options.serviceTimeoutMs;
	RestartCheck::waitMs = options.restartTimeoutMs;

	// Before the wait for the lock, which a signal ends too.
	CloseSignals::install();
	CameraLock lock("kestroctl");
	const auto signalled = [] {
		QCoreApplication::processEvents();
		return CloseSignals::received();
	};
	if (options.touchesCameras() && !lock.acquire(options.waitLockMs, signalled)) {
		if (CloseSignals::received()) {
			result.expectCameras(); // none was touched
			result.fail(ExitFailed, "interrupted", "stopped by a signal while waiting for the cameras");
		} else if (lock.holder().empty() && !lock.error().empty())
			result.fail(ExitInUse, "in-use", QString::fromStdString(lock.error()));
		else
			result.fail(ExitInUse, "in-use",
				    QString("the cameras are in use by %1").arg(lock.holder().empty() ? QString("another program")
												    : QString::fromStdString(lock.holder())));
		return Finish(options, result);
	}

	Kestroctl(options, config, localeCode).run(result);
	const int code = Finish(options, result);
	SetLocaleLookup(nullptr);
	return code;
}
