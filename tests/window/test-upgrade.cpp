// Firmware upgrades on simulated cameras, online from the stand-in release service and from a
// package picked by hand: the checks before any question, the MTP and UVC paths, the camera's return after its restart, and the faults on the
// way (camera unplugged, camera busy, OK pressed at once, window closed right after).

#include "fwserver-fixture.hpp"
#include "toolkit/msg-progress.hpp"
#include "service/package-download.hpp"
#include "flows/restart-check.hpp"
#include "window-fixture.hpp"

#include "devlib.hpp"

#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThreadPool>

namespace {

// Answers every box with the named buttons ("OK" is also the Yes button, "Cancel" the No button)
// and picks `file` in a file dialog (none: the dialog is cancelled). Remembers the style of each
// text the progress dialog showed.
class Answers {
public:
	QString file;
	QMap<QString, QString> progressStyles;
	ModalAnswerer answerer;

	explicit Answers(const QStringList &buttons, const QString &file = QString())
		: file(file),
		  answerer(file.isEmpty() ? buttons : buttons + QStringList{"&Open"}, [this](const QString &) { look(); })
	{
	}

	bool saw(const char *key) const { return answerer.sawText(LocaleString(key)); }
	int boxes() const { return int(answerer.seen.size()); }

private:
	void look()
	{
		QWidget *modal = QApplication::activeModalWidget();
		if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
			// Typed as a user would: the dialog's model may still be reading the folder.
			auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
			if (!file.isEmpty() && name && name->text() != file)
				name->setText(file);
		} else if (auto *info = modal->findChild<QTextEdit *>("teInfo")) {
			progressStyles.insert(info->toPlainText(), info->styleSheet());
		}
	}
};

// The style the progress dialog gives a failure.
QString FailureStyle()
{
	MsgProgress reference;
	reference.onProgressUpdate(-1, "x");
	return reference.findChild<QTextEdit *>("teInfo")->styleSheet();
}

} // namespace

class TestUpgrade : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;

	bool Open(const QJsonArray &plugged, const QJsonObject &timing = QJsonObject(),
		  const QString &serverUrl = QString())
	{
		return cameras.openForUpgrades(plugged, timing, serverUrl);
	}
	QString Package(const QString &type, const QString &version) { return cameras.package(type, version); }

	void UpgradeManually() { cameras.button("pbUpgradeManual")->click(); }
	QPushButton *UpgradeButton() const { return cameras.button("pbUpgrade"); }
	QStringList Downloads() const { return QDir(cameras.downloadsDir()).entryList(QDir::Files); }

	QString Version(const QString &sn) const { return cameras.version(sn); }

	int Mode(const QString &sn) const
	{
		std::shared_ptr<Device> device = Devices::get().getDevBySn(sn.toStdString());
		return device ? device->devMode() : -1;
	}

	bool Listed(const QString &sn) const { return cameras.serials().contains(sn); }

	// The camera is back, selected, and shows this version.
	bool BackSelected(const QString &sn, const QString &version)
	{
		return QTest::qWaitFor(
			[&] {
				return Listed(sn) && cameras.selected() == sn &&
				       cameras.widget<QLabel>("lbVersionValue")->text() == version;
			},
			waitMs);
	}

	// Rows of a camera upgraded over UVC and one over MTP, each with the package type and the newer
	// version it gets.
	static void CameraOnEachPath()
	{
		QTest::addColumn<QJsonObject>("camera");
		QTest::addColumn<QString>("type");
		QTest::addColumn<QString>("version");

		QTest::newRow("UVC") << Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}}) << "Zorin" << "2.2.0.1";
		QTest::newRow("MTP") << Cam("KZR1", "ZorinAir", {{"mode", "mtp"}, {"version", "1.0.4.0"}, {"sd", true},
								 {"sdTotal", 3200}, {"sdFree", 2000}})
				     << "ZorinAir" << "1.1.0.0";
	}

