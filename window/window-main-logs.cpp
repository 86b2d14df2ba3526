// Export of the selected camera's own log files into deviceLogs, and opening that folder.

#include "window/window-main.hpp"

#include "app/ks-app.hpp"
#include "toolkit/msg-info.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <devlib.hpp>
#include <util/base.h>

#include <memory>

namespace {

// The export's wait box: on screen before the library is asked, its only button disabled until
// ShowExportResult enables it.
void ShowWaitBox(MsgInfo &box)
{
	box.setTitle(LocaleString("Main.LogExport"));
	box.setText(LocaleString("Main.LogExportTips"));
	box.addButton(QMessageBox::Yes, QString());
	box.setButtonState(QMessageBox::Yes, false);
	box.show();
}

// Any thread. Posted to the box, so a box that is gone by then gets nothing.
void ShowExportResult(MsgInfo *box, const char *key)
{
	QMetaObject::invokeMethod(
		box,
		[box, key] {
			box->setText(LocaleString(key));
			box->setButtonState(QMessageBox::Yes, true);
		},
		Qt::AutoConnection);
}

} // namespace

void WindowMain::on_pbLogExport_clicked()
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return;

	std::string dir;
	if (!upgradeConditionCheck(dir, false))
		return;
	dir += "deviceLogs/";

	m_pendingSn = m_curSn;
	if (device->productType() == ProductZorinAir)
		logExportForMtpDevice(dir);
	else
		logExportForUvcDevice(dir);
}

void WindowMain::logExportForMtpDevice(const std::string &dir)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return;

	MsgInfo box;
	ShowWaitBox(box);
	device->setFileDownloadCallback(
		[](void *context, unsigned int, int result) {
			ShowExportResult(static_cast<MsgInfo *>(context),
					 result == 0 ? "Main.LogExportSuccess" : "Main.LogExportFailed");
		},
		&box);
	// A download that cannot start never reports: without this the box could not be left.
	if (device->downloadLogFromDevice(dir) != 0)
		ShowExportResult(&box, "Main.LogExportFailed");
	box.exec();

	// Once this returns no report can reach the box any more.
	device->setFileDownloadCallback(nullptr, nullptr);
}

void WindowMain::logExportForUvcDevice(const std::string &dir)
{
	// The camera the export runs on; the selection may move while the box is open (an unplug).
	const std::string sn = m_curSn;

	MsgInfo box;
	ShowWaitBox(box);
	// Declared after the box, so it goes first: no report can reach a box that is gone.
	DevUpgrade task(sn, DevUpgrade::DevUgTaskLog, std::string());
	task.setLogDir(dir);
	task.setUgProgressCallback(
		[](void *context, int progress, DevUpgrade::DevUgErrType err) {
			// Every report is the last one.
			const char *key = "Main.LogExportFailed";
			if (progress == 100)
				key = "Main.LogExportSuccess";
			else if (err == DevUpgrade::DevUgErrOccupied)
				key = "DeviceUpgrade.Occupied";
			ShowExportResult(static_cast<MsgInfo *>(context), key);
		},
		&box);
	task.start();
	box.exec();

	// Rebuilds a camera that is still there (selected again, as it is pending) and drops a gone one.
	onDeviceChanged(sn, Devices::get().getDevBySn(sn) != nullptr);
}

void WindowMain::on_pbLogOpenDir_clicked()
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), "KESTRO_Upgrade/deviceLogs") <= 0)
		return;

	// A file manager cannot open a folder that is not there; the user expects the (empty) folder.
	const QString folder = QString::fromUtf8(path);
	if (!QDir().mkpath(folder))
		blog(LOG_WARNING, "cannot create the log folder: %s", path);
	if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
		blog(LOG_WARNING, "cannot open the log folder: %s", path);
}
