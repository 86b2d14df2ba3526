// Runs the real program as a user would start it, against a private HOME.

#include "ks-test.hpp"

#include <signal.h>

namespace {

// Outcome of a program run to its end: exitCode stays -2 when the run timed out, and is -3 when
// the process did not exit normally (crashed or was killed).
struct Run {
	int exitCode = -2;
	QString out;
	QString err;
};

// A copy of the program with its resources, which a test may then break.
class Bundle {
	// QTemporaryDir deletes the whole copy when the Bundle is destroyed, so each test may break
	// its copy freely.
	QTemporaryDir dir;

public:
	// Copies the executable to bin/program and the data folder under share/. cp -r keeps the
	// source folder's name, and data() expects that folder to be share/kestro-upgrade.
	explicit Bundle(const QString &executable = "kestro-upgrade-answering")
	{
		QDir().mkpath(dir.path() + "/bin");
		QDir().mkpath(dir.path() + "/share");
		QFile::copy(BinDir() + "/" + executable, program());
		// The copy gets the source's permissions so that it can still be started as a program.
		QFile::setPermissions(program(), QFile::permissions(BinDir() + "/" + executable));
		QProcess::execute("cp", {"-r", DataDir(), dir.path() + "/share/"});
	}
	QString program() const { return dir.path() + "/bin/program"; }
	QString data(const QString &file) const { return dir.path() + "/share/kestro-upgrade/" + file; }
	// Removes every resource at once, so the program finds none of its data files.
	void removeData() { QDir(dir.path() + "/share").removeRecursively(); }
};

} // namespace

class TestStartup : public QObject {
	Q_OBJECT

	std::unique_ptr<TestHome> home;
	// Owns every process started by StartRunning, so cleanup can kill any left running after a
	// failed check. The raw pointers handed out stay valid until cleanup clears this list.
	std::vector<std::unique_ptr<QProcess>> running;

	QString LogDir() const { return home->kestroDir() + "/upgradeLogs"; }

	QStringList LogFiles() const
	{
		// Sorted by name, so with time-stamped names first() is the earliest log and last() the
		// latest.
		return QDir(LogDir()).entryList({"*.txt"}, QDir::Files, QDir::Name);
	}

	// Log messages of a file without their time stamps.
	QStringList LogMessages(const QString &file) const
	{
		// Takes each line's first 14 characters as its time stamp; a shorter line becomes empty.
		QStringList messages;
		for (const QString &line : ReadLines(LogDir() + "/" + file))
			messages << line.mid(14);
		return messages;
	}

	// KS_ANSWER is always set, to an empty value when no answer is given. After 60 s without an
	// end, the process is killed and a Run with exitCode -2 and no output is returned.
	Run RunToEnd(const QString &program, const QStringList &args, const QByteArray &answer = QByteArray())
	{
		QProcess process;
		QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
		env.insert("KS_ANSWER", QString::fromUtf8(answer));
		process.setProcessEnvironment(env);
		process.start(program, args);
		Run run;
		if (!process.waitForFinished(60000)) {
			process.kill();
			process.waitForFinished();
			return run;
		}
		// -3 marks an abnormal end, so a crash never passes as exit code 0.
		run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
		run.out = QString::fromUtf8(process.readAllStandardOutput());
		run.err = QString::fromUtf8(process.readAllStandardError());
		return run;
	}

	// Starts the program and waits until its main window is up (its log says so).
	QProcess *StartRunning(const QString &program, const QByteArray &answer = QByteArray())
	{
		// Snapshot of the existing logs, so that only a log created by this start counts as a sign
		// that it is up.
		QStringList filesBefore = LogFiles();
		auto process = std::make_unique<QProcess>();
		QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
		env.insert("KS_ANSWER", QString::fromUtf8(answer));
		process->setProcessEnvironment(env);
		process->start(program, {"-x", "--verbose"});
		// Stored before waiting, so cleanup still kills the process if it never comes up.
		running.push_back(std::move(process));
		QProcess *started = running.back().get();
		// Polls for up to 60 s for a new log file that contains "Qt Version". On time-out it
		// returns nullptr, but the process stays in running for cleanup to kill.
		bool up = QTest::qWaitFor(
			[&] {
				for (const QString &file : LogFiles()) {
					if (!filesBefore.contains(file) && LogMessages(file).join("\n").contains("Qt Version"))
						return true;
				}
				return false;
			},
			60000);
		return up ? started : nullptr;
	}

