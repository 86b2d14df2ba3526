// The main window against the stand-in release service and simulated cameras: the firmware lookup
// of the selected camera, the application's self-update and the registration reports.

#include "fwserver-fixture.hpp"
#include "raw-reply-server.hpp"
#include "window-fixture.hpp"

#include "devlib.hpp"

#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

namespace {

// The firmware lines of the simulated models used here, as the library reports them.
const QJsonObject zorinLine{{"product", "zorin"}, {"branch", "release"}, {"slug_name", "sigma-s1"}};

QByteArray Json(QJsonObject object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A firmware reply of the Zorin line with these fields added or replaced.
QByteArray ZorinReply(const QJsonObject &fields)
{
	QJsonObject reply = zorinLine;
	reply.insert("version", "9.0.0.0");
	reply.insert("download_url", "http://127.0.0.1:1/packages/none.bin");
	for (auto it = fields.begin(); it != fields.end(); ++it)
		reply.insert(it.key(), it.value());
	return Json(reply);
}

// Clicks the named button of every modal dialog that shows it, and keeps the question's text.
class DialogClicker : public QObject {
	QTimer timer;
	QString button;

public:
	QStringList texts;

	explicit DialogClicker(QString button) : button(std::move(button))
	{
		connect(&timer, &QTimer::timeout, this, &DialogClicker::click);
		timer.start(20);
	}

	void click()
	{
		QWidget *modal = QApplication::activeModalWidget();
		if (!modal || !modal->isVisible())
			return;
		if (auto *body = modal->findChild<QTextEdit *>("tbContent"); body && !texts.contains(body->toPlainText()))
			texts << body->toPlainText();
		for (const QString &name : {button, QString("pbOk")}) {
			auto *target = modal->findChild<QPushButton *>(name);
			if (target && target->isVisible() && target->isEnabled()) {
				target->click();
				return;
			}
		}
	}
};

} // namespace

class TestServiceWindow : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;
	std::unique_ptr<FwServerFixture> server;
	std::unique_ptr<LogCapture> log;

	// Starts the service with these arguments, then opens the window as the program does on these
	// cameras, with global.ini pointing at the service plus extraIni; true once `expected`
	// cameras are listed.
	bool Open(const QJsonArray &plugged, int expected, const QStringList &faults = {},
		  const QStringList &serverArgs = {}, const QByteArray &extraIni = QByteArray())
	{
		server = std::make_unique<FwServerFixture>(faults, serverArgs);
		if (!server->isRunning()) {
			qWarning("kestro-fwserver: %s", qPrintable(server->errors()));
			return false;
		}
		log = std::make_unique<LogCapture>();
		const QByteArray ini = "[General]\nServerUrl=" + server->baseUrl().toUtf8() + "\n" + extraIni;
		return cameras.open(plugged, expected, ini);
	}

	QPushButton *UpgradeButton() const { return cameras.button("pbUpgrade"); }

	// Requests the service received on this path, with the body of each.
	QList<QJsonObject> Requests(const QString &path) const
	{
		QList<QJsonObject> bodies;
		for (const QJsonObject &request : server->requests()) {
			if (request.value("path").toString() == path)
				bodies << QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
		}
		return bodies;
	}

	int FirmwareQueries(bool current) const
	{
		int count = 0;
		for (const QJsonObject &body : Requests("/dms/v1/devices/firmwares-latest"))
			count += body.contains("version") == current;
		return count;
	}

	bool Logged(const QString &line) const { return log->contains(line); }

	bool LoggedStartingWith(const QString &prefix) const
	{
		for (const QString &line : log->lines()) {
			if (line.startsWith(prefix))
				return true;
		}
		return false;
	}

