/*
 * Upgrades a camera's firmware from a downloaded release, from a file the user picks, or from a
 * given path. Each path runs the camera checks, gets a package and enforces its trust verdict
 * through passes. upgradeSelected then uses an MTP copy for a ZorinAir and the library's firmware
 * task for the others. Both transports show an upgrade view and register the camera with
 * RestartCheck by a queued call on the flow's thread once the package has been delivered. Both
 * close the view only after the worker can no longer post to it, and then deliver what it posted
 * to the flow.
 */
#include "flows/upgrade-flow.hpp"

#include "app/ks-app-base.hpp"
#include "app/platform.hpp"
#include "flows/download-texts.hpp"
#include "flows/package-check.hpp"
#include "flows/upgrade-rules.hpp"
#include "flows/wait-for.hpp"
#include "service/common-util.hpp"
#include "service/product-type.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QtConcurrent>

#include <devlib.hpp>
#include <util/base.h>

#include <atomic>

namespace {

// The text of a locale key, or empty for none.
QString TextOrEmpty(const char *key)
{
	// Report-key lookups give null when a report has no text, and that becomes an empty string.
	return key ? LocaleString(key) : QString();
}

// The library's patch folder "ugpatch" lives with the program's other resources (share/kestro-upgrade).
std::string UgPatchDir()
{
	// Converted to the local 8-bit encoding, as the other paths given to the library are.
	return QString::fromStdString(GetDataDirectory() + "/ugpatch/").toLocal8Bit().toStdString();
}

// Lets the event loop run for a while, so a view just shown is painted before work starts.
void ProcessEventsFor(int ms)
{
	QElapsedTimer elapsed;
	elapsed.start();
	// Each pass is given the time that is left as its limit; for example, with 100 ms asked and 30
	// ms gone, 70 ms.
	while (elapsed.elapsed() < ms)
		QCoreApplication::processEvents(QEventLoop::AllEvents, int(ms - elapsed.elapsed()));
}

// Called only when the task did not reach 100, so an error of None still maps to the generic
// UpgradeFailed.
OutcomeCode UpgradeFailureCode(DevUpgrade::DevUgErrType err)
{
	switch (err) {
	case DevUpgrade::DevUgErrOccupied:
		return OutcomeCode::Occupied;
	case DevUpgrade::DevUgErrPackageOld:
		return OutcomeCode::PackageOld;
	case DevUpgrade::DevUgErrPackageInvalid:
		return OutcomeCode::PackageInvalid;
	case DevUpgrade::DevUgErrNone:
		break;
	}
	return OutcomeCode::UpgradeFailed;
}

} // namespace

UpgradeFlow::UpgradeFlow(const Camera &camera, FlowUi &ui, RestartCheck &restartCheck)
	: CameraFlow(camera, ui), restartCheck(restartCheck)
{
}

FlowOutcome UpgradeFlow::runOnline(const QJsonObject &record, const QString &notes)
{
	std::string dir;
	if (!upgradeConditionCheck(dir, true))
		return result;
	dir += "firmware/";

	const QString version = record.value("version").toString();
	if (!ui.ask(LocaleString("Main.UpgradeInfo"), LocaleString("Main.NewVersion") + version +
							     LocaleString("ExclamatoryMark") + "\n" + notes + "\n" +
							     LocaleString("Main.DevUpgradeInfoTail"))) {
		blog(LOG_INFO, "upgrade canceled");
		return finish(FlowOutcome::Canceled, OutcomeCode::Declined);
	}
	blog(LOG_DEBUG, "start to download firmware and upgrade");

	PackageDownload::Options options;
	options.extension = "bin";
	options.texts = DownloadTexts("Main.DownloadTitle.Firmware");
	options.progressLogLevel = LOG_DEBUG;
	const QString fileName = PackageDownload::fileName(record, options.extension);
	// The view shows the file name while the download runs and the success text at 100 percent.
	options.texts.progress = [fileName](int percent) {
		return percent >= 100 ? LocaleString("Main.DownloadSuccess") : LocaleString("Main.Filename") + fileName;
	};
	// Only a package whose digest matched the record comes back ready, fresh or found in Downloads.
	const PackageDownload::Result package = PackageDownload::run(record, options, openView(FlowUi::DownloadView));
	closeView();
	// A close requested during the download comes before the download's own result.
	if (stopsForClose())
		return result;
	if (!package.ready) {
		const OutcomeCode code = DownloadFailureCode(package.failure);
		// A cancelled download gives Declined and the Canceled status; every other failure is
		// Failed. The folder in the write and disk-full texts is the one that holds the package
		// file.
		finish(code == OutcomeCode::Declined ? FlowOutcome::Canceled : FlowOutcome::Failed, code,
		       options.texts.failure(package.failure, QFileInfo(package.path).absolutePath()));
		result.reason = package.reason;
		return result;
	}
	// The checks run in this order: the verdict, which may take a while to digest, then a close
	// requested meanwhile, then whether the camera is still plugged.
	if (!passes(PackageCheck::online(record, package.path)) || stopsForClose() || !cameraStillThere())
		return result;

	this->package = package.path;
	// The record's version goes along, so that JudgeRestart can tell whether the camera came back
	// unchanged; the file paths pass an empty version.
	upgradeSelected(package.path.toLocal8Bit().toStdString(), dir, version);
	return result;
}

