// kestroctl: the window's camera operations for scripts and fleets.

#include "app/app-config.hpp"
#include "app/camera-lock.hpp"
#include "app/ks-app-base.hpp"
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

#include <devlib.hpp>
#include <util/base.h>

#include <signal.h>

#include <cstdio>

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
	if (!MakeUserFolders(error) || !OpenGlobalConfig(config, error) || !LoadLocale(config, locale, localeCode, error)) {
		result.fail(ExitFailed, "config", QString::fromStdString(error));
		return Finish(options, result);
	}
	UseCommandLineWording(locale, localeCode);
	Network::configure({config, ProgramVersion(), localeCode});
	Network::jsonDeadlineMs = options.serviceTimeoutMs;
	PackageDownload::patience.stallMs = options.serviceTimeoutMs;
	RestartCheck::waitMs = options.restartTimeoutMs;

	CameraLock lock("kestroctl");
	if (options.touchesCameras() && !lock.acquire(options.waitLockMs)) {
		if (lock.holder().empty() && !lock.error().empty())
			result.fail(ExitInUse, "in-use", QString::fromStdString(lock.error()));
		else
			result.fail(ExitInUse, "in-use",
				    QString("the cameras are in use by %1").arg(lock.holder().empty() ? QString("another program")
												    : QString::fromStdString(lock.holder())));
		return Finish(options, result);
	}

	CloseSignals::install();
	Kestroctl(options, config, localeCode).run(result);
	const int code = Finish(options, result);
	SetLocaleLookup(nullptr);
	return code;
}
