// The shared package download against the stand-in service: reuse, success and every way a
// download can fail. A failed download never leaves a file behind or reports one ready.
#include "network-fixture.hpp"
#include "service/package-download.hpp"
#include "service/stream-digest.hpp"
#include "window/progress-dialog.hpp"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

PackageDownload::Options SelfUpdateOptions()
{
	// Options as the self-update uses them: .dmg packages, the download title, and progress lines
	// at info level so LogCapture records them.
	PackageDownload::Options options;
	options.extension = "dmg";
	options.titleKey = "Soft.Normal.DownloadTitle";
	options.progressLogLevel = LOG_INFO;
	// Progress text such as "at 42" is not checked anywhere; the percentages the tests look for,
	// such as "100%", come from the dialog.
	options.progressText = [](int percent) { return QString("at %1").arg(percent); };
	return options;
}

// The window's download behind its progress dialog.
PackageDownload::Result Download(const QJsonObject &record)
{
	// A real dialog on the stack; the ProgressAnswerer or ModalAnswerer each test creates answers
	// or closes it.
	ProgressDialog view;
	return PackageDownload::run(record, SelfUpdateOptions(), view);
}

// The record as the self-update stores it.
QJsonObject Stored(QJsonObject record)
{
	// The service sends the platform as "os_platform_name"; the stored record names it "platform".
	record.insert("platform", record.take("os_platform_name"));
	return record;
}

QString FileMd5(const QString &path)
{
	QFile file(path);
	// If the file cannot be opened, this hashes no bytes, so the comparison with the record's md5
	// fails.
	file.open(QIODevice::ReadOnly);
	return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

} // namespace

class TestPackageDownload : public QObject {
	Q_OBJECT

	std::unique_ptr<ServiceFixture> service;
	QJsonObject record;

	QString expectedPath() const
	{
		return service->downloads() + "/Kestro_Upgrade_OA_E_MacOS_" + record.value("version").toString() + "_" +
		       record.value("status").toString() + ".dmg";
	}
	int packageGets()
	{
		int count = 0;
		// Each request the service recorded adds 1 when its path is under /packages/, so reusing a
		// file can be told apart from downloading it again.
		for (const QJsonObject &request : service->server.requests())
			count += request.value("path").toString().startsWith("/packages/");
		return count;
	}

private Q_SLOTS:
	void init()
	{
		// A fresh service for every test, so the faults, request counts and downloaded files of
		// one test do not reach the next.
		service = std::make_unique<ServiceFixture>();
		QVERIFY2(service->ready(), qPrintable(service->server.errors()));
		record = Stored(service->applicationRecord());
		QVERIFY(record.contains("download_url"));
	}
	void cleanup()
	{
		service.reset();
		// Restores the stall timeout that failures() lowers to 300 ms.
		PackageDownload::stallTimeoutMs = 30000;
	}

	void downloadsAndVerifies()
	{
		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QVERIFY(result.fresh);
		QCOMPARE(result.path, expectedPath());
		QCOMPARE(FileMd5(result.path), record.value("md5").toString().toLower());

		const QString size = QString::number(record.value("package_size").toInteger());
		// The last progress line shows the received size and the total as equal.
		QVERIFY2(log.contains(size + " " + size), "the last progress line has all bytes");
		QVERIFY(log.contains("dir_name = " + service->downloads()));
		QVERIFY(answerer.sawText("100%"));
		QVERIFY(answerer.sawText(LocaleText("Soft.Normal.DownloadTitle")));
		QCOMPARE(packageGets(), 1);
	}

