// The window's flows on several simulated cameras: each keeps the camera it started on, one runs
// at a time, and a close (or a close signal) waits for a camera being written but abandons a log
// export at once.

#include "flows/restart-check.hpp"
#include "fwserver-fixture.hpp"
#include "window-fixture.hpp"

#include "window/ks-app.hpp"
#include "window/progress-dialog.hpp"

#include <devlib.hpp>

#include <QFileDialog>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThreadPool>

#include <signal.h>
#include <unistd.h>

namespace {

// Answers every box with OK (and picks `file` in a file dialog); `onBox` sees each box's texts
// before it is answered and may act first, e.g. unplug a camera.
class Answers {
public:
	ModalAnswerer answerer;

	explicit Answers(const QString &file = QString(), std::function<void(const QString &)> onBox = nullptr)
		: answerer(QStringList{"OK", "&Open"}, [file, onBox](const QString &texts) {
			  if (onBox)
				  onBox(texts);
			  if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
				  auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
				  if (!file.isEmpty() && name && name->text() != file)
					  name->setText(file);
			  }
		  })
	{
	}

	bool saw(const char *key) const { return answerer.sawText(LocaleString(key)); }
	// The text of a key with a %1 in it: the part after the argument.
	bool sawTail(const char *key) const { return answerer.sawText(LocaleString(key).section("%1", 1)); }
};

// The application's boxes on screen now.
int VisibleBoxes()
{
	int boxes = 0;
	for (QWidget *widget : QApplication::topLevelWidgets())
		boxes += widget->isVisible() && widget->inherits("MsgInfo") ? 1 : 0;
	return boxes;
}

} // namespace

class TestFlows : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;

	bool Listed(const QString &sn) const { return cameras.serials().contains(sn); }

	void Select(const QString &sn)
	{
		cameras.window->onDevSelectedChanged(FindDevice(cameras.window->devList(), sn.toStdString()));
		cameras.verifySelected(sn);
	}

	QPushButton *UpgradeButton() const { return cameras.button("pbUpgrade"); }

	static QJsonObject Zorin(const QString &sn) { return Cam(sn, "Zorin", {{"version", "2.1.0.5"}}); }

