/*
 * Exercises the log writer and the log file helpers. do_log writes time-stamped lines to a stream,
 * and runs of messages from one format are cut off after a number of lines and closed with a
 * summary line. The tests also cover line splitting, cutting long messages and writes from several
 * threads, and read back the time stamps with Messages. convert_log_name turns dated file names
 * into numbers; delete_oldest_file and create_log_file use those numbers to pick files in
 * upgradeLogs. init gives each test a new TestHome, a loaded config and an empty log. cleanup
 * resets unfiltered_log, because do_log reads it as shared state.
 */
#include "app/ks-app-log.hpp"
#include "ks-test.hpp"

#include <devlib.hpp>

#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace {

// Each call site below is one "format pointer" for the repeat suppression.
void LogThrough(std::fstream &stream, const char *format, ...)
{
	// The caller's arguments go on to do_log as a va_list, with the stream as the target.
	va_list args;
	va_start(args, format);
	do_log(LOG_INFO, format, args, &stream);
	va_end(args);
}

// All calls share the one format string, so identical texts count as repeats.
void LogRepeated(std::fstream &stream, const char *text)
{
	LogThrough(stream, "repeated %s", text);
}

void LogOther(std::fstream &stream)
{
	LogThrough(stream, "other message");
}

// Group 1 is the time stamp, group 2 is the message after ": ".
const QRegularExpression linePattern(R"(^(\d\d:\d\d:\d\d\.\d\d\d): (.*)$)");

// The message texts of a log file, time stamps checked and removed.
QStringList Messages(const QString &path)
{
	QStringList messages;
	for (const QString &line : ReadLines(path)) {
		QRegularExpressionMatch match = linePattern.match(line);
		// One line that fails to match replaces the whole result, so QCOMPARE prints the offending
		// line.
		if (!match.hasMatch())
			return {"malformed line: " + line};
		messages << match.captured(2);
	}
	return messages;
}

} // namespace

class TestLogFiles : public QObject {
	Q_OBJECT

	std::unique_ptr<TestHome> home;
	std::fstream stream;
	QString logPath;

	// A new file, with the repeat state ended by two messages of their own.
	void OpenFreshLog()
	{
		// The reset messages go to a file that is never read, so the log compared by the test
		// starts empty.
		std::fstream scratch(home->path().toStdString() + "/scratch.txt", std::ios::out | std::ios::app);
		LogThrough(scratch, "reset a");
		LogThrough(scratch, "reset b");
		logPath = home->path() + "/log.txt";
		stream.close();
		// trunc empties the log left by an earlier test that used the same path.
		stream.open(logPath.toStdString(), std::ios::in | std::ios::out | std::ios::trunc);
	}

private Q_SLOTS:
	void init()
	{
		home = std::make_unique<TestHome>();
		QDir().mkpath(home->kestroDir());
		QVERIFY(App()->InitGlobalConfig());
		unfiltered_log = false;
		OpenFreshLog();
	}

	void cleanup()
	{
		unfiltered_log = false;
		stream.close();
		home.reset();
	}

	void repeatSuppression_data()
	{
		QTest::addColumn<bool>("unfiltered");
		QTest::addColumn<int>("count");
		QTest::addColumn<int>("written");
		QTest::addColumn<QString>("summary");

		// 100 identical lines: 31 are written and the other 100 − 31 = 69 are reported in one
		// summary.
		QTest::newRow("100 repeats") << false << 100 << 31 << "Last log entry repeated for 69 more lines";
		QTest::newRow("100 unfiltered") << true << 100 << 100 << "";
		// Exactly 31 repeats stay under the limit, so no summary is written; the 32nd is the first
		// one only counted.
		QTest::newRow("31: all written") << false << 31 << 31 << "";
		QTest::newRow("32: one counted") << false << 32 << 31 << "Last log entry repeated for 1 more lines";
	}
	void repeatSuppression()
	{
		QFETCH(bool, unfiltered);
		QFETCH(int, count);
		QFETCH(int, written);
		QFETCH(QString, summary);
		unfiltered_log = unfiltered;

		for (int i = 0; i < count; i++)
			LogRepeated(stream, "same text");
		// A different message ends the run, and the pending summary is written before it.
		LogOther(stream);

		QStringList expected;
		for (int i = 0; i < written; i++)
			expected << "repeated same text";
		if (!summary.isEmpty())
			expected << summary;
		expected << "other message";
		QCOMPARE(Messages(logPath), expected);
	}