	// The sample catalog with 2 MiB of release notes on every firmware release, in dir/catalog.
	static bool PrepareHugeNotes(const QString &dir)
	{
		if (!PrepareNewerApplication(dir))
			return false;
		const QString path = dir + "/catalog/catalog.json";
		QFile file(path);
		if (!file.open(QIODevice::ReadOnly))
			return false;
		QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
		file.close();
		QJsonArray releases;
		for (const QJsonValue &value : catalog.value("releases").toArray()) {
			QJsonObject release = value.toObject();
			release.insert("notes", QJsonArray{QJsonObject{{"lan", "en-US"}, {"desc", QString(2 << 20, 'x')}}});
			releases.append(release);
		}
		catalog.insert("releases", releases);
		WriteFile(path, QJsonDocument(catalog).toJson());
		return true;
	}

	// The catalog of the sample releases plus an application release newer than this program,
	// with notes in English and German, in dir/catalog.
	static bool PrepareNewerApplication(const QString &dir)
	{
		const QString installer = dir + "/kestro-upgrade-2.0.13.0.pkg";
		WriteFile(installer, QByteArray("installer of 2.0.13.0\n").repeated(1000));
		return FwServerFixture::addRelease(dir + "/catalog",
						   {"--application", "--version", "2.0.13.0", "--note",
						    "en-US=Faster start.", "--note", "de-DE=Schnellerer Start."},
						   installer) == 0;
	}

private Q_SLOTS:
	void initTestCase() { qputenv("LANGUAGE", "en_US"); }

	void cleanup()
	{
		cameras.close();
		log.reset();
		server.reset();
	}

