// Device log export on simulated cameras: over UVC and MTP into deviceLogs, its wait box, the
// refusals before it starts, and a camera unplugged in the middle.

#include "msg-info-watcher.hpp"
#include "window-fixture.hpp"

#include <devlib.hpp>

namespace {

// The folders an export wrote for this camera ("<serial>_<time>").
QStringList ExportFolders(const QString &kestroDir, const QString &sn)
{
	return QDir(kestroDir + "/deviceLogs").entryList({sn + "_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TestLogExport : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;

	// The wait box was up before the result, Yes disabled until then, and shows `resultKey`.
	void VerifyWaitBox(const MsgInfoWatcher &watcher, const char *resultKey)
	{
		QVERIFY(!watcher.timedOut);
		QVERIFY(watcher.states.size() >= 2);
		const BoxState &first = watcher.states.first();
		QCOMPARE(first.text, LocaleString("Main.LogExportTips"));
		QVERIFY(!first.yesEnabled);
		for (const BoxState &state : watcher.states) {
			QCOMPARE(state.title, LocaleString("Main.LogExport"));
			QVERIFY(state.yesVisible);
			QCOMPARE(state.yesEnabled, state.text != LocaleString("Main.LogExportTips"));
		}
		QCOMPARE(watcher.states.last().text, LocaleString(resultKey));
	}

private Q_SLOTS:
	void initTestCase() { qputenv("LANGUAGE", "en_US"); }

	void cleanup() { cameras.close(); }

	void exportLogs_data()
	{
		QTest::addColumn<QString>("product");
		QTest::addColumn<QJsonObject>("settings");
		QTest::addColumn<QString>("resultKey");

		const QJsonObject mtp{{"mode", "mtp"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}};
		auto withFault = [](QJsonObject settings, const char *fault) {
			settings.insert("faults", QJsonObject{{fault, true}});
			return settings;
		};

		QTest::newRow("uvc") << "Zorin" << QJsonObject() << "Main.LogExportSuccess";
		QTest::newRow("mtp") << "ZorinAir" << mtp << "Main.LogExportSuccess";
		QTest::newRow("uvc, download fails")
			<< "Zorin" << withFault({}, "logDownloadFails") << "Main.LogExportFailed";
		QTest::newRow("mtp, download fails")
			<< "ZorinAir" << withFault(mtp, "logDownloadFails") << "Main.LogExportFailed";
		QTest::newRow("uvc, occupied") << "Zorin" << withFault({}, "occupied") << "DeviceUpgrade.Occupied";
		// The MTP download reports a bare result: no reason to show.
		QTest::newRow("mtp, occupied") << "ZorinAir" << withFault(mtp, "occupied") << "Main.LogExportFailed";
	}
	void exportLogs()
	{
		QFETCH(QString, product);
		QFETCH(QJsonObject, settings);
		QFETCH(QString, resultKey);
		const QString sn = "KSN1";
		const bool overMtp = product == "ZorinAir";
		const bool succeeds = resultKey == "Main.LogExportSuccess";

		QVERIFY(cameras.open({Cam(sn, product, settings)}, 1, QByteArray(), {{"logMs", 300}}));
		MsgInfoWatcher watcher;
		cameras.button("pbLogExport")->click();

		VerifyWaitBox(watcher, resultKey.toUtf8().constData());
		const QStringList folders = ExportFolders(cameras.kestroDir(), sn);
		QCOMPARE(folders.size(), succeeds ? 1 : 0);
		if (succeeds) {
			const QString folder = cameras.kestroDir() + "/deviceLogs/" + folders.first();
			QVERIFY(QFileInfo(folder + "/system.log").isFile());
			QVERIFY(ReadLines(folder + "/status.txt").contains("serial: " + sn));
		}

		// The camera stays selected; a UVC camera is rebuilt and no longer pending, an MTP one
		// stays pending until it is plugged again.
		QCOMPARE(cameras.selected(), sn);
		QCOMPARE(cameras.window->devList().size(), 1);
		QVERIFY(cameras.window->devList().first()->selected);
		QCOMPARE(QString::fromStdString(cameras.window->pendingSn()), overMtp ? sn : QString());
	}

	// Both export paths end in the same selection after the camera left in the middle.
	void unplugDuringExport_data()
	{
		QTest::addColumn<QString>("product");
		QTest::addColumn<QJsonObject>("settings");

		QTest::newRow("uvc") << "Zorin" << QJsonObject();
		QTest::newRow("mtp") << "ZorinAir" << QJsonObject{{"mode", "mtp"}, {"sd", true}};
	}
	void unplugDuringExport()
	{
		QFETCH(QString, product);
		QFETCH(QJsonObject, settings);

		// The first camera is the selected one.
		QVERIFY(cameras.open({Cam("KSN1", product, settings), Cam("KSN2", "Pavo"), Cam("KSN3", "Ilo")}, 3,
				     QByteArray(), {{"logMs", 400}}));
		QCOMPARE(cameras.selected(), QString("KSN1"));
		MsgInfoWatcher watcher;
		watcher.onShown = [&] { QVERIFY(RunDevsim({"unplug", "KSN1"})); };
		cameras.button("pbLogExport")->click();

		VerifyWaitBox(watcher, "Main.LogExportFailed");
		QVERIFY(ExportFolders(cameras.kestroDir(), "KSN1").isEmpty());
		// The next camera took over the selection, and the list agrees.
		QCOMPARE(cameras.window->devList().size(), 2);
		cameras.verifySelected("KSN2");

		// Plugged again, the camera the export ran on is selected again.
		QVERIFY(RunDevsim({"plug", "KSN1"}));
		QTRY_COMPARE(cameras.selected(), QString("KSN1"));
	}

	// The checks made before an upgrade refuse the export with their own message.
	void refusedBeforeExport_data()
	{
		QTest::addColumn<QString>("product");
		QTest::addColumn<QJsonObject>("settings");
		QTest::addColumn<QString>("answer");
		QTest::addColumn<QString>("messageKey");
		QTest::addColumn<int>("modeAfter");

		QTest::newRow("ZorinAir in UVC mode, No")
			<< "ZorinAir" << QJsonObject{{"mode", "uvc"}} << "Common.No" << "Main.SwitchConnectMode"
			<< int(Device::DevModeUvc);
		QTest::newRow("ZorinAir in UVC mode, Yes")
			<< "ZorinAir" << QJsonObject{{"mode", "uvc"}} << "Common.Yes" << "Main.SwitchConnectMode"
			<< int(Device::DevModeMtp);
		QTest::newRow("Zorin4K in portrait")
			<< "Zorin4K" << QJsonObject{{"orientation", "portrait"}} << "Common.Yes" << "Main.SwitchLandscape"
			<< int(Device::DevModeUvc);
	}
	void refusedBeforeExport()
	{
		QFETCH(QString, product);
		QFETCH(QJsonObject, settings);
		QFETCH(QString, answer);
		QFETCH(QString, messageKey);
		QFETCH(int, modeAfter);

		QVERIFY(cameras.open({Cam("KSN1", product, settings)}, 1));
		{
			ModalAnswerer answerer({LocaleString(answer.toUtf8().constData())});
			cameras.button("pbLogExport")->click();
			QCOMPARE(answerer.seen.size(), 1);
			QVERIFY(answerer.sawText(LocaleString(messageKey.toUtf8().constData())));
		}
		QVERIFY(cameras.window->pendingSn().empty());
		QVERIFY(ExportFolders(cameras.kestroDir(), "KSN1").isEmpty());
		// Yes on the connection-mode question re-enumerates the camera in MTP mode.
		QTRY_VERIFY(Devices::get().getDevBySn("KSN1") &&
			    Devices::get().getDevBySn("KSN1")->devMode() == modeAfter);
	}
};

KS_APP_TEST_MAIN(TestLogExport)
#include "test-log-export.moc"