	// SIGINT until the program ends: before its main window exists, SIGINT does nothing.
	static int Interrupt(QProcess *process)
	{
		// Up to 40 SIGINTs 500 ms apart, about 20 s in all. The signal is repeated because the
		// ones sent before the main window exists are ignored.
		for (int attempt = 0; attempt < 40 && process->state() != QProcess::NotRunning; attempt++) {
			kill(process->processId(), SIGINT);
			process->waitForFinished(500);
		}
		// -2 means the program outlived every attempt; -3 means it ended abnormally.
		if (process->state() != QProcess::NotRunning)
			return -2;
		return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -3;
	}

	// A detached process is not our child: it counts as ended once gone or a zombie.
	static bool InterruptDetached(pid_t pid)
	{
		// The third field of /proc/<pid>/stat is the process state. A file that cannot be opened
		// means the process is gone.
		auto ended = [pid] {
			QFile stat(QString("/proc/%1/stat").arg(pid));
			return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(' ').value(2) == "Z";
		};
		// Same pacing as Interrupt: up to 40 SIGINTs, stopping as soon as the process has ended.
		for (int attempt = 0; attempt < 40 && !ended(); attempt++) {
			kill(pid, SIGINT);
			if (QTest::qWaitFor(ended, 500))
				break;
		}
		if (ended())
			return true;
		// SIGKILL as a last resort, so the relaunched copy does not outlive the test; the test
		// still fails through the false result.
		kill(pid, SIGKILL);
		return false;
	}

private Q_SLOTS:
	// Each test function and data row gets a fresh private home, so log and config checks never
	// see another test's files.
	void init() { home = std::make_unique<TestHome>(); }

	// Kills leftover processes and waits for them before resetting home, so none is still running
	// when the home goes away.
	void cleanup()
	{
		for (auto &process : running) {
			if (process->state() != QProcess::NotRunning) {
				process->kill();
				process->waitForFinished();
			}
		}
		running.clear();
		home.reset();
	}

	void commandLine_data()
	{
		QTest::addColumn<QStringList>("args");
		QTest::addColumn<QString>("out");

		// Expected output is compared exactly, trailing newline included.
		const QString version = "KESTRO Upgrade - 2.0.12.0\n";
		const QString help = "--help, -h: Get list of available commands.\n\n--verbose: Make log more verbose.\n"
				     "--unfiltered_log: Make log unfiltered.\n\n--version, -V: Get current version.\n";
		QTest::newRow("--version") << QStringList{"--version"} << version;
		QTest::newRow("-V") << QStringList{"-V"} << version;
		QTest::newRow("--help") << QStringList{"--help"} << help;
		// -h still gives help when it comes after other options, but with both --version and
		// --help the first one decides.
		QTest::newRow("-h after others") << QStringList{"-x", "--verbose", "-h"} << help;
		QTest::newRow("unfiltered then version") << QStringList{"--unfiltered_log", "--version"} << version;
		QTest::newRow("first one wins") << QStringList{"--version", "--help"} << version;
	}
	void commandLine()
	{
		QFETCH(QStringList, args);
		QFETCH(QString, out);
		Run run = RunToEnd(BinDir() + "/kestro-upgrade", args);
		QCOMPARE(run.exitCode, 0);
		QCOMPARE(run.out, out);
		// Informational options must not create the user folder.
		QVERIFY(!QDir(home->kestroDir()).exists());
	}

	void standaloneBinaryRefuses()
	{
		// Uses the plain binary with no resources; the message is only checked on stderr, with
		// exit code 255.
		Bundle bundle("kestro-upgrade");
		bundle.removeData();
		Run run = RunToEnd(bundle.program(), {});
		QCOMPARE(run.exitCode, 255);
		QVERIFY2(run.err.contains("KESTRO Upgrade cannot be run as a standalone binary on macOS. Run the "
					  "Application bundle instead."),
			 qPrintable(run.err));
		QVERIFY(!QDir(home->kestroDir()).exists());
	}

