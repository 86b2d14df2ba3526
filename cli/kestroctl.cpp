/*
 * Carries out each kestroctl command and records it in a CommandResult. run() handles history and
 * verify without opening the cameras; every other command opens a CameraSession first and is
 * dispatched by name, any other name going to the log export. upgrade and apply share one
 * CameraUpgrades, so the terminal, the history recorder and the per-camera upgrader are built
 * once, and both check for a close signal before each camera. Each camera adds its own
 * CameraResult, while whole-command failures such as a bad package path or policy go through
 * result.fail.
 */
#include "cli/kestroctl.hpp"

#include "cli/camera-report.hpp"
#include "cli/cli-texts.hpp"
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
#include "flows/upgrade-rules.hpp"
#include "flows/upgrade-history.hpp"
#include "service/common-util.hpp"
#include "service/firmware-release.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <devlib.hpp>

#include <unistd.h>

namespace {

// Questions are asked only of a person at a terminal; JSON is for programs.
bool MayAsk(const CliOptions &options)
{
	// isatty returns 1 only when stdin is a terminal; with --json no question is asked even there.
	return isatty(STDIN_FILENO) == 1 && !options.json;
}

// What the upgrading commands share: the terminal, the history (a line it cannot write is a
// warning of the result) and the upgrade of one camera.
struct CameraUpgrades {
	// The recorder's write failures become warnings, so a history line that cannot be written
	// never changes the exit code; the lambda holds result by reference, so the result must
	// outlive this object.
	CameraUpgrades(const CliOptions &options, CameraSession &session, CommandResult &result)
		: ui(options.yes, MayAsk(options)), recorder(session.restartCheck(), "kestroctl"),
		  upgrader(session, ui, recorder)
	{
		QObject::connect(&recorder, &UpgradeRecorder::writeFailed,
				 [&result](const QString &error) { result.warn(error); });
	}

	// Declared before recorder and upgrader on purpose: members are built in declaration order,
	// and upgrader is given references to ui and recorder.
	TerminalUi ui;
	UpgradeRecorder recorder;
	CameraUpgrade upgrader;
};

unsigned VersionNumber(const QString &version)
{
	return CommUtil::verStrToUint(version);
}

void LookupFailed(CameraResult &camera, const ReleaseLookup::Result &lookup)
{
	// Unreachable gives service-unreachable and any other status gives service-bad-reply; both
	// exit with ExitService.
	camera.fail(ExitService, lookup.status == ReleaseLookup::Unreachable ? "service-unreachable" : "service-bad-reply",
		    lookup.reason);
}

// A dry run's verdict: true, with the camera "would-refuse", when the real run would refuse it
// before writing. Dry runs foresee a confirmed run (--yes): a ZorinAir is switched to MTP mode.
bool ForeseesRefusal(CameraResult &camera, Device &device, int exitCode)
{
	// The true argument asks for the refusal a confirmed run would meet; exitCode lets check
	// record a foreseen refusal as ExitOk while apply --check records ExitRefused.
	const std::optional<OutcomeCode> refusal = UpgradeRefusalOf(device, true);
	if (!refusal)
		return false;
	camera.wouldRefuse(exitCode, OutcomeCodeName(*refusal), RefusalText(*refusal, device));
	return true;
}

// Whether a history entry passes history's --serial, --result and --version.
bool Matches(const QJsonObject &entry, const CliOptions &options)
{
	const QString version = options.versionFilter;
	// An empty filter passes every entry; --version matches the package version or either side of
	// the change, so one value lists upgrades both from and to it.
	return (options.serialFilter.isEmpty() || entry.value("serial").toString() == options.serialFilter) &&
	       (options.resultFilter.isEmpty() || entry.value("result").toString() == options.resultFilter) &&
	       (version.isEmpty() || entry.value("package_version").toString() == version ||
		entry.value("version_before").toString() == version || entry.value("version_after").toString() == version);
}

} // namespace

