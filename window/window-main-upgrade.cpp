#include "window/window-main.hpp"

#include "app/ks-app.hpp"
#include "toolkit/msg-info.hpp"
#include "toolkit/msg-progress.hpp"
#include "service/package-download.hpp"
#include "window/progress-dialog.hpp"
#include "app/platform.hpp"
#include "flows/upgrade-rules.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QtConcurrent>

#include <devlib.hpp>
#include <util/base.h>

namespace {

// The text of a locale key, or empty for none.
QString TextOrEmpty(const char *key)
{
	return key ? LocaleString(key) : QString();
}

void SetUpUpgradeDialog(MsgProgress &dialog)
{
	dialog.setFixedHeight(350);
	dialog.setTitle(LocaleString("Main.UpgradeTitle"));
	dialog.setText(LocaleString("Main.UpgradeTips"));
}

// The progress dialog only gets reports by queued invocation, from whatever thread.
void PostProgress(MsgProgress *dialog, int progress, const QString &text)
{
	QMetaObject::invokeMethod(dialog, "onProgressUpdate", Qt::QueuedConnection, Q_ARG(int, progress),
				  Q_ARG(QString, text));
}

// The library's patch folder "ugpatch" lives with the program's other resources (share/kestro-upgrade).
std::string UgPatchDir()
{
	return QString::fromStdString(GetDataDirectory() + "/ugpatch/").toLocal8Bit().toStdString();
}

// Lets the event loop run for a while, so a dialog just shown is painted before work starts.
void ProcessEventsFor(int ms)
{
	QElapsedTimer elapsed;
	elapsed.start();
	while (elapsed.elapsed() < ms)
		QCoreApplication::processEvents(QEventLoop::AllEvents, int(ms - elapsed.elapsed()));
}

// Waits for the task to end while the event loop goes on.
void WaitFor(const QFuture<void> &task)
{
	if (task.isFinished())
		return;
	QEventLoop loop;
	QFutureWatcher<void> watcher;
	QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
	watcher.setFuture(task);
	if (!task.isFinished())
		loop.exec();
}

// A tip with the Yes button, and the No button when askNo; returns the answer.
int AskTip(const char *textKey, bool askNo)
{
	MsgInfo box(LocaleString("Common.MsgTips"), LocaleString(textKey));
	if (askNo)
		box.addButton(QMessageBox::No, QString());
	return box.exec();
}

} // namespace

bool WindowMain::upgradeConditionCheck(std::string &dir, bool ask)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return false;

	if (m_curProductType == ProductZorin4K && device->cameraStatus().orientation != 0) {
		AskTip("Main.SwitchLandscape", false);
		return false;
	}

	if (m_curProductType == ProductZorinAir && device->devMode() != Device::DevModeMtp) {
		// The camera re-enumerates in the other mode; the user starts again once it is back.
		if (AskTip("Main.SwitchConnectMode", true) == QMessageBox::Yes)
			device->cameraSetUSBModeR(Device::DevUSBModeSwitch);
		return false;
	}

	if (ask && AskTip("Main.UpgradeTips", true) == QMessageBox::No)
		return false;

	int mode = device->devMode();
	if (mode != Device::DevModeUvc && mode != Device::DevModeMtp) {
		blog(LOG_ERROR, "device not in DevModeUvc or DevModeMtp: %s", m_curSn.c_str());
		return false;
	}

	char path[512];
	if (GetConfigPath(path, sizeof(path), "KESTRO_Upgrade/") <= 0) {
		blog(LOG_ERROR, "device dir path failed");
		return false;
	}
	blog(LOG_INFO, "dir: %s", path);
	dir = path;
	return true;
}

bool WindowMain::confirmUpgrade(const QString &title, const QString &text)
{
	MsgInfo question;
	question.setTitle(title);
	question.setText(text);
	question.addButton(QMessageBox::No, QString());
	question.addButton(QMessageBox::Yes, QString());
	if (question.exec() == QMessageBox::No) {
		blog(LOG_INFO, "upgrade canceled");
		return false;
	}
	return true;
}

void WindowMain::on_pbUpgrade_clicked()
{
	if (!Devices::get().getDevBySn(m_curSn))
		return;
	const int index = getDevUpdateInfo(m_curSn, true);
	if (index < 0)
		return;
	std::string dir;
	if (!upgradeConditionCheck(dir, true))
		return;
	dir += "firmware/";

	// A copy: the list may change while the dialogs below are open.
	const QJsonObject record = m_fwLatestList.value(index);
	const QString version = record.value("version").toString();
	if (!confirmUpgrade(LocaleString("Main.UpgradeInfo"),
			    LocaleString("Main.NewVersion") + version + LocaleString("ExclamatoryMark") + "\n" +
				    getUgTipsInfo(record) + "\n" + LocaleString("Main.DevUpgradeInfoTail")))
		return;
	blog(LOG_DEBUG, "start to download firmware and upgrade");

	PackageDownload::Options options;
	options.extension = "bin";
	options.titleKey = "Main.DownloadTitle.Firmware";
	options.progressLogLevel = LOG_DEBUG;
	const QString fileName = PackageDownload::fileName(record, options.extension);
	options.progressText = [fileName](int percent) {
		return percent >= 100 ? LocaleString("Main.DownloadSuccess") : LocaleString("Main.Filename") + fileName;
	};
	// Only a package whose digest matched the record comes back ready, fresh or found in Downloads.
	ProgressDialog downloadView;
	const PackageDownload::Result package = PackageDownload::run(record, options, downloadView);
	if (!package.ready)
		return;

	upgradeSelected(package.path.toLocal8Bit().toStdString(), dir, version);
}

