// The flows without a window: each driven through a scripted FlowUi on simulated cameras, as the
// window and kestroctl drive them. What a flow asks, shows and ends with is judged here; what
// the window makes of it is for the window's suites.

#include "app/app-config.hpp"
#include "flows/log-export-flow.hpp"
#include "flows/restart-check.hpp"
#include "flows/upgrade-flow.hpp"
#include "scripted-flow-ui.hpp"
#include "simulated-cameras.hpp"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>

#include <devlib.hpp>

namespace {

const int waitMs = 20000;

// The cameras of one test, their restarts followed as the window's device list follows them.
class CamerasForFlows {
	TestHome home;
	SimulatedCameras simulated;

public:
	RestartCheck restartCheck;
	bool listed = false; // every camera of the scenario is connected

	explicit CamerasForFlows(const QJsonArray &cameras)
		: simulated(cameras, {{"upgradeMs", 200}, {"copyMs", 200}, {"logMs", 50}})
	{
		std::string error;
		QVERIFY2(MakeUserFolders(windowFolders, error), error.c_str());
		Devices::get().setDevChangedCallback(
			[](const std::string &sn, bool added, void *context) {
				auto *check = static_cast<RestartCheck *>(context);
				if (!added)
					return;
				QMetaObject::invokeMethod(
					check, [check, sn]() { check->cameraAdded(sn, Devices::get().getDevBySn(sn)); },
					Qt::QueuedConnection);
			},
			&restartCheck);
		listed = QTest::qWaitFor([&] { return Devices::get().getDevList().size() == size_t(cameras.size()); }, waitMs);
	}
	~CamerasForFlows()
	{
		Devices::get().setDevChangedCallback(nullptr, nullptr);
		Devices::get().close();
		QCoreApplication::removePostedEvents(&restartCheck);
	}

	static CameraFlow::Camera camera(const QString &sn)
	{
		return CameraFlow::Camera{sn.toStdString(), Devices::get().getDevBySn(sn.toStdString()), sn};
	}
	static QString version(const QString &sn)
	{
		std::shared_ptr<Device> device = Devices::get().getDevBySn(sn.toStdString());
		return device ? QString::fromStdString(device->devVersion()) : QString();
	}
	// A package of the model's firmware line with this version.
	QString package(const QString &type, const QString &version) const
	{
		const QString path = home.path() + "/" + type + "_" + version + ".bin";
		QProcess pack;
		pack.start(BinDir() + "/kestro-fwpack", {"--type", type, "--version", version, path});
		return pack.waitForFinished(30000) && pack.exitCode() == 0 ? path : QString();
	}
	QString path() const { return home.path(); }
};

const QJsonObject air{{"mode", "mtp"}, {"version", "1.0.4.0"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000},
		      {"battery", 80}};

QJsonObject With(QJsonObject settings, const QJsonObject &more)
{
	for (auto it = more.begin(); it != more.end(); ++it)
		settings.insert(it.key(), it.value());
	return settings;
}

} // namespace