Kestroctl::Kestroctl(const CliOptions &options, config_t *config, const std::string &localeCode)
	: options(options), config(config), localeCode(localeCode)
{
}

void Kestroctl::run(CommandResult &result)
{
	// history and verify return before a CameraSession is opened, so they never open the device
	// library.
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
	// Checked before each camera, so the camera in progress finishes; cameras not yet reached get
	// no result of their own.
	if (!CloseSignals::received())
		return false;
	result.fail(ExitFailed, "interrupted", "stopped by a signal before the next camera");
	return true;
}

QString Kestroctl::nameOf(const std::string &sn, int productType) const
{
	return DisplayName(config, sn, productType);
}

CameraResult Kestroctl::resultFor(Device &device) const
{
	const std::string sn = device.devInfo().sn;
	return CameraResult(sn, nameOf(sn, device.productType()), device.productType());
}

std::list<std::string> Kestroctl::chosenSerials(CameraSession &session, CommandResult &result, bool all)
{
	std::list<std::string> serials;
	result.expectCameras();
	// With --all or no serials given, every connected camera is taken; otherwise each named serial
	// is looked up now, and one not connected gets its not-connected result here and is left out
	// of the list. Repeated serials stay repeated.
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
			result.addCamera(CameraResult::notConnected(sn));
	}
	return serials;
}

