// The shared package download against the stand-in service: reuse, success, resuming, and every
// way a download can fail or be refused. Nothing but a package whose digest matched ever takes
// the package's name, and only a resumable partial file ever stays behind.
#include "network-fixture.hpp"
#include "flows/download-texts.hpp"
#include "service/package-download.hpp"
#include "service/stream-digest.hpp"
#include "window/progress-dialog.hpp"

#include <QCryptographicHash>
#include <QPushButton>
#include <QRandomGenerator>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Options for the application's own update: .dmg packages, the download title text, progress
// logged at info level, and a progress text of "at N" for N percent.
PackageDownload::Options SelfUpdateOptions()
{
	PackageDownload::Options options;
	options.extension = "dmg";
	options.texts = DownloadTexts("Soft.Normal.DownloadTitle");
	options.progressLogLevel = LOG_INFO;
	options.texts.progress = [](int percent) { return QString("at %1").arg(percent); };
	return options;
}

// The window's download behind its progress dialog. A dialog still open after a minute is
// closed, so a download that never ends fails its test instead of hanging it.
PackageDownload::Result Download(const QJsonObject &record)
{
	// Single-shot after a minute; closing the modal dialog ends run() instead of leaving the test
	// waiting.
	QTimer watchdog;
	watchdog.setSingleShot(true);
	QObject::connect(&watchdog, &QTimer::timeout, [] {
		if (QWidget *modal = QApplication::activeModalWidget())
			modal->close();
	});
	watchdog.start(60000);
	// The dialog is the view run() drives; it has no parent and lives only for this call.
	ProgressDialog view(nullptr, "Download");
	return PackageDownload::run(record, SelfUpdateOptions(), view);
}

// The record as the self-update stores it.
QJsonObject Stored(QJsonObject record)
{
	// The service's os_platform_name becomes platform, the key the package name is built from, as
	// the platform rows of refusedRecords show.
	record.insert("platform", record.take("os_platform_name"));
	return record;
}

QString Md5(const QByteArray &bytes)
{
	// Lower-case hex, the form the record's md5 is compared in after toLower().
	return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QString FileMd5(const QString &path)
{
	// A file that cannot be opened reads as empty, so its digest will not match the package's.
	QFile file(path);
	file.open(QIODevice::ReadOnly);
	return Md5(file.readAll());
}

QByteArray RandomBytes(qint64 size)
{
	QByteArray content(size, Qt::Uninitialized);
	// A fixed seed gives the same bytes on every run, filled in 32-bit words.
	QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
	return content;
}

// Short waits, so that the failure paths end quickly.
void BeImpatient(int stallMs = 300, int rateWindowMs = 60000, int firstRetryDelayMs = 10)
{
	// The three fields are the stall time, the window of the rate check, and the delay before the
	// first retry; cleanup() puts the defaults back.
	PackageDownload::patience = {stallMs, rateWindowMs, firstRetryDelayMs};
}

// Downloads on a file system that is full after `room` bytes: a tmpfs of that size where this
// process may mount one, else a file size limit on this process.
class SmallDisk {
	QString mounted;
	rlimit oldLimit{};
	bool limited = false;

public:
	// As root, a tmpfs of room bytes is mounted over the folder; otherwise the process's file size
	// limit is lowered to room, so writes past it fail.
	SmallDisk(const QString &folder, qint64 room)
	{
		if (geteuid() == 0 &&
		    QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + QString::number(room), "tmpfs", folder}) == 0) {
			mounted = folder;
			return;
		}
		// The old limit is kept so that the destructor can restore it.
		getrlimit(RLIMIT_FSIZE, &oldLimit);
		rlimit limit = oldLimit;
		limit.rlim_cur = rlim_t(room);
		limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
		// Past the limit a write fails with EFBIG instead of ending the process.
		signal(SIGXFSZ, SIG_IGN);
	}
	// Undoes whichever of the two was set up; the unmount also discards everything written to the
	// tmpfs.
	~SmallDisk()
	{
		if (!mounted.isEmpty())
			QProcess::execute("umount", {mounted});
		if (limited)
			setrlimit(RLIMIT_FSIZE, &oldLimit);
	}
	// False when neither the mount nor the limit took effect.
	bool ready() const { return !mounted.isEmpty() || limited; }
};