	void differentFormatsAreNeverRepeats()
	{
		for (int i = 0; i < 40; i++) {
			// Two format strings with the same output alternate, so nothing is suppressed: 40 × 2
			// = 80 lines.
			LogThrough(stream, "%s", "same text");
			LogThrough(stream, "same %s", "text");
		}
		QCOMPARE(Messages(logPath).size(), 80);
	}

	void farApartTextsAreNotRepeats()
	{
		// "a" and twelve "z" differ by far more than 765 in their byte sums.
		for (int i = 0; i < 40; i++) {
			LogRepeated(stream, "a");
			LogRepeated(stream, "zzzzzzzzzzzz");
		}
		QCOMPARE(Messages(logPath).size(), 80);
	}

	void linesAreSplitWithOneTimeStamp()
	{
		// "\r\n" and "\n" each end a line, and the trailing newline leaves an empty third message.
		LogThrough(stream, "a\r\nb\n");
		QStringList lines = ReadLines(logPath);
		QCOMPARE(lines.size(), 3);
		QCOMPARE(Messages(logPath), (QStringList{"a", "b", ""}));
		// 14 characters cover "HH:MM:SS.mmm: ", which is the same on every line of one call.
		QString stamp = lines.first().left(14);
		for (const QString &line : lines)
			QVERIFY(line.startsWith(stamp));
	}

	void longMessagesAreCut()
	{
		std::string text(5000, 'x');
		LogThrough(stream, "%s", text.c_str());
		// 5000 characters are cut down to 4094.
		QCOMPARE(Messages(logPath), QStringList{QString(4094, 'x')});
	}

	void threadsNeverInterleave()
	{
		// Unfiltered, so the identical format strings of all threads are not suppressed; 4 × 200 =
		// 800 whole lines must be present.
		unfiltered_log = true;
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; t++) {
			threads.emplace_back([this, t] {
				for (int i = 0; i < 200; i++)
					LogThrough(stream, "thread %d line %d of a message", t, i);
			});
		}
		for (std::thread &thread : threads)
			thread.join();

