// kestroctl against the simulated cameras and the stand-in release service: its JSON against the
// installed schema, the exit-code table with faults of the cameras and the service, the camera
// lock, policies and the upgrade history.

#include "app/camera-lock.hpp"
#include "fwserver-fixture.hpp"
#include "kestroctl-fixture.hpp"
#include "raw-reply-server.hpp"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject Zorin(const QString &sn, const QString &version = "2.1.0.5", QJsonObject settings = {})
{
	settings.insert("version", version);
	return Cam(sn, "Zorin", settings);
}

// A ZorinAir ready for its upgrade unless settings say otherwise.
QJsonObject Air(const QJsonObject &settings)
{
	QJsonObject camera{{"version", "1.0.4.0"}, {"mode", "mtp"}, {"battery", 80}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2140}};
	for (auto it = settings.begin(); it != settings.end(); ++it)
		camera.insert(it.key(), it.value());
	return Cam("KZA1", "ZorinAir", camera);
}

// A release of the simulated Zorin's line, newer than its 2.1.0.5, with these fields replaced.
QByteArray ZorinRelease(const QJsonObject &fields)
{
	QJsonObject record{{"product", "zorin"},	 {"branch", "release"}, {"slug_name", "sigma-s1"},
			   {"version", "2.2.0.1"},	 {"package_size", 10},	{"md5", QString(32, '0')},
			   {"download_url", "http://127.0.0.1:1/packages/x.bin"}};
	for (auto it = fields.begin(); it != fields.end(); ++it)
		record.insert(it.key(), it.value());
	return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// gzip of this many blanks: a small body that unpacks to far more than any reply may hold.
QByteArray GzipOfSpaces(qint64 size)
{
	QProcess gzip;
	gzip.start("sh", {"-c", QString("head -c %1 /dev/zero | tr '\\0' ' ' | gzip -1").arg(size)});
	gzip.waitForFinished(60000);
	return gzip.readAllStandardOutput();
}

// A package of this product (as kestro-fwpack --type names it) and version at path.
bool MakePackage(const QString &path, const QString &type, const QString &version)
{
	QProcess pack;
	pack.start(BinDir() + "/kestro-fwpack", {"--type", type, "--version", version, path});
	return pack.waitForFinished(30000) && pack.exitCode() == 0;
}

} // namespace

