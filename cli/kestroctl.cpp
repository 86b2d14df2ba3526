#include "cli/kestroctl.hpp"

#include "cli/camera-report.hpp"
#include "cli/camera-session.hpp"
#include "cli/camera-upgrade.hpp"
#include "cli/close-signals.hpp"
#include "cli/exit-code.hpp"
#include "cli/policy.hpp"
#include "cli/signature-report.hpp"
#include "cli/newest-release.hpp"
#include "cli/terminal-ui.hpp"
#include "cli/verify-command.hpp"
#include "flows/log-export-flow.hpp"
#include "flows/upgrade-history.hpp"
#include "service/common-util.hpp"
#include "service/firmware-release.hpp"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <devlib.hpp>

#include <unistd.h>

namespace {

// Questions are asked only of a person at a terminal; JSON is for programs.
bool MayAsk(const CliOptions &options)
{
	return isatty(STDIN_FILENO) == 1 && !options.json;
}

// What the upgrading commands share: the terminal, the history (a line it cannot write is a
// warning of the result) and the upgrade of one camera.
struct CameraUpgrades {
	CameraUpgrades(const CliOptions &options, CameraSession &session, CommandResult &result)
		: ui(options.yes, MayAsk(options)), recorder(session.restartCheck(), "kestroctl"),
		  upgrader(session, ui, recorder)
	{
		QObject::connect(&recorder, &UpgradeRecorder::writeFailed,
				 [&result](const QString &error) { result.warn(error); });
	}

	TerminalUi ui;
	UpgradeRecorder recorder;
	CameraUpgrade upgrader;
};

unsigned VersionNumber(const QString &version)
{
	return CommUtil::verStrToUint(version);
}

QJsonObject NotConnected(const std::string &sn)
{
	return QJsonObject{{"serial", QString::fromStdString(sn)},
			   {"result", "failed"},
			   {"changed", false},
			   {"exit_code", ExitFailed},
			   {"error", ErrorObject("not-connected", "no camera with this serial is connected")}};
}

// The camera result of a release lookup that failed: the service unreachable or its reply bad.
QJsonObject LookupFailure(QJsonObject camera, const ReleaseLookup::Result &lookup)
{
	camera.insert("result", "failed");
	camera.insert("changed", false);
	camera.insert("exit_code", ExitService);
	camera.insert("error", ErrorObject(lookup.status == ReleaseLookup::Unreachable ? "service-unreachable" : "service-bad-reply",
					   lookup.reason));
	return camera;
}

// A camera left as it is: result is "up-to-date", "not-in-policy", "would-upgrade" ...
QJsonObject Unchanged(QJsonObject camera, const QString &result)
{
	camera.insert("result", result);
	camera.insert("changed", false);
	camera.insert("exit_code", ExitOk);
	return camera;
}

} // namespace

Kestroctl::Kestroctl(const CliOptions &options, config_t *config, const std::string &localeCode)
	: options(options), config(config), localeCode(localeCode)
{
}

void Kestroctl::run(CommandResult &result)
{
	if (options.command == "history") {
		history(result);
		return;
	}
	if (options.command == "verify") {
		VerifyPackage(options.arguments.first(), result);
		return;
	}
	CameraSession session;
	session.open();
	if (options.command == "list")
		list(session, result);
	else if (options.command == "check")
		check(session, result);
	else if (options.command == "upgrade")
		upgrade(session, result);
	else if (options.command == "apply")
		apply(session, result);
	else
		exportLogs(session, result);
}

bool Kestroctl::stoppedBySignal(CommandResult &result)
{
	if (!CloseSignals::received())
		return false;
	result.fail(ExitFailed, "interrupted", "stopped by a signal before the next camera");
	return true;
}

QString Kestroctl::nameOf(const std::string &sn, int productType) const
{
	return DisplayName(config, sn, productType);
}

std::list<std::string> Kestroctl::chosenSerials(CameraSession &session, CommandResult &result, bool all)
{
	std::list<std::string> serials;
	result.expectCameras();
	if (all || options.arguments.isEmpty()) {
		for (const auto &device : session.cameras())
			serials.push_back(device->devInfo().sn);
		return serials;
	}
	for (const QString &serial : options.arguments) {
		const std::string sn = serial.toStdString();
		if (session.camera(sn))
			serials.push_back(sn);
		else
			result.addCamera(NotConnected(sn));
	}
	return serials;
}