		QStringList messages = Messages(logPath);
		QCOMPARE(messages.size(), 800);
		for (int t = 0; t < 4; t++)
			QVERIFY(messages.contains(QString("thread %1 line 199 of a message").arg(t)));
	}

	void convertLogName_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<quint64>("number");

		// The digits are joined in order: 2024 03 07 09 05 41 gives 20240307090541.
		QTest::newRow("dated") << "2024-03-07 09-05-41.txt" << quint64(20240307090541);
		QTest::newRow("blanks skipped") << "2024 - 03 - 07  09 - 05 - 41" << quint64(20240307090541);
		QTest::newRow("no extension") << "2025-12-31 23-59-59" << quint64(20251231235959);
		// An underscore instead of a blank makes the name unusable, which gives 0.
		QTest::newRow("underscore") << "2024-03-07_09-05-41.txt" << quint64(0);
		QTest::newRow("hidden") << ".hidden" << quint64(0);
		QTest::newRow("notes") << "notes.txt" << quint64(0);
		QTest::newRow("no seconds") << "2024-03-07 09-05.txt" << quint64(0);
		QTest::newRow("letters") << "2024-03-07 ab-05-41.txt" << quint64(0);
		QTest::newRow("empty") << "" << quint64(0);
		// A year too large for the number also gives 0.
		QTest::newRow("too large") << "99999999999-03-07 09-05-41.txt" << quint64(0);
	}
	void convertLogName()
	{
		QFETCH(QString, name);
		QFETCH(quint64, number);
		QCOMPARE(quint64(convert_log_name(name.toUtf8().constData())), number);
	}

	void timeStrings()
	{
		QVERIFY(QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d\d\d$)").match(QString::fromStdString(CurrentTimeString())).hasMatch());
		// false separates date and time with a blank, true with an underscore.
		QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.txt$)")
				.match(QString::fromStdString(GenerateTimeDateFilename("txt", false)))
				.hasMatch());
		QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.dmp$)")
				.match(QString::fromStdString(GenerateTimeDateFilename("dmp", true)))
				.hasMatch());
	}

	void pruning_data()
	{
		QTest::addColumn<QString>("maxLogs");
		QTest::addColumn<int>("dated");
		QTest::addColumn<bool>("oldestDeleted");

		// The default limit is 10. With 12 or 11 dated files the oldest is removed, with 10
		// nothing is.
		QTest::newRow("12 of default 10") << "" << 12 << true;
		QTest::newRow("10 of default 10") << "" << 10 << false;
		QTest::newRow("11 of default 10") << "" << 11 << true;
		QTest::newRow("3 of stored 2") << "2" << 3 << true;
	}
	void pruning()
	{
		QFETCH(QString, maxLogs);
		QFETCH(int, dated);
		QFETCH(bool, oldestDeleted);
		if (!maxLogs.isEmpty())
			config_set_uint(App()->GlobalConfig(), "General", "MaxLogs", maxLogs.toUInt());

		QString dir = home->kestroDir() + "/upgradeLogs";
		// None of these names gives a date, so none may be removed, not even the one that looks
		// older.
		QStringList odd{".hidden", "notes.txt", "2000-01-01_00-00-00.txt"};
		for (const QString &name : odd)
			WriteFile(dir + "/" + name, "x");
		// A folder with the oldest dated name; because 2024-03-10 is the one removed, folders are
		// passed over.
		QDir().mkpath(dir + "/1999-01-01 00-00-00.txt");
		for (int i = 0; i < dated; i++)
			WriteFile(dir + QString("/2024-03-%1 09-05-41.txt").arg(i + 10), "x");

		// The path is taken relative to the folder above kestroDir, so this reaches the
		// upgradeLogs folder made above.
		delete_oldest_file("KESTRO_Upgrade/upgradeLogs");

		QCOMPARE(QFile::exists(dir + "/2024-03-10 09-05-41.txt"), !oldestDeleted);
		for (int i = 1; i < dated; i++)
			QVERIFY(QFile::exists(dir + QString("/2024-03-%1 09-05-41.txt").arg(i + 10)));
		for (const QString &name : odd)
			QVERIFY(QFile::exists(dir + "/" + name));
	}

	void pruningMissingFolder()
	{
		delete_oldest_file("KESTRO_Upgrade/does-not-exist");
		// A missing folder is left missing, not created.
		QVERIFY(!QDir(home->kestroDir() + "/does-not-exist").exists());
	}

	void createLogFile()
	{
		QString dir = home->kestroDir() + "/upgradeLogs";
		WriteFile(dir + "/2024-03-07 09-05-41.txt", "x");
		WriteFile(dir + "/2025-01-02 03-04-05.txt", "x");
		// The underscore name converts to 0, so the later 2025 file is taken as the last log.
		WriteFile(dir + "/2099-01-01_00-00-00.txt", "x");

		log_handler_t oldHandler;
		void *oldParam;
		// create_log_file installs its own handler, so the earlier one is saved here and put back
		// afterwards.
		base_get_log_handler(&oldHandler, &oldParam);
		std::fstream runLog;
		create_log_file(runLog);
		// Debug level reaches the new file.
		blog(LOG_DEBUG, "debug reaches the file");
		base_set_log_handler(oldHandler, oldParam);
		dev_set_log_handler(nullptr, nullptr);

		QCOMPARE(QString::fromStdString(lastLogFile), QString("2025-01-02 03-04-05.txt"));
		QCOMPARE(QString(App()->GetLastLog()), QString("2025-01-02 03-04-05.txt"));
		QCOMPARE(QString(App()->GetCurrentLog()), QString::fromStdString(currentLogFile));
		// The debug line is the only message in the new file.
		QCOMPARE(Messages(dir + "/" + QString::fromStdString(currentLogFile)), QStringList{"debug reaches the file"});
	}

	void createLogFileFailure()
	{
		// A folder where the file should be cannot be opened as the log.
		QDir().mkpath(home->kestroDir() + "/upgradeLogs/" + QString::fromStdString(GenerateTimeDateFilename("txt", false)));
		LogCapture capture;
		std::fstream runLog;
		create_log_file(runLog);
		// If the second changed, the name no longer matches the folder and the file opens, so
		// there is nothing to check.
		if (!runLog.is_open())
			QVERIFY(capture.contains("failed to open log file"));
		else
			QSKIP("the clock moved to the next second while the test ran");
	}
};

KS_APP_TEST_MAIN(TestLogFiles)
#include "test-log-files.moc"