	void runsAndEndsOnSigint()
	{
		QProcess *program = StartRunning(BinDir() + "/kestro-upgrade");
		QVERIFY(program);
		// QFileInfo reports size 0 for a missing file too, so this holds when global.ini is empty
		// or absent, before and after the run.
		QCOMPARE(QFileInfo(home->kestroDir() + "/global.ini").size(), 0);
		QCOMPARE(Interrupt(program), 0);

		// The home is fresh, so the only log is this run's.
		QStringList messages = LogMessages(LogFiles().first());
		QCOMPARE(messages.value(0), QString("Rosetta translation used: false"));
		QVERIFY(messages.value(1).startsWith("current date/time: "));
		// The third line must give the runtime and compiled Qt versions in this exact form.
		QCOMPARE(messages.value(2), QString("Qt Version: %1 (runtime), %2 (compiled)").arg(qVersion(), QT_VERSION_STR));
		QVERIFY(messages.join("\n").contains("run_program_init: "));
		// The leak count is the last line written, so it shows the run reached its normal end.
		QVERIFY(messages.last().startsWith("number of memory leaks: "));
		QCOMPARE(QFileInfo(home->kestroDir() + "/global.ini").size(), 0);
	}

	void secondCopy_data()
	{
		QTest::addColumn<QByteArray>("answer");
		QTest::addColumn<bool>("launches");

		// Cancel and escape make the second copy quit; the two localized texts make it launch
		// anyway.
		QTest::newRow("standard Cancel") << QByteArray("Cancel") << false;
		QTest::newRow("Escape") << QByteArray("escape") << false;
		QTest::newRow("launch anyway") << LocaleFileText("en-US", "AlreadyRunning.LaunchAnyway").toUtf8() << true;
		QTest::newRow("Yes") << LocaleFileText("en-US", "&Yes").toUtf8() << true;
	}
	void secondCopy()
	{
		QFETCH(QByteArray, answer);
		QFETCH(bool, launches);

		QProcess *first = StartRunning(BinDir() + "/kestro-upgrade");
		QVERIFY(first);
		QTest::qWait(1100); // a second copy's log file gets a name of its own second
		QString question = "modal: " + LocaleFileText("en-US", "AlreadyRunning.Title") + " | " +
				   LocaleFileText("en-US", "AlreadyRunning.Text");

		if (!launches) {
			// A declining copy exits with 0 and prints the question as a "modal: Title | Text"
			// line, but creates no log file.
			Run second = RunToEnd(BinDir() + "/kestro-upgrade-answering", {}, answer);
			QCOMPARE(second.exitCode, 0);
			QVERIFY2(second.out.contains(question), qPrintable(second.out));
			QCOMPARE(LogFiles().size(), 1);
		} else {
			QProcess *second = StartRunning(BinDir() + "/kestro-upgrade-answering", answer);
			QVERIFY(second);
			QCOMPARE(LogFiles().size(), 2);
			// The later name is the second copy's log, which opens with the multiple-instances
			// warning block before the usual first line.
			QStringList messages = LogMessages(LogFiles().last());
			QCOMPARE(messages.mid(0, 5), (QStringList{"================================",
								  "Warning: KESTRO Upgrade is already running!",
								  "================================",
								  "User is now running multiple instances of KESTRO Upgrade!",
								  "Rosetta translation used: false"}));
			QCOMPARE(Interrupt(second), 0);
			QVERIFY(QString::fromUtf8(second->readAllStandardOutput()).contains(question));
		}
		// The first copy is interrupted last, after the second copy has been checked.
		QCOMPARE(Interrupt(first), 0);
	}