// A folder this process cannot write in: a read-only tmpfs over it where this process may mount
// one, else no write permission (which root would not heed).
class ReadOnlyFolder {
	QString folder;
	bool mounted = false;

public:
	explicit ReadOnlyFolder(const QString &folder) : folder(folder)
	{
		// Without the mount, the folder keeps read and search for its owner but loses write; the
		// destructor gives write back.
		mounted = geteuid() == 0 && QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", folder}) == 0;
		if (!mounted)
			QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
	}
	~ReadOnlyFolder()
	{
		if (mounted)
			QProcess::execute("umount", {folder});
		else
			QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	}
	bool ready() const
	{
		// Tries to create a file instead of reading permissions, so it reports whether writes
		// really fail, with or without the mount. The probe is removed in case it was made.
		QFile probe(folder + "/probe");
		const bool writable = probe.open(QIODevice::WriteOnly);
		probe.remove();
		return !writable;
	}
};

// Clicks Cancel on the download dialog once the partial file holds `bytes`.
class CancelAt : public QObject {
	QTimer timer;

public:
	CancelAt(const QString &part, qint64 bytes)
	{
		// Polls every 10 ms. The button is clicked only while it is visible and the partial file
		// holds at least bytes, so the cancel lands mid-transfer.
		connect(&timer, &QTimer::timeout, this, [part, bytes] {
			QWidget *modal = QApplication::activeModalWidget();
			auto *cancel = modal ? modal->findChild<QPushButton *>("pbCancel") : nullptr;
			if (cancel && cancel->isVisible() && QFileInfo(part).size() >= bytes)
				cancel->click();
		});
		timer.start(10);
	}
};

} // namespace

// Lets Failure be a QTest column type, as writeFailures_data uses it.
Q_DECLARE_METATYPE(PackageDownload::Failure)

class TestPackageDownload : public QObject {
	Q_OBJECT

	std::unique_ptr<ServiceFixture> service;
	// The stored record of the release under test, from init() or serveLargePackage(); tests edit
	// it before calling Download.
	QJsonObject record;
	QByteArray content; // of the package when the test made it
	// Holds the package and catalog files that serveLargePackage writes; made anew for each test
	// in init().
	std::unique_ptr<QTemporaryDir> work;

	// Built from the fixed branch and platform prefix, the record's version and status, and the
	// .dmg extension from SelfUpdateOptions.
	QString expectedPath() const
	{
		return service->downloads() + "/Kestro_Upgrade_OA_E_MacOS_" + record.value("version").toString() + "_" +
		       record.value("status").toString() + ".dmg";
	}
	QString partPath() const { return expectedPath() + ".part"; }
	QStringList downloadedFiles() const { return QDir(service->downloads()).entryList(QDir::Files); }
	// Only requests for package files, so the record queries made by applicationRecord() are not
	// counted.
	QList<QJsonObject> packageRequests() const
	{
		QList<QJsonObject> requests;
		for (const QJsonObject &request : service->server.requests()) {
			if (request.value("path").toString().startsWith("/packages/"))
				requests << request;
		}
		return requests;
	}

	// Serves an application release 9.0.0.0 of `size` random bytes; false when the service does
	// not offer it.
	bool serveLargePackage(qint64 size)
	{
		// The random bytes become the package, and content keeps them for the digest checks.
		content = RandomBytes(size);
		const QString package = work->filePath("kestro-upgrade-9.0.0.0.dmg");
		WriteFile(package, content);
		const QString catalog = work->filePath("catalog");
		if (FwServerFixture::addRelease(catalog, {"--application", "--version", "9.0.0.0"}, package) != 0)
			return false;

		// The old fixture is destroyed first, because its destructor closes the process-wide
		// Devices and would otherwise act after the new fixture was set up.
		service.reset();
		service = std::make_unique<ServiceFixture>(QJsonArray(), QStringList(), QStringList{"--catalog", catalog});
		if (!service->ready())
			return false;
		record = Stored(service->applicationRecord());
		return record.value("version").toString() == "9.0.0.0";
	}

	bool setPackageFaults(QJsonObject faults)
	{
		// Limits the faults to package paths, so record queries keep working.
		faults.insert("path", "/packages/");
		return service->setFaults(faults);
	}

private Q_SLOTS:
	void init()
	{
		// A new work folder and a fixture without cameras for each test; the record comes from the
		// default catalog and must name a download_url.
		work = std::make_unique<QTemporaryDir>();
		service = std::make_unique<ServiceFixture>();
		QVERIFY2(service->ready(), qPrintable(service->server.errors()));
		record = Stored(service->applicationRecord());
		QVERIFY(record.contains("download_url"));
	}
	void cleanup()
	{
		service.reset();
		// patience is static, so the defaults are restored for the next test after BeImpatient.
		PackageDownload::patience = DownloadPatience();
	}