private Q_SLOTS:
	void initTestCase()
	{
		qputenv("LANGUAGE", "en_US");
		RestartCheck::waitMs = 1500;
	}

	void cleanup()
	{
		cameras.closeWindow();
		QVERIFY(QThreadPool::globalInstance()->waitForDone(waitMs));
		cameras.close();
	}

	// The chosen camera is unplugged while the flow waits for the user or the package: the flow
	// ends with a message naming it, and the other camera, selected meanwhile, gets nothing.
	void chosenCameraLeaves_data()
	{
		QTest::addColumn<bool>("online");
		QTest::addColumn<QString>("stepKey"); // the step's dialog shows this text
		QTest::addColumn<QStringList>("faults");

		QTest::newRow("upgrade question") << false << "Main.UpgradeTips" << QStringList();
		QTest::newRow("file dialog") << false << "Main.ChooseFirmware" << QStringList();
		QTest::newRow("new version question") << true << "Main.NewVersion" << QStringList();
		// The package comes late enough for the unplug to land while it is on its way.
		QTest::newRow("download") << true << "Main.DownloadTitle.Firmware"
					  << QStringList{"path=/packages", "delay_ms=1500"};
	}
	void chosenCameraLeaves()
	{
		QFETCH(bool, online);
		QFETCH(QString, stepKey);
		QFETCH(QStringList, faults);

		FwServerFixture server(faults);
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		QVERIFY(cameras.openForUpgrades({Zorin("KZR1"), Zorin("KZR2")}, {}, server.baseUrl()));
		Select("KZR1");
		if (online)
			QTRY_VERIFY_WITH_TIMEOUT(UpgradeButton()->isVisible(), waitMs);
		const QString package = online ? QString() : cameras.package("Zorin", "2.2.0.1");

		bool unplugged = false;
		const QString step = LocaleString(stepKey.toUtf8().constData());
		Answers answers(package, [&](const QString &texts) {
			if (!unplugged && texts.contains(step))
				unplugged = RunDevsim({"unplug", "KZR1"});
		});
		if (online)
			UpgradeButton()->click();
		else
			cameras.button("pbUpgradeManual")->click();

		QVERIFY(unplugged);
		QVERIFY2(answers.sawTail("DeviceUpgrade.CameraGone"), qPrintable(answers.answerer.seen.join('\n')));
		QVERIFY(!answers.saw("Main.UpgradeTitle"));
		QVERIFY(!cameras.window->flowRunning());
		cameras.verifySelected("KZR2");
		QTest::qWait(500);
		QCOMPARE(cameras.version("KZR2"), QString("2.1.0.5"));
		QVERIFY(cameras.window->pendingSn().empty());
	}

	// With three cameras the upgraded one comes back while its dialog is still open: afterwards it
	// is selected, marked in the menu, and shows its new version.
	void selectionMarkAfterUvcUpgrade()
	{
		QVERIFY(cameras.openForUpgrades({Zorin("KZR1"), Zorin("KZR2"), Zorin("KZR3")}));
		Select("KZR2");
		const QString package = cameras.package("Zorin", "2.2.0.1");
		const QString done = LocaleString("DeviceUpgrade.UpgradeSuccess");
		bool backBeforeOk = false;
		Answers answers(package, [&](const QString &texts) {
			if (texts.contains(done) && !backBeforeOk)
				backBeforeOk = QTest::qWaitFor(
					[&] { return Listed("KZR2") && cameras.version("KZR2") == "2.2.0.1"; }, waitMs);
		});
		cameras.button("pbUpgradeManual")->click();

		QVERIFY(backBeforeOk);
		cameras.verifySelected("KZR2");
		QCOMPARE(cameras.widget<QLabel>("lbVersionValue")->text(), QString("2.2.0.1"));
		QCOMPARE(cameras.version("KZR1"), QString("2.1.0.5"));
		QCOMPARE(cameras.version("KZR3"), QString("2.1.0.5"));
	}

	// The one-time automatic Upgrade press comes while another flow's question is open: it is
	// dropped, and never two questions are on screen.
	void automaticPressDuringAnotherFlow()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		QVERIFY(cameras.openForUpgrades({Zorin("KZR1")}, {}, server.baseUrl(), true));

		int mostBoxes = 0;
		QTimer sample;
		connect(&sample, &QTimer::timeout, this, [&] { mostBoxes = std::max(mostBoxes, VisibleBoxes()); });
		sample.start(10);
		int questions = 0;
		// The manual upgrade's first question stays open until the automatic press has come and gone.
		ModalAnswerer answerer({"Cancel"}, [&](const QString &texts) {
			if (texts.contains(LocaleString("Main.UpgradeTips")) && questions++ == 0)
				QTest::qWait(3000);
		});
		cameras.button("pbUpgradeManual")->click();
		QTest::qWait(500);

		QCOMPARE(mostBoxes, 1);
		QCOMPARE(questions, 1);
		QVERIFY(!cameras.window->flowRunning());
		QVERIFY(UpgradeButton()->isVisible());
		QCOMPARE(IniSection(cameras.iniPath(), "General").value("UpgradeTips"), QString("false"));
	}

	// A close waits for an upgrade only while the camera is being written; once it has ended,
	// the message saying so goes at once and no note claims the program still waits.
	void closeWaitsOnlyWhileWriting_data()
	{
		QTest::addColumn<int>("end"); // 0: still writing
		QTest::addColumn<bool>("waits");
		QTest::newRow("writing") << 0 << true;
		QTest::newRow("done") << 100 << false;
		QTest::newRow("failed") << -1 << false;
	}
	void closeWaitsOnlyWhileWriting()
	{
		QFETCH(int, end);
		QFETCH(bool, waits);
		ProgressDialog view(nullptr, "Upgrade", 0, false);
		view.show("upgrade", "writing");
		view.report(ProgressReport::progress(40));
		if (end)
			view.report(end == 100 ? ProgressReport::done("ended") : ProgressReport::failed("ended"));
		QCOMPARE(view.finishUnattended("closes after the upgrade"), waits);
		if (!waits)
			QCOMPARE(view.waitForEnd(), end == 100 ? ProgressView::Done : ProgressView::Failed);
	}

	// A close during a flow: the camera being written finishes first and the log says why the
	// window waited; a log export is abandoned at once. By the window's close or by a signal.
	void closeDuringFlow_data()
	{
		QTest::addColumn<QJsonObject>("camera");
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("runningKey"); // shown while the flow runs
		QTest::addColumn<QString>("endLine"); // the device library's line of a written camera; empty: abandoned
		QTest::addColumn<int>("closeSignal");    // 0: the window's close

		const QJsonObject zorin = Zorin("KZR1");
		const QJsonObject air = Cam("KZA1", "ZorinAir", {{"mode", "mtp"}, {"version", "1.0.4.0"}, {"sd", true},
								  {"sdTotal", 3200}, {"sdFree", 2000}});
		const QString uvcDone = "upgrade of KZR1 to 2.2.0.1 done, device restarts";
		const QString mtpDone = "mtp copy of ZorinAir_1.1.0.0.bin to KZA1 done, device restarts";
		QTest::newRow("UVC upgrade, close") << zorin << "pbUpgradeManual" << "Main.UpgradeTitle" << uvcDone << 0;
		QTest::newRow("UVC upgrade, SIGINT") << zorin << "pbUpgradeManual" << "Main.UpgradeTitle" << uvcDone
						     << SIGINT;
		QTest::newRow("MTP copy, SIGTERM") << air << "pbUpgradeManual" << "Main.UpgradeTitle" << mtpDone << SIGTERM;
		QTest::newRow("log export, SIGHUP") << zorin << "pbLogExport" << "Main.LogExportTips" << "" << SIGHUP;
		QTest::newRow("log export, close") << zorin << "pbLogExport" << "Main.LogExportTips" << "" << 0;
	}
	void closeDuringFlow()
	{
		QFETCH(QJsonObject, camera);
		QFETCH(QString, button);
		QFETCH(QString, runningKey);
		QFETCH(QString, endLine);
		QFETCH(int, closeSignal);

		QVERIFY(cameras.openForUpgrades({camera}, {{"upgradeMs", 1500}, {"copyMs", 1500}, {"logMs", 3000}}));
		const QString sn = camera.value("sn").toString();
		const QString type = camera.value("product").toString();
		const QString package = cameras.package(type, type == "Zorin" ? "2.2.0.1" : "1.1.0.0");
		InstallCloseSignalHandlers();
		std::unique_ptr<QSocketNotifier> signalWatch = WatchCloseSignals();
		QVERIFY(signalWatch);

		LogCapture log(true);
		bool closeAsked = false;
		const QString running = LocaleString(runningKey.toUtf8().constData());
		Answers answers(package, [&](const QString &texts) {
			if (closeAsked || !texts.contains(running))
				return;
			closeAsked = true;
			if (closeSignal)
				kill(getpid(), closeSignal);
			else
				cameras.window->close();
		});
		QPointer<WindowMain> window = cameras.window;
		window->findChild<QPushButton *>(button.toUtf8().constData())->click();

		QVERIFY(closeAsked);
		QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), waitMs);
		const QStringList lines = log.lines();
		if (endLine.isEmpty()) {
			QVERIFY(lines.contains("close requested: the running operation is abandoned"));
			QVERIFY(!answers.saw("Main.LogExportSuccess"));
			return;
		}
		// The camera was written to the end before the window went.
		const int asked = lines.indexOf("close requested during an upgrade: the program closes when the upgrade ends");
		const int written = lines.indexOf(endLine);
		QVERIFY2(asked >= 0 && written > asked, qPrintable(lines.join('\n')));
		QVERIFY(lines.indexOf("delete WindowMain") > written);
		QVERIFY(answers.saw("DeviceUpgrade.ClosingAfterUpgrade"));
	}

	// The machine requires signatures: a package picked by hand without one is refused with a
	// message before the camera is touched.
	void unsignedPackageRefused()
	{
		const QString trustIni = qEnvironmentVariable("KESTRO_SYSTEM_CONFIG_DIR") + "/trust.ini";
		WriteFile(trustIni, "[Trust]\nRequire=true\n");
		const auto removeSetting = qScopeGuard([&] { QFile::remove(trustIni); });
		QVERIFY(cameras.openForUpgrades({Zorin("KZR1")}));
		Select("KZR1");
		Answers answers(cameras.package("Zorin", "2.2.0.1"));
		cameras.button("pbUpgradeManual")->click();

		QTRY_VERIFY_WITH_TIMEOUT(answers.saw("Trust.Unsigned"), waitMs);
		QVERIFY(!answers.saw("Main.UpgradeTitle"));
		QTRY_VERIFY_WITH_TIMEOUT(!cameras.window->flowRunning(), waitMs);
		QCOMPARE(cameras.version("KZR1"), QString("2.1.0.5"));
	}
};

KS_APP_TEST_MAIN(TestFlows)
#include "test-window-flows.moc"