	void brokenResources_data()
	{
		QTest::addColumn<QStringList>("remove");
		QTest::addColumn<QString>("replaced");
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<QStringList>("boxes");
		QTest::addColumn<int>("exitCode");

		// In each row, remove lists files to delete, replaced and content give a file to
		// overwrite, and boxes lists the expected modal texts in order. An exitCode of 0 means the
		// program must still reach its main window.
		QTest::newRow("no English locale") << QStringList{"locale/en-US.ini"} << QString() << QByteArray()
						   << QStringList{"failed to find locale/en-US.ini", "failed to load locale"}
						   << 255;
		QTest::newRow("no locale list") << QStringList{"locale.ini"} << QString() << QByteArray()
						<< QStringList{"could not find locale.ini path"} << 255;
		QTest::newRow("no Dark theme") << QStringList{"themes/Dark.qss"} << QString() << QByteArray()
					       << QStringList{"failed to find themes/Dark.qss."} << 0;
		QTest::newRow("no themes at all")
			<< QStringList{"themes/Dark.qss", "themes/System.qss"} << QString() << QByteArray()
			<< QStringList{"failed to find themes/Dark.qss.", "failed to find themes/System.qss.", "failed to load theme"}
			<< 255;
		// Unreadable theme or locale content must neither stop start-up nor show any box.
		QTest::newRow("garbage theme") << QStringList{} << "themes/Dark.qss"
					       << QByteArray("\x01\xff KSTheme {{ text: #; ") << QStringList{} << 0;
		QTest::newRow("garbage English locale") << QStringList{} << "locale/en-US.ini"
							<< QByteArray("\x01\xff\"=\n==\"\n[[\nKey=\n") << QStringList{} << 0;
		QTest::newRow("garbage locale list") << QStringList{} << "locale.ini" << QByteArray("[zz\nName")
						     << QStringList{} << 0;
		QTest::newRow("no fonts") << QStringList{"font/Montserrat-Regular.ttf", "font/SourceHanSansSC-Medium.otf"}
					  << QString() << QByteArray() << QStringList{} << 0;
	}
	void brokenResources()
	{
		QFETCH(QStringList, remove);
		QFETCH(QString, replaced);
		QFETCH(QByteArray, content);
		QFETCH(QStringList, boxes);
		QFETCH(int, exitCode);

		Bundle bundle;
		for (const QString &file : remove)
			QVERIFY(QFile::remove(bundle.data(file)));
		if (!replaced.isEmpty())
			WriteFile(bundle.data(replaced), content);

		Run run;
		// A working start is ended with SIGINT. A failing one must end by itself, write no log
		// file, and still print its leak count to stdout.
		if (exitCode == 0) {
			QProcess *program = StartRunning(bundle.program());
			QVERIFY(program);
			QCOMPARE(Interrupt(program), 0);
			run.out = QString::fromUtf8(program->readAllStandardOutput());
		} else {
			run = RunToEnd(bundle.program(), {});
			QCOMPARE(run.exitCode, exitCode);
			QVERIFY(LogFiles().isEmpty());
			QVERIFY2(run.out.contains("number of memory leaks: "), qPrintable(run.out));
		}

		QStringList shown;
		// Each "modal: " line on stdout is one shown box. Their count must match, and each must
		// contain its expected text, in order.
		for (const QString &line : run.out.split('\n')) {
			if (line.startsWith("modal: "))
				shown << line;
		}
		QCOMPARE(shown.size(), boxes.size());
		for (int i = 0; i < boxes.size(); i++)
			QVERIFY2(shown[i].contains(boxes[i]), qPrintable(shown.join("\n")));
	}

	void unusableConfigFolder()
	{
		// A plain file where the config folder should be makes creating the user directories fail.
		QDir(home->configRoot()).removeRecursively();
		WriteFile(home->configRoot(), "a file where the folder should be");

		Run run = RunToEnd(BinDir() + "/kestro-upgrade-answering", {});
		QCOMPARE(run.exitCode, 255);
		QVERIFY2(run.out.contains("failed to create directory " + home->kestroDir() + "/firmware"), qPrintable(run.out));
		// Accepts the message with or without the box prefix.
		QVERIFY(run.out.contains("modal: Error | failed to create required user directories") ||
			run.out.contains("failed to create required user directories"));
		QVERIFY(run.err.contains("failed to create required user directories"));
		QVERIFY(run.out.contains("number of memory leaks: "));
	}