FlowOutcome UpgradeFlow::runManual()
{
	std::string dir;
	if (!upgradeConditionCheck(dir, true))
		return result;

	const QString path = ui.choosePackage();
	const std::string localPath = path.toLocal8Bit().toStdString();
	blog(LOG_DEBUG, "choose firmware: %s", CommUtil::logEscaped(path).constData());
	if (stopsForClose())
		return result;
	// No file picked counts as Canceled with NoPackage.
	if (path.isEmpty())
		return finish(FlowOutcome::Canceled, OutcomeCode::NoPackage);
	if (!passes(checkFile(path)) || stopsForClose() || !cameraStillThere())
		return result;

	package = path;
	upgradeSelected(localPath, dir + "firmware/", QString());
	return result;
}

FlowOutcome UpgradeFlow::runFromFile(const QString &path)
{
	std::string dir;
	if (!upgradeConditionCheck(dir, true))
		return result;
	blog(LOG_DEBUG, "choose firmware: %s", CommUtil::logEscaped(path).constData());
	if (!passes(checkFile(path)) || stopsForClose())
		return result;
	package = path;
	upgradeSelected(path.toLocal8Bit().toStdString(), dir + "firmware/", QString());
	return result;
}

bool UpgradeFlow::passes(const TrustVerdict &verdict)
{
	if (!verdict.refused)
		return true;
	const QString text = PackageCheck::refusalText(verdict.kind);
	ui.tell(text);
	// The user sees the same text that the outcome records; the verdict's detail goes to reason.
	finish(FlowOutcome::Failed, PackageCheck::outcomeCode(verdict.kind), text);
	result.reason = verdict.reason;
	return false;
}

TrustVerdict UpgradeFlow::checkFile(const QString &path) const
{
	// The connected camera's firmware line, so that a package for another line is refused.
	const FwPackage::FirmwareLine line = FirmwareLineOf(*cam.device);
	return PackageCheck::file(path, &line);
}

void UpgradeFlow::upgradeSelected(const std::string &path, const std::string &fwDir, const QString &packageVersion)
{
	emit cameraOperationStarting(cam.sn);
	if (cam.device->productType() == ProductZorinAir)
		upgradeForMtpDevice(path, packageVersion);
	else
		upgradeForUvcDevice(path, fwDir, packageVersion);
}

RestartCheck::Upgrade UpgradeFlow::restartExpectation(const QString &packageVersion) const
{
	RestartCheck::Upgrade upgrade;
	upgrade.handle = cam.device;
	upgrade.sn = cam.sn;
	upgrade.name = displayName();
	upgrade.versionBefore = QString::fromStdString(cam.device->devVersion());
	upgrade.packageVersion = packageVersion;
	return upgrade;
}