	void downloadsAndVerifies()
	{
		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		// fresh means the package was fetched now, not reused. Only the package may be left in
		// Downloads, with no partial file or .json.
		QVERIFY(result.ready);
		QVERIFY(result.fresh);
		QCOMPARE(result.path, expectedPath());
		QCOMPARE(FileMd5(result.path), record.value("md5").toString().toLower());
		QCOMPARE(downloadedFiles(), QStringList{QFileInfo(expectedPath()).fileName()});

		const QString size = QString::number(record.value("package_size").toInteger());
		// When the download completes, the last progress line shows the byte count twice, as
		// received and as total, both equal to package_size.
		QVERIFY2(log.contains(size + " " + size), "the last progress line has all bytes");
		QVERIFY(log.contains("dir_name = " + service->downloads()));
		QVERIFY(answerer.sawText("100%"));
		QVERIFY(answerer.sawText(LocaleText("Soft.Normal.DownloadTitle")));
		QCOMPARE(packageRequests().size(), 1);
	}

	// More than the digest may hold back: draining pauses and resumes, and no byte is lost.
	void largePackageDownloadsWhole()
	{
		// Three times pendingLimit plus an odd remainder, so the digest fills and drains several
		// times and the last part is not a whole chunk.
		QVERIFY(serveLargePackage(3 * StreamDigest::pendingLimit + 12345));
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QCOMPARE(FileMd5(result.path), Md5(content));
	}

	void digestWaitsForRoom()
	{
		StreamDigest digest;
		QSignalSpy room(&digest, &StreamDigest::roomAvailable);
		QSignalSpy finished(&digest, &StreamDigest::finished);
		const QByteArray chunk(StreamDigest::pendingLimit / 2, 'k');
		int added = 0;
		// Chunks of half the limit fill the digest within a few adds; the cap of 100 stops a
		// digest that never reports itself full from looping forever.
		while (digest.hasRoom() && added < 100) {
			digest.add(chunk);
			++added;
		}
		QVERIFY2(added < 100, "the digest never reported itself full");
		// roomAvailable may already have fired before wait() starts, so a count above zero also
		// passes.
		QVERIFY(room.wait(10000) || room.count() > 0);
		QVERIFY(digest.hasRoom());
		digest.add("tail");
		digest.finish();
		QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
		QCryptographicHash expected(QCryptographicHash::Md5);
		for (int i = 0; i < added; ++i)
			expected.addData(chunk);
		expected.addData(QByteArrayView("tail"));
		// finished carries the hex MD5 as its first argument; the expected digest covers every
		// chunk in order, then the tail.
		QCOMPARE(finished.first().first().toString(), QString(expected.result().toHex()));
	}

	// A resumed download digests the bytes already on disk, then the rest as it arrives.
	void digestOfFilePrefixAndChunks_data()
	{
		QTest::addColumn<bool>("fileThere");
		QTest::addColumn<qint64>("prefix");
		QTest::addColumn<bool>("readable");
		const qint64 size = 4 * 1024 * 1024;
		// The first row digests the file's first 4 MiB - 1 MiB + 17 = 3 MiB + 17 bytes, then
		// "rest". A prefix one byte past the end or a missing file must give empty MD5 and SHA-256
		// values in finished.
		QTest::newRow("part of the file") << true << size - 1024 * 1024 + 17 << true;
		QTest::newRow("the whole file") << true << size << true;
		QTest::newRow("more than the file holds") << true << size + 1 << false;
		QTest::newRow("no file") << false << qint64(10) << false;
	}
	void digestOfFilePrefixAndChunks()
	{
		QFETCH(bool, fileThere);
		QFETCH(qint64, prefix);
		QFETCH(bool, readable);
		const QByteArray bytes = RandomBytes(4 * 1024 * 1024);
		const QString path = work->filePath("prefix.part");
		if (fileThere)
			WriteFile(path, bytes);

		StreamDigest digest;
		QSignalSpy finished(&digest, &StreamDigest::finished);
		digest.addFile(path, prefix);
		digest.add("rest");
		digest.finish();
		QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
		const QByteArray whole = bytes.left(prefix) + "rest";
		// For the unreadable rows whole is computed but unused: both digests are expected empty.
		QCOMPARE(finished.first().at(0).toString(), readable ? Md5(whole) : QString());
		QCOMPARE(finished.first().at(1).toString(),
			 readable ? QString(QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex()) : QString());
	}

	void createsMissingDownloadsFolder()
	{
		// run() must create Downloads again by itself.
		QVERIFY(QDir(service->downloads()).removeRecursively());
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QCOMPARE(FileMd5(result.path), record.value("md5").toString().toLower());
	}