void Kestroctl::list(CameraSession &session, CommandResult &result)
{
	result.expectCameras();
	for (const auto &device : session.cameras()) {
		const QJsonObject camera = DescribeCamera(*device, nameOf(device->devInfo().sn, device->productType()));
		QJsonObject listed = camera;
		listed.insert("result", "listed");
		listed.insert("changed", false);
		listed.insert("exit_code", ExitOk);
		result.addCamera(listed);
		const QJsonValue battery = camera.value("battery").toObject().value("percent");
		const QJsonObject sd = camera.value("sd").toObject();
		SayLine(QString("%1  %2  %3  %4  %5  battery %6  SD %7")
				.arg(camera.value("serial").toString(), -16)
				.arg(camera.value("name").toString(), -12)
				.arg(camera.value("product").toString(), -9)
				.arg(camera.value("version").toString(), -9)
				.arg(camera.value("mode").toString(), -4)
				.arg(battery.isUndefined() ? QString("-") : QString::number(battery.toInt()) + "%")
				.arg(sd.value("present").toBool() ? QString::number(sd.value("free_gb").toDouble()) + " GB free"
								  : QString("none")));
	}
	if (session.cameras().empty())
		SayLine("no camera connected");
}

void Kestroctl::check(CameraSession &session, CommandResult &result)
{
	for (const std::string &sn : chosenSerials(session, result, false)) {
		std::shared_ptr<Device> device = session.camera(sn);
		if (!device) {
			result.addCamera(NotConnected(sn));
			continue;
		}
		QJsonObject camera = CameraHeader(sn, nameOf(sn, device->productType()), device->productType());
		const QString installed = QString::fromStdString(device->devVersion());
		camera.insert("installed", installed);
		const ReleaseLookup::Result lookup = NewestRelease(sn);
		if (lookup.status == ReleaseLookup::Unreachable || lookup.status == ReleaseLookup::BadReply) {
			result.addCamera(LookupFailure(camera, lookup));
			SayLine(QString("%1: %2").arg(camera.value("name").toString(), lookup.reason));
			continue;
		}
		const QString newest = lookup.record.value("version").toString();
		const bool upgradable = lookup.status == ReleaseLookup::Offered;
		camera.insert("newest", newest.isEmpty() ? QJsonValue() : QJsonValue(newest));
		camera.insert("package_size", lookup.record.contains("package_size") ? lookup.record.value("package_size") : QJsonValue());
		camera.insert("notes", ReleaseNotes(lookup.record, localeCode));
		camera.insert("upgradable", upgradable);
		// Only an offered release's signature is fetched.
		const std::optional<TrustVerdict> signature = upgradable ? std::optional(OfferedSignature(lookup.record)) : std::nullopt;
		camera.insert("signature", signature ? QJsonValue(SignatureObject(*signature)) : QJsonValue());
		result.addCamera(Unchanged(camera, upgradable ? "upgradable" : "up-to-date"));
		SayLine(QString("%1 (%2): installed %3, newest %4%5")
				.arg(camera.value("name").toString(), QString::fromStdString(sn), installed,
				     newest.isEmpty() ? QString("unknown") : newest,
				     signature ? ", can be upgraded, " + SignatureLine(*signature) : QString()));
	}
}

void Kestroctl::upgrade(CameraSession &session, CommandResult &result)
{
	if (!options.file.isEmpty() && !QFileInfo(options.file).isFile()) {
		result.fail(ExitUsage, "usage", QString("no package file %1").arg(options.file));
		return;
	}
	CameraUpgrades upgrades(options, session, result);
	for (const std::string &sn : chosenSerials(session, result, options.all)) {
		if (stoppedBySignal(result))
			return;
		std::shared_ptr<Device> device = session.camera(sn);
		if (!device) {
			result.addCamera(NotConnected(sn));
			continue;
		}
		const CameraFlow::Camera camera{sn, device, nameOf(sn, device->productType())};
		if (!options.file.isEmpty()) {
			result.addCamera(upgrades.upgrader.run(camera, QJsonObject(), QString(), QDir(options.file).absolutePath()));
			continue;
		}
		QJsonObject header = CameraHeader(sn, camera.name, device->productType());
		header.insert("version_before", QString::fromStdString(device->devVersion()));
		const ReleaseLookup::Result lookup = NewestRelease(sn);
		if (lookup.status == ReleaseLookup::Unreachable || lookup.status == ReleaseLookup::BadReply) {
			result.addCamera(LookupFailure(header, lookup));
			SayLine(QString("%1: %2").arg(camera.name, lookup.reason));
			continue;
		}
		if (lookup.status != ReleaseLookup::Offered) {
			SayLine(QString("%1: up to date").arg(camera.name));
			result.addCamera(Unchanged(header, "up-to-date"));
			continue;
		}
		result.addCamera(upgrades.upgrader.run(camera, lookup.record, ReleaseNotes(lookup.record, localeCode), QString()));
	}
}