	// Before the main window, SIGTERM and SIGHUP end the program at once: with 0 on the
	// already-running question, as its Cancel would, and with -1 on a start-up error box.
	// SIGINT does nothing there.
	void closeSignalsBeforeTheWindow_data()
	{
		QTest::addColumn<int>("signal");
		QTest::addColumn<bool>("question");
		QTest::addColumn<int>("exitCode");
		QTest::newRow("SIGTERM on the question") << int(SIGTERM) << true << 0;
		QTest::newRow("SIGHUP on the question") << int(SIGHUP) << true << 0;
		QTest::newRow("SIGTERM on the error box") << int(SIGTERM) << false << 255;
		QTest::newRow("SIGHUP on the error box") << int(SIGHUP) << false << 255;
	}
	void closeSignalsBeforeTheWindow()
	{
		QFETCH(int, signal);
		QFETCH(bool, question);
		QFETCH(int, exitCode);

		// Question rows keep a first copy running, so the second copy asks the already-running
		// question. Error rows break the config folder instead, so an error box appears.
		QProcess *first = nullptr;
		if (question) {
			first = StartRunning(BinDir() + "/kestro-upgrade");
			QVERIFY(first);
		} else {
			QDir(home->configRoot()).removeRecursively();
			WriteFile(home->configRoot(), "a file where the folder should be");
		}
		QProcess program;
		QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
		// The test relies on the box staying open with this answer until a signal arrives.
		env.insert("KS_ANSWER", "wait");
		program.setProcessEnvironment(env);
		program.start(BinDir() + "/kestro-upgrade-answering");
		QByteArray shown;
		// Output arrives in pieces, so it is collected until a "modal: " line has been seen.
		QVERIFY(QTest::qWaitFor(
			[&] {
				shown += program.readAllStandardOutput();
				return shown.contains("modal: ");
			},
			30000));

		// SIGINT must not end the program within 500 ms. The close signal must then end it within
		// 5 s, with a normal exit.
		kill(program.processId(), SIGINT);
		QVERIFY(!program.waitForFinished(500));
		kill(program.processId(), signal);
		QVERIFY(program.waitForFinished(5000));
		QCOMPARE(program.exitStatus(), QProcess::NormalExit);
		// 255 is how the error box's exit value of -1 appears as a process status.
		QCOMPARE(program.exitCode(), exitCode);
		if (first)
			QCOMPARE(Interrupt(first), 0);
	}

	void restartRelaunchesWithTheSameArguments()
	{
		Bundle bundle;
		QProcess first;
		QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
		// The first process must exit with 0 by itself. Its relaunched copy is detached, so it is
		// found by its full command line instead.
		env.insert("KS_RESTART_ONCE", "1");
		first.setProcessEnvironment(env);
		first.start(bundle.program(), {"--verbose"});
		QVERIFY(first.waitForFinished(30000));
		QCOMPARE(first.exitCode(), 0);

		QString relaunched;
		QVERIFY(QTest::qWaitFor(
			[&] {
				QProcess pgrep;
				pgrep.start("pgrep", {"-f", "-x", bundle.program() + ".*"});
				pgrep.waitForFinished();
				relaunched = QString::fromUtf8(pgrep.readAllStandardOutput()).trimmed();
				return !relaunched.isEmpty();
			},
			30000));
		QFile cmdline("/proc/" + relaunched + "/cmdline");
		QVERIFY(cmdline.open(QIODevice::ReadOnly));
		// /proc cmdline is NUL-separated; the first three entries must be the program path twice,
		// then the original --verbose.
		QCOMPARE(cmdline.readAll().split('\0').mid(0, 3),
			 (QList<QByteArray>{bundle.program().toUtf8(), bundle.program().toUtf8(), "--verbose"}));

		// A second log shows that the relaunched copy started. The first log ending with the leak
		// count shows that the first run ended normally.
		QVERIFY(QTest::qWaitFor([&] { return LogFiles().size() == 2; }, 60000));
		QVERIFY(LogMessages(LogFiles().first()).last().startsWith("number of memory leaks: "));
		QVERIFY(InterruptDetached(relaunched.toInt()));
	}

	void oldLogsPrunedAtStart()
	{
		// These names do not follow the log naming pattern, so pruning must leave them alone.
		QStringList odd{"notes.txt", "2000-01-01_00-00-00.txt"};
		for (const QString &name : odd)
			WriteFile(LogDir() + "/" + name, "x");
		// Twelve dated logs for days 10 to 21. With the new log there are 13, so pruning must
		// remove exactly one, the oldest (day 10), leaving 12.
		for (int day = 10; day < 22; day++)
			WriteFile(LogDir() + QString("/2024-03-%1 09-05-41.txt").arg(day), "x");

		QProcess *program = StartRunning(BinDir() + "/kestro-upgrade");
		QVERIFY(program);
		QCOMPARE(Interrupt(program), 0);

		QStringList files = LogFiles();
		QVERIFY(!files.contains("2024-03-10 09-05-41.txt"));
		QVERIFY(files.contains("2024-03-11 09-05-41.txt"));
		for (const QString &name : odd)
			QVERIFY(files.contains(name));
		QCOMPARE(files.size(), 12 + odd.size());
	}
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test-startup.moc"