	void reusesMatchingFile()
	{
		ProgressAnswerer answerer;
		QVERIFY(Download(record).ready);
		// Cleared so that anything seen afterwards can only come from the second download.
		answerer.seen.clear();

		const PackageDownload::Result again = Download(record);
		QVERIFY(again.ready);
		// The second run finds a file with the right digest and returns it with no request and no
		// dialog.
		QVERIFY(!again.fresh);
		QVERIFY2(answerer.seen.isEmpty(), "no progress dialog for a package already there");
		QCOMPARE(packageRequests().size(), 1);
	}

	void replacesFileWithOtherDigest()
	{
		// A file under the package's name with other content is downloaded over, and the result is
		// marked fresh.
		WriteFile(expectedPath(), "not the package");
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QVERIFY(result.fresh);
		QCOMPARE(FileMd5(result.path), record.value("md5").toString().toLower());
	}

	// A connection that drops is taken up again where it stopped, within the same download.
	void resumesAfterADroppedConnection()
	{
		QVERIFY(serveLargePackage(3 * 1024 * 1024 + 5));
		// 60% of the 3 MiB + 5 byte package, so the first connection drops partway through.
		const int cut = content.size() * 6 / 10;
		QVERIFY(setPackageFaults({{"drop_after", cut}}));
		// Long enough a pause for the notice to be seen.
		BeImpatient(300, 60000, 300);

		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QCOMPARE(FileMd5(result.path), Md5(content));

		// The second answer carries only what the first one did not deliver (the client may have
		// lost the last bytes that were still in flight when the connection closed).
		QTRY_COMPARE(service->server.transfers().size(), 2);
		const QList<QJsonObject> transfers = service->server.transfers();
		// The first transfer sends exactly cut bytes. The resumed one starts at kept, answers 206,
		// and sends the remaining content.size() - kept bytes.
		QCOMPARE(transfers[0].value("sent").toInteger(), cut);
		const qint64 kept = transfers[1].value("first").toInteger();
		QVERIFY2(kept > 0 && kept <= cut, qPrintable(QString::number(kept)));
		QCOMPARE(transfers[1].value("status").toInt(), 206);
		QCOMPARE(transfers[1].value("sent").toInteger(), content.size() - kept);
		const QJsonObject resumed = packageRequests().last().value("headers").toObject();
		QCOMPARE(resumed.value("Range").toString(), QString("bytes=%1-").arg(kept));
		// If-Range carries the package's MD5 in quotes, so the test expects that to be the
		// service's entity tag. Under HTTP rules, a changed file would then get a whole 200 answer
		// instead of the range.
		QCOMPARE(resumed.value("If-Range").toString(), "\"" + Md5(content) + "\"");

		// The retry line shows the 300 ms delay set by BeImpatient, and the dialog shows the retry
		// text with its numbers.
		QCOMPARE(log.lines().filter("retry 1 of 4 in 300 ms").size(), 1);
		QVERIFY(answerer.sawText(LocaleString("Main.DownloadRetrying").arg(1).arg(1).arg(4)));
		QCOMPARE(downloadedFiles(), QStringList{QFileInfo(expectedPath()).fileName()});
	}

	// Every connection drops: the download fails after the bounded retries and keeps its bytes;
	// the next attempt asks for the rest, or starts over cleanly where the service cannot give it.
	void nextAttemptAfterBoundedRetries_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::addColumn<QString>("query"); // added to the download address of the next attempt
		QTest::addColumn<bool>("resumes");
		QTest::addColumn<QString>("logged"); // why it starts over