void Kestroctl::apply(CameraSession &session, CommandResult &result)
{
	Policy policy;
	QString error;
	if (!Policy::load(options.arguments.first(), policy, error)) {
		result.fail(ExitUsage, "policy-invalid", error);
		return;
	}
	result.set("check", options.checkOnly);
	CameraUpgrades upgrades(options, session, result);
	result.expectCameras();
	for (const auto &device : session.cameras()) {
		if (stoppedBySignal(result))
			return;
		const std::string sn = device->devInfo().sn;
		const CameraFlow::Camera camera{sn, device, nameOf(sn, device->productType())};
		QJsonObject header = CameraHeader(sn, camera.name, device->productType());
		const QString installed = QString::fromStdString(device->devVersion());
		header.insert("version_before", installed);
		const QString want = policy.products.value(header.value("product").toString());
		header.insert("policy", want.isEmpty() ? QJsonValue() : QJsonValue(want));
		if (want.isEmpty()) {
			result.addCamera(Unchanged(header, "not-in-policy"));
			continue;
		}
		if (want != "newest" && VersionNumber(installed) >= VersionNumber(want)) {
			result.addCamera(Unchanged(header, "up-to-date"));
			continue;
		}
		const ReleaseLookup::Result lookup = NewestRelease(sn);
		if (lookup.status == ReleaseLookup::Unreachable || lookup.status == ReleaseLookup::BadReply) {
			result.addCamera(LookupFailure(header, lookup));
			continue;
		}
		const QString newest = lookup.record.value("version").toString();
		const bool offered = lookup.status == ReleaseLookup::Offered;
		if (want == "newest" && !offered) {
			result.addCamera(Unchanged(header, "up-to-date"));
			continue;
		}
		if (!offered || VersionNumber(newest) < VersionNumber(want == "newest" ? newest : want)) {
			QJsonObject failed = header;
			failed.insert("result", "failed");
			failed.insert("changed", false);
			failed.insert("exit_code", ExitFailed);
			failed.insert("error", ErrorObject("no-release", QString("the release service offers no release of at least %1").arg(want)));
			result.addCamera(failed);
			continue;
		}
		if (options.checkOnly) {
			header.insert("target", newest);
			SayLine(QString("%1 (%2): would upgrade %3 -> %4").arg(camera.name, QString::fromStdString(sn), installed, newest));
			result.addCamera(Unchanged(header, "would-upgrade"));
			continue;
		}
		QJsonObject upgraded = upgrades.upgrader.run(camera, lookup.record, ReleaseNotes(lookup.record, localeCode), QString());
		upgraded.insert("policy", want);
		result.addCamera(upgraded);
	}
}

void Kestroctl::exportLogs(CameraSession &session, CommandResult &result)
{
	const std::string sn = options.arguments.first().toStdString();
	std::shared_ptr<Device> device = session.camera(sn);
	if (!device) {
		result.addCamera(NotConnected(sn));
		return;
	}
	const QString folder = options.arguments.size() > 1 ? QDir(options.arguments.at(1)).absolutePath() : QString();
	if (!folder.isEmpty() && !QDir().mkpath(folder)) {
		result.fail(ExitFailed, "folder", QString("cannot create the folder %1").arg(folder));
		return;
	}
	TerminalUi ui(options.yes, MayAsk(options));
	const int productType = device->productType();
	const CameraFlow::Camera camera{sn, device, nameOf(sn, productType)};
	LogExportFlow flow(camera, ui);
	CloseSignals::setRunning(&flow);
	const FlowOutcome outcome = flow.run(folder);
	CloseSignals::setRunning(nullptr);

	QJsonObject exported = CameraHeader(sn, camera.name, productType);
	exported.insert("folder", folder.isEmpty() ? QJsonValue() : QJsonValue(folder));
	const int exitCode = ExitForOutcome(outcome);
	exported.insert("result", exitCode == ExitOk ? "exported" : exitCode == ExitRefused ? "refused" : "failed");
	exported.insert("changed", outcome.changed);
	exported.insert("exit_code", exitCode);
	if (exitCode != ExitOk)
		exported.insert("error", ErrorObject(outcome.codeName(), outcome.message.isEmpty() ? outcome.codeName() : outcome.message));
	result.addCamera(exported);
}

void Kestroctl::history(CommandResult &result)
{
	QDateTime since = QDateTime::fromString(options.since, Qt::ISODate);
	if (!since.isValid() && !options.since.isEmpty())
		since = QDate::fromString(options.since, Qt::ISODate).startOfDay(Qt::UTC);
	const UpgradeHistory::Reading reading = UpgradeHistory::read(UpgradeHistory::path(), since);
	result.expectWarnings();
	for (const QString &warning : reading.warnings)
		result.warn(warning);
	QJsonArray entries;
	for (const QJsonObject &entry : reading.entries) {
		entries.append(entry);
		SayLine(QString("%1  %2 (%3)  %4 -> %5  %6  %7%8")
				.arg(entry.value("time").toString(), entry.value("name").toString(), entry.value("serial").toString(),
				     entry.value("version_before").toString(),
				     entry.value("package_version").toString(entry.value("package_file").toString()),
				     entry.value("who").toString(), entry.value("result").toString(),
				     entry.contains("verdict") ? ", " + entry.value("verdict").toString() : QString()));
	}
	result.set("entries", entries);
}