void Kestroctl::list(CameraSession &session, CommandResult &result)
{
	// An empty bus still yields a cameras array in the JSON.
	result.expectCameras();
	for (const auto &device : session.cameras()) {
		CameraResult camera = resultFor(*device);
		camera.fields = DescribeCamera(*device);
		camera.settle("listed");
		result.addCamera(camera);
		const QJsonObject &fields = camera.fields;
		const QJsonValue battery = fields.value("battery").toObject().value("percent");
		const QJsonObject sd = fields.value("sd").toObject();
		// Negative field widths left-align each column; a missing battery percent prints as "-", a
		// missing SD card as "none".
		SayData(QString("%1  %2  %3  %4  %5  %6  battery %7  SD %8")
				.arg(camera.serial, -16)
				.arg(camera.name, -12)
				.arg(camera.product, -9)
				.arg(fields.value("version").toString(), -9)
				.arg(fields.value("mode").toString(), -4)
				.arg(fields.value("orientation").toString("-"), -9)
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
		// Fetched again from the session, and checked again, so a null device is never
		// dereferenced.
		if (!device) {
			result.addCamera(CameraResult::notConnected(sn));
			continue;
		}
		CameraResult camera = resultFor(*device);
		const QString installed = QString::fromStdString(device->devVersion());
		camera.fields.insert("installed", installed);
		const ReleaseLookup::Result lookup = NewestRelease(sn);
		// A failed lookup leaves the camera at ExitService with no newest version; any other
		// status other than Offered counts as up to date below.
		if (lookup.status == ReleaseLookup::Unreachable || lookup.status == ReleaseLookup::BadReply) {
			LookupFailed(camera, lookup);
			result.addCamera(camera);
			SayData(QString("%1 (%2): %3").arg(camera.name, camera.serial, lookup.reason));
			continue;
		}
		const QString newest = lookup.record.value("version").toString();
		const bool upgradable = lookup.status == ReleaseLookup::Offered;
		// newest and package_size become JSON null when the record lacks them, so the keys are
		// always present.
		camera.fields.insert("newest", newest.isEmpty() ? QJsonValue() : QJsonValue(newest));
		camera.fields.insert("package_size",
				     lookup.record.contains("package_size") ? lookup.record.value("package_size") : QJsonValue());
		camera.fields.insert("notes", ReleaseNotes(lookup.record, localeCode));
		camera.fields.insert("upgradable", upgradable);
		// Only an offered release's signature is fetched.
		const std::optional<TrustVerdict> signature = upgradable ? std::optional(OfferedSignature(lookup.record)) : std::nullopt;
		camera.fields.insert("signature", signature ? QJsonValue(SignatureObject(*signature)) : QJsonValue());
		QString verdict;
		// Three verdicts: nothing offered settles up-to-date; a foreseen refusal leaves the camera
		// would-refuse with ExitOk and puts the reason in the line; otherwise it is upgradable.
		if (!upgradable)
			camera.settle("up-to-date");
		else if (ForeseesRefusal(camera, *device, ExitOk))
			verdict = ", can be upgraded once this is mended: " + camera.errorMessage;
		else {
			camera.settle("upgradable");
			verdict = ", can be upgraded";
		}
		if (signature)
			verdict += ", " + SignatureLine(*signature);
		result.addCamera(camera);
		SayData(QString("%1 (%2): installed %3, newest %4%5")
				.arg(camera.name, camera.serial, installed, newest.isEmpty() ? QString("unknown") : newest, verdict));
	}
}

void Kestroctl::upgrade(CameraSession &session, CommandResult &result)
{
	// A --file that is not a regular file fails the whole command as a usage error before any
	// camera is touched.
	if (!options.file.isEmpty() && !QFileInfo(options.file).isFile()) {
		result.fail(ExitUsage, "usage", QString("no package file %1").arg(options.file));
		return;
	}
	const QString packageFile = options.file.isEmpty() ? QString() : QDir(options.file).absolutePath();
	FwPackage::Header package;
	uint64_t payloadOffset = 0;
	std::string unreadable;
	// The header is read once for all cameras; if it cannot be read, packageRead stays false and
	// each camera still goes to the upgrader, with an empty version.
	const bool packageRead =
		!packageFile.isEmpty() && FwPackage::checkFile(QFile::encodeName(packageFile).toStdString(), package, payloadOffset, unreadable);

	CameraUpgrades upgrades(options, session, result);
	for (const std::string &sn : chosenSerials(session, result, options.all)) {
		if (stoppedBySignal(result))
			return;
		std::shared_ptr<Device> device = session.camera(sn);
		if (!device) {
			result.addCamera(CameraResult::notConnected(sn));
			continue;
		}
		const CameraFlow::Camera camera{sn, device, nameOf(sn, device->productType())};
		CameraResult unchanged = resultFor(*device);
		unchanged.versionBefore = QString::fromStdString(device->devVersion());
		if (!packageFile.isEmpty()) {
			const QString packageVersion = packageRead ? QString::fromStdString(package.version) : QString();
			// Installing the version the camera runs would change nothing: a re-run is no new attempt.
			if (packageRead && package.line == FirmwareLineOf(*device) && packageVersion == unchanged.versionBefore) {
				unchanged.settle("up-to-date");
				result.addCamera(unchanged);
				continue;
			}
			// With a file the service is not asked: the record and notes stay empty and the file
			// and its version go to the upgrader.
			result.addCamera(upgrades.upgrader.run(camera, QJsonObject(), QString(), packageFile, packageVersion));
			continue;
		}
		const ReleaseLookup::Result lookup = NewestRelease(sn);
		if (lookup.status == ReleaseLookup::Unreachable || lookup.status == ReleaseLookup::BadReply) {
			LookupFailed(unchanged, lookup);
			result.addCamera(unchanged);
			continue;
		}
		// A lookup that worked but offers nothing means nothing newer, so the camera is up to
		// date.
		if (lookup.status != ReleaseLookup::Offered) {
			unchanged.settle("up-to-date");
			result.addCamera(unchanged);
			continue;
		}
		result.addCamera(upgrades.upgrader.run(camera, lookup.record, ReleaseNotes(lookup.record, localeCode), QString()));
	}
}

Kestroctl::Offer Kestroctl::offerFor(Device &device, const ProductPolicy &want, const PackageFolder *folder) const
{
	Offer offer;
	const QString installed = QString::fromStdString(device.devVersion());
	if (folder) {
		// The first package that the policy does not hold wins, in the order newerThan returns
		// them: if it returns 3.2 then 3.1 and only 3.2 is held, 3.1 is offered.
		const QList<PackageFolder::Package> newer = folder->newerThan(FirmwareLineOf(device), installed);
		for (const PackageFolder::Package &package : newer) {
			if (want.holdReason(package.version).isEmpty()) {
				offer.version = package.version;
				offer.packageFile = package.path;
				return offer;
			}
		}
		// Every newer package is held: the offer names the first one with its hold reason, so
		// apply reports held rather than no-release.
		if (!newer.isEmpty()) {
			offer.version = newer.first().version;
			offer.held = want.holdReason(offer.version);
		}
		return offer;
	}
	// offer.lookup is filled only on this path, and apply reads its status only when no folder was
	// given.
	offer.lookup = NewestRelease(device.devInfo().sn);
	if (offer.lookup.status == ReleaseLookup::Offered) {
		offer.version = offer.lookup.record.value("version").toString();
		offer.record = offer.lookup.record;
		offer.held = want.holdReason(offer.version);
	}
	return offer;
}

void Kestroctl::apply(CameraSession &session, CommandResult &result)
{
	Policy policy;
	QString error;
	// A policy that will not load, or a package folder that cannot be read, ends the command as a
	// usage error before any camera is looked at.
	if (!Policy::load(options.arguments.first(), policy, error)) {
		result.fail(ExitUsage, "policy-invalid", error);
		return;
	}
	PackageFolder folder;
	if (!options.packageDir.isEmpty() && !folder.load(options.packageDir, error)) {
		result.fail(ExitUsage, "usage", error);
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
		CameraResult unchanged = resultFor(*device);
		const QString installed = QString::fromStdString(device->devVersion());
		unchanged.versionBefore = installed;
		// Cameras are matched to the policy by product; one absent from it gets JSON null under
		// policy and settles not-in-policy.
		const auto want = policy.products.constFind(unchanged.product);
		unchanged.fields.insert("policy", want == policy.products.constEnd() ? QJsonValue() : want->written);
		if (want == policy.products.constEnd()) {
			unchanged.settle("not-in-policy");
			result.addCamera(unchanged);
			continue;
		}
		// A policy with a minimum rather than the newest is met once the installed version's
		// number is not below the minimum's, and then no release is asked for.
		if (!want->wantsNewest() && VersionNumber(installed) >= VersionNumber(want->minimum)) {
			unchanged.settle("up-to-date");
			result.addCamera(unchanged);
			continue;
		}
		const Offer offer = offerFor(*device, *want, options.packageDir.isEmpty() ? nullptr : &folder);
		if (options.packageDir.isEmpty() &&
		    (offer.lookup.status == ReleaseLookup::Unreachable || offer.lookup.status == ReleaseLookup::BadReply)) {
			LookupFailed(unchanged, offer.lookup);
			result.addCamera(unchanged);
			continue;
		}
		unchanged.target = offer.version;
		if (!offer.held.isEmpty()) {
			unchanged.settle("held", offer.held);
		} else if (offer.version.isEmpty() && want->wantsNewest()) {
			unchanged.settle("up-to-date");
		} else if (offer.version.isEmpty() || VersionNumber(offer.version) < VersionNumber(want->wantsNewest() ? offer.version : want->minimum)) {
			unchanged.fail(ExitFailed, "no-release",
				       QString("%1 offers no release of at least %2")
					       .arg(options.packageDir.isEmpty() ? QString("the release service") : options.packageDir, want->minimum));
		} else if (options.checkOnly) {
			if (!ForeseesRefusal(unchanged, *device, ExitRefused))
				unchanged.settle("would-upgrade");
		} else {
			// A folder package goes to the upgrader as a file with its version, a service offer
			// with its record and notes; the new result gets the policy entry again.
			CameraResult upgraded = offer.packageFile.isEmpty()
							? upgrades.upgrader.run(camera, offer.record, ReleaseNotes(offer.record, localeCode), QString())
							: upgrades.upgrader.run(camera, QJsonObject(), QString(), offer.packageFile, offer.version);
			upgraded.fields.insert("policy", want->written);
			result.addCamera(upgraded);
			continue;
		}
		result.addCamera(unchanged);
	}
}

void Kestroctl::exportLogs(CameraSession &session, CommandResult &result)
{
	// The first argument is the serial; an optional second names the output folder, created with
	// its parents before the flow starts.
	const std::string sn = options.arguments.first().toStdString();
	std::shared_ptr<Device> device = session.camera(sn);
	if (!device) {
		result.addCamera(CameraResult::notConnected(sn));
		return;
	}
	const QString folder = options.arguments.size() > 1 ? QDir(options.arguments.at(1)).absolutePath() : QString();
	if (!folder.isEmpty() && !QDir().mkpath(folder)) {
		result.fail(ExitFailed, "folder", QString("cannot create the folder %1").arg(folder));
		return;
	}
	TerminalUi ui(options.yes, MayAsk(options));
	const CameraFlow::Camera camera{sn, device, nameOf(sn, device->productType())};
	CameraResult exported = resultFor(*device);
	LogExportFlow flow(camera, ui);
	// The flow is registered only while it runs, so a signal during the export asks it to close
	// and one after it finds nothing to close.
	CloseSignals::setRunning(&flow);
	const FlowOutcome outcome = flow.run(folder);
	CloseSignals::setRunning(nullptr);

	exported.fields.insert("folder", folder.isEmpty() ? QJsonValue() : QJsonValue(folder));
	exported.changed = outcome.changed;
	const int exitCode = ExitForOutcome(outcome);
	// A refusal is worded from the camera's state now, any other non-OK outcome from the outcome
	// itself.
	if (exitCode == ExitOk)
		exported.settle("exported");
	else if (outcome.status == FlowOutcome::Refused)
		exported.fail(exitCode, outcome.codeName(), RefusalText(outcome.code, *device));
	else
		exported.fail(exitCode, outcome.codeName(), FailureText(outcome));
	result.addCamera(exported);
}

void Kestroctl::history(CommandResult &result)
{
	// --since is tried as an ISO date-time first, then as a plain ISO date taken from the start of
	// that day in UTC; a value that parses as neither stays invalid.
	QDateTime since = QDateTime::fromString(options.since, Qt::ISODate);
	if (!since.isValid() && !options.since.isEmpty())
		since = QDate::fromString(options.since, Qt::ISODate).startOfDay(Qt::UTC);
	const UpgradeHistory::Reading reading = UpgradeHistory::read(UpgradeHistory::path(), since);
	// The JSON lists warnings even when reading the history gives none.
	result.expectWarnings();
	for (const QString &warning : reading.warnings)
		result.warn(warning);
	QJsonArray entries;
	for (const QJsonObject &entry : reading.entries) {
		if (!Matches(entry, options))
			continue;
		entries.append(entry);
		const QString reason = entry.value("error").toObject().value("message").toString();
		// An entry without a package version shows its package file instead; the verdict and the
		// error's message are appended only when present.
		SayData(QString("%1  %2 (%3)  %4 -> %5  %6 %7  %8%9%10")
				.arg(entry.value("time").toString(), entry.value("name").toString(), entry.value("serial").toString(),
				     entry.value("version_before").toString(),
				     entry.value("package_version").toString(entry.value("package_file").toString()),
				     entry.value("who").toString(), entry.value("user").toString(), entry.value("result").toString(),
				     entry.contains("verdict") ? ", " + entry.value("verdict").toString() : QString(),
				     reason.isEmpty() ? QString() : ": " + reason));
	}
	result.set("entries", entries);
}
