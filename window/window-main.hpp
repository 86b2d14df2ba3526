#pragma once

#include "window/dev-object.hpp"
#include "window/device-list.hpp"
#include "flows/restart-check.hpp"
#include "toolkit/window-basic.hpp"

#include <util/config-file.h>

#include <QJsonObject>
#include <QList>

#include <memory>
#include <string>

class Ui_WindowMain;

// The program's main window: the list of connected cameras with their display names, the selected
// camera's firmware, and the operations on it. Closing it closes the device library and ends the
// program.
class WindowMain : public WindowBasic {
	Q_OBJECT

public:
	explicit WindowMain(QWidget *parent = nullptr);
	~WindowMain() override;

	// The application's main window while it lives, else null.
	static WindowMain *Get();

	// Shows the window; once its first frame is on the screen, starts following the device
	// library and asks for the application's newest release. Called once after construction.
	void init();

	// The device library's plug/unplug callback: only posts onDeviceChanged to the window (context).
	static void deviceChanged(const std::string &sn, bool added, void *context);

	void addOneDev(const std::shared_ptr<DevObject> &dev);
	void removeOneDev(const std::string &sn);
	// Selects the camera; null selects nothing and shows the no-device state.
	void onDevSelectedChanged(const std::shared_ptr<DevObject> &dev);
	void setUiState(bool on);

	// Marks the camera an operation was started on: when it comes back it is selected again.
	void setPendingSn(const std::string &sn) { m_pendingSn = sn; }
	const std::string &pendingSn() const { return m_pendingSn; }
	const std::string &currentSn() const { return m_curSn; }
	int currentProductType() const { return m_curProductType; }
	const DevList &devList() const { return m_devList; }

protected:
	void closeEvent(QCloseEvent *event) override;

public Q_SLOTS:
	void onDeviceChanged(const std::string &dev_sn, bool flag);

	// Release service (window-main-service.cpp).
	// Handles one firmware release reply for the selected camera; current tells a reply to the
	// current-firmware query from one to the latest-firmware query.
	void onDevInfoFromServer(const QByteArray &data, bool current);
	// Index of the first record for the connected camera sn in the latest (or current) list, or -1.
	int getDevUpdateInfo(const std::string &sn, bool latest);
	// Handles the reply to the start-up query for this application's newest release.
	void onAppInfoFromServer(const QByteArray &data);
	// Offers the release in m_appInfo, then downloads, verifies and opens its installer.
	void appUpgrade();
	// The record's release notes in the active language, or the empty string.
	QString getUgTipsInfo(const QJsonObject &record);
	const QList<QJsonObject> &fwLatestList() const { return m_fwLatestList; }
	const QList<QJsonObject> &fwCurrentList() const { return m_fwCurrentList; }
	const QJsonObject &appInfo() const { return m_appInfo; }

private Q_SLOTS:
	void on_pbLanguage_clicked();
	void on_pbTitleClose_clicked();
	void on_pbTitleMinimum_clicked();
	void on_pbDevSelect_clicked();
	void on_pbUpgrade_clicked();
	void on_pbUpgradeManual_clicked();

private Q_SLOTS:
	// Device log export into deviceLogs, the folder opened in the file manager, and the release
	// notes of the installed firmware.
	void on_pbLogExport_clicked();
	void on_pbLogOpenDir_clicked();
	void on_pbVersionInfo_clicked();

private:
	void logExportForMtpDevice(const std::string &dir);
	void logExportForUvcDevice(const std::string &dir);

	void rememberName(const DevObject &dev);
	// The No/Yes question before a download; a No is logged as "upgrade canceled".
	static bool confirmUpgrade(const QString &title, const QString &text);

	// Firmware upgrade of the selected camera.
	// True when the camera may be upgraded (or its logs exported) now; dir is then the data
	// directory ending in "KESTRO_Upgrade/". With ask the user must confirm the upgrade too.
	bool upgradeConditionCheck(std::string &dir, bool ask);
	// Marks the camera pending and hands the package (local 8-bit path) to the camera.
	// packageVersion is the version the package names, empty when unknown.
	void upgradeSelected(const std::string &path, const std::string &fwDir, const QString &packageVersion);
	// Copies the package onto the SD card of an MTP camera, which installs it as it restarts.
	void upgradeForMtpDevice(const std::string &path, const QString &packageVersion = QString());
	// Runs the library's upgrade task on a UVC camera.
	void upgradeForUvcDevice(const std::string &path, const std::string &fwDir,
				 const QString &packageVersion = QString());
	// What the restart check expects of the selected camera once its upgrade ends well.
	RestartCheck::Upgrade restartExpectation(const QString &packageVersion);
	void showRestartNotice(RestartCheck::Notice notice, const QString &sn, const QString &name,
			       const QString &version);

	// Release service (window-main-service.cpp).
	void lookUpFirmware(const std::string &sn);
	void queryFirmware(const std::string &sn, bool current);
	void queryAppInfo();
	void reportDevice(const std::string &sn);

	DevList m_devList;
	int m_curProductType;
	std::string m_curSn;
	std::string m_pendingSn;
	Ui_WindowMain *ui;
	config_t *m_config;
	QList<QJsonObject> m_fwLatestList;
	QJsonObject m_appInfo;
	QList<QJsonObject> m_fwCurrentList;
	RestartCheck m_restartCheck;
};
