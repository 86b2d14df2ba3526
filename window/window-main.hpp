#pragma once

#include "app/camera-lock.hpp"
#include "app/config-save.hpp"
#include "flows/camera-flow.hpp"
#include "flows/restart-check.hpp"
#include "flows/upgrade-flow.hpp"
#include "flows/upgrade-history.hpp"
#include "service/firmware-release.hpp"
#include "toolkit/window-basic.hpp"
#include "window/dev-object.hpp"
#include "window/device-list.hpp"
#include "window/dialog-flow-ui.hpp"

#include <util/config-file.h>

#include <QJsonObject>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Ui_WindowMain;

// The program's main window: the list of connected cameras with their display names, the selected
// camera's firmware, and the operations on it, which it runs as flows, one at a time. Closing it
// closes the device library and ends the program; during a flow the close waits for the flow.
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
	bool flowRunning() const { return m_flow != nullptr; }

protected:
	void closeEvent(QCloseEvent *event) override;

public Q_SLOTS:
	void onDeviceChanged(const std::string &dev_sn, bool added);

	// Release service (window-main-service.cpp).
	// Handles one firmware release reply for the selected camera; current tells a reply to the
	// current-firmware query from one to the latest-firmware query.
	void onDevInfoFromServer(const QByteArray &data, bool current);
	// Index of the first record for the connected camera sn in the latest (or current) list, or -1.
	int getDevUpdateInfo(const std::string &sn, bool latest);
	// Handles the reply to the start-up query for this application's newest release.
	void onAppInfoFromServer(const QByteArray &data);
	// Offers the release in m_appInfo, then downloads, verifies and opens its installer; waits
	// for a running flow to end first.
	void appUpgrade();
	// The record's release notes in the active language without direction controls, or the empty string.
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
	void rememberName(const DevObject &dev);

	// The selected camera as a flow takes it; none when no camera is selected or a flow runs.
	std::optional<CameraFlow::Camera> cameraForFlow() const;
	// Runs a flow on a camera to its end, then lists the camera afresh if the flow asks for it.
	void runCameraFlow(CameraFlow &flow, const std::function<void()> &run);
	// An upgrade flow on the selected camera, recorded in the upgrade history.
	void runUpgradeFlow(const CameraFlow::Camera &camera, const QString &source,
			    const std::function<FlowOutcome(UpgradeFlow &)> &run, const QString &packageVersion);
	// What waited for the flow that just ended: a close, a camera chosen meanwhile, the self-update.
	void afterFlow();
	void showRestartNotice(RestartCheck::Notice notice, const QString &sn, const QString &name,
			       const QString &version);

	// Release service (window-main-service.cpp).
	void lookUpFirmware(const std::string &sn);
	void queryFirmware(const std::string &sn, bool current);
	// Keeps a firmware release judged for the selected camera and shows or hides pbUpgrade.
	void keepFirmwareRelease(const FirmwareReply &reply, bool current);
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
	UpgradeRecorder m_history{m_restartCheck, "window"};
	// Held while the window lists the cameras; kestroctl may hold them instead.
	CameraLock m_cameraLock{"kestro-upgrade"};

	DialogFlowUi m_flowUi;
	Flow *m_flow = nullptr; // the flow running now
	bool m_closeWhenFlowEnds = false;
	bool m_appUpgradeWaits = false;
	bool m_closing = false; // closed: camera reports that were still queued are dropped
	// Remembered names are written once a burst of arrivals is over, and at close.
	CoalescedSave m_nameSave;
	std::string m_snChosenDuringFlow;
};