private Q_SLOTS:
	void initTestCase()
	{
		qputenv("LANGUAGE", "en_US");
		RestartCheck::waitMs = 1500;
	}

	void cleanup()
	{
		cameras.closeWindow();
		// No copy task outlives the window (Qt itself may still finish short jobs on the pool).
		QVERIFY(QThreadPool::globalInstance()->waitForDone(waitMs));
		cameras.close();
	}

	void judgeRestart_data()
	{
		QTest::addColumn<QString>("before");
		QTest::addColumn<QString>("package");
		QTest::addColumn<QString>("after");
		QTest::addColumn<bool>("notTaken");

		QTest::newRow("new version") << "2.1.0.5" << "2.2.0.1" << "2.2.0.1" << false;
		QTest::newRow("old version kept") << "2.1.0.5" << "2.2.0.1" << "2.1.0.5" << true;
		QTest::newRow("kept, package picked by hand") << "2.1.0.5" << "" << "2.1.0.5" << true;
		QTest::newRow("package not newer") << "2.1.0.5" << "2.1.0.5" << "2.1.0.5" << false;
		QTest::newRow("other version than named") << "2.1.0.5" << "2.2.0.1" << "2.1.9.0" << false;
		QTest::newRow("version unknown before") << "" << "2.2.0.1" << "" << false;
	}
	void judgeRestart()
	{
		QFETCH(QString, before);
		QFETCH(QString, package);
		QFETCH(QString, after);
		QFETCH(bool, notTaken);

		QCOMPARE(JudgeRestart(before, package, after) == RestartVerdict::NotTaken, notTaken);
	}

	// The upgrade the service offers: two questions, the download, the upgrade over the camera's
	// path, and the camera back with the new version and no upgrade button.
	void onlineUpgrade_data()
	{
		QTest::addColumn<QJsonObject>("camera");
		QTest::addColumn<QString>("newVersion");
		QTest::addColumn<QString>("doneKey");

		QTest::newRow("Zorin over UVC") << Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}}) << "2.2.0.1"
						<< "DeviceUpgrade.UpgradeSuccess";
		QTest::newRow("ZorinAir over MTP") << Cam("KZA1", "ZorinAir", {{"mode", "mtp"}, {"version", "1.0.4.0"},
									       {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}})
						   << "1.1.0.0" << "DeviceUpgrade.UploadSuccess";
	}
	void onlineUpgrade()
	{
		QFETCH(QJsonObject, camera);
		QFETCH(QString, newVersion);
		QFETCH(QString, doneKey);

		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		QVERIFY(Open({camera}, {}, server.baseUrl()));
		const QString sn = camera.value("sn").toString();
		QTRY_VERIFY_WITH_TIMEOUT(UpgradeButton()->isVisible(), waitMs);

		LogCapture log;
		Answers answers({"OK"});
		UpgradeButton()->click();

		const QStringList &seen = answers.answerer.seen;
		QVERIFY2(seen.size() >= 3, qPrintable(seen.join('\n')));
		QVERIFY(seen.at(0).contains(LocaleString("Main.UpgradeTips")));
		QVERIFY(seen.at(1).contains(LocaleString("Main.NewVersion") + newVersion +
					    LocaleString("ExclamatoryMark")));
		QVERIFY(seen.at(1).contains(LocaleString("Main.DevUpgradeInfoTail")));
		QVERIFY(answers.saw("Main.DownloadTitle.Firmware"));
		QVERIFY(answers.saw("Main.DownloadSuccess"));
		QVERIFY(log.contains("start to download firmware and upgrade"));
		QVERIFY(answers.saw(doneKey.toUtf8().constData()));
		QCOMPARE(Downloads().size(), 1);
		QVERIFY(Downloads().first().endsWith("_" + newVersion + "_stable.bin"));

		QVERIFY(BackSelected(sn, newVersion));
		QTRY_VERIFY_WITH_TIMEOUT(!UpgradeButton()->isVisible(), waitMs);
	}

	// The service stops in the middle of the download: the camera never sees the partial file,
	// which stays only as NAME.bin.part for the next attempt.
	void serviceStoppedMidDownload()
	{
		PackageDownload::patience.firstRetryDelayMs = 10;
		auto restore = qScopeGuard([] { PackageDownload::patience = DownloadPatience(); });
		auto server = std::make_unique<FwServerFixture>(QStringList{"path=/packages", "stall=1"});
		QVERIFY2(server->isRunning(), qPrintable(server->errors()));
		QVERIFY(Open({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}, {}, server->baseUrl()));
		QTRY_VERIFY_WITH_TIMEOUT(UpgradeButton()->isVisible(), waitMs);

		Answers answers({"OK"});
		QTimer stop;
		connect(&stop, &QTimer::timeout, this, [&] {
			if (server && answers.saw("Main.DownloadTitle.Firmware"))
				server.reset();
		});
		stop.start(20);
		UpgradeButton()->click();

		QVERIFY(!server);
		QVERIFY(answers.saw("Main.DownloadFailed"));
		QVERIFY(!answers.saw("Main.UpgradeTitle"));
		QCOMPARE(Downloads().filter(QRegularExpression("\\.bin$")), QStringList());
		QCOMPARE(Version("KZR1"), QString("2.1.0.5"));
		QVERIFY(cameras.window->pendingSn().empty());
	}

	// A package that is not the release's is said as such, not as a network fault; the camera
	// never sees it.
	void corruptPackageNamed()
	{
		FwServerFixture server({"wrong_md5"});
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		QVERIFY(Open({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}, {}, server.baseUrl()));
		QTRY_VERIFY_WITH_TIMEOUT(UpgradeButton()->isVisible(), waitMs);

		Answers answers({"OK"});
		UpgradeButton()->click();

		QVERIFY2(answers.saw("Main.DownloadCorrupt"), qPrintable(answers.answerer.seen.join('\n')));
		QVERIFY(!answers.saw("Main.DownloadFailed"));
		QVERIFY(!answers.saw("Main.UpgradeTitle"));
		QCOMPARE(Downloads().filter(QRegularExpression("\\.bin$")), QStringList());
		QCOMPARE(Version("KZR1"), QString("2.1.0.5"));
	}

	// Refusals that come before any question about the upgrade itself.
	void refusedBeforeQuestions_data()
	{
		QTest::addColumn<QJsonObject>("camera");
		QTest::addColumn<QString>("answer");
		QTest::addColumn<QString>("expectedKey");
		QTest::addColumn<int>("modeAfter");

		QTest::newRow("Zorin4K in portrait")
			<< Cam("KZ4K1", "Zorin4K", {{"orientation", "portrait"}}) << "OK" << "Main.SwitchLandscape"
			<< int(Device::DevModeUvc);
		QTest::newRow("ZorinAir in UVC, No") << Cam("KZA1", "ZorinAir", {{"mode", "uvc"}}) << "Cancel"
						     << "Main.SwitchConnectMode" << int(Device::DevModeUvc);
		QTest::newRow("ZorinAir in UVC, Yes") << Cam("KZA1", "ZorinAir", {{"mode", "uvc"}}) << "OK"
						      << "Main.SwitchConnectMode" << int(Device::DevModeMtp);
	}
	void refusedBeforeQuestions()
	{
		QFETCH(QJsonObject, camera);
		QFETCH(QString, answer);
		QFETCH(QString, expectedKey);
		QFETCH(int, modeAfter);

		QVERIFY(Open({camera}));
		const QString expectedText = LocaleString(expectedKey.toUtf8().constData());
		const QString sn = camera.value("sn").toString();
		Answers answers({answer});
		UpgradeManually();

		QCOMPARE(answers.boxes(), 1);
		QVERIFY2(answers.answerer.seen.first().contains(expectedText), qPrintable(answers.answerer.seen.first()));
		QVERIFY(cameras.window->pendingSn().empty());
		QTRY_COMPARE_WITH_TIMEOUT(Mode(sn), modeAfter, waitMs);
		if (modeAfter == Device::DevModeMtp) {
			// Back in the other mode it is listed and selected again, ready for the upgrade.
			QTRY_VERIFY_WITH_TIMEOUT(Listed(sn) && cameras.selected() == sn, waitMs);
		}
	}

	// A ZorinAir over MTP: the card and battery decide before the copy starts.
	void mtpUpgrade_data()
	{
		QTest::addColumn<QJsonObject>("settings");
		QTest::addColumn<QString>("refusal"); // empty: the upgrade goes ahead

		QTest::newRow("no SD card") << QJsonObject{{"sd", false}} << "Main.SdNotExisted";
		QTest::newRow("SD card full") << QJsonObject{{"sdFree", 0}} << "Main.LowSdCapacity";
		QTest::newRow("battery 24") << QJsonObject{{"battery", 24}} << "Main.LowBattery";
		QTest::newRow("battery 24, 0.99 free")
			<< QJsonObject{{"battery", 24}, {"sdFree", 99}} << "Main.LowSdCapacityLowBattery";
		QTest::newRow("battery 25, 1.00 free") << QJsonObject{{"battery", 25}, {"sdFree", 100}} << "";
	}
	void mtpUpgrade()
	{
		QFETCH(QJsonObject, settings);
		QFETCH(QString, refusal);

		settings.insert("mode", "mtp");
		settings.insert("version", "1.0.4.0");
		if (!settings.contains("sd")) {
			settings.insert("sd", true);
			settings.insert("sdTotal", 3200);
		}
		if (!settings.contains("sdFree") && settings.value("sd").toBool())
			settings.insert("sdFree", 2000);
		QVERIFY(Open({Cam("KZA1", "ZorinAir", settings)}));
		const QString package = Package("ZorinAir", "1.1.0.0");
		QVERIFY(!package.isEmpty());

		Answers answers({"OK"}, package);
		UpgradeManually();

		if (!refusal.isEmpty()) {
			QVERIFY(answers.saw(refusal.toUtf8().constData()));
			QVERIFY(!answers.saw("Main.UpgradeTitle"));
			QCOMPARE(Version("KZA1"), QString("1.0.4.0"));
			return;
		}
		QVERIFY(answers.saw("Main.UpgradeTips"));
		QVERIFY(answers.saw("DeviceUpgrade.UploadSuccess"));
		QVERIFY(BackSelected("KZA1", "1.1.0.0"));
		// Back in MTP mode the camera stays pending, as a camera back from a mode switch does.
		QCOMPARE(cameras.window->pendingSn(), std::string("KZA1"));
		QTest::qWait(RestartCheck::waitMs + 200);
		QVERIFY(!answers.saw("DeviceUpgrade.NotBack") && !answers.saw("DeviceUpgrade.NotTaken"));
	}

	// What the camera says of a package picked by hand is shown as the upgrade's end.
	void manualUpgrade_data()
	{
		QTest::addColumn<QString>("type");
		QTest::addColumn<QString>("version");
		QTest::addColumn<QString>("endKey");
		QTest::addColumn<bool>("failure");

		QTest::newRow("newer package") << "Zorin" << "2.2.0.1" << "DeviceUpgrade.UpgradeSuccess" << false;
		QTest::newRow("older package") << "Zorin" << "2.0.0.0" << "DeviceUpgrade.PackageOld" << true;
		QTest::newRow("other camera line") << "Pavo" << "9.0.0.0" << "DeviceUpgrade.PackageInvalid" << true;
	}
	void manualUpgrade()
	{
		QFETCH(QString, type);
		QFETCH(QString, version);
		QFETCH(QString, endKey);
		QFETCH(bool, failure);

		QVERIFY(Open({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}));
		const QString package = Package(type, version);
		QVERIFY(!package.isEmpty());
		LogCapture log;
		Answers answers({"OK"}, package);
		UpgradeManually();

		QVERIFY(log.contains("choose firmware: " + package));
		const QString end = LocaleString(endKey.toUtf8().constData());
		QVERIFY2(answers.progressStyles.contains(end), qPrintable(answers.answerer.seen.join('\n')));
		QCOMPARE(answers.progressStyles.value(end) == FailureStyle(), failure);
		QVERIFY(BackSelected("KZR1", failure ? "2.1.0.5" : version));
		QVERIFY(cameras.window->pendingSn().empty());
		QTest::qWait(RestartCheck::waitMs + 200);
		QVERIFY(!answers.saw("DeviceUpgrade.NotBack") && !answers.saw("DeviceUpgrade.NotTaken"));
	}

	void manualCancelled()
	{
		QVERIFY(Open({Cam("KZR1", "Zorin")}));
		LogCapture log;
		Answers answers({"OK"});
		UpgradeManually();

		QVERIFY(answers.saw("Main.UpgradeTips"));
		QVERIFY(answers.saw("Main.ChooseFirmware"));
		QVERIFY(log.contains("choose firmware: "));
		QVERIFY(!answers.saw("Main.UpgradeTitle"));
		QVERIFY(cameras.window->pendingSn().empty());
	}

	// A camera that does not come back, or comes back unchanged, is reported once.
	void restartFaults_data()
	{
		QTest::addColumn<QString>("fault");
		QTest::addColumn<QString>("noticeKey");
		QTest::addColumn<bool>("staysPending");

		QTest::newRow("stays away") << "staysAwayAfterRestart" << "DeviceUpgrade.NotBack" << true;
		QTest::newRow("keeps its version") << "keepsOldVersion" << "DeviceUpgrade.NotTaken" << false;
	}
	void restartFaults()
	{
		QFETCH(QString, fault);
		QFETCH(QString, noticeKey);
		QFETCH(bool, staysPending);

		QVERIFY(Open({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}));
		QVERIFY(RunDevsim({"fault", "KZR1", fault + "=on"}));
		const QString package = Package("Zorin", "2.2.0.1");
		LogCapture log;
		Answers answers({"OK"}, package);
		UpgradeManually();

		const QString notice = LocaleString(noticeKey.toUtf8().constData()).section('%', 0, 0);
		QTRY_VERIFY_WITH_TIMEOUT(answers.answerer.sawText(notice), waitMs);
		QTest::qWait(RestartCheck::waitMs + 200);
		int notices = 0;
		for (const QString &box : answers.answerer.seen)
			notices += box.contains("Zorin") && box.contains(notice) ? 1 : 0;
		QCOMPARE(notices, 1);
		bool warned = false;
		for (const QString &line : log.lines())
			warned = warned || (line.contains("KZR1") && line.contains("upgrade"));
		QVERIFY(warned);
		QCOMPARE(cameras.window->pendingSn() == "KZR1", staysPending);

		if (staysPending) {
			// Plugged in later, it is still selected.
			QVERIFY(RunDevsim({"plug", "KZR1"}));
			QVERIFY(BackSelected("KZR1", "2.2.0.1"));
		}
	}

	void unpluggedMidUpgrade_data() { CameraOnEachPath(); }
	void unpluggedMidUpgrade()
	{
		QFETCH(QJsonObject, camera);
		QFETCH(QString, type);
		QFETCH(QString, version);

		QVERIFY(Open({camera}, {{"upgradeMs", 3000}, {"copyMs", 3000}}));
		const QString package = Package(type, version);
		bool unplugged = false;
		Answers answers({"OK"}, package);
		// Unplugs the camera once the bar has moved.
		QTimer unplug;
		connect(&unplug, &QTimer::timeout, this, [&] {
			auto *bar = QApplication::activeModalWidget()
					    ? QApplication::activeModalWidget()->findChild<QProgressBar *>()
					    : nullptr;
			if (!unplugged && bar && bar->value() > 5)
				unplugged = RunDevsim({"unplug", "KZR1"});
		});
		unplug.start(20);
		UpgradeManually();

		QVERIFY(unplugged);
		QVERIFY(answers.saw("DeviceUpgrade.UpgradeFailed"));
		QVERIFY(answers.progressStyles.value(LocaleString("DeviceUpgrade.UpgradeFailed")) == FailureStyle());
		QTRY_VERIFY_WITH_TIMEOUT(!Listed("KZR1"), waitMs);
		QTest::qWait(RestartCheck::waitMs + 200);
		QVERIFY(!answers.saw("DeviceUpgrade.NotBack"));
		QVERIFY(RunDevsim({"plug", "KZR1"}));
		QVERIFY(BackSelected("KZR1", camera.value("version").toString()));
	}

	void busyCamera()
	{
		QVERIFY(Open({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}));
		QVERIFY(RunDevsim({"fault", "KZR1", "occupied=on"}));
		Answers answers({"OK"}, Package("Zorin", "2.2.0.1"));
		UpgradeManually();

		const QString occupied = LocaleString("DeviceUpgrade.Occupied");
		QVERIFY(answers.progressStyles.contains(occupied));
		QCOMPARE(answers.progressStyles.value(occupied), FailureStyle());
		QCOMPARE(Version("KZR1"), QString("2.1.0.5"));
	}

	// OK is pressed as soon as it is enabled, before the camera restarts: the camera listed again
	// before it left is no return, and its real return is judged.
	void okAtOnce()
	{
		QVERIFY(Open({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}, {{"restartMs", 600}}));
		Answers answers({"OK"}, Package("Zorin", "2.2.0.1"));
		UpgradeManually();

		QVERIFY(answers.saw("DeviceUpgrade.UpgradeSuccess"));
		QVERIFY(BackSelected("KZR1", "2.2.0.1"));
		QTest::qWait(RestartCheck::waitMs + 200);
		QVERIFY(!answers.saw("DeviceUpgrade.NotTaken") && !answers.saw("DeviceUpgrade.NotBack"));
	}

	void closedRightAfter_data() { CameraOnEachPath(); }
	// The window closes while the camera restarts; cleanup() checks that nothing outlives it.
	void closedRightAfter()
	{
		QFETCH(QJsonObject, camera);
		QFETCH(QString, type);
		QFETCH(QString, version);

		QVERIFY(Open({camera}, {{"restartMs", 600}}));
		Answers answers({"OK"}, Package(type, version));
		UpgradeManually();
		QVERIFY(answers.saw("DeviceUpgrade.UpgradeSuccess") || answers.saw("DeviceUpgrade.UploadSuccess"));
		cameras.window->close();
		QTRY_VERIFY(cameras.window.isNull());
	}
};

KS_APP_TEST_MAIN(TestUpgrade)
#include "test-upgrade.moc"
