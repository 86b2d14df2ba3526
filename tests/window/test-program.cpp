// The real program on simulated cameras, steered with kestro-devsim as a user would; each run has
// its own user folder, scenario and control socket.

#include "simulated-cameras.hpp"

#include <QProcess>
#include <QSslSocket>

#include <signal.h>

namespace {

const int waitMs = 20000;

// One run of the program in its own folder: HOME is <folder>/home unless the test changes it.
class ProgramRun {
	QTemporaryDir dir;
	QProcess process;

public:
	QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

	explicit ProgramRun(const QJsonArray &cameras = QJsonArray(), const QJsonObject &timing = QJsonObject())
	{
		env.insert("HOME", home());
		env.insert("XDG_CONFIG_HOME", home() + "/.config");
		env.insert("KESTRO_DEVSIM_SCENARIO", WriteScenario(dir.path(), cameras, timing));
		env.insert("KESTRO_DEVSIM_SOCKET", dir.filePath("devsim.sock"));
		env.insert("LANGUAGE", "en_US");
		QDir().mkpath(home());
	}
	~ProgramRun()
	{
		if (process.state() != QProcess::NotRunning) {
			process.kill();
			process.waitForFinished();
		}
	}

	QString home() const { return dir.filePath("home"); }
	QString kestroDir() const { return home() + "/.config/KESTRO_Upgrade"; }

	void start(const QString &executable = "kestro-upgrade")
	{
		process.setProcessEnvironment(env);
		process.setWorkingDirectory(dir.path());
		process.start(BinDir() + "/" + executable);
	}

	// Messages of this run's log file, without their time stamps.
	QStringList log() const
	{
		QStringList files = QDir(kestroDir() + "/upgradeLogs").entryList({"*.txt"}, QDir::Files, QDir::Name);
		QStringList messages;
		if (!files.isEmpty()) {
			for (const QString &line : ReadLines(kestroDir() + "/upgradeLogs/" + files.last()))
				messages << line.mid(14);
		}
		return messages;
	}

	bool waitForLog(const QString &message, int count = 1)
	{
		return QTest::qWaitFor([&] { return log().count(message) >= count; }, waitMs);
	}

	// One SIGINT; the exit code once the program ended, -2 when it did not.
	int interrupt()
	{
		kill(process.processId(), SIGINT);
		return finish();
	}

	int finish()
	{
		if (!process.waitForFinished(waitMs))
			return -2;
		return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
	}

	QString output() { return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()); }

	bool devsim(const QString &command, const QString &sn)
	{
		QProcess tool;
		tool.setProcessEnvironment(env);
		tool.start(BinDir() + "/kestro-devsim", {command, sn});
		return tool.waitForFinished(waitMs) && tool.exitCode() == 0;
	}
};

} // namespace