	void firmwareLookup_data()
	{
		QTest::addColumn<QString>("product");
		QTest::addColumn<QString>("version");
		QTest::addColumn<bool>("newer");

		// The sample catalog's newest Zorin is 2.2.0.1; the Zorin2 line has only 1.2.0.3.
		QTest::newRow("newer release") << "Zorin" << "2.1.0.5" << true;
		QTest::newRow("newest installed") << "Zorin2" << "1.2.0.3" << false;
	}
	void firmwareLookup()
	{
		QFETCH(QString, product);
		QFETCH(QString, version);
		QFETCH(bool, newer);

		QVERIFY(Open({Cam("K1", product, {{"version", version}})}, 1));
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->fwLatestList().size(), 1, waitMs);
		// The installed version's record is asked for when it is not the newest.
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->fwCurrentList().size(), 1, waitMs);
		QCOMPARE(cameras.window->fwCurrentList().first().value("version").toString(), version);
		QCOMPARE(UpgradeButton()->isVisible(), newer);

		const QJsonObject latest = cameras.window->fwLatestList().first();
		QVERIFY(!latest.contains("slug_name"));
		QCOMPARE(latest.value("platform").toString(), QString::fromStdString(
								     Devices::get().getDevBySn("K1")->devInfo().platform));
		QCOMPARE(cameras.window->getDevUpdateInfo("K1", true), 0);
		QCOMPARE(cameras.window->getDevUpdateInfo("K1", false), 0);
		QCOMPARE(cameras.window->getDevUpdateInfo("gone", true), -1);
		QCOMPARE(cameras.window->fwCurrentList().first() == latest, !newer);
		QTest::qWait(300);
		QCOMPARE(FirmwareQueries(true), newer ? 1 : 0);
	}

	// The first newer release ever found presses the upgrade button once, a second later.
	void automaticPressOnce_data()
	{
		QTest::addColumn<QByteArray>("ini");
		QTest::addColumn<int>("presses");

		QTest::newRow("tips pending") << QByteArray() << 1;
		QTest::newRow("tips done") << QByteArray("UpgradeTips=false\n") << 0;
	}
	void automaticPressOnce()
	{
		QFETCH(QByteArray, ini);
		QFETCH(int, presses);

		// The press opens the upgrade's first question, which is declined here.
		ModalAnswerer answerer;
		QVERIFY(Open({Cam("K1", "Zorin")}, 1, {}, {}, ini));
		QSignalSpy clicked(UpgradeButton(), &QPushButton::clicked);
		QTRY_VERIFY_WITH_TIMEOUT(UpgradeButton()->isVisible(), waitMs);
		QCOMPARE(IniSection(cameras.iniPath(), "General").value("UpgradeTips"), "false");
		QTest::qWait(1500);
		QCOMPARE(clicked.size(), presses);
		QCOMPARE(!answerer.seen.filter(LocaleString("Main.UpgradeTips")).isEmpty(), presses > 0);

		// Selecting the camera again decides from the cached record, without another press.
		cameras.window->onDevSelectedChanged(cameras.window->devList().first());
		QVERIFY(UpgradeButton()->isVisible());
		QTest::qWait(1500);
		QCOMPARE(clicked.size(), presses);
		QCOMPARE(FirmwareQueries(false), 1);
	}

	void badReplies_data()
	{
		QTest::addColumn<QStringList>("faults");
		QTest::addColumn<QStringList>("lines");
		QTest::addColumn<int>("stored");

		const QString path = "path=/dms/v1/devices/firmwares-latest";
		QTest::newRow("unparsable") << QStringList{path, "reply_body={not json"}
					    << QStringList{"not contain version info for dev"} << 0;
		QTest::newRow("not an object") << QStringList{path, "reply_body=[1,2]"}
					       << QStringList{"not contain version info for dev"} << 0;
		QTest::newRow("wrong-typed line")
			<< QStringList{path, "reply_body=" + ZorinReply({{"product", 5}})}
			<< QStringList{"invalid product branch platform for dev"} << 0;
		QTest::newRow("size at the limit")
			<< QStringList{path, "reply_body=" + ZorinReply({{"package_size", 536870912}})} << QStringList{}
			<< 1;
		QTest::newRow("size above the limit")
			<< QStringList{path, "reply_body=" + ZorinReply({{"package_size", 536870913}})}
			<< QStringList{"invalid package size: 536870913 for dev"} << 0;
		QTest::newRow("size beyond int")
			<< QStringList{path, "reply_body=" + ZorinReply({{"package_size", 5000000000.0}})}
			<< QStringList{"invalid package size: 5000000000 for dev"} << 0;
		QTest::newRow("HTTP 500 with a body")
			<< QStringList{path, "status=500", "status_body={\"error\":\"boom\"}"}
			<< QStringList{"query dev info failed, error = ", "not contain version info for dev"} << 0;
		QTest::newRow("oversized") << QStringList{} << QStringList{"reply too large, ", "query dev info failed, error = "}
					   << 0;
		QTest::newRow("in several pieces") << QStringList{path, "pieces=5", "piece_pause_ms=50"}
						   << QStringList{} << 1;
	}
	void badReplies()
	{
		QFETCH(QStringList, faults);
		QFETCH(QStringList, lines);
		QFETCH(int, stored);

		// A reply too large for a command line: release notes of 2 MiB in the catalog.
		QTemporaryDir prepared;
		QStringList serverArgs;
		if (faults.isEmpty()) {
			QVERIFY(PrepareHugeNotes(prepared.path()));
			serverArgs = {"--catalog", prepared.filePath("catalog")};
		}
		// An installed version the catalog knows, so the current-firmware query finds its record.
		QVERIFY(Open({Cam("K1", "Zorin", {{"version", "2.1.0.5"}})}, 1, faults, serverArgs));
		if (stored)
			QTRY_COMPARE_WITH_TIMEOUT(cameras.window->fwLatestList().size(), stored, waitMs);
		for (const QString &line : lines)
			QTRY_VERIFY2_WITH_TIMEOUT(LoggedStartingWith(line), qPrintable(line), waitMs);
		QTest::qWait(300);
		QCOMPARE(cameras.window->fwLatestList().size(), stored);
		// A reply is judged once, whole: no piece of it may fail the checks.
		if (stored)
			QVERIFY2(!Logged("not contain version info for dev"), qPrintable(log->lines().join("\n")));
	}

	// Whatever a hostile service sends, each log message stays one line (the log file gives every
	// line its own time stamp, so a line break would forge one), whole, and commands no terminal.
	void hostileRepliesLogged_data()
	{
		QTest::addColumn<QByteArray>("reply");
		QTest::addColumn<bool>("raw"); // the whole HTTP reply, from a service, rather than a body
		QTest::addColumn<QString>("line");

		const QString forged = "\n12:00:00.000: upgrade of K1 to 9.9.9.9 done, device restarts";
		QTest::newRow("newline in the version") << ZorinReply({{"version", "2.0.0.0" + forged}}) << false
							<< "release version not understood: ";
		QTest::newRow("banana") << ZorinReply({{"version", "banana"}}) << false << "release version not understood: ";
		QTest::newRow("escape codes, BEL and CR") << ZorinReply({{"version", "\x1b[2J\x07\r9.0.0.0"}}) << false
							  << "release version not understood: ";
		QTest::newRow("direction controls in the line")
			<< ZorinReply({{"product", QString("zor") + QChar(0x202e) + "in" + QChar(0x2066)}}) << false
			<< "invalid product branch platform for dev";
		QTest::newRow("NUL in the body") << QByteArray("{\"version\":\"9.0.0.0\"}\0" + forged.toUtf8() + " tail")
						 << false << "not contain version info for dev";
		QTest::newRow("reason phrase and body")
			<< RawReplyServer::reply("500 Oops\x1b[2J\x07\xe2\x80\xae", "{\"version\":1}" + forged.toUtf8())
			<< true << "query dev info failed, error = ";
	}
	void hostileRepliesLogged()
	{
		QFETCH(QByteArray, reply);
		QFETCH(bool, raw);
		QFETCH(QString, line);

		QVERIFY(Open({Cam("K1", "Zorin", {{"version", "2.1.0.5"}})}, 1, {"path=/dms/v1/devices/firmwares-latest", "status=404"}));
		QTRY_COMPARE_WITH_TIMEOUT(FirmwareQueries(false), 1, waitMs);
		QTest::qWait(200);
		const qsizetype before = log->lines().size();
		std::unique_ptr<RawReplyServer> service;
		if (raw) {
			service = std::make_unique<RawReplyServer>(reply);
			QVERIFY(service->isRunning());
			config_set_string(App()->globalConfig, "General", "ServerUrl", service->baseUrl().toUtf8().constData());
			cameras.window->onDevSelectedChanged(cameras.window->devList().first());
		} else {
			cameras.window->onDevInfoFromServer(reply, false);
		}
		QTRY_VERIFY2_WITH_TIMEOUT(LoggedStartingWith(line), qPrintable(log->lines().join("\n")), waitMs);

		const QStringList lines = log->lines().mid(before);
		for (const QString &logged : lines)
			QVERIFY2(RawControl(logged).isEmpty(), qPrintable(RawControl(logged)));
		// Nothing after a NUL or a line break is lost.
		if (!raw && reply.contains("device restarts"))
			QVERIFY2(lines.join("\n").contains("device restarts"), qPrintable(lines.join("\n")));
		QVERIFY(!UpgradeButton()->isVisible());
	}

	// A reply that arrives after another camera was selected is judged against that camera.
	void replyAfterReselection()
	{
		QVERIFY(Open({Cam("K1", "Zorin"), Cam("K2", "Zorin2", {{"version", "1.2.0.3"}})}, 2,
			     {"path=/dms/v1/devices/firmwares-latest", "delay_ms=1500"}));
		QCOMPARE(cameras.window->currentSn(), std::string("K1"));
		cameras.window->onDevSelectedChanged(cameras.window->devList().at(1));
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->fwLatestList().size(), 2, waitMs);

		// The Zorin record was kept for its line, without showing the button or pressing it.
		const int zorin = cameras.window->getDevUpdateInfo("K1", true);
		QVERIFY(zorin >= 0);
		QCOMPARE(cameras.window->fwLatestList().at(zorin).value("platform").toString(), "sigma-s1");
		QCOMPARE(cameras.window->getDevUpdateInfo("K2", true), 1 - zorin);
		QVERIFY(!UpgradeButton()->isVisible());
		QVERIFY(!IniSection(cameras.iniPath(), "General").contains("UpgradeTips"));
		QTest::qWait(300);
		QCOMPARE(FirmwareQueries(true), 0);
	}

	void selfUpdate_data()
	{
		QTest::addColumn<bool>("newer");
		QTest::addColumn<QString>("answer");
		QTest::addColumn<QStringList>("faults");
		QTest::addColumn<bool>("handedOver");

		QTest::newRow("same version") << false << "pbYes" << QStringList{} << false;
		QTest::newRow("newer, No") << true << "pbNo" << QStringList{} << false;
		QTest::newRow("newer, Yes") << true << "pbYes" << QStringList{} << true;
		QTest::newRow("newer, wrong md5") << true << "pbYes" << QStringList{"wrong_md5"} << false;
	}
	void selfUpdate()
	{
		QFETCH(bool, newer);
		QFETCH(QString, answer);
		QFETCH(QStringList, faults);
		QFETCH(bool, handedOver);

		QTemporaryDir prepared;
		QStringList serverArgs;
		if (newer) {
			QVERIFY(PrepareNewerApplication(prepared.path()));
			serverArgs = {"--catalog", prepared.filePath("catalog")};
		}

		// A stand-in for xdg-open that records its arguments and working folder.
		QTemporaryDir bin;
		const QString calls = bin.filePath("calls.txt");
		WriteFile(bin.filePath("xdg-open"), QString("#!/bin/sh\nprintf '%s|%s\\n' \"$PWD\" \"$*\" >> '%1'\n")
							    .arg(calls)
							    .toUtf8());
		QFile::setPermissions(bin.filePath("xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		const QByteArray oldPath = qgetenv("PATH");
		qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
		auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });

		DialogClicker clicker(answer);
		QVERIFY(Open({}, 0, faults, serverArgs));
		const QString package = cameras.downloadsDir() + "/Kestro_Upgrade_OA_E_MacOS_2.0.13.0_stable.dmg";

		if (!newer) {
			QTRY_VERIFY_WITH_TIMEOUT(!cameras.window->appInfo().isEmpty(), waitMs);
			QCOMPARE(cameras.window->appInfo().value("platform").toString(), "MacOS");
			QVERIFY(!cameras.window->appInfo().contains("os_platform_name"));
			QTest::qWait(500);
			QVERIFY(clicker.texts.isEmpty());
			QVERIFY(cameras.window);
			return;
		}

		QTRY_VERIFY_WITH_TIMEOUT(!clicker.texts.isEmpty(), waitMs);
		QCOMPARE(clicker.texts.first(), LocaleString("Soft.Normal.NewVersion") + "2.0.13.0" +
							 LocaleString("ExclamatoryMark") + "\nFaster start.");
		if (answer == "pbNo") {
			QTRY_VERIFY_WITH_TIMEOUT(Logged("upgrade canceled"), waitMs);
			QVERIFY(cameras.window);
			QCOMPARE(cameras.window->appInfo().value("platform").toString(), "MacOS");
			QVERIFY(!cameras.window->appInfo().contains("os_platform_name"));
			QVERIFY(!QFile::exists(package));
			return;
		}

		if (handedOver) {
			QTRY_VERIFY_WITH_TIMEOUT(cameras.window.isNull(), waitMs);
			QVERIFY(Logged("start pc software upgrade process: 1"));
			QTRY_COMPARE_WITH_TIMEOUT(ReadLines(calls), QStringList{"/|" + package}, waitMs);
			// What was handed over is exactly the package the service serves.
			QFile served(prepared.filePath("catalog/kestro-upgrade-2.0.13.0.pkg"));
			QFile downloaded(package);
			QVERIFY(served.open(QIODevice::ReadOnly) && downloaded.open(QIODevice::ReadOnly));
			QCOMPARE(downloaded.readAll(), served.readAll());
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(LoggedStartingWith("md5 mismatch of downloaded package"), waitMs);
			QTest::qWait(300);
			QVERIFY(!QFile::exists(package));
			QVERIFY(!QFile::exists(calls));
			QVERIFY(cameras.window);
			QVERIFY(!LoggedStartingWith("start pc software upgrade process"));
		}
	}

	// Release notes are chosen by the exact language code, with no fallback.
	void releaseNotes_data()
	{
		QTest::addColumn<QString>("locale");
		QTest::addColumn<QString>("notes");

		QTest::newRow("en-US") << "en-US" << "Faster start.";
		QTest::newRow("de-DE") << "de-DE" << "Schnellerer Start.";
		QTest::newRow("fr-FR, no notes") << "fr-FR" << "";
		QTest::newRow("en, not exact") << "en" << "";
	}
	void releaseNotes()
	{
		QFETCH(QString, locale);
		QFETCH(QString, notes);

		QVERIFY(Open({}, 0, {"path=/sms/v1/software-latest", "status=404"}));
		const QJsonObject record{
			{"update_desc_list",
			 QJsonArray{QJsonObject{{"lan", "en-US"}, {"desc", "Faster start."}},
				    QJsonObject{{"lan", "de-DE"}, {"desc", "Schnellerer Start."}}}}};
		const std::string active = App()->localeCode;
		App()->localeCode = locale.toStdString();
		const QString chosen = cameras.window->getUgTipsInfo(record);
		App()->localeCode = active;
		QCOMPARE(chosen, notes);
		QCOMPARE(cameras.window->getUgTipsInfo(QJsonObject()), QString());
	}

	// Direction overrides and isolates in the notes could make them read otherwise: dropped.
	void releaseNotesWithoutDirectionControls()
	{
		QVERIFY(Open({}, 0, {"path=/sms/v1/software-latest", "status=404"}));
		const QString notes = QString("Fixes ") + QChar(0x202e) + "exe.txt" + QChar(0x202c) + " and " + QChar(0x2067) +
				      "x" + QChar(0x2069) + ".";
		const QJsonObject record{
			{"update_desc_list", QJsonArray{QJsonObject{{"lan", QString::fromStdString(App()->localeCode)}, {"desc", notes}}}}};
		QCOMPARE(cameras.window->getUgTipsInfo(record), QString("Fixes exe.txt and x."));
	}

	// Every camera added is reported, with the body the log shows; a re-plug reports again.
	void registration()
	{
		QVERIFY(Open({Cam("K1", "Zorin"), Cam("K3", "ZorinAir", {{"mode", "uvc"}})}, 2));
		QTRY_COMPARE_WITH_TIMEOUT(server->reportLines().size(), 2, waitMs);
		for (const QString &line : server->reportLines())
			QVERIFY2(Logged(line), qPrintable(line));
		QTRY_VERIFY_WITH_TIMEOUT(LoggedStartingWith("dev active reply: "), waitMs);

		// Type 3 has a model name of its own in the report.
		QMap<QString, QString> models;
		for (const QJsonObject &report : server->reports())
			models.insert(report.value("device_id").toString(), report.value("model").toString());
		QCOMPARE(models, (QMap<QString, QString>{{"K1", "KESTRO Zorin"}, {"K3", "KESTRO VexaAir"}}));

		QVERIFY(RunDevsim({"unplug", "K1"}));
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->devList().size(), 1, waitMs);
		QVERIFY(RunDevsim({"plug", "K1"}));
		QTRY_COMPARE_WITH_TIMEOUT(server->reportLines().size(), 3, waitMs);
		QCOMPARE(server->reports().at(2).value("device_id").toString(), "K1");
	}

	void registrationFailure()
	{
		QVERIFY(Open({Cam("K1", "Zorin")}, 1, {"path=/dms/v1/devices/infos", "status=500", "status_body=down"}));
		QTRY_VERIFY_WITH_TIMEOUT(LoggedStartingWith("dev active failed, error = "), waitMs);
		QVERIFY(cameras.window);
	}
};

KS_APP_TEST_MAIN(TestServiceWindow)
#include "test-service-window.moc"