	// More than the digest may hold back: draining pauses and resumes, and no byte is lost.
	void largePackageDownloadsWhole()
	{
		QTemporaryDir work;
		// Three times the digest's pending limit plus an odd tail, so draining has to pause and
		// resume at least three times.
		QByteArray content(3 * StreamDigest::pendingLimit + 12345, Qt::Uninitialized);
		// A fixed seed makes the content repeatable from run to run.
		QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
		const QString package = work.filePath("kestro-upgrade-9.0.0.0.dmg");
		WriteFile(package, content);
		const QString catalog = work.filePath("catalog");
		QCOMPARE(FwServerFixture::addRelease(catalog, {"--application", "--version", "9.0.0.0"}, package), 0);

		// The service is restarted on a catalog holding the large release, so the record read next
		// points to it.
		service.reset();
		service = std::make_unique<ServiceFixture>(QJsonArray(), QStringList(), QStringList{"--catalog", catalog});
		QVERIFY2(service->ready(), qPrintable(service->server.errors()));
		record = Stored(service->applicationRecord());
		QCOMPARE(record.value("version").toString(), QString("9.0.0.0"));

		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QCOMPARE(FileMd5(result.path), QString(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
	}

	void digestWaitsForRoom()
	{
		StreamDigest digest;
		QSignalSpy room(&digest, &StreamDigest::roomAvailable);
		const QByteArray chunk(StreamDigest::pendingLimit / 2, 'k');
		int added = 0;
		// Chunks of half the limit are added until the digest reports itself full; the cap of 100
		// keeps a digest that never fills from looping forever.
		while (digest.hasRoom() && added < 100) {
			digest.add(chunk);
			++added;
		}
		QVERIFY2(added < 100, "the digest never reported itself full");
		// The count check covers a roomAvailable signal that was emitted before wait() started.
		QVERIFY(room.wait(10000) || room.count() > 0);
		QVERIFY(digest.hasRoom());
		digest.add("tail");
		QCryptographicHash expected(QCryptographicHash::Md5);
		for (int i = 0; i < added; ++i)
			expected.addData(chunk);
		expected.addData(QByteArrayView("tail"));
		QCOMPARE(digest.result(), QString(expected.result().toHex()));
	}

	void createsMissingDownloadsFolder()
	{
		// The downloads folder is gone before the download starts, so the download must create it.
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
		// Clearing what the answerer saw lets the second run show that no dialog opened.
		answerer.seen.clear();

		const PackageDownload::Result again = Download(record);
		QVERIFY(again.ready);
		QVERIFY(!again.fresh);
		QVERIFY2(answerer.seen.isEmpty(), "no progress dialog for a package already there");
		QCOMPARE(packageGets(), 1);
	}

	void replacesFileWithOtherDigest()
	{
		// A file under the expected name with other content must be replaced, which is why
		// result.fresh is true.
		WriteFile(expectedPath(), "not the package");
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(result.ready);
		QVERIFY(result.fresh);
		QCOMPARE(FileMd5(result.path), record.value("md5").toString().toLower());
	}

	void failures_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::addColumn<QString>("url"); // replaces "download_url" when set
		QTest::addColumn<QString>("error"); // expected in the failure line

		const QJsonObject onPackages{{"path", "/packages/"}};
		// Adds the path key to each row's faults, so only requests under /packages/ are failed.
		auto with = [&](QJsonObject faults) {
			for (auto it = onPackages.begin(); it != onPackages.end(); ++it)
				faults.insert(it.key(), it.value());
			return faults;
		};
		QTest::newRow("http 500 with a body")
			<< with({{"status", 500}, {"status_body", "internal trouble"}}) << QString() << "";
		QTest::newRow("truncated") << with({{"truncate", true}}) << QString() << "";
		// The server stalls for 20 s, but failures() lowers the stall timeout to 300 ms, so the
		// download gives up after 300 ms without data.
		QTest::newRow("stalled") << with({{"stall", true}, {"stall_ms", 20000}}) << QString()
					 << "no data received for 300 ms";
		QTest::newRow("local file") << QJsonObject() << "file:///etc/passwd" << "unsupported download url";
		QTest::newRow("ftp") << QJsonObject() << "ftp://127.0.0.1/package.dmg" << "unsupported download url";
		// A single space is not empty, so failures() inserts it; trimmed, it becomes an empty URL.
		QTest::newRow("no url") << QJsonObject() << " " << "unsupported download url";
	}
	void failures()
	{
		QFETCH(QJsonObject, faults);
		QFETCH(QString, url);
		QFETCH(QString, error);
		QVERIFY(service->setFaults(faults));
		if (!url.isEmpty())
			record.insert("download_url", url.trimmed());
		PackageDownload::stallTimeoutMs = 300;

		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QVERIFY2(!QFile::exists(expectedPath()), "no partial file is left");
		QVERIFY(answerer.sawText(LocaleText("Main.DownloadFailed")));
		const QStringList failed = log.lines().filter("download failed, " + expectedPath() + ", error = ");
		// Exactly one failure line, so a failed download is reported once.
		QCOMPARE(failed.size(), 1);
		QVERIFY2(failed.first().contains(error), qPrintable(failed.first()));
	}

	void wrongDigestIsRemoved()
	{
		// The record carries the md5, so it is read again after the fault is set.
		QVERIFY(service->setFaults({{"wrong_md5", true}}));
		record = Stored(service->applicationRecord());
		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QVERIFY(!QFile::exists(expectedPath()));
		QCOMPARE(log.lines().filter("md5 mismatch of downloaded package, " + expectedPath()).size(), 1);
	}

	void untrustedCertificateFails()
	{
		// A second server with a self-signed certificate; the download URL is pointed at it below.
		FwServerFixture https({}, {}, FwServerFixture::Transport::SelfSignedHttps);
		QVERIFY2(https.isRunning(), qPrintable(https.errors()));
		record.insert("download_url",
			      record.value("download_url").toString().replace(service->server.baseUrl(), https.baseUrl()));
		QVERIFY(record.value("download_url").toString().startsWith("https://"));

		LogCapture log;
		ProgressAnswerer answerer;
		QVERIFY(!Download(record).ready);
		QVERIFY(!QFile::exists(expectedPath()));
		QCOMPARE(log.lines().filter("download failed, " + expectedPath()).size(), 1);
		// The TLS handshake fails before any request reaches the server, so it records none.
		QVERIFY(https.requests().isEmpty());
	}

	void nameLeavingTheFolderWritesNothing()
	{
		// A status that climbs out of the downloads folder must be refused before any file, dialog
		// or request.
		record.insert("status", "../../escape");
		LogCapture log;
		ProgressAnswerer answerer;
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QVERIFY(answerer.seen.isEmpty());
		QCOMPARE(log.lines().filter("invalid package name").size(), 1);
		QCOMPARE(QDir(service->downloads()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
		QCOMPARE(QDir(service->home.path()).entryList({"*escape*"}, QDir::AllEntries), QStringList());
		QCOMPARE(packageGets(), 0);
	}

	void closedDialogLeavesNothing()
	{
		// The stall keeps the download running while the dialog is closed.
		QVERIFY(service->setFaults({{"path", "/packages/"}, {"stall", true}, {"stall_ms", 20000}}));
		ModalAnswerer answerer; // no answer: the dialog is closed without OK
		const PackageDownload::Result result = Download(record);
		QVERIFY(!result.ready);
		QVERIFY(!QFile::exists(expectedPath()));
	}
};

KS_APP_TEST_MAIN(TestPackageDownload)
#include "test-package-download.moc"