class TestProgram : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void followsTheSimulatedCameras()
	{
		ProgramRun run({Cam("KZ4K1", "Zorin4K", {{"version", "1.3.2.0"}}), Cam("KZR1", "Zorin")});
		run.start();
		QVERIFY(run.waitForLog("select device: Zorin 4K"));
		QVERIFY(run.waitForLog("device added: KZR1"));

		QVERIFY(run.devsim("unplug", "KZ4K1"));
		QVERIFY(run.waitForLog("select device: Zorin"));
		QVERIFY(run.devsim("plug", "KZ4K1"));
		QVERIFY(run.waitForLog("device added: KZ4K1", 2));

		QCOMPARE(run.interrupt(), 0);
		QStringList log = run.log();
		QVERIFY(log.indexOf("device removed: KZ4K1") < log.indexOf("select device: Zorin"));
		QCOMPARE(log.count("select device: Zorin 4K"), 1);
		QVERIFY(log.indexOf("device library closed") < log.indexOf("delete WindowMain"));
		QCOMPARE(IniSection(run.kestroDir() + "/global.ini", "Devices"),
			 (QMap<QString, QString>{{"KZ4K1", "Zorin 4K"}, {"KZR1", "Zorin"}}));
	}

	// The window's lines keep their order though the TLS probe, the device library and the release
	// query wait for its first frame: the title, the two TLS lines, then the library's own.
	void startupLinesInOrder()
	{
		ProgramRun run({Cam("KZR1", "Zorin")});
		run.start();
		QVERIFY(run.waitForLog("device added: KZR1"));
		QCOMPARE(run.interrupt(), 0);

		const QStringList log = run.log();
		const int title = log.indexOf("KESTRO Upgrade v2.0.12.0");
		QVERIFY(title >= 0);
		QCOMPARE(log.mid(title + 1, 3), (QStringList{QString(33, '-'), QSslSocket::supportsSsl() ? "1" : "0",
							   QSslSocket::sslLibraryBuildVersionString()}));
		QVERIFY(log.indexOf("device library opened: 1 simulated cameras") > title + 3);
	}

	// The title appears while the window is being built: SIGINT from then on ends the program.
	void sigintAsSoonAsTheWindowExists()
	{
		ProgramRun run({Cam("KZR1", "Zorin")});
		run.start();
		QVERIFY(run.waitForLog("KESTRO Upgrade v2.0.12.0"));
		QCOMPARE(run.interrupt(), 0);
	}

	void withoutAnyConfigurationRoot()
	{
		ProgramRun run;
		run.env.remove("HOME");
		run.env.remove("XDG_CONFIG_HOME");
		run.env.insert("KS_ANSWER", "OK");
		run.start("kestro-upgrade-answering");
		QCOMPARE(run.finish(), 255);

		QString output = run.output();
		QVERIFY2(output.contains("modal: Error | Error | failed to create required user directories"), qPrintable(output));
		QCOMPARE(output.count("modal: "), 1);
		QVERIFY2(output.contains("number of memory leaks: "), qPrintable(output));
		QVERIFY(!output.contains("Could not get $HOME"));
	}

	// SIGINT while thousands of cameras are still arriving: the close goes before the arrivals
	// queued behind it, and every camera the window listed has its name saved.
	void sigintWhileCamerasArrive()
	{
		QJsonArray cameras;
		for (int i = 0; i < 3000; i++)
			cameras.append(Cam(QString("KZR%1").arg(i, 5, 10, QChar('0')), "Zorin"));
		ProgramRun run(cameras, {{"plugMs", 0}});
		run.start();
		QVERIFY(run.waitForLog("device added: KZR00000"));
		QCOMPARE(run.interrupt(), 0);

		const QMap<QString, QString> names = IniSection(run.kestroDir() + "/global.ini", "Devices");
		int listed = 0;
		for (const QString &message : run.log()) {
			if (!message.startsWith("device added: "))
				continue;
			listed++;
			const QString sn = message.mid(int(strlen("device added: ")));
			QVERIFY2(names.contains(sn), qPrintable(sn + " has no name saved"));
		}
		// Naming thousands of cameras takes far longer than the signal takes to come: had the close
		// waited for the arrivals queued before it, all would have been listed.
		QVERIFY2(listed > 0 && listed < cameras.size(), qPrintable(QString::number(listed)));
		QVERIFY(run.log().contains("delete WindowMain"));
	}

	void unusableXdgConfigHome_data()
	{
		QTest::addColumn<QString>("value");

		QTest::newRow("empty") << "";
		QTest::newRow("relative") << "relative";
	}
	// The XDG rule: such a value counts as unset, so ~/.config is used.
	void unusableXdgConfigHome()
	{
		QFETCH(QString, value);

		ProgramRun run;
		run.env.insert("XDG_CONFIG_HOME", value);
		run.start();
		QVERIFY(run.waitForLog("KESTRO Upgrade v2.0.12.0"));
		QCOMPARE(run.interrupt(), 0);
		QVERIFY(QFileInfo::exists(run.kestroDir() + "/global.ini"));
	}
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test-program.moc"