class TestFlowRuns : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// A package picked by hand goes to the camera over UVC or MTP: one question, one view that
	// ends done, and the camera back from its restart with the new firmware.
	void upgradeFromFile_data()
	{
		QTest::addColumn<QJsonObject>("settings");
		QTest::addColumn<QString>("version");
		QTest::newRow("UVC") << Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}}) << "2.2.0.1";
		QTest::newRow("MTP") << Cam("KZR1", "ZorinAir", air) << "1.1.0.0";
	}
	void upgradeFromFile()
	{
		QFETCH(QJsonObject, settings);
		QFETCH(QString, version);
		CamerasForFlows cameras({settings});
		QVERIFY(cameras.listed);
		const QString package = cameras.package(settings.value("product").toString(), version);
		QVERIFY(!package.isEmpty());
		QSignalSpy settled(&cameras.restartCheck, &RestartCheck::settled);

		ScriptedFlowUi ui;
		ui.answers = {true};
		UpgradeFlow flow(CamerasForFlows::camera("KZR1"), ui, cameras.restartCheck);
		const FlowOutcome outcome = flow.runFromFile(package);

		QCOMPARE(outcome.status, FlowOutcome::Succeeded);
		QVERIFY(outcome.changed);
		QCOMPARE(flow.packagePath(), package);
		QCOMPARE(ui.asked.size(), 1);
		QVERIFY(ui.asked.first().contains("Main.UpgradeTips"));
		QCOMPARE(ui.views.size(), 1);
		QCOMPARE(ui.views.first().kind, FlowUi::UpgradeView);
		QCOMPARE(ui.views.first().lastKind(), std::optional(ProgressReport::Done));
		QCOMPARE(ui.views.first().end, std::optional(ProgressView::Done));
		QVERIFY(settled.wait(waitMs) || settled.count() == 1);
		QCOMPARE(settled.first().at(1).value<RestartCheck::Verdict>(), RestartCheck::Upgraded);
		QTRY_COMPARE_WITH_TIMEOUT(CamerasForFlows::version("KZR1"), version, waitMs);
	}

	// A condition of the camera stops the flow with its code before anything is written; the
	// user is told why where the flow tells.
	void refused_data()
	{
		QTest::addColumn<QJsonObject>("settings");
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("toldKey"); // empty: nothing told
		QTest::addColumn<int>("questions");

		QTest::newRow("portrait") << Cam("KZR1", "Zorin4K", {{"orientation", "portrait"}})
					  << int(OutcomeCode::Portrait) << "Main.SwitchLandscape" << 0;
		QTest::newRow("boot mode") << Cam("KZR1", "Zorin", {{"mode", "boot"}}) << int(OutcomeCode::DeviceMode) << ""
					   << 1;
		QTest::newRow("no SD card") << Cam("KZR1", "ZorinAir", With(air, {{"sd", false}}))
					    << int(OutcomeCode::SdMissing) << "Main.SdNotExisted" << 1;
		QTest::newRow("low battery") << Cam("KZR1", "ZorinAir", With(air, {{"battery", 12}}))
					     << int(OutcomeCode::BatteryLow) << "Main.LowBattery" << 1;
		QTest::newRow("SD full, low battery")
			<< Cam("KZR1", "ZorinAir", With(air, {{"battery", 12}, {"sdFree", 50}}))
			<< int(OutcomeCode::SdFullBatteryLow) << "Main.LowSdCapacityLowBattery" << 1;
	}
	void refused()
	{
		QFETCH(QJsonObject, settings);
		QFETCH(int, code);
		QFETCH(QString, toldKey);
		QFETCH(int, questions);
		CamerasForFlows cameras({settings});
		QVERIFY(cameras.listed);
		const QString before = CamerasForFlows::version("KZR1");
		const QString package = cameras.package(settings.value("product").toString(), "9.9.9.9");

		ScriptedFlowUi ui;
		ui.answers = {true};
		UpgradeFlow flow(CamerasForFlows::camera("KZR1"), ui, cameras.restartCheck);
		const FlowOutcome outcome = flow.runFromFile(package);

		QCOMPARE(outcome.status, FlowOutcome::Refused);
		QCOMPARE(int(outcome.code), code);
		QVERIFY(!outcome.changed);
		QCOMPARE(ui.told, toldKey.isEmpty() ? QStringList() : QStringList{toldKey});
		QCOMPARE(ui.asked.size(), questions);
		QVERIFY(ui.views.isEmpty());
		QCOMPARE(CamerasForFlows::version("KZR1"), before);
	}

	// No at the question, or no package picked: nothing happens to the camera.
	void nothingChosen_data()
	{
		QTest::addColumn<bool>("yes");
		QTest::addColumn<int>("code");
		QTest::newRow("declined") << false << int(OutcomeCode::Declined);
		QTest::newRow("no package picked") << true << int(OutcomeCode::NoPackage);
	}
	void nothingChosen()
	{
		QFETCH(bool, yes);
		QFETCH(int, code);
		CamerasForFlows cameras({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})});
		QVERIFY(cameras.listed);

		ScriptedFlowUi ui;
		ui.answers = {yes};
		UpgradeFlow flow(CamerasForFlows::camera("KZR1"), ui, cameras.restartCheck);
		const FlowOutcome outcome = flow.runManual();

		QCOMPARE(outcome.status, FlowOutcome::Canceled);
		QCOMPARE(int(outcome.code), code);
		QCOMPARE(ui.packageChoices, yes ? 1 : 0);
		QVERIFY(ui.views.isEmpty());
		QCOMPARE(CamerasForFlows::version("KZR1"), QString("2.1.0.5"));
	}

	// The camera's task fails part way: the view ends failed, the flow with the task's code, and
	// no restart is awaited.
	void upgradeFailsPartWay()
	{
		CamerasForFlows cameras(
			{Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}, {"faults", QJsonObject{{"upgradeFailAt", 40}}}})});
		QVERIFY(cameras.listed);
		const QString package = cameras.package("Zorin", "2.2.0.1");
		QSignalSpy settled(&cameras.restartCheck, &RestartCheck::settled);

		ScriptedFlowUi ui;
		ui.answers = {true};
		UpgradeFlow flow(CamerasForFlows::camera("KZR1"), ui, cameras.restartCheck);
		const FlowOutcome outcome = flow.runFromFile(package);

		QCOMPARE(outcome.status, FlowOutcome::Failed);
		QCOMPARE(outcome.code, OutcomeCode::UpgradeFailed);
		QCOMPARE(outcome.message, QString("DeviceUpgrade.UpgradeFailed"));
		QCOMPARE(ui.views.size(), 1);
		QCOMPARE(ui.views.first().lastKind(), std::optional(ProgressReport::Failed));
		QCOMPARE(ui.views.first().end, std::optional(ProgressView::Failed));
		QTest::qWait(300);
		QCOMPARE(settled.count(), 0);
		QCOMPARE(CamerasForFlows::version("KZR1"), QString("2.1.0.5"));
	}

	// Logs of a UVC or MTP camera land in the folder asked for; a failing download says so.
	void exportLogs_data()
	{
		QTest::addColumn<QJsonObject>("settings");
		QTest::addColumn<int>("code");
		QTest::newRow("UVC") << Cam("KZR1", "Zorin") << int(OutcomeCode::None);
		QTest::newRow("MTP") << Cam("KZR1", "ZorinAir", air) << int(OutcomeCode::None);
		QTest::newRow("UVC, download fails") << Cam("KZR1", "Zorin", {{"faults", QJsonObject{{"logDownloadFails", true}}}})
						     << int(OutcomeCode::LogExportFailed);
	}
	void exportLogs()
	{
		QFETCH(QJsonObject, settings);
		QFETCH(int, code);
		CamerasForFlows cameras({settings});
		QVERIFY(cameras.listed);
		const QString folder = cameras.path() + "/logs";

		ScriptedFlowUi ui;
		LogExportFlow flow(CamerasForFlows::camera("KZR1"), ui);
		const FlowOutcome outcome = flow.run(folder);

		const bool exported = code == int(OutcomeCode::None);
		QCOMPARE(outcome.status, exported ? FlowOutcome::Succeeded : FlowOutcome::Failed);
		QCOMPARE(int(outcome.code), code);
		QCOMPARE(ui.views.size(), 1);
		QCOMPARE(ui.views.first().kind, FlowUi::LogExportView);
		QCOMPARE(ui.views.first().end, std::optional(exported ? ProgressView::Done : ProgressView::Failed));
		QCOMPARE(QDirIterator(folder, QDir::Files, QDirIterator::Subdirectories).hasNext(), exported);
	}
};

QTEST_GUILESS_MAIN(TestFlowRuns)
#include "test-flow-runs.moc"
