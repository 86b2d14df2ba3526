// The main window's firmware upgrades: the online one and the one from a package picked by hand
// run as upgrade flows on the selected camera; the window shows the restart check's notices.

#include "window/window-main.hpp"

#include "window/ks-app.hpp"
#include "flows/upgrade-flow.hpp"
#include "toolkit/msg-info.hpp"

#include <devlib.hpp>

// Both buttons get the selected camera from cameraForFlow, which yields none while a flow runs,
// and pass a lambda to runUpgradeFlow. That lambda goes into m_history.upgrade, which builds an
// UpgradeFlow sharing m_flowUi and m_restartCheck and drives it through runCameraFlow.
// runCameraFlow sets m_flow for the run, then calls afterFlow to handle whatever waited for it.
// The restart check's notices reach showRestartNotice.
void WindowMain::on_pbUpgrade_clicked()
{
	const std::optional<CameraFlow::Camera> camera = cameraForFlow();
	if (!camera)
		return;
	// true picks the latest list; -1 means no release record for this camera yet, so nothing is
	// offered.
	const int index = getDevUpdateInfo(camera->sn, true);
	if (index < 0)
		return;

	// A copy: the list may change while the flow's dialogs are open.
	const QJsonObject record = m_fwLatestList.value(index);
	runUpgradeFlow(
		*camera, "online", [&](UpgradeFlow &flow) { return flow.runOnline(record, getUgTipsInfo(record)); },
		record.value("version").toString());
}

void WindowMain::on_pbUpgradeManual_clicked()
{
	const std::optional<CameraFlow::Camera> camera = cameraForFlow();
	if (!camera)
		return;
	// No version is known before the file is picked, so an empty one is passed.
	runUpgradeFlow(*camera, "file", [](UpgradeFlow &flow) { return flow.runManual(); }, QString());
}

void WindowMain::runUpgradeFlow(const CameraFlow::Camera &camera, const QString &source,
				const std::function<FlowOutcome(UpgradeFlow &)> &run, const QString &packageVersion)
{
	// The package path is read after the run, so a hand-picked file is reported too.
	m_history.upgrade(camera, source, packageVersion, [&](QString &package) {
		UpgradeFlow flow(camera, m_flowUi, m_restartCheck);
		m_history.watch(flow);
		FlowOutcome outcome;
		runCameraFlow(flow, [&]() { outcome = run(flow); });
		package = flow.packagePath();
		return outcome;
	});
}

std::optional<CameraFlow::Camera> WindowMain::cameraForFlow() const
{
	if (flowRunning())
		return std::nullopt;
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return std::nullopt;
	const std::shared_ptr<DevObject> dev = FindDevice(m_devList, m_curSn);
	// A camera not in m_devList is named by its serial number.
	return CameraFlow::Camera{m_curSn, device, dev ? dev->name : QString::fromStdString(m_curSn)};
}

void WindowMain::runCameraFlow(CameraFlow &flow, const std::function<void()> &run)
{
	// m_pendingSn makes the camera selected again when it is listed after the operation;
	// cameraLeaving removes it from the list at once.
	connect(&flow, &CameraFlow::cameraOperationStarting, this, [this](const std::string &sn) { m_pendingSn = sn; });
	connect(&flow, &CameraFlow::cameraLeaving, this, [this](const std::string &sn) { onDeviceChanged(sn, false); });
	// Set only for the run: flowRunning and closeEvent read it, so a close meanwhile is deferred
	// to afterFlow.
	m_flow = &flow;
	run();
	m_flow = nullptr;

	if (flow.relistsCamera()) {
		// Selected again if it is back (it is pending), removed if it is not.
		const std::string &sn = flow.camera().sn;
		onDeviceChanged(sn, Devices::get().getDevBySn(sn) != nullptr);
	}
	afterFlow();
}

void WindowMain::afterFlow()
{
	if (m_closeWhenFlowEnds) {
		QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
		return;
	}
	// exchange clears the stored choice, so it is applied at most once.
	const std::string chosen = std::exchange(m_snChosenDuringFlow, std::string());
	if (std::shared_ptr<DevObject> dev = FindDevice(m_devList, chosen))
		onDevSelectedChanged(dev);
	// Queued, so the self-update starts only after this call has returned.
	if (std::exchange(m_appUpgradeWaits, false))
		QMetaObject::invokeMethod(this, &WindowMain::appUpgrade, Qt::QueuedConnection);
}

void WindowMain::showRestartNotice(RestartCheck::Notice notice, const QString &sn, const QString &name,
				   const QString &version)
{
	// An empty name falls back to the serial number.
	const QString camera = name.isEmpty() ? sn : name;
	// StaysAway means the camera did not come back; any other notice says the version was not
	// taken.
	const QString text = notice == RestartCheck::StaysAway
				     ? LocaleString("DeviceUpgrade.NotBack").arg(camera)
				     : LocaleString("DeviceUpgrade.NotTaken").arg(camera, version);
	MsgInfo box(LocaleString("Common.MsgTips"), text, this);
	box.exec();
}