class TestKestroctl : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Each row is a command line that kestroctl must reject as misused. The rows cover a missing
	// or unknown command, an unknown or foreign option, conflicting camera selections, an
	// unparsable date or timeout, and a policy path that does not exist.
	void usageErrors_data()
	{
		QTest::addColumn<QStringList>("words");
		QTest::newRow("no command") << QStringList{"--json"};
		QTest::newRow("unknown command") << QStringList{"frobnicate", "--json"};
		QTest::newRow("unknown option") << QStringList{"list", "--colour", "--json"};
		QTest::newRow("upgrade without cameras") << QStringList{"upgrade", "--json"};
		QTest::newRow("upgrade with serials and --all") << QStringList{"upgrade", "KZR1", "--all", "--json"};
		QTest::newRow("list with an argument") << QStringList{"list", "KZR1", "--json"};
		QTest::newRow("bad date") << QStringList{"history", "--since", "yesterday", "--json"};
		QTest::newRow("option of another command") << QStringList{"list", "--check", "--json"};
		QTest::newRow("timeout not a number") << QStringList{"check", "--service-timeout", "soon", "--json"};
		QTest::newRow("policy missing") << QStringList{"apply", "/nonexistent/policy.json", "--json"};
	}
	// Every misuse must exit 2 and still print a document that passes the schema, with a non-empty
	// error message. A plain usage text alone would not satisfy this test.
	void usageErrors()
	{
		QFETCH(QStringList, words);
		// The service address is port 1 on loopback, so no request can succeed. These runs must
		// fail on the command line alone.
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		const KestroctlFixture::Run run = ctl.run(words);
		QCOMPARE(run.exit, 2);
		VERIFY_SCHEMA(run);
		QVERIFY(!run.json.value("error").toObject().value("message").toString().isEmpty());
	}

	// `--version` and `--help` both exit 0, in plain and in JSON form. The help text names the
	// exit codes in either form.
	void versionAndHelp()
	{
		KestroctlFixture ctl({}, "http://127.0.0.1:1");
		const KestroctlFixture::Run version = ctl.run({"--version", "--json"});
		QCOMPARE(version.exit, 0);
		VERIFY_SCHEMA(version);
		// Three dots means a version of four numbered parts, in the shape of the camera versions
		// such as 2.1.0.5.
		QVERIFY(version.json.value("version").toString().count('.') == 3);
		const KestroctlFixture::Run help = ctl.run({"--help"});
		QCOMPARE(help.exit, 0);
		QVERIFY(help.out.contains("Exit codes"));
		const KestroctlFixture::Run helpJson = ctl.run({"--help", "--json"});
		QCOMPARE(helpJson.exit, 0);
		VERIFY_SCHEMA(helpJson);
		QVERIFY(helpJson.json.value("help").toString().contains("Exit codes"));
	}

	// A user who never ran the window has no configuration folder yet; kestroctl makes only
	// what it uses, and logs each run to a file of its own like the window.
	void startsInAFreshUserFolder()
	{
		// The configuration folder is deleted first, so the run starts as a user who never ran the
		// window.
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		QVERIFY(QDir(ctl.configDir()).removeRecursively());
		const KestroctlFixture::Run run = ctl.run({"list", "--json"});
		QCOMPARE(run.exit, 0);
		QCOMPARE(run.json.value("cameras").toArray().size(), 1);
		// `entryList` sorts by name. The folder must then hold exactly these two entries: the
		// settings file and the log folder, and nothing else.
		QCOMPARE(QDir(ctl.configDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
			 QStringList({"global.ini", "upgradeLogs"}));
		const QStringList logs = QDir(ctl.configDir() + "/upgradeLogs").entryList(QDir::Files);
		// Exactly one log file is expected for the single run, and it mentions the listed camera's
		// serial.
		QCOMPARE(logs.size(), 1);
		QVERIFY(ReadAll(ctl.configDir() + "/upgradeLogs/" + logs.first()).contains("KZR1"));
	}

	// Every plugged camera of the scenario is listed, with the name the window remembers.
	void listsScenarioCameras()
	{
		// The third camera is marked not plugged, so only two of the three scenario cameras may
		// appear in the list.
		KestroctlFixture ctl({Zorin("KZR1"), Air({{"battery", 42}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 1000}}),
				      Cam("KQB1", "Quillbox", {{"plugged", false}})},
				     "http://127.0.0.1:1");
		// The `[Devices]` section maps a serial to the name the user gave. That name is what
		// `list` must report for KZR1.
		WriteFile(ctl.configDir() + "/global.ini", "[Devices]\nKZR1=Board room\n");
		const KestroctlFixture::Run run = ctl.run({"list", "--json"});
		QCOMPARE(run.exit, 0);
		VERIFY_SCHEMA(run);
		QCOMPARE(run.json.value("cameras").toArray().size(), 2);
		QCOMPARE(CameraResult(run, "KZR1").value("name").toString(), QString("Board room"));
		const QJsonObject air = CameraResult(run, "KZA1");
		QCOMPARE(air.value("product").toString(), QString("ZorinAir"));
		QCOMPARE(air.value("mode").toString(), QString("mtp"));
		QCOMPARE(air.value("battery").toObject().value("percent").toInt(), 42);
		// The scenario's `sdFree` of 1000 is expected to come out as a `free_gb` of 10.0 in the
		// listing.
		QCOMPARE(air.value("sd").toObject().value("free_gb").toDouble(), 10.0);
		// Listing never changes a camera, so each listed camera reports `changed` as false.
		QCOMPARE(air.value("changed").toBool(), false);
	}

	void checkSaysWhatCanBeUpgraded()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1"), Zorin("KZR2", "2.2.0.1")}, server.baseUrl());
		const KestroctlFixture::Run run = ctl.run({"check", "--json"});
		QCOMPARE(run.exit, 0);
		VERIFY_SCHEMA(run);
		const QJsonObject old = CameraResult(run, "KZR1");
		QCOMPARE(old.value("newest").toString(), QString("2.2.0.1"));
		QCOMPARE(old.value("upgradable").toBool(), true);
		QVERIFY(old.value("package_size").toInteger() > 0);
		QVERIFY(!old.value("notes").toString().isEmpty());
		QCOMPARE(CameraResult(run, "KZR2").value("upgradable").toBool(), false);
	}

	// One row per exit code and fault: the code, the camera's error code and whether it changed.
	void exitCodes_data()
	{
		// The columns are the scenario cameras, the faults for the release service fixture, the
		// command words, the expected exit code, the expected top-level error code (empty on
		// success) and the expected top-level `changed`.
		QTest::addColumn<QJsonArray>("cameras");
		QTest::addColumn<QStringList>("serverFaults");
		QTest::addColumn<QStringList>("words");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<QString>("errorCode");
		QTest::addColumn<bool>("changed");

		// `--json` is left out here because `exitCodes` appends it to every row.
		const QStringList upgrade{"upgrade", "KZR1", "--yes"};
		// The exit 0 rows cover a normal upgrade, a camera already at the newest version, an MTP
		// copy, and a camera switched from UVC to MTP before its upgrade.
		QTest::newRow("0 upgraded") << QJsonArray{Zorin("KZR1")} << QStringList() << upgrade << 0 << "" << true;
		QTest::newRow("0 nothing to do") << QJsonArray{Zorin("KZR1", "2.2.0.1")} << QStringList() << upgrade << 0 << ""
						 << false;
		QTest::newRow("0 mtp copy") << QJsonArray{Air({})} << QStringList() << QStringList{"upgrade", "KZA1", "--yes"}
					    << 0 << "" << true;
		QTest::newRow("0 switched to MTP, then upgraded") << QJsonArray{Air({{"mode", "uvc"}})} << QStringList()
								 << QStringList{"upgrade", "KZA1", "--yes"} << 0 << "" << true;
		// Exit 1 is a failure of the camera or its link. Here the camera's own upgrade fails part
		// way, and nothing counts as changed.
		QTest::newRow("1 fails at 40 %") << QJsonArray{Zorin("KZR1", "2.1.0.5", {{"faults", QJsonObject{{"upgradeFailAt", 40}}}})}
						 << QStringList() << upgrade << 1 << "upgrade-failed" << false;
		// The scenario holds only KZR2 while the command asks for KZR1. The result is
		// `not-connected`, yet the document still carries one camera entry.
		QTest::newRow("1 not connected") << QJsonArray{Zorin("KZR2")} << QStringList() << upgrade << 1 << "not-connected"
						 << false;
		// Exit 3 rows are refusals before anything is written. The causes are a missing `--yes`, a
		// low battery, a missing SD card, a portrait camera and a needed mode switch without
		// `--yes`.
		QTest::newRow("3 question without --yes") << QJsonArray{Zorin("KZR1")} << QStringList()
							  << QStringList{"upgrade", "KZR1"} << 3 << "needs-yes" << false;
		QTest::newRow("3 battery low") << QJsonArray{Air({{"battery", 20}})} << QStringList()
					       << QStringList{"upgrade", "KZA1", "--yes"} << 3 << "battery-low" << false;
		QTest::newRow("3 SD missing") << QJsonArray{Air({{"sd", false}})} << QStringList()
					      << QStringList{"upgrade", "KZA1", "--yes"} << 3 << "sd-missing" << false;
		// `@Zorin4K` is not passed through; `exitCodes` replaces it with the path of a package
		// built for that product.
		QTest::newRow("3 portrait") << QJsonArray{Cam("KZ4K1", "Zorin4K", {{"version", "1.0.0.0"}, {"orientation", "portrait"}})}
					    << QStringList() << QStringList{"upgrade", "KZ4K1", "--yes", "--file", "@Zorin4K"} << 3
					    << "portrait" << false;
		QTest::newRow("3 connection mode without --yes")
			<< QJsonArray{Air({{"mode", "uvc"}})} << QStringList() << QStringList{"upgrade", "KZA1"} << 3
			<< "connection-mode" << false;
		// Exit 4 rows are faults of the service or the package: an HTTP 500, a stalled reply cut
		// off after a one-second service timeout, and a package whose MD5 does not match.
		QTest::newRow("4 service 500") << QJsonArray{Zorin("KZR1")} << QStringList{"status=500"} << upgrade << 4
					       << "service-bad-reply" << false;
		QTest::newRow("4 service stalled") << QJsonArray{Zorin("KZR1")} << QStringList{"stall", "path=/dms"}
						   << upgrade + QStringList{"--service-timeout", "1"} << 4 << "service-unreachable"
						   << false;
		QTest::newRow("4 wrong MD5") << QJsonArray{Zorin("KZR1")} << QStringList{"wrong_md5"} << upgrade << 4
					     << "package-corrupt" << false;
		// Exit 5 rows come after the camera was written, so `changed` is true. In one the camera
		// never returns within two seconds; in the other it returns still at the old version.
		QTest::newRow("5 never back") << QJsonArray{Zorin("KZR1", "2.1.0.5", {{"faults", QJsonObject{{"staysAwayAfterRestart", true}}}})}
					      << QStringList() << upgrade + QStringList{"--restart-timeout", "2"} << 5 << "not-back"
					      << true;
		QTest::newRow("5 old version kept") << QJsonArray{Zorin("KZR1", "2.1.0.5", {{"faults", QJsonObject{{"keepsOldVersion", true}}}})}
						    << QStringList() << upgrade << 5 << "old-version" << true;
	}
	void exitCodes()
	{
		QFETCH(QJsonArray, cameras);
		QFETCH(QStringList, serverFaults);
		QFETCH(QStringList, words);
		QFETCH(int, exitCode);
		QFETCH(QString, errorCode);
		QFETCH(bool, changed);

		// The faults list configures the release service fixture, and the kestroctl fixture is
		// pointed at that server's URL.
		FwServerFixture server(serverFaults);
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl(cameras, server.baseUrl());
		for (QString &word : words) {
			if (word.startsWith('@')) {
				const QString type = word.mid(1);
				word = ctl.path("package.bin");
				QProcess pack;
				pack.start(BinDir() + "/kestro-fwpack", {"--type", type, "--version", "9.0.0.0", word});
				QVERIFY(pack.waitForFinished(30000) && pack.exitCode() == 0);
			}
		}
		const KestroctlFixture::Run run = ctl.run(words + QStringList{"--json"});
		// On a wrong exit code the failure message shows the code, stderr and stdout together,
		// since the code alone rarely tells why.
		QVERIFY2(run.exit == exitCode, qPrintable(QString("exit %1\n%2\n%3").arg(run.exit).arg(run.err, QString(run.out))));
		VERIFY_SCHEMA(run);
		QCOMPARE(run.json.value("changed").toBool(), changed);
		QCOMPARE(run.json.value("error").toObject().value("code").toString(), errorCode);
		// Every row selects exactly one camera, so the document must hold exactly one camera
		// result, even when that camera is not connected.
		QCOMPARE(run.json.value("cameras").toArray().size(), 1);
	}

	// A close signal while kestroctl waits for a restarted camera ends the wait at once; the
	// camera's fate is unknown, and so recorded.
	void closeSignalEndsRestartWait_data()
	{
		// The test is run once for each of the three close signals kestroctl is expected to handle
		// the same way.
		QTest::addColumn<int>("signal");
		QTest::newRow("SIGINT") << int(SIGINT);
		QTest::newRow("SIGTERM") << int(SIGTERM);
		QTest::newRow("SIGHUP") << int(SIGHUP);
	}
	void closeSignalEndsRestartWait()
	{
		QFETCH(int, signal);
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		// The camera stays away after its restart, so kestroctl sits in its restart wait until the
		// signal arrives.
		KestroctlFixture ctl({Zorin("KZR1", "2.1.0.5", {{"faults", QJsonObject{{"staysAwayAfterRestart", true}}}})}, server.baseUrl());
		QProcess process;
		process.setProcessEnvironment(ctl.environment());
		// With stdin on the null device, a question cannot wait for an answer and hold the process
		// open.
		process.setStandardInputFile(QProcess::nullDevice());
		process.start(BinDir() + "/kestroctl", {"upgrade", "KZR1", "--yes", "--json"});
		// The attempt is in the history once the camera was written and restarts.
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ctl.historyPath()).size() > 0, 30000);
		// The signal is sent 300 ms after the history file first has content, not the moment it
		// appears.
		QTest::qWait(300);
		// The clock runs from the signal to the process's end. Under a second shows the wait was
		// cut short rather than run to its timeout.
		QElapsedTimer clock;
		clock.start();
		::kill(pid_t(process.processId()), signal);
		QVERIFY(process.waitForFinished(5000));
		QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
		// The exit code is 5, the same as a camera that never came back, because the written
		// camera's state is not known.
		QCOMPARE(process.exitCode(), 5);
		// `finished` turns the ended QProcess into a Run, so its output can be checked like a
		// fixture run.
		const KestroctlFixture::Run run = KestroctlFixture::finished(process);
		VERIFY_SCHEMA(run);
		QCOMPARE(CameraResult(run, "KZR1").value("verdict").toString(), QString("unknown"));
		QFile history(ctl.historyPath());
		QVERIFY(history.open(QIODevice::ReadOnly));
		// The history file itself, not only the JSON output, must carry the unknown verdict.
		QVERIFY2(history.readAll().contains("\"verdict\":\"unknown\""), "no verdict line");
	}

	// Several cameras: each has its own result, one failure does not stop the next, the most
	// severe code wins: a failed write (1) is not hidden behind a refusal (3).
	void worstCodeWins()
	{
		// KZR1 fails part way (1), KZR2 upgrades (0) and the ZorinAir at 10 % battery is refused
		// (3). The worst of these, 1, must be the run's exit code.
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1", "2.1.0.5", {{"faults", QJsonObject{{"upgradeFailAt", 40}}}}), Zorin("KZR2"),
				      Air({{"battery", 10}})},
				     server.baseUrl());
		const KestroctlFixture::Run run = ctl.run({"upgrade", "--all", "--yes", "--json"});
		QCOMPARE(run.exit, 1);
		VERIFY_SCHEMA(run);
		QCOMPARE(run.json.value("error").toObject().value("code").toString(), QString("upgrade-failed"));
		QCOMPARE(CameraResult(run, "KZR1").value("exit_code").toInt(), 1);
		// KZR2 is upgraded after KZR1 failed, which shows that one camera's failure does not stop
		// the rest of `--all`.
		QCOMPARE(CameraResult(run, "KZR2").value("result").toString(), QString("upgraded"));
		QCOMPARE(CameraResult(run, "KZR2").value("product").toString(), QString("Zorin"));
		QCOMPARE(CameraResult(run, "KZR2").value("version_after").toString(), QString("2.2.0.1"));
		QCOMPARE(CameraResult(run, "KZA1").value("error").toObject().value("code").toString(), QString("battery-low"));
		// The run counts as changed because KZR2 was written, even though the overall exit is a
		// failure.
		QCOMPARE(run.json.value("changed").toBool(), true);
	}

	// Without a terminal and without --json a question is refused at once, never waited for.
	void nullStdinNeverBlocks()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		// The ZorinAir in UVC mode would need a mode-switch question, and the Zorin would need the
		// upgrade question. Neither can be asked.
		KestroctlFixture ctl({Zorin("KZR1"), Air({{"mode", "uvc"}})}, server.baseUrl());
		QProcess process;
		process.setProcessEnvironment(ctl.environment());
		process.setStandardInputFile(QProcess::nullDevice());
		// The coreutils `timeout` wrapper stops kestroctl after 30 s. A blocked question would
		// then show as timeout's own exit code instead of hanging the test.
		process.start("timeout", {"30", BinDir() + "/kestroctl", "upgrade", "--all"});
		QVERIFY(process.waitForFinished(60000));
		QCOMPARE(process.exitCode(), 3);
		const QByteArray summary = process.readAllStandardOutput();
		// Each unconfirmed camera gets a plain summary line on stdout saying it was refused as not
		// confirmed.
		QVERIFY2(summary.contains("KZR1") && summary.contains("refused: not confirmed"), summary.constData());
		// stderr tells the user that `--yes` answers the question.
		QVERIFY(process.readAllStandardError().contains("--yes"));
	}

	// The lock is the machine's: a kestroctl with another runtime folder (cron, sudo) is refused too,
	// and --wait-lock takes the cameras once the holder ends.
	void refusedWhileAnotherProgramHoldsTheCameras()
	{
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		// The variable is set in the test's own environment so that the CameraLock made here uses
		// the fixture's lock folder.
		qputenv("KESTRO_LOCK_DIR", ctl.lockDir().toUtf8());
		// The test process takes the lock under the window's name. The lock is later released by
		// destroying this object.
		auto window = std::make_unique<CameraLock>("kestro-upgrade");
		QVERIFY(window->acquire());
		// The lock folder must be writable by others, so that a kestroctl of any user or runtime
		// folder can reach the same lock.
		QCOMPARE(QFileInfo(ctl.lockDir()).permissions() & QFile::WriteOther, QFile::WriteOther);

		QProcessEnvironment env = ctl.environment();
		// Without `XDG_RUNTIME_DIR` the child would have a different runtime folder, yet it must
		// still find the lock and be refused.
		env.remove("XDG_RUNTIME_DIR");
		QProcess refused;
		refused.setProcessEnvironment(env);
		refused.start(BinDir() + "/kestroctl", {"list", "--json", "--wait-lock", "1"});
		QVERIFY(refused.waitForFinished(30000));
		// Exit 6 means the cameras are held by another program. A one-second `--wait-lock` is not
		// enough while the holder keeps it.
		QCOMPARE(refused.exitCode(), 6);
		const QJsonObject json = QJsonDocument::fromJson(refused.readAllStandardOutput()).object();
		// The message names the holder, its pid and its user. The test expects the user root, so
		// it is meant to run as root.
		QVERIFY2(json.value("error").toObject().value("message").toString().contains(
				 QString("kestro-upgrade (pid %1, user root)").arg(getpid())),
			 qPrintable(QJsonDocument(json).toJson()));
		// `history` reads no camera, so it still works while the lock is held elsewhere.
		QCOMPARE(ctl.run({"history", "--json"}).exit, 0);

		// A close signal ends the wait with the document of a stopped command.
		QProcess stopped;
		stopped.setProcessEnvironment(ctl.environment());
		stopped.start(BinDir() + "/kestroctl", {"list", "--json", "--wait-lock", "60"});
		QVERIFY(stopped.waitForStarted());
		// After 700 ms the child is waiting on the lock. SIGTERM must end that wait with exit 1
		// and a schema-valid `interrupted` document.
		QTest::qWait(700);
		::kill(pid_t(stopped.processId()), SIGTERM);
		QVERIFY(stopped.waitForFinished(5000));
		QCOMPARE(stopped.exitCode(), 1);
		const KestroctlFixture::Run interrupted = KestroctlFixture::finished(stopped);
		VERIFY_SCHEMA(interrupted);
		QCOMPARE(interrupted.json.value("error").toObject().value("code").toString(), QString("interrupted"));

		QProcess waiting;
		waiting.setProcessEnvironment(ctl.environment());
		waiting.start(BinDir() + "/kestroctl", {"list", "--json", "--wait-lock", "30"});
		QVERIFY(waiting.waitForStarted());
		// The third child must still be waiting after 1.5 s, as the lock is still held.
		QVERIFY(!waiting.waitForFinished(1500));
		// Destroying the CameraLock frees the lock. The waiting kestroctl must then take it, list
		// the one camera and exit 0.
		window.reset();
		QVERIFY(waiting.waitForFinished(30000));
		QCOMPARE(waiting.exitCode(), 0);
		QCOMPARE(QJsonDocument::fromJson(waiting.readAllStandardOutput()).object().value("cameras").toArray().size(), 1);
	}

	// A lock file another user made, or holds, works as well; the lock of root's kestroctl holds
	// another user off.
	void lockSharedWithAnotherUser()
	{
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		// Others may enter the fixture folder but not list or write it. This lets the unprivileged
		// user reach the lock folder inside.
		QFile::setPermissions(ctl.path(""), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
		const QString lockFile = ctl.lockDir() + "/cameras.lock";
		// The lambda runs a command as `nobody`/`nogroup` with no extra groups. It returns the
		// command's exit code, or -1 if the command did not end normally.
		auto asNobody = [&](const QStringList &command) {
			QProcess process;
			process.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command);
			process.waitForFinished(30000);
			return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
		};
		QVERIFY(QDir().mkpath(ctl.lockDir()));
		// Mode 01777 makes the lock folder world-writable with the sticky bit set. Any user may
		// then create the lock file there.
		QVERIFY(chmod(qPrintable(ctl.lockDir()), 01777) == 0);

		// Made read-only for others by a user whose umask is 022, held by them.
		QProcess holder;
		// The other user's shell creates the lock file under umask 022, so others can only read
		// it. `flock` holds an exclusive lock on it for 30 s; `$0` is the lock file path given
		// after the script.
		holder.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
					 "umask 022 && exec flock -o -x \"$0\" sleep 30", lockFile});
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lockFile), 10000);
		QTest::qWait(300);
		// The pause lets the holder actually take the lock after the file appears. Root's
		// kestroctl is then refused with exit 6.
		QCOMPARE(ctl.run({"list", "--json"}).exit, 6);
		holder.kill();
		holder.waitForFinished();
		// Once the holder is killed, the file another user made, readable only by others, still
		// serves as the lock.
		QCOMPARE(ctl.run({"list", "--json"}).exit, 0);

		qputenv("KESTRO_LOCK_DIR", ctl.lockDir().toUtf8());
		CameraLock root("kestroctl");
		QVERIFY(root.acquire());
		// With root's CameraLock held, the unprivileged non-blocking `flock` fails. Its default
		// conflict exit code is 1.
		QCOMPARE(asNobody({"flock", "-n", "-x", lockFile, "true"}), 1);
	}

	// Links planted in the shared folder are never followed nor written through.
	void plantedLinksRefused_data()
	{
		QTest::addColumn<bool>("symbolic");
		QTest::newRow("symbolic link") << true;
		QTest::newRow("hard link") << false;
	}
	void plantedLinksRefused()
	{
		QFETCH(bool, symbolic);
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		// The file `precious` is the file a planted link points at. Its content must still read
		// `keep` at the end.
		const QString target = ctl.path("precious");
		WriteFile(target, "keep");
		QVERIFY(QDir().mkpath(ctl.lockDir()));
		const QString lockFile = ctl.lockDir() + "/cameras.lock";
		// The lock file's name is made a symbolic or hard link to the precious file before
		// kestroctl runs. Either call must succeed, or the row proves nothing.
		QVERIFY((symbolic ? symlink(qPrintable(target), qPrintable(lockFile)) : link(qPrintable(target), qPrintable(lockFile))) == 0);
		const KestroctlFixture::Run run = ctl.run({"list", "--json"});
		// A lock file that is a link is refused with exit 6 and a message about the camera lock.
		// The link's target is neither followed nor written.
		QCOMPARE(run.exit, 6);
		QVERIFY2(run.json.value("error").toObject().value("message").toString().contains("cannot use the camera lock"), run.out.constData());
		QFile precious(target);
		QVERIFY(precious.open(QIODevice::ReadOnly));
		QCOMPARE(precious.readAll(), QByteArray("keep"));
	}

	// The window and kestroctl never drive the cameras together, whichever starts first.
	void windowAndKestroctlExcludeEachOther()
	{
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		QProcessEnvironment env = ctl.environment();
		// The offscreen platform lets the window program start without a display.
		env.insert("QT_QPA_PLATFORM", "offscreen");
		const QString lockFile = ctl.lockDir() + "/cameras.lock";
		// The lambda reads the lock file's text, which starts with the holder's name. It yields an
		// empty string while the file cannot be opened.
		auto lockOwner = [&]() {
			QFile file(lockFile);
			return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
		};

		QProcess window;
		window.setProcessEnvironment(env);
		window.start(BinDir() + "/kestro-upgrade");
		// The window holds the cameras once its name heads the lock file. From then on kestroctl
		// must be refused, naming the window's pid.
		QTRY_VERIFY_WITH_TIMEOUT(lockOwner().startsWith("kestro-upgrade"), 30000);
		const KestroctlFixture::Run refused = ctl.run({"list", "--json"});
		QCOMPARE(refused.exit, 6);
		QVERIFY2(refused.json.value("error").toObject().value("message").toString().contains(
				 QString("kestro-upgrade (pid %1, user root)").arg(window.processId())),
			 refused.out.constData());
		window.terminate();
		QVERIFY(window.waitForFinished(30000));
		// Only the next window's log counts below.
		QVERIFY(QDir(ctl.configDir() + "/upgradeLogs").removeRecursively());

		qputenv("KESTRO_LOCK_DIR", ctl.lockDir().toUtf8());
		CameraLock kestroctl("kestroctl");
		// Now kestroctl, played by the test process, holds the lock first. The second window
		// starts after it.
		QVERIFY(kestroctl.acquire());
		QProcess second;
		second.setProcessEnvironment(env);
		second.start(BinDir() + "/kestro-upgrade");
		// The lambda searches every file in the log folder for the text. It is true on the first
		// log that contains it.
		auto logSays = [&](const QString &text) {
			QDirIterator logs(ctl.configDir() + "/upgradeLogs", QDir::Files);
			while (logs.hasNext()) {
				QFile log(logs.next());
				if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text))
					return true;
			}
			return false;
		};
		// The window must log that it does not list cameras because kestroctl, with the test's
		// pid, holds them.
		QTRY_VERIFY_WITH_TIMEOUT(logSays(QString("cameras not listed, they are in use by kestroctl (pid %1, user root)").arg(getpid())), 30000);
		// The scenario's camera would be listed within milliseconds.
		QTest::qWait(500);
		// Had the window listed the camera anyway, a "device added" line would be in its log by
		// now.
		QVERIFY(!logSays("device added"));
		second.terminate();
		QVERIFY(second.waitForFinished(30000));
	}

	// A second apply after the first one's result changes nothing; --check never touches a camera.
	// A dry run says what the real run then does: the same refusal with the same code, or an
	// upgrade; check names the refusal without failing.
	void dryRunsForeseeTheRealRun_data()
	{
		QTest::addColumn<QJsonObject>("camera");
		QTest::addColumn<QString>("refusal"); // empty: the camera is upgraded
		// Every row uses the serial KZA1: the Zorin rows pass it explicitly, and `Air` always uses
		// it. This way one lookup serves all rows.
		QTest::newRow("ready") << Zorin("KZA1") << "";
		QTest::newRow("battery") << Air({{"battery", 12}}) << "battery-low";
		QTest::newRow("no SD card") << Air({{"sd", false}}) << "sd-missing";
		// With only 40 of 3200 free, the card is too full for the package.
		QTest::newRow("SD card full") << Air({{"sdFree", 40}}) << "sd-full";
		QTest::newRow("portrait") << Cam("KZA1", "Zorin4K", {{"version", "1.0.0.0"}, {"orientation", "portrait"}})
					  << "portrait";
		// A camera in boot mode is refused for its device mode, not upgraded.
		QTest::newRow("boot mode") << Zorin("KZA1", "2.1.0.5", {{"mode", "boot"}}) << "device-mode";
		// A ZorinAir in UVC mode is not a refusal: with `--yes` it is switched and upgraded.
		QTest::newRow("UVC mode, switched") << Air({{"mode", "uvc"}}) << "";
	}
	void dryRunsForeseeTheRealRun()
	{
		QFETCH(QJsonObject, camera);
		QFETCH(QString, refusal);
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({camera}, server.baseUrl());
		const QString policy = ctl.path("policy.json");
		// The policy asks for the newest release of each product in the rows, so the policy itself
		// never holds a camera back.
		WriteFile(policy, R"({"schema": 1, "products": {"Zorin": "newest", "Zorin4K": "newest", "ZorinAir": "newest"}})");
		// A refusal is exit 3 for both the dry and the real apply, and no refusal is 0.
		const int refusedExit = refusal.isEmpty() ? 0 : 3;

		// `check` names the refusal in its own `refusal` field but still exits 0, since it changes
		// nothing.
		const KestroctlFixture::Run check = ctl.run({"check", "--json"});
		QCOMPARE(check.exit, 0);
		VERIFY_SCHEMA(check);
		QCOMPARE(CameraResult(check, "KZA1").value("result").toString(), refusal.isEmpty() ? QString("upgradable") : QString("would-refuse"));
		QCOMPARE(CameraResult(check, "KZA1").value("refusal").toObject().value("code").toString(), refusal);

		// The dry run must exit with the code the real run will get, and report the same error
		// code.
		const KestroctlFixture::Run dry = ctl.run({"apply", policy, "--check", "--json"});
		QCOMPARE(dry.exit, refusedExit);
		VERIFY_SCHEMA(dry);
		const QJsonObject foreseen = CameraResult(dry, "KZA1");
		QCOMPARE(foreseen.value("result").toString(), refusal.isEmpty() ? QString("would-upgrade") : QString("would-refuse"));
		QCOMPARE(foreseen.value("error").toObject().value("code").toString(), refusal);

		const KestroctlFixture::Run real = ctl.run({"apply", policy, "--yes", "--json"});
		QVERIFY2(real.exit == refusedExit, qPrintable(real.err));
		VERIFY_SCHEMA(real);
		const QJsonObject done = CameraResult(real, "KZA1");
		QCOMPARE(done.value("result").toString(), refusal.isEmpty() ? QString("upgraded") : QString("refused"));
		QCOMPARE(done.value("error").toObject().value("code").toString(), refusal);
		// The real refusal's message must match the dry run's word for word. Both are empty when
		// the camera is upgraded.
		QCOMPARE(done.value("error").toObject().value("message").toString(),
			 foreseen.value("error").toObject().value("message").toString());
	}

	// People and pipes: data and one closing line per camera on stdout, naming it and why it
	// ended so; progress and questions on stderr; --quiet keeps only the failures.
	void summaryLinesOnStdout()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1"), Zorin("KZR2", "2.1.0.5", {{"faults", QJsonObject{{"upgradeFailAt", 40}}}}),
				      Air({{"battery", 12}})},
				     server.baseUrl());
		// The settings file sets the service URL and a name for KZR1. The human lines must show
		// that name.
		WriteFile(ctl.configDir() + "/global.ini", QString("[General]\nServerUrl=%1\n[Devices]\nKZR1=Board room\n").arg(server.baseUrl()).toUtf8());
		const KestroctlFixture::Run listed = ctl.run({"list"});
		QCOMPARE(listed.exit, 0);
		const QStringList rows = QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts);
		// Plain `list` prints one row per camera. KZR1's row shows its name and its landscape
		// orientation.
		QCOMPARE(rows.size(), 3);
		QVERIFY2(rows.filter("KZR1").first().contains("Board room") && rows.filter("KZR1").first().contains("landscape"),
			 listed.out.constData());

		const KestroctlFixture::Run run = ctl.run({"upgrade", "--all", "--yes"});
		QCOMPARE(run.exit, 1);
		const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
		QCOMPARE(lines.size(), 3);
		// Each camera's closing line says how it ended: the versions and "upgraded", the
		// percentage where the write failed, or the battery refusal with the level and the 25 % it
		// needs.
		QVERIFY2(lines.filter("KZR1").first().contains("Board room  2.1.0.5 -> 2.2.0.1  upgraded"), qPrintable(lines.join('\n')));
		QVERIFY2(lines.filter("KZR2").first().contains(QRegularExpression("failed at \\d+ %: the camera's upgrade failed")),
			 qPrintable(lines.join('\n')));
		QVERIFY2(lines.filter("KZA1").first().contains("refused: battery 12 %, needs 25 %"), qPrintable(lines.join('\n')));
		// Progress goes to stderr, while stdout holds only the closing lines.
		QVERIFY(run.err.contains("Downloading Firmware"));
		// Phrases written for the window's user must not appear in kestroctl's output on either
		// stream.
		for (const QString windowWords : {"do not close KESTRO Upgrade", "reconnect the camera"})
			QVERIFY2(!run.err.contains(windowWords) && !run.out.contains(windowWords.toUtf8()), qPrintable(run.err));

		const KestroctlFixture::Run quiet = ctl.run({"upgrade", "--all", "--yes", "--quiet"});
		QCOMPARE(quiet.exit, 1);
		const QStringList failures = QString::fromUtf8(quiet.out).split('\n', Qt::SkipEmptyParts);
		// `--quiet` keeps only the two failures' lines. stderr shrinks to a single line, prefixed
		// with the program name.
		QCOMPARE(failures.size(), 2);
		QVERIFY(failures.filter("KZR1").isEmpty());
		QCOMPARE(quiet.err.trimmed().count('\n'), 0); // the command's error alone
		QVERIFY(quiet.err.startsWith("kestroctl: "));
	}

	// A package that could not be saved is our failure (1), not the network's.
	void diskFullIsNamed()
	{
		const QTemporaryDir catalog;
		const QString package = catalog.filePath("zorin.bin");
		QVERIFY(MakePackage(package, "Zorin", "2.3.0.0"));
		// `addRelease` returns 0 on success; a nonzero value means the catalog was not built.
		QCOMPARE(FwServerFixture::addRelease(catalog.filePath("c"), {}, package), 0);
		FwServerFixture server({}, {"--catalog", catalog.filePath("c")});
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1")}, server.baseUrl());
		QProcess process;
		process.setProcessEnvironment(ctl.environment());
		process.setStandardInputFile(QProcess::nullDevice());
		// 100 blocks: room for the configuration and history, not for the package.
		process.start("sh", {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", BinDir() + "/kestroctl", "upgrade", "KZR1", "--yes", "--json"});
		QVERIFY(process.waitForFinished(60000));
		QCOMPARE(process.exitCode(), 1);
		const KestroctlFixture::Run run = KestroctlFixture::finished(process);
		VERIFY_SCHEMA(run);
		const QJsonObject error = CameraResult(run, "KZR1").value("error").toObject();
		// The save failure is reported as `disk-full` with exit 1, not as a service fault with
		// exit 4.
		QCOMPARE(error.value("code").toString(), QString("disk-full"));
		QVERIFY2(error.value("message").toString().contains("File too large"), qPrintable(error.value("message").toString()));
	}

	// Offline: a package at the camera's version changes nothing, and is not attempted again.
	void packageFileAtTheInstalledVersion()
	{
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		const QString package = ctl.path("zorin-2.3.0.0.bin");
		// The package is passed with `--file` and no service is reachable, so the upgrade runs
		// offline from this file alone.
		QVERIFY(MakePackage(package, "Zorin", "2.3.0.0"));
		const KestroctlFixture::Run first = ctl.run({"upgrade", "--all", "--yes", "--file", package, "--json"});
		QCOMPARE(first.exit, 0);
		QCOMPARE(CameraResult(first, "KZR1").value("result").toString(), QString("upgraded"));
		// The history's line count after the first upgrade is the baseline. The second run must
		// leave it unchanged.
		const int lines = ReadLines(ctl.historyPath()).size();

		const KestroctlFixture::Run again = ctl.run({"upgrade", "--all", "--yes", "--file", package, "--json"});
		QCOMPARE(again.exit, 0);
		VERIFY_SCHEMA(again);
		QCOMPARE(CameraResult(again, "KZR1").value("result").toString(), QString("up-to-date"));
		QCOMPARE(ReadLines(ctl.historyPath()).size(), lines);
	}

	// A policy from a package folder, without the service; maximum and block keep releases off.
	void packageFolderAndPins_data()
	{
		// `want` is the policy's JSON value for Zorin. `result` is the expected outcome;
		// `versionAfter` is the resulting version, or for `held` the release held back.
		QTest::addColumn<QString>("want");
		QTest::addColumn<QString>("result");
		QTest::addColumn<QString>("versionAfter"); // or the held release
		QTest::newRow("newest") << R"("newest")" << "upgraded" << "2.3.0.0";
		QTest::newRow("minimum") << R"("2.2.0.1")" << "upgraded" << "2.3.0.0";
		QTest::newRow("maximum") << R"({"maximum": "2.2.0.1"})" << "upgraded" << "2.2.0.1";
		QTest::newRow("block") << R"({"block": ["2.3.0.0"]})" << "upgraded" << "2.2.0.1";
		QTest::newRow("all held") << R"({"maximum": "2.2.0.0"})" << "held" << "2.3.0.0";
	}
	void packageFolderAndPins()
	{
		QFETCH(QString, want);
		QFETCH(QString, result);
		QFETCH(QString, versionAfter);
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		const QString folder = ctl.path("packages");
		QVERIFY(QDir().mkpath(folder));
		QVERIFY(MakePackage(folder + "/a.bin", "Zorin", "2.3.0.0"));
		QVERIFY(MakePackage(folder + "/b.bin", "Zorin", "2.2.0.1"));
		// The folder also holds a package for another product and a text file. Neither may be
		// taken for a Zorin release.
		QVERIFY(MakePackage(folder + "/c.bin", "Pavo4K", "9.0.0.0"));
		WriteFile(folder + "/notes.txt", "not a package");
		const QString policy = ctl.path("policy.json");
		WriteFile(policy, QString(R"({"schema": 1, "products": {"Zorin": %1}})").arg(want).toUtf8());

		const KestroctlFixture::Run run = ctl.run({"apply", policy, "--package-dir", folder, "--yes", "--json"});
		QVERIFY2(run.exit == 0, qPrintable(run.err));
		VERIFY_SCHEMA(run);
		const QJsonObject camera = CameraResult(run, "KZR1");
		QCOMPARE(camera.value("result").toString(), result);
		// A held camera reports the release it was kept from as `target`; an upgraded one reports
		// its new version as `version_after`.
		QCOMPARE(camera.value(result == "held" ? "target" : "version_after").toString(), versionAfter);
		QCOMPARE(camera.value("changed").toBool(), result != "held");
	}

	// The newest release online is kept off by a block: the camera stays, and says why.
	void blockedReleaseHeldOnline()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1")}, server.baseUrl());
		const QString policy = ctl.path("policy.json");
		WriteFile(policy, R"({"schema": 1, "products": {"Zorin": {"block": ["2.2.0.1"]}}})");
		const KestroctlFixture::Run run = ctl.run({"apply", policy, "--yes"});
		QCOMPARE(run.exit, 0);
		QVERIFY2(run.out.contains("KZR1  Zorin  2.1.0.5 -> 2.2.0.1  held: 2.2.0.1 is blocked by the policy"), run.out.constData());
		// A held camera is never attempted, so no history file is created.
		QVERIFY(!QFile::exists(ctl.historyPath()));
	}

	// kill -9 while the camera is written: the attempt was recorded before, so it reads as
	// interrupted.
	void killedRunIsInterrupted()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		// The third argument passes `upgradeMs` at 20000 to the fixture's cameras.
		KestroctlFixture ctl({Zorin("KZR1")}, server.baseUrl(), {{"upgradeMs", 20000}});
		QProcess process;
		process.setProcessEnvironment(ctl.environment());
		process.setStandardInputFile(QProcess::nullDevice());
		process.start(BinDir() + "/kestroctl", {"upgrade", "KZR1", "--yes", "--json"});
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ctl.historyPath()).size() > 0, 30000);
		// `QProcess::kill` sends SIGKILL. kestroctl gets no chance to finish its history record.
		process.kill();
		QVERIFY(process.waitForFinished(5000));
		const KestroctlFixture::Run history = ctl.run({"history", "--json"});
		VERIFY_SCHEMA(history);
		const QJsonArray entries = history.json.value("entries").toArray();
		QCOMPARE(entries.size(), 1);
		// The attempt was begun in the history before the write. With no end record it reads back
		// as `interrupted` with the package version it was writing.
		QCOMPARE(entries.at(0).toObject().value("result").toString(), QString("interrupted"));
		QCOMPARE(entries.at(0).toObject().value("package_version").toString(), QString("2.2.0.1"));
	}

	void applyIsIdempotent()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		const QJsonArray cameras{Zorin("KZR1"), Cam("KPV1", "Pavo4K", {{"version", "3.0.1.2"}}), Air({})};
		KestroctlFixture ctl(cameras, server.baseUrl());
		const QString policy = ctl.path("policy.json");
		WriteFile(policy, R"({"schema": 1, "products": {"Zorin": "newest", "ZorinAir": "1.0.4.0"}})");

		const KestroctlFixture::Run check = ctl.run({"apply", policy, "--check", "--json"});
		QCOMPARE(check.exit, 0);
		VERIFY_SCHEMA(check);
		// The dry run reports `would-upgrade` but changes nothing. It writes no history and
		// fetches nothing under `/packages` from the service.
		QCOMPARE(check.json.value("changed").toBool(), false);
		QCOMPARE(CameraResult(check, "KZR1").value("result").toString(), QString("would-upgrade"));
		QVERIFY(!QFile::exists(ctl.historyPath()));
		for (const QJsonObject &request : server.requests())
			QVERIFY2(!request.value("path").toString().startsWith("/packages"), "--check downloaded a package");

		const KestroctlFixture::Run first = ctl.run({"apply", policy, "--yes", "--json"});
		QCOMPARE(first.exit, 0);
		VERIFY_SCHEMA(first);
		QCOMPARE(first.json.value("changed").toBool(), true);
		QCOMPARE(CameraResult(first, "KZR1").value("result").toString(), QString("upgraded"));
		// A camera whose product the policy omits is reported `not-in-policy` and left alone.
		QCOMPARE(CameraResult(first, "KPV1").value("result").toString(), QString("not-in-policy"));
		QCOMPARE(CameraResult(first, "KZA1").value("result").toString(), QString("up-to-date"));

		// The simulated cameras remember the first run's upgrade.
		const KestroctlFixture::Run second = ctl.run({"apply", policy, "--yes", "--json"});
		QCOMPARE(second.exit, 0);
		QCOMPARE(second.json.value("changed").toBool(), false);
		QCOMPARE(CameraResult(second, "KZR1").value("result").toString(), QString("up-to-date"));
	}

	void badPolicies_data()
	{
		QTest::addColumn<QByteArray>("policy");
		// The rows cover cut-off JSON, a schema other than 1, a product name kestroctl does not
		// know, and a version of only two parts.
		QTest::newRow("not JSON") << QByteArray("{\"schema\": 1,");
		QTest::newRow("other schema") << QByteArray(R"({"schema": 2, "products": {}})");
		QTest::newRow("unknown product") << QByteArray(R"({"schema": 1, "products": {"Toaster": "newest"}})");
		QTest::newRow("bad version") << QByteArray(R"({"schema": 1, "products": {"Zorin": "2.2"}})");
	}
	void badPolicies()
	{
		QFETCH(QByteArray, policy);
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		WriteFile(ctl.path("policy.json"), policy);
		const KestroctlFixture::Run run = ctl.run({"apply", ctl.path("policy.json"), "--json"});
		// Every invalid policy exits 2 with `policy-invalid`, before any camera is touched.
		QCOMPARE(run.exit, 2);
		VERIFY_SCHEMA(run);
		QCOMPARE(run.json.value("error").toObject().value("code").toString(), QString("policy-invalid"));
	}

	// A success and a failure, each with what was known at the time; the success's verdict joins it.
	void historyRecordsAttempts()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1"), Zorin("KZR2", "2.1.0.5", {{"faults", QJsonObject{{"upgradeFailAt", 40}}}})},
				     server.baseUrl());
		// KZR1 upgrades and KZR2 fails at 40 %, so the run exits 1.
		QCOMPARE(ctl.run({"upgrade", "KZR1", "KZR2", "--yes"}).exit, 1);
		// Each attempt begun before the write and ended after it; one verdict.
		QCOMPARE(ReadLines(ctl.historyPath()).size(), 5);

		const KestroctlFixture::Run run = ctl.run({"history", "--json"});
		QCOMPARE(run.exit, 0);
		VERIFY_SCHEMA(run);
		const QJsonArray entries = run.json.value("entries").toArray();
		// The five lines fold into one entry per attempt. KZR1's entry, listed first, carries its
		// verdict; KZR2's failure has none.
		QCOMPARE(entries.size(), 2);
		const QJsonObject done = entries.at(0).toObject();
		QCOMPARE(done.value("serial").toString(), QString("KZR1"));
		QCOMPARE(done.value("result").toString(), QString("succeeded"));
		QCOMPARE(done.value("verdict").toString(), QString("upgraded"));
		QCOMPARE(done.value("version_before").toString(), QString("2.1.0.5"));
		QCOMPARE(done.value("package_version").toString(), QString("2.2.0.1"));
		// The entry records the source (`online` here) and the program that made the attempt.
		QCOMPARE(done.value("source").toString(), QString("online"));
		QCOMPARE(done.value("who").toString(), QString("kestroctl"));
		const QJsonObject failed = entries.at(1).toObject();
		QCOMPARE(failed.value("result").toString(), QString("failed"));
		QCOMPARE(failed.value("error").toObject().value("code").toString(), QString("upgrade-failed"));
		QVERIFY(!failed.contains("verdict"));
		// The account, not $USER, which services often lack; and the machine.
		const struct passwd *account = getpwuid(geteuid());
		QVERIFY(account);
		QCOMPARE(failed.value("user").toString(), QString::fromLocal8Bit(account->pw_name));
		QVERIFY(!failed.value("host").toString().isEmpty());

		const KestroctlFixture::Run failures = ctl.run({"history", "--serial", "KZR2", "--result", "failed", "--json"});
		VERIFY_SCHEMA(failures);
		QCOMPARE(failures.json.value("entries").toArray().size(), 1);
		QCOMPARE(ctl.run({"history", "--version", "2.2.0.1", "--json"}).json.value("entries").toArray().size(), 2);
		QCOMPARE(ctl.run({"history", "--serial", "KZR1", "--result", "failed", "--json"}).json.value("entries").toArray().size(), 0);
		// People see why an attempt failed; data goes to stdout.
		const KestroctlFixture::Run human = ctl.run({"history", "--result", "failed"});
		// Without `--json` the listing on stdout gives the failed camera and a readable reason.
		QVERIFY2(human.out.contains("KZR2") && human.out.contains("Upgrade failed"), human.out.constData());

		// `--since` with tomorrow's date must match nothing.
		const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
		QCOMPARE(ctl.run({"history", "--since", tomorrow, "--json"}).json.value("entries").toArray().size(), 0);
	}

	// A write cut short (a power cut, kill -9) leaves half a line: it is skipped with a warning,
	// and the next record lands whole on a line of its own.
	void damagedLastLine()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1")}, server.baseUrl());
		// The file ends in the middle of a record, with no closing brace and no line break, as a
		// cut-short write would leave it.
		WriteFile(ctl.historyPath(), "{\"schema\":1,\"id\":\"a\",\"time\":\"2026-01-01T00:00:00Z\",\"ser");

		const KestroctlFixture::Run before = ctl.run({"history", "--json"});
		QCOMPARE(before.exit, 0);
		VERIFY_SCHEMA(before);
		// The broken line yields one warning and no entry, yet `history` still exits 0.
		QCOMPARE(before.json.value("warnings").toArray().size(), 1);
		QCOMPARE(before.json.value("entries").toArray().size(), 0);

		QCOMPARE(ctl.run({"upgrade", "KZR1", "--yes"}).exit, 0);
		const KestroctlFixture::Run after = ctl.run({"history", "--json"});
		// After an upgrade the old warning remains and the new attempt reads as a whole entry with
		// its verdict. This shows the new record started on a line of its own.
		QCOMPARE(after.json.value("warnings").toArray().size(), 1);
		QCOMPARE(after.json.value("entries").toArray().size(), 1);
		QCOMPARE(after.json.value("entries").toArray().at(0).toObject().value("verdict").toString(), QString("upgraded"));
	}

	// A history that cannot be written or read is said, never passed over as success or as empty.
	void historyThatCannotBeUsed()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		KestroctlFixture ctl({Zorin("KZR1")}, server.baseUrl());
		// A folder is created where the history file belongs, so the history can be neither opened
		// for writing nor read.
		QVERIFY(QDir().mkpath(ctl.historyPath()));

		const KestroctlFixture::Run upgraded = ctl.run({"upgrade", "KZR1", "--yes", "--json"});
		// The upgrade still succeeds with exit 0. The failed history write appears as a warning in
		// both the JSON and on stderr.
		QCOMPARE(upgraded.exit, 0);
		VERIFY_SCHEMA(upgraded);
		const QJsonArray writeWarnings = upgraded.json.value("warnings").toArray();
		QVERIFY(!writeWarnings.isEmpty());
		QVERIFY(writeWarnings.at(0).toString().contains("cannot open the upgrade history"));
		QVERIFY(upgraded.err.contains("warning: cannot open the upgrade history"));

		const KestroctlFixture::Run history = ctl.run({"history", "--json"});
		QCOMPARE(history.exit, 0);
		VERIFY_SCHEMA(history);
		// Reading gives no entries and exactly one warning, so an unreadable history is not
		// mistaken for an empty one.
		QCOMPARE(history.json.value("entries").toArray().size(), 0);
		const QJsonArray readWarnings = history.json.value("warnings").toArray();
		QCOMPARE(readWarnings.size(), 1);
		QVERIFY(readWarnings.at(0).toString().contains("cannot read the upgrade history"));
	}

	// What a hostile release service sends reaches neither stdout nor stderr raw, in JSON or as
	// human text; a version that is no version is a bad reply.
	void hostileService_data()
	{
		QTest::addColumn<QByteArray>("reply");
		QTest::addColumn<QStringList>("words");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<QString>("message");

		// `--verbose` is used so that as much of the reply as possible would be shown, if it were
		// shown raw.
		const QStringList check{"check", "KZR1", "--verbose"};
		const QStringList upgrade{"upgrade", "KZR1", "--verbose"};
		// The forged text mixes terminal escape sequences and other control characters, and ends
		// on a second line.
		const QString fake = QString("\r\x1b[2K\x1b[1A-> upgraded to 9.9.9.9\x07") + QChar(0x202e) + "evil" +
				     QChar(0x2066) + "x" + QChar(u'\0') + "y\x7f" + QChar(0x9b) + "2J\nsecond line";
		// The lambda wraps a body in a raw HTTP reply with status `200 OK`.
		auto ok = [](const QByteArray &body) { return RawReplyServer::reply("200 OK", body); };

		// A version with escape codes, a word, a path or a leading line break is not a version.
		// The reply is then a bad one, exit 4, "not understood".
		QTest::newRow("escape codes in the version") << ok(ZorinRelease({{"version", "\x1b]0;owned\x07" + fake}})) << check
							     << 4 << "not understood";
		QTest::newRow("banana") << ok(ZorinRelease({{"version", "banana"}})) << check << 4 << "not understood";
		QTest::newRow("a path for a version") << ok(ZorinRelease({{"version", "2.3.0.0/../x"}})) << upgrade << 4
						      << "not understood";
		QTest::newRow("space before the version") << ok(ZorinRelease({{"version", "\n2.3.0.0"}})) << check << 4
							  << "not understood";
		// Forged release notes are still a valid reply. The upgrade without `--yes` stops at the
		// question with exit 3, and the hint names `--yes`.
		QTest::newRow("notes forging a status line")
			<< ok(ZorinRelease({{"update_desc_list", QJsonArray{QJsonObject{{"lan", "en-US"}, {"desc", fake}}}}}))
			<< upgrade << 3 << "--yes";
		// Control bytes in the status's reason phrase and in the body must not surface. The error
		// is reported only as HTTP 500.
		QTest::newRow("reason phrase and body with escape codes")
			<< RawReplyServer::reply("500 Oops\x1b[2J\x07\xe2\x80\xae", fake.toUtf8()) << check << 4 << "HTTP 500";
		// `2 << 20` is 2 MiB of blanks ahead of the JSON, so the reply is refused for its size.
		QTest::newRow("reply too large") << ok(QByteArray(2 << 20, ' ') + ZorinRelease({})) << check << 4 << "larger than";
		// `100 << 20` bytes of blanks compress to a small body. Unpacked, it would far exceed the
		// reply limit, so it is reported as not decodable.
		QTest::newRow("compressed beyond any sense")
			<< RawReplyServer::reply("200 OK", GzipOfSpaces(100 << 20), "Content-Encoding: gzip\r\n") << check << 4
			<< "could not be decoded";
	}
	void hostileService()
	{
		QFETCH(QByteArray, reply);
		QFETCH(QStringList, words);
		QFETCH(int, exitCode);
		QFETCH(QString, message);

		// The raw server answers every request with the given bytes, headers included.
		RawReplyServer server(reply);
		QVERIFY(server.isRunning());
		KestroctlFixture ctl({Zorin("KZR1")}, server.baseUrl());
		// A name the user gave can hold anything too.
		WriteFile(ctl.configDir() + "/global.ini", "[General]\nServerUrl=" + server.baseUrl().toUtf8() +
								 "\n[Devices]\nKZR1=Room\x1b]0;x\x07 1\n");
		const KestroctlFixture::Run human = ctl.run(words);
		QCOMPARE(human.exit, exitCode);
		QVERIFY2(human.err.contains(message), qPrintable(human.err));
		// An aborted reply is not read: Qt would warn of a device not open.
		QVERIFY2(!human.err.contains("not open"), qPrintable(human.err));
		// `RawControl` must find nothing in either stream of the human run.
		QVERIFY2(RawControl(human.err).isEmpty(), qPrintable(RawControl(human.err)));
		QVERIFY2(RawControl(QString::fromUtf8(human.out)).isEmpty(), qPrintable(RawControl(QString::fromUtf8(human.out))));

		const KestroctlFixture::Run json = ctl.run(words + QStringList{"--json"});
		QCOMPARE(json.exit, exitCode);
		VERIFY_SCHEMA(json);
		QVERIFY2(RawControl(QString::fromUtf8(json.out)).isEmpty(), qPrintable(RawControl(QString::fromUtf8(json.out))));
		QVERIFY2(RawControl(json.err).isEmpty(), qPrintable(RawControl(json.err)));
		// The document keeps the name as it is, escaped the JSON way.
		QCOMPARE(CameraResult(json, "KZR1").value("name").toString(), QString("Room\x1b]0;x\x07 1"));
	}

	// Only a regular file of at most 1 MiB is read; anything else is refused at once.
	void policyFilesThatAreNone_data()
	{
		QTest::addColumn<QString>("kind");
		// `/dev/zero` is used as the path itself and never ends. Reading it through would never
		// finish.
		QTest::newRow("endless device") << "/dev/zero";
		QTest::newRow("FIFO without writer") << "fifo";
		QTest::newRow("folder") << "folder";
		QTest::newRow("2 MiB") << "large";
	}
	void policyFilesThatAreNone()
	{
		QFETCH(QString, kind);
		KestroctlFixture ctl({Zorin("KZR1")}, "http://127.0.0.1:1");
		QString path = kind;
		if (kind == "fifo") {
			path = ctl.path("policy.fifo");
			// A FIFO with no writer would block a plain open for reading.
			QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
		} else if (kind == "folder") {
			path = ctl.path("policy.d");
			QVERIFY(QDir().mkpath(path));
		} else if (kind == "large") {
			path = ctl.path("policy.json");
			// The valid policy is followed by 2 MiB of blanks, so the file is over the 1 MiB limit
			// even though the JSON is fine.
			WriteFile(path, R"({"schema": 1, "products": {"Zorin": "newest"}})" + QByteArray(2 << 20, ' '));
		}
		// The second argument, 15000, is a limit for this run, so that a run stuck on the FIFO or
		// device ends the row rather than the test.
		const KestroctlFixture::Run run = ctl.run({"apply", path, "--check", "--json"}, 15000);
		QCOMPARE(run.exit, 2);
		VERIFY_SCHEMA(run);
		QCOMPARE(run.json.value("error").toObject().value("code").toString(), QString("policy-invalid"));
	}

	void exportLogs_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::addColumn<int>("exitCode");
		// The rows are a normal export, a log download that fails and a camera that is occupied.
		// Both faults are exit 1.
		QTest::newRow("exported") << QJsonObject() << 0;
		QTest::newRow("download fails") << QJsonObject{{"logDownloadFails", true}} << 1;
		QTest::newRow("occupied") << QJsonObject{{"occupied", true}} << 1;
	}
	void exportLogs()
	{
		QFETCH(QJsonObject, faults);
		QFETCH(int, exitCode);
		// No service is needed for log export, so the service address is the unused loopback port.
		KestroctlFixture ctl({Zorin("KZR1", "2.1.0.5", {{"faults", faults}})}, "http://127.0.0.1:1");
		const QString folder = ctl.path("logs");
		const KestroctlFixture::Run run = ctl.run({"export-logs", "KZR1", folder, "--json"});
		QCOMPARE(run.exit, exitCode);
		VERIFY_SCHEMA(run);
		// The output folder is searched recursively. A file must exist after a successful export,
		// and none after a failed one.
		QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
		QCOMPARE(files.hasNext(), exitCode == 0);
	}
};

// `QTEST_GUILESS_MAIN` runs the slots under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestKestroctl)
#include "test-kestroctl.moc"