void WindowMain::on_pbUpgradeManual_clicked()
{
	if (!Devices::get().getDevBySn(m_curSn))
		return;
	std::string dir;
	if (!upgradeConditionCheck(dir, true))
		return;
	dir += "firmware/";

	const QString path = QFileDialog::getOpenFileName(
		nullptr, LocaleString("Main.ChooseFirmware"),
		QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), "*.bin");
	const std::string localPath = path.toLocal8Bit().toStdString();
	blog(LOG_DEBUG, "choose firmware: %s", localPath.c_str());
	if (path.isEmpty())
		return;

	// The camera judges a package picked by hand; there is no digest to test it against.
	upgradeSelected(localPath, dir, QString());
}

void WindowMain::upgradeSelected(const std::string &path, const std::string &fwDir, const QString &packageVersion)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	// The camera may have left while a dialog was open.
	if (!device)
		return;

	m_pendingSn = m_curSn;
	if (device->productType() == ProductZorinAir)
		upgradeForMtpDevice(path, packageVersion);
	else
		upgradeForUvcDevice(path, fwDir, packageVersion);
}

RestartCheck::Upgrade WindowMain::restartExpectation(const QString &packageVersion)
{
	RestartCheck::Upgrade upgrade;
	upgrade.handle = Devices::get().getDevBySn(m_curSn);
	upgrade.sn = m_curSn;
	const std::shared_ptr<DevObject> dev = FindDevice(m_devList, m_curSn);
	upgrade.name = dev ? dev->name : QString::fromStdString(m_curSn);
	upgrade.versionBefore = upgrade.handle ? QString::fromStdString(upgrade.handle->devVersion()) : QString();
	upgrade.packageVersion = packageVersion;
	return upgrade;
}

void WindowMain::upgradeForMtpDevice(const std::string &path, const QString &packageVersion)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return;

	if (const char *refusal = MtpRefusalKey(device->cameraStatus())) {
		AskTip(refusal, false);
		return;
	}

	MsgProgress dialog;
	SetUpUpgradeDialog(dialog);

	if (device->mtpOpenSdWritePermission() != 0) {
		dialog.onProgressUpdate(-1, LocaleString("DeviceUpgrade.UpgradeFailed"));
		dialog.exec();
		blog(LOG_ERROR, "mtp open device write permission failed");
		return;
	}

	dialog.show();
	ProcessEventsFor(100);

	// The task keeps its own copies; the dialog outlives it (waited for below).
	const RestartCheck::Upgrade expectation = restartExpectation(packageVersion);
	const std::string sn = m_curSn;
	MsgProgress *progressDialog = &dialog;
	QFuture<void> task = QtConcurrent::run(QThreadPool::globalInstance(), [=]() {
		auto progress = [=](const std::string &, int percent) {
			if (percent > 99) {
				// The camera restarts to install the package: it leaves the list now and comes
				// back as a plugged camera.
				QMetaObject::invokeMethod(this, "onDeviceChanged", Qt::QueuedConnection,
							  Q_ARG(std::string, sn), Q_ARG(bool, false));
				QMetaObject::invokeMethod(
					this, [this, expectation]() { m_restartCheck.expect(expectation); },
					Qt::QueuedConnection);
			}
			PostProgress(progressDialog, percent, TextOrEmpty(MtpCopyReportKey(percent)));
		};
		if (device->mtpCopyFileToDir(path, ".", progress) != 0) {
			PostProgress(progressDialog, -1, LocaleString("DeviceUpgrade.UpgradeFailed"));
			blog(LOG_ERROR, "mtp device upgrade failed");
		}
	});

	dialog.exec();
	// No report may reach the dialog after it is gone.
	WaitFor(task);
}

void WindowMain::upgradeForUvcDevice(const std::string &path, const std::string &fwDir, const QString &packageVersion)
{
	MsgProgress dialog;
	SetUpUpgradeDialog(dialog);

	const RestartCheck::Upgrade expectation = restartExpectation(packageVersion);
	auto task = std::make_unique<DevUpgrade>(m_curSn, DevUpgrade::DevUgTaskFirmware, path);
	task->setFwDir(fwDir);
	task->setUgPatchDir(UgPatchDir());
	task->setUgProgressCallback(
		[this, expectation](void *context, int progress, DevUpgrade::DevUgErrType err) {
			if (progress == 100 && err == DevUpgrade::DevUgErrNone)
				QMetaObject::invokeMethod(
					this, [this, expectation]() { m_restartCheck.expect(expectation); },
					Qt::QueuedConnection);
			PostProgress(static_cast<MsgProgress *>(context), progress,
				     TextOrEmpty(UpgradeReportKey(progress, err)));
		},
		&dialog);
	task->start();
	dialog.exec();

	// The camera is listed afresh: selected again if it is back, removed if it is not.
	const bool present = Devices::get().getDevBySn(m_curSn) != nullptr;
	onDeviceChanged(m_curSn, present);
	// The library's reports stop before their context goes.
	task.reset();
}

void WindowMain::showRestartNotice(RestartCheck::Notice notice, const QString &sn, const QString &name,
				   const QString &version)
{
	const QString camera = name.isEmpty() ? sn : name;
	const QString text = notice == RestartCheck::StaysAway
				     ? LocaleString("DeviceUpgrade.NotBack").arg(camera)
				     : LocaleString("DeviceUpgrade.NotTaken").arg(camera, version);
	MsgInfo box(LocaleString("Common.MsgTips"), text);
	box.exec();
}