void UpgradeFlow::upgradeForMtpDevice(const std::string &path, const QString &packageVersion)
{
	// A status that refuses MTP stops the upgrade before any view opens.
	if (const std::optional<MtpRefusal> refusal = MtpRefusalOf(cam.device->cameraStatus())) {
		refuse(refusal->code, refusal->textKey);
		return;
	}

	ProgressView &view = openView(FlowUi::UpgradeView);
	view.show(LocaleString("Main.UpgradeTitle"), LocaleString("Main.UpgradeTips"));

	// On failure, the view shows the failure and is waited on, so the user sees it before the flow
	// ends with SdNotWritable.
	if (cam.device->mtpOpenSdWritePermission() != 0) {
		view.report(ProgressReport::failed(LocaleString("DeviceUpgrade.UpgradeFailed")));
		view.waitForEnd();
		blog(LOG_ERROR, "mtp open device write permission failed");
		closeView();
		finish(FlowOutcome::Failed, OutcomeCode::SdNotWritable, LocaleString("DeviceUpgrade.UpgradeFailed"));
		return;
	}

	ProcessEventsFor(100);

	// The task keeps its own copies; the view outlives it (waited for below).
	const RestartCheck::Upgrade expectation = restartExpectation(packageVersion);
	const std::shared_ptr<Device> device = cam.device;
	const std::string sn = cam.sn;
	ProgressView *progressView = &view;
	QFuture<int> task = QtConcurrent::run(QThreadPool::globalInstance(), [=]() {
		auto progress = [=](const std::string &, int percent) {
			if (percent > 99) {
				// The camera restarts to install the package: it leaves the list now and comes
				// back as a plugged camera.
				QMetaObject::invokeMethod(
					this,
					[this, sn, expectation]() {
						// cameraLeaving is emitted before RestartCheck starts waiting for the
						// camera's return.
						emit cameraLeaving(sn);
						restartCheck.expect(expectation);
					},
					Qt::QueuedConnection);
			}
			PostProgress(progressView, ProgressReport::fromTask(percent, TextOrEmpty(MtpCopyReportKey(percent))));
		};
		const int copied = device->mtpCopyFileToDir(path, ".", progress);
		// Any nonzero copy result ends the view as failed, and it is also what the flow judges by
		// below.
		if (copied != 0) {
			PostProgress(progressView, ProgressReport::failed(LocaleString("DeviceUpgrade.UpgradeFailed")));
			blog(LOG_ERROR, "mtp device upgrade failed");
		}
		return copied;
	});

	view.waitForEnd();
	// No report may reach the view after it is gone; what the task posted to the flow still counts.
	WaitFor(task);
	// Delivers the queued cameraLeaving and expect calls before the result is judged, so
	// RestartCheck knows of the restart before success is reported.
	QCoreApplication::sendPostedEvents(this);
	closeView();

	if (task.result() != 0) {
		finish(FlowOutcome::Failed, OutcomeCode::UpgradeFailed, LocaleString("DeviceUpgrade.UpgradeFailed"));
		return;
	}
	succeedWithChange(LocaleString("DeviceUpgrade.UploadSuccess"));
}

void UpgradeFlow::upgradeForUvcDevice(const std::string &path, const std::string &fwDir, const QString &packageVersion)
{
	ProgressView &view = openView(FlowUi::UpgradeView);
	view.show(LocaleString("Main.UpgradeTitle"), LocaleString("Main.UpgradeTips"));

	// The last report, read once the task is gone.
	std::atomic<int> lastProgress{-1};
	std::atomic<int> lastError{DevUpgrade::DevUgErrNone};

	const RestartCheck::Upgrade expectation = restartExpectation(packageVersion);
	auto task = std::make_unique<DevUpgrade>(cam.sn, DevUpgrade::DevUgTaskFirmware, path);
	task->setFwDir(fwDir);
	task->setUgPatchDir(UgPatchDir());
	task->setUgProgressCallback(
		[this, expectation, &lastProgress, &lastError](void *context, int progress, DevUpgrade::DevUgErrType err) {
			// The restart is expected only after a report of 100 with no error.
			if (progress == 100 && err == DevUpgrade::DevUgErrNone)
				QMetaObject::invokeMethod(
					this, [this, expectation]() { restartCheck.expect(expectation); },
					Qt::QueuedConnection);
			lastProgress = progress;
			lastError = err;
			PostProgress(static_cast<ProgressView *>(context),
				     ProgressReport::fromTask(progress, TextOrEmpty(UpgradeReportKey(progress, err))));
		},
		&view);
	task->start();
	view.waitForEnd();

	// The library's reports stop before their context goes; what they posted to the flow still counts.
	task.reset();
	QCoreApplication::sendPostedEvents(this);
	closeView();
	relist = true;

	// Read only after the task is gone, so these are the task's last values.
	const auto err = DevUpgrade::DevUgErrType(lastError.load());
	const char *textKey = UpgradeReportKey(lastProgress, err);
	// With no text for the last report, the generic failure text is used.
	const QString text = LocaleString(textKey ? textKey : "DeviceUpgrade.UpgradeFailed");
	// Success is judged by progress 100 alone. Anything short of it fails, with the code taken
	// from the last error; for example, a last report of 40 with Occupied gives Occupied.
	if (lastProgress != 100) {
		finish(FlowOutcome::Failed, UpgradeFailureCode(err), text);
		return;
	}
	succeedWithChange(text);
}