		// The second attempt may resume only when the partial file, its address and the service's
		// answer all agree. A 200 to a ranged request, a changed entity tag, a 416 or another
		// address each lead to one logged restart from byte 0.
		QTest::newRow("same file: the rest") << QJsonObject() << "" << true << "";
		QTest::newRow("service ignores ranges") << QJsonObject{{"ignore_range", true}} << "" << false << " starts over";
		QTest::newRow("file changed") << QJsonObject{{"change_etag", true}} << "" << false << " starts over";
		QTest::newRow("range not satisfiable (416)")
			<< QJsonObject{{"refuse_range", true}} << "" << false << " starts over";
		QTest::newRow("another release") << QJsonObject() << "?build=2" << false << " is not one of this release";
	}
	void nextAttemptAfterBoundedRetries()
	{
		QFETCH(QJsonObject, faults);
		QFETCH(QString, query);
		QFETCH(bool, resumes);
		QFETCH(QString, logged);

		QVERIFY(serveLargePackage(3 * 1024 * 1024));
		// Every connection drops after a tenth of the package, so no attempt can finish.
		const int step = content.size() / 10;
		QVERIFY(setPackageFaults({{"drop_after", step}, {"drop_every_time", true}}));
		BeImpatient();
		qint64 kept = 0;
		{
			LogCapture log;
			ProgressAnswerer answerer;
			QVERIFY(!Download(record).ready);
			QCOMPARE(log.lines().filter(" interrupted at ").size(), PackageDownload::MaxRetries);
			QCOMPARE(log.lines().filter("download failed, " + expectedPath() + ", error = ").size(), 1);
			QVERIFY(answerer.sawText(LocaleText("Main.DownloadFailed")));
			kept = QFileInfo(partPath()).size();
			// Each of the 1 + MaxRetries connections adds at most step bytes, which bounds what
			// the partial file can hold.
			QVERIFY2(kept > 0 && kept <= qint64(step) * (1 + PackageDownload::MaxRetries), qPrintable(QString::number(kept)));
			QVERIFY(!QFile::exists(expectedPath()));
		}

		QVERIFY(setPackageFaults(faults));
		// The query string makes the next attempt's address differ from the one the partial file
		// was made for.
		record.insert("download_url", record.value("download_url").toString() + query);
		// Every answer of the first attempt streamed, so each request has its record once ended.
		QTRY_COMPARE(service->server.transfers().size(), packageRequests().size());
		const int before = service->server.transfers().size();
		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QCOMPARE(FileMd5(result.path), Md5(content));
		QTRY_COMPARE(service->server.transfers().size(), before + 1);
		const QList<QJsonObject> transfers = service->server.transfers().mid(before);
		// A resumed attempt answers 206 from kept; a restart answers 200 from byte 0 and sends the
		// whole package.
		QCOMPARE(transfers[0].value("status").toInt(), resumes ? 206 : 200);
		QCOMPARE(transfers[0].value("first").toInteger(), resumes ? kept : 0);
		QCOMPARE(transfers[0].value("sent").toInteger(), content.size() - (resumes ? kept : 0));
		const QStringList startedOver = log.lines().filter(expectedPath());
		QCOMPARE(startedOver.filter(QRegularExpression(" starts over| is not one of this release")).size(),
			 resumes ? 0 : 1);
		if (!resumes)
			QCOMPARE(startedOver.filter(logged).size(), 1);
		QCOMPARE(downloadedFiles(), QStringList{QFileInfo(expectedPath()).fileName()});
	}

	// The program dies mid-download; started again, it asks the service for the rest only.
	void killedProgramResumes()
	{
		// 8 MiB under a stall fault; the test waits until exactly half is on disk before killing
		// the program.
		QVERIFY(serveLargePackage(8 * 1024 * 1024));
		QVERIFY(setPackageFaults({{"stall", true}, {"stall_ms", 60000}}));
		QTemporaryDir run;
		const QString home = run.filePath("home");
		const QString part = home + "/Downloads/" + QFileInfo(expectedPath()).fileName() + ".part";
		// A separate home whose config points the spawned program at this service.
		WriteFile(home + "/.config/KESTRO_Upgrade/global.ini",
			  "[General]\nServerUrl=" + service->server.baseUrl().toUtf8() + "\n");
		// A stand-in for xdg-open that notes what it was handed.
		const QString opened = run.filePath("opened.txt");
		// The script appends its arguments to opened.txt instead of opening anything, so the test
		// can read which path the program handed on.
		WriteFile(run.filePath("bin/xdg-open"), QString("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(opened).toUtf8());
		QFile::setPermissions(run.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);

		QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", home);
		env.insert("XDG_CONFIG_HOME", home + "/.config");
		env.insert("KESTRO_DEVSIM_SCENARIO", WriteScenario(run.path(), QJsonArray()));
		env.insert("KESTRO_DEVSIM_SOCKET", run.filePath("devsim.sock"));
		env.insert("LANGUAGE", "en_US");
		env.insert("KS_ANSWER", "OK");
		// The script's folder comes first in PATH so the program finds it as xdg-open; the other
		// variables give the program the separate home, an empty camera scenario and English
		// texts.
		env.insert("PATH", run.filePath("bin") + ":" + env.value("PATH"));
		auto start = [&](QProcess &program) {
			program.setProcessEnvironment(env);
			program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
			program.setStandardOutputFile(QProcess::nullDevice());
			program.start(BinDir() + "/kestro-upgrade-answering");
		};

		QProcess first;
		start(first);
		const qint64 half = content.size() / 2;
		// Waits up to 30 s for the partial file to reach half the package.
		QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(part).size(), half, 30000);
		first.kill(); // SIGKILL: nothing of the program's own runs
		QVERIFY(first.waitForFinished(10000));
		// After SIGKILL, the partial file and its .json companion must still be there, holding
		// half.
		QCOMPARE(QFileInfo(part).size(), half);
		QVERIFY(QFile::exists(part + ".json"));

		QVERIFY(service->setFaults({}));
		QProcess second;
		start(second);
		// The second run finishes the download, hands the package to xdg-open once, and removes
		// both partial files.
		QVERIFY(second.waitForFinished(60000));
		const QString package = home + "/Downloads/" + QFileInfo(expectedPath()).fileName();
		QCOMPARE(ReadLines(opened), QStringList{package});
		QCOMPARE(FileMd5(package), Md5(content));
		QVERIFY(!QFile::exists(part));
		QVERIFY(!QFile::exists(part + ".json"));
		// The last transfer resumes from half with status 206 and sends only the other half.
		QTRY_VERIFY(!service->server.transfers().isEmpty() &&
			    service->server.transfers().last().value("sent").toInteger() == content.size() - half);
		const QJsonObject last = service->server.transfers().last();
		QCOMPARE(last.value("status").toInt(), 206);
		QCOMPARE(last.value("first").toInteger(), half);
		QCOMPARE(last.value("sent").toInteger(), content.size() - half);
	}

	void failures_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::addColumn<QString>("error"); // expected in the failure line
		QTest::addColumn<bool>("partKept");
		QTest::addColumn<int>("failure");
		const int network = int(PackageDownload::Failure::Network);

		QTest::newRow("http 500 with a body")
			<< QJsonObject{{"status", 500}, {"status_body", "internal trouble"}} << "" << false
			<< int(PackageDownload::Failure::ServiceRefused);
		QTest::newRow("truncated every time") << QJsonObject{{"truncate", true}} << "" << true << network;
		QTest::newRow("stalled every time")
			<< QJsonObject{{"stall", true}, {"stall_ms", 20000}} << "no data received for 300 ms" << true << network;
		QTest::newRow("trickle") << QJsonObject{{"trickle_ms", 20}} << "less than 307 bytes received in 300 ms"
					 << true << network;
	}
	void failures()
	{
		QFETCH(QJsonObject, faults);
		QFETCH(QString, error);
		QFETCH(bool, partKept);
		QFETCH(int, failure);
		QVERIFY(serveLargePackage(1024 * 1024));
		QVERIFY(setPackageFaults(faults));
		// The stall timer stays long for the trickle: only the rate check can end it.
		if (QTest::currentDataTag() == QByteArray("trickle"))
			BeImpatient(30000, 300);
		else
			BeImpatient();

		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		// Each kind of failure gets its own value, and the dialog text checked below must match
		// it.
		QCOMPARE(int(result.failure), failure);
		QVERIFY2(!QFile::exists(expectedPath()), "nothing takes the package's name");
		QCOMPARE(QFile::exists(partPath()), partKept);
		QCOMPARE(QFile::exists(partPath() + ".json"), partKept);
		// The service's refusal and the network's failure each have their own words.
		const bool refused = failure == int(PackageDownload::Failure::ServiceRefused);
		QVERIFY(answerer.sawText(LocaleText(refused ? "Main.DownloadServiceRefused" : "Main.DownloadFailed")));
		const QStringList failed = log.lines().filter("download failed, " + expectedPath() + ", error = ");
		QCOMPARE(failed.size(), 1);
		QVERIFY2(failed.first().contains(error), qPrintable(failed.first()));
		// Only a download that kept bytes was worth retrying.
		QCOMPARE(log.lines().filter(" interrupted at ").size(), partKept ? PackageDownload::MaxRetries : 0);
	}

	// Either digest the record names must match: the service's MD5, or a SHA-256 that differs.
	void wrongDigestIsRemoved_data()
	{
		QTest::addColumn<QString>("digest");
		QTest::newRow("md5") << "md5";
		QTest::newRow("sha256") << "sha256";
	}
	void wrongDigestIsRemoved()
	{
		QFETCH(QString, digest);
		// In the md5 row, the service's record itself carries a wrong MD5. In the sha256 row, the
		// record's correct 64-digit SHA-256 is replaced by zeros, so the MD5 matches and only
		// SHA-256 fails.
		if (digest == "md5") {
			QVERIFY(service->setFaults({{"wrong_md5", true}}));
			record = Stored(service->applicationRecord());
		} else {
			QVERIFY(record.value("sha256").toString().size() == 64);
			record.insert("sha256", QString(64, '0'));
		}
		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QCOMPARE(result.failure, PackageDownload::Failure::DigestMismatch);
		// A mismatched download leaves nothing in Downloads, neither package nor partial file, and
		// the dialog never reaches 100%.
		QCOMPARE(downloadedFiles(), QStringList());
		QVERIFY(answerer.sawText(LocaleText("Main.DownloadCorrupt")));
		QVERIFY(!answerer.sawText("100%"));
		QCOMPARE(log.lines().filter(digest + " mismatch of downloaded package, " + expectedPath()).size(), 1);
	}

	void untrustedCertificateFails()
	{
		FwServerFixture https({}, {}, FwServerFixture::Transport::SelfSignedHttps);
		QVERIFY2(https.isRunning(), qPrintable(https.errors()));
		// Only the scheme, host and port change; the path stays that of the real package.
		record.insert("download_url",
			      record.value("download_url").toString().replace(service->server.baseUrl(), https.baseUrl()));
		QVERIFY(record.value("download_url").toString().startsWith("https://"));

		LogCapture log;
		ProgressAnswerer answerer;
		QVERIFY(!Download(record).ready);
		QCOMPARE(downloadedFiles(), QStringList());
		QCOMPARE(log.lines().filter("download failed, " + expectedPath()).size(), 1);
		// The TLS handshake fails first, so the https service sees no request.
		QVERIFY(https.requests().isEmpty());
	}

	// The service sends more or less than its record says: refused before anything is kept.
	void sizeDisagrees_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::addColumn<qint64>("sizeChange"); // added to the true size in the record
		QTest::addColumn<QString>("error");

		// When package_size is one below or one above Content-Length, the download is refused on
		// the announced length. Without Content-Length, package_size becomes 1 MiB + 5 - 1 MiB =
		// 5, and the download must stop once more than 5 bytes arrive.
		QTest::newRow("Content-Length above package_size") << QJsonObject() << qint64(-1) << "announced";
		QTest::newRow("Content-Length below package_size") << QJsonObject() << qint64(1) << "announced";
		QTest::newRow("longer stream without Content-Length")
			<< QJsonObject{{"no_length", true}} << qint64(5 - 1024 * 1024) << "sent more than the 5 bytes";
	}
	void sizeDisagrees()
	{
		QFETCH(QJsonObject, faults);
		QFETCH(qint64, sizeChange);
		QFETCH(QString, error);
		QVERIFY(serveLargePackage(1024 * 1024));
		QVERIFY(setPackageFaults(faults));
		record.insert("package_size", content.size() + sizeChange);
		// Never more of the package in the file than the record allows.
		qint64 largestPart = 0;
		// The 1 ms timer samples the partial file's size throughout the download, keeping the
		// largest value seen.
		QTimer watch;
		connect(&watch, &QTimer::timeout, this,
			[&] { largestPart = std::max(largestPart, QFileInfo(partPath()).size()); });
		watch.start(1);

		LogCapture log;
		ProgressAnswerer answerer;
		QVERIFY(!Download(record).ready);
		QCOMPARE(downloadedFiles(), QStringList());
		QVERIFY(answerer.sawText(LocaleText("Main.DownloadRefused")));
		const QStringList failed = log.lines().filter("download failed, " + expectedPath() + ", error = ");
		QCOMPARE(failed.size(), 1);
		QVERIFY2(failed.first().contains(error), qPrintable(failed.first()));
		QVERIFY(largestPart <= record.value("package_size").toInteger());
	}

	// Each under its own name and text: the user frees space or mends the folder.
	void writeFailures_data()
	{
		QTest::addColumn<bool>("fullDisk");
		QTest::addColumn<PackageDownload::Failure>("failure");
		QTest::addColumn<QString>("textKey");
		QTest::newRow("full disk") << true << PackageDownload::Failure::DiskFull << "Main.DownloadDiskFull";
		QTest::newRow("read-only Downloads") << false << PackageDownload::Failure::WriteFailed << "Main.DownloadWriteFailed";
	}
	void writeFailures()
	{
		QFETCH(bool, fullDisk);
		QFETCH(PackageDownload::Failure, failure);
		QFETCH(QString, textKey);
		QVERIFY(serveLargePackage(3 * 1024 * 1024));
		std::unique_ptr<SmallDisk> disk;
		std::unique_ptr<ReadOnlyFolder> readOnly;
		if (fullDisk) {
			// 1 MiB of room against a 3 MiB package.
			disk = std::make_unique<SmallDisk>(service->downloads(), 1024 * 1024);
			QVERIFY(disk->ready());
		} else {
			readOnly = std::make_unique<ReadOnlyFolder>(service->downloads());
			// Skipped rather than failed when no folder can be made read-only, as for root when
			// the mount fails.
			if (!readOnly->ready())
				QSKIP("this process can make no folder read-only for itself");
		}

		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QCOMPARE(result.failure, failure);
		// The text names the downloads folder, so the user knows which folder to free or mend.
		QVERIFY(answerer.sawText(LocaleString(textKey.toUtf8().constData()).arg(service->downloads())));
		// Both kinds log one "cannot write" line; the full-disk line must also carry the system's
		// error text.
		const QStringList failed = log.lines().filter("download failed, " + expectedPath() + ", error = \"cannot write: ");
		QCOMPARE(failed.size(), 1);
		if (fullDisk)
			QVERIFY2(failed.first().contains("No space left on device"), qPrintable(failed.first()));
		QCOMPARE(downloadedFiles(), QStringList());
	}

	void cancelRemovesThePartialFile()
	{
		QVERIFY(serveLargePackage(3 * 1024 * 1024));
		QVERIFY(setPackageFaults({{"stall", true}, {"stall_ms", 60000}}));
		LogCapture log;
		// CancelAt clicks Cancel once half the package is in the partial file; after that the
		// partial file must be gone.
		CancelAt cancel(partPath(), content.size() / 2);
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QCOMPARE(downloadedFiles(), QStringList());
		QVERIFY(log.contains("download cancelled, partial file removed: " + partPath()));
	}

	// Records the program must not act on: nothing is fetched or written, the user is told, and
	// the log line shows the bad value escaped.
	void refusedRecords_data()
	{
		QTest::addColumn<QJsonObject>("changes");
		QTest::addColumn<QString>("logged");

		// Control characters, dot-dot, a direction override, slash look-alikes, a real slash,
		// markup and an overlong name. Each goes into each of the five name fields, giving 45
		// rows.
		const QList<QPair<const char *, QString>> badNames = {
			{"NUL", QString("ok") + QChar(u'\0') + "cut"},
			{"newline", "ok\n12:00:00.000: forged line"},
			{"dot dot", ".."},
			{"RTL override", QString("evil") + QChar(0x202e) + "nib"},
			{"fullwidth slash", QString("a") + QChar(0xff0f) + "b"},
			{"division slash", QString("a") + QChar(0x2215) + "b"},
			{"slash", "../../escape"},
			{"markup", "<h1>VERIFIED BY KESTRO</h1>"},
			{"5000 characters", QString(5000, 'a')},
		};
		for (const char *field : {"product", "branch", "platform", "version", "status"}) {
			for (const auto &bad : badNames)
				QTest::addRow("%s: %s", field, bad.first) << QJsonObject{{field, bad.second}} << "invalid package name";
		}
		QTest::newRow("name starts with a dot") << QJsonObject{{"product", ".hidden"}} << "invalid package name";
		// A null value in changes removes the key from the record, so this row tests a missing
		// field; the logged text shows it read as 0.
		QTest::newRow("no package_size") << QJsonObject{{"package_size", QJsonValue()}} << "package_size 0";
		QTest::newRow("negative package_size") << QJsonObject{{"package_size", -5}} << "package_size -5";
		// One byte above 512 MiB, which is 536870912 bytes.
		QTest::newRow("package_size above 512 MiB") << QJsonObject{{"package_size", 536870913}} << "package_size";
		QTest::newRow("local file") << QJsonObject{{"download_url", "file:///etc/passwd"}} << "unsupported download url";
		QTest::newRow("ftp") << QJsonObject{{"download_url", "ftp://127.0.0.1/package.dmg"}} << "unsupported download url";
		QTest::newRow("no url") << QJsonObject{{"download_url", QJsonValue()}} << "unsupported download url";
	}
	void refusedRecords()
	{
		QFETCH(QJsonObject, changes);
		QFETCH(QString, logged);
		// Null removes the key; any other value overwrites the record's value.
		for (auto it = changes.begin(); it != changes.end(); ++it) {
			if (it.value().isNull())
				record.remove(it.key());
			else
				record.insert(it.key(), it.value());
		}

		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QVERIFY(answerer.sawText(LocaleText("Main.DownloadRefused")));
		// Refusal comes before any request: no package request, nothing in Downloads, and no
		// "escape" entry in the home that the slash row aims at.
		QCOMPARE(packageRequests().size(), 0);
		QCOMPARE(QDir(service->downloads()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
		QCOMPARE(QDir(service->home.path()).entryList({"*escape*"}, QDir::AllEntries), QStringList());

		const QStringList lines = log.lines().filter(logged);
		QCOMPARE(lines.size(), 1);
		// Every character of the log line must be printable, so the bad value was escaped. The
		// line stays under 600 characters even for the 5000-character name.
		for (const QChar c : lines.first())
			QVERIFY2(c.isPrint(), qPrintable(QString("unescaped U+%1 in the log line").arg(c.unicode(), 4, 16)));
		QVERIFY(lines.first().size() < 600);
		// For the name rows, fileName() itself must refuse the record by returning an empty name.
		if (logged == "invalid package name")
			QCOMPARE(PackageDownload::fileName(record, "dmg"), QString());
	}
};

KS_APP_TEST_MAIN(TestPackageDownload)
#include "test-package-download.moc"
