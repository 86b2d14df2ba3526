// The stand-in release service, driven over HTTP as the program and the other tests use it.
#include "fw-package.hpp"
#include "fwserver-fixture.hpp"
#include "service/minisign.hpp"
#include "service/package-claim.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The service's request paths: the application record, the firmware record and device reports; the
// first two take a JSON query sent by POST.
const char *const softwarePath = "/sms/v1/software-latest";
const char *const firmwarePath = "/dms/v1/devices/firmwares-latest";
const char *const reportPath = "/dms/v1/devices/infos";

// Everything a test checks about one reply, collected once the reply has finished.
struct Answer {
	// Stays 0 when no HTTP status arrived, as with a transfer aborted by its timeout.
	int status = 0;
	QByteArray body;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	// -1 when the reply carries no Content-Length header.
	qint64 contentLength = -1;
	int readyReads = 0; // how many pieces the body arrived in
	QMap<QByteArray, QByteArray> headers;

	// A body that is not a JSON object gives an empty object, so checks on its fields fail instead
	// of crashing.
	QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// One request, waited for. `transferTimeoutMs` aborts a transfer that stays silent that long.
Answer fetch(const QString &url, const QByteArray &postBody = QByteArray(), bool post = true,
	     int transferTimeoutMs = 0, const QSslConfiguration &tls = QSslConfiguration(),
	     const Headers &headers = Headers())
{
	QNetworkAccessManager manager;
	QNetworkRequest request{QUrl(url)};
	// Set on every request, GETs included.
	request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
	for (const auto &header : headers)
		request.setRawHeader(header.first, header.second);
	// 0 leaves the transfer timeout off.
	request.setTransferTimeout(transferTimeoutMs);
	// A null configuration keeps Qt's defaults; the HTTPS tests pass one that trusts the service's
	// certificate.
	if (!tls.isNull())
		request.setSslConfiguration(tls);
	QNetworkReply *reply = post ? manager.post(request, postBody) : manager.get(request);
	Answer answer;
	// The body is gathered piece by piece so readyReads can count the pieces; answer and reply are
	// captured by reference and both outlive the wait.
	QObject::connect(reply, &QNetworkReply::readyRead, [&] {
		answer.readyReads++;
		answer.body += reply->readAll();
	});
	// Created before the event loop next runs, so the finished signal cannot be missed.
	QSignalSpy finished(reply, &QNetworkReply::finished);
	// After 60 seconds only a warning is written, and the fields below are read from whatever the
	// unfinished reply holds.
	if (!finished.wait(60000))
		qWarning("no answer from %s", qPrintable(url));
	// Picks up bytes that arrived after the last readyRead.
	if (reply->isOpen())
		answer.body += reply->readAll();
	// A reply with no HTTP status gives 0 here.
	answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	answer.error = reply->error();
	answer.contentLength = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
				       ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
				       : -1;
	for (const auto &header : reply->rawHeaderPairs())
		answer.headers.insert(header.first, header.second);
	// Deleted here directly, before the manager on the stack is destroyed.
	delete reply;
	return answer;
}

// A package download with these request headers.
Answer download(const QString &url, const Headers &headers = Headers())
{
	// A GET with no transfer timeout and the default TLS settings.
	return fetch(url, QByteArray(), false, 0, QSslConfiguration(), headers);
}

// Resident memory of a process in KiB.
qint64 residentKiB(qint64 pid)
{
	// Reads the Linux /proc status file, where the line looks like "VmRSS:   12345 kB".
	for (const QString &line : ReadLines(QString("/proc/%1/status").arg(pid))) {
		// mid(6) drops "VmRSS:", trimming leaves "12345 kB", and the first word is the number.
		if (line.startsWith("VmRSS:"))
			return line.mid(6).trimmed().split(' ').first().toLongLong();
	}
	// -1 when the file or the line is absent.
	return -1;
}

QByteArray body(const QJsonObject &object)
{
	// Compact, so each request body is one line.
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The Zorin firmware line's query: without a version it asks for the newest release, with one for
// that exact release.
QJsonObject zorinQuery(const QString &version = QString())
{
	QJsonObject query{{"product", "zorin"}, {"branch", "release"}, {"slug_name", "sigma-s1"}};
	if (!version.isEmpty())
		query.insert("version", version);
	return query;
}

QByteArray md5Hex(const QByteArray &bytes)
{
	return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray sha256Hex(const QByteArray &bytes)
{
	return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readAll(const QString &path)
{
	QFile file(path);
	// Any open failure gives an empty array, so a missing file reads the same as an empty one.
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a kestro-fwserver command (keygen, approve, mirror); its exit code, -1 if it did not end.
int runCommand(const QStringList &arguments)
{
	QProcess command;
	command.start(FwServerFixture::binary(), arguments);
	// -1 covers both a run that outlasts 60 seconds and one that crashes.
	if (!command.waitForFinished(60000) || command.exitStatus() != QProcess::NormalExit)
		return -1;
	// Standard error is logged only on a nonzero exit, to show why a command refused.
	if (command.exitCode() != 0)
		qInfo("kestro-fwserver %s: %s", qPrintable(arguments.first()), command.readAllStandardError().constData());
	return command.exitCode();
}

// The public key keygen wrote at `prefix`.pub.
bool readPublicKey(const QString &prefix, Minisign::PublicKey &key)
{
	QFile file(prefix + ".pub");
	std::string error;
	// && stops at a file that cannot be opened, so parsePublicKey never sees an empty read.
	return file.open(QIODevice::ReadOnly) && Minisign::parsePublicKey(file.readAll().toStdString(), key, error);
}

// A raw exchange over TCP, for requests no HTTP client would send; returns the status line.
QByteArray rawExchange(const QString &baseUrl, const QByteArray &request)
{
	QTcpSocket socket;
	// Only the port is taken from the base URL; the host is always the loopback address.
	socket.connectToHost("127.0.0.1", quint16(QUrl(baseUrl).port()));
	if (!socket.waitForConnected(5000))
		return "no connection";
	socket.write(request);
	QByteArray received;
	// Reads until the first CRLF arrives or ten seconds pass with no data.
	while (!received.contains("\r\n") && socket.waitForReadyRead(10000))
		received += socket.readAll();
	// The status line is whatever came before the first CRLF, with the CRLF itself left out.
	return received.left(received.indexOf("\r\n"));
}

} // namespace

// Each test starts its own FwServerFixture, so faults or catalogs set in one test never reach
// another.
class TestFwServer : public QObject {
	Q_OBJECT

private slots:
	void queries_data();
	void queries();
	void sampleCatalogMatchesCameras();
	void packagesMatchTheirRecords();
	void reportsRecorded();
	void addRelease_data();
	void addRelease();
	void https();
	void faults_data();
	void faults();
	void stalledDownload();
	void faultsAtRunTime();
	void badRequests_data();
	void badRequests();
	void ranges_data();
	void ranges();
	void changedEtag();
	void droppedDownloads_data();
	void droppedDownloads();
	void trickle();
	void withoutLength();
	void slowClientsDoNotHoldTheService();
	void headerFloodIsCut();
	void downloadUrlsNameTheHostAsked_data();
	void downloadUrlsNameTheHostAsked();
	void approvalIsServedAtOnce();
	void approvedOnly();
	void approveRefuses_data();
	void approveRefuses();
	void mirrorServesWithoutUpstream();
	void mirrorChecksTheUpstreamsCertificate();
	void mirrorRefusesBadUpstream_data();
	void mirrorRefusesBadUpstream();

private:
	// The Zorin package as the catalog holds it, and its record.
	static QByteArray zorinPackage(const FwServerFixture &server, QJsonObject &record);
};

void TestFwServer::queries_data()
{
	QTest::addColumn<QString>("path");
	QTest::addColumn<QByteArray>("request");
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("version");

	// The application query names its platform under os_platform_name, where firmware queries use
	// slug_name.
	const QJsonObject app{{"product", "Kestro_Upgrade"}, {"branch", "OA_E"}, {"os_platform_name", "MacOS"}};
	QJsonObject appWithVersion = app;
	appWithVersion.insert("version", "2.0.12.0");
	// The Zorin query with its platform moved to the application's key, which the firmware
	// endpoint must reject.
	QJsonObject wrongPlatformKey = zorinQuery();
	wrongPlatformKey.remove("slug_name");
	wrongPlatformKey.insert("os_platform_name", "sigma-s1");

	QTest::newRow("application, newest") << softwarePath << body(app) << 200 << "2.0.12.0";
	QTest::newRow("application, given version") << softwarePath << body(appWithVersion) << 200 << "2.0.12.0";
	QTest::newRow("firmware, newest") << firmwarePath << body(zorinQuery()) << 200 << "2.2.0.1";
	QTest::newRow("firmware, given version") << firmwarePath << body(zorinQuery("2.1.0.5")) << 200 << "2.1.0.5";
	QTest::newRow("firmware, unknown version") << firmwarePath << body(zorinQuery("2.1.0.6")) << 404 << "";
	QTest::newRow("unknown product")
		<< firmwarePath << body(QJsonObject{{"product", "nikon"}, {"branch", "release"}, {"slug_name", "x"}})
		<< 404 << "";
	// A well-formed firmware query on the application endpoint is a 400: the query has the wrong
	// shape, not an unknown release.
	QTest::newRow("firmware line on the application endpoint") << softwarePath << body(zorinQuery()) << 400 << "";
	QTest::newRow("platform under the other key") << firmwarePath << body(wrongPlatformKey) << 400 << "";
	// Raw text, since the version must be a JSON number here.
	QTest::newRow("version not a string")
		<< firmwarePath << QByteArray(R"({"branch":"release","product":"zorin","slug_name":"sigma-s1","version":2})")
		<< 400 << "";
	QTest::newRow("not JSON") << firmwarePath << QByteArray("product=zorin") << 400 << "";
	QTest::newRow("JSON array") << firmwarePath << QByteArray("[]") << 400 << "";
}

void TestFwServer::queries()
{
	QFETCH(QString, path);
	QFETCH(QByteArray, request);
	QFETCH(int, status);
	QFETCH(QString, version);

	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	const Answer answer = fetch(server.baseUrl() + path, request);
	QCOMPARE(answer.status, status);
	const QJsonObject record = answer.json();
	if (status != 200) {
		// Every refused query must still explain itself in a nonempty error field; the body is
		// printed on failure.
		QVERIFY2(!record.value("error").toString().isEmpty(), answer.body.constData());
		return;
	}

	// The record's fields at the top level, the platform under the key the program reads; no
	// signature_url, as nothing is approved yet.
	const bool application = path == softwarePath;
	const QString platformKey = application ? "os_platform_name" : "slug_name";
	QStringList keys{"branch",  "download_url",	"md5",	   "package_size", "product",
			 "sha256", "status", "update_desc_list", "version",	   platformKey};
	// QJsonObject::keys() returns sorted keys, so the expected list is sorted too; exact equality
	// means any extra field, signature_url among them, fails the test.
	keys.sort();
	QCOMPARE(record.keys(), keys);
	QCOMPARE(record.value("version").toString(), version);
	// The size must be a JSON number, not a string.
	QVERIFY(record.value("package_size").isDouble());
	// Download URLs are built on the base URL the client used.
	QVERIFY(record.value("download_url").toString().startsWith(server.baseUrl() + "/packages/"));

	QStringList languages;
	for (const QJsonValue &note : record.value("update_desc_list").toArray()) {
		QVERIFY(!note.toObject().value("desc").toString().isEmpty());
		languages << note.toObject().value("lan").toString();
	}
	languages.sort();
	// The record must carry exactly these eight languages, each with a nonempty description.
	QCOMPARE(languages, QStringList({"de-DE", "en-US", "es-ES", "fr-FR", "ja-JP", "ko-KR", "zh-CN", "zh-TW"}));
}

void TestFwServer::sampleCatalogMatchesCameras()
{
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));

	// Every simulated model has a release.
	for (const FwPackage::ProductType &type : FwPackage::productTypes()) {
		// One query per model FwPackage knows about, each of which must find a release.
		const QJsonObject query{{"product", QString::fromStdString(type.line.product)},
					{"branch", QString::fromStdString(type.line.branch)},
					{"slug_name", QString::fromStdString(type.line.platform)}};
		QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(query)).status, 200);
	}

	// Every camera of the default scenario finds the record of its own version, and some an upgrade.
	QFile scenario(QFINDTESTDATA("../../devlib/scenarios/default.json"));
	QVERIFY(scenario.open(QIODevice::ReadOnly));
	QStringList upgradable;
	for (const QJsonValue &value : QJsonDocument::fromJson(scenario.readAll()).object().value("cameras").toArray()) {
		const QJsonObject camera = value.toObject();
		const FwPackage::ProductType *type = FwPackage::findProductType(camera.value("product").toString().toStdString());
		QVERIFY(type);
		QJsonObject query{{"product", QString::fromStdString(type->line.product)},
				  {"branch", QString::fromStdString(type->line.branch)},
				  {"slug_name", QString::fromStdString(type->line.platform)}};
		// First the newest release, then the camera's own version pinned into the same query,
		// which must also exist.
		const QString newest = fetch(server.baseUrl() + firmwarePath, body(query)).json().value("version").toString();
		query.insert("version", camera.value("version"));
		QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(query)).status, 200);
		// Compared through FwPackage::versionNumber, not as strings.
		if (FwPackage::versionNumber(newest.toStdString()) >
		    FwPackage::versionNumber(camera.value("version").toString().toStdString()))
			upgradable << type->name;
	}
	// At least these two models must have a newer release than their cameras; the list found is
	// printed on failure.
	QVERIFY2(upgradable.contains("Zorin") && upgradable.contains("ZorinAir"), qPrintable(upgradable.join(",")));
}

void TestFwServer::packagesMatchTheirRecords()
{
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));

	const QJsonObject record = fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json();
	// A plain GET of the URL the record gave.
	const Answer package = fetch(record.value("download_url").toString(), QByteArray(), false);
	QCOMPARE(package.status, 200);
	QCOMPARE(package.body.size(), record.value("package_size").toInt());
	QCOMPARE(md5Hex(package.body), record.value("md5").toString().toLatin1());
	QCOMPARE(sha256Hex(package.body), record.value("sha256").toString().toLatin1());
	FwPackage::Header header;
	std::string payload, error;
	// parse() splits the header from the payload; its error text is shown on failure.
	QVERIFY2(FwPackage::parse(package.body.toStdString(), header, payload, error), error.c_str());
	// The header names its line as product/branch/platform.
	QCOMPARE(QString::fromStdString(header.line.toString()), QString("zorin/release/sigma-s1"));
	QCOMPARE(QString::fromStdString(header.version), record.value("version").toString());

	// A file the catalog does not hold is a 404.
	QCOMPARE(fetch(server.baseUrl() + "/packages/nothing.bin", QByteArray(), false).status, 404);
}

void TestFwServer::reportsRecorded()
{
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));

	// Key order as sent, not re-sorted; a body over several lines still makes one line.
	const QByteArray first = R"({"model":"KESTRO Zorin","device_id":"KZR22110342"})";
	const QByteArray second = "{\n  \"device_id\": \"KZA24020058\"\n}";
	QCOMPARE(fetch(server.baseUrl() + reportPath, first).status, 200);
	QCOMPARE(fetch(server.baseUrl() + reportPath, second).status, 200);
	// Invalid JSON is refused and, as the next check shows, not stored as a report.
	QCOMPARE(fetch(server.baseUrl() + reportPath, "not json").status, 400);

	// The two good bodies only: the first kept byte for byte, the second squeezed onto one line.
	QCOMPARE(server.reportLines(), QStringList({QString::fromUtf8(first), R"({"device_id":"KZA24020058"})"}));
	QCOMPARE(server.reports().value(1).value("device_id").toString(), QString("KZA24020058"));

	// The request log sees every request with its headers.
	const QList<QJsonObject> requests = server.requests();
	// Three, because the request log also holds the refused report.
	QCOMPARE(requests.size(), 3);
	QCOMPARE(requests[0].value("body").toString(), QString::fromUtf8(first));
	// Header values are logged as strings, so Content-Length is compared with the body's size as
	// text.
	QCOMPARE(requests[0].value("headers").toObject().value("Content-Length").toString(),
		 QString::number(first.size()));
}

void TestFwServer::addRelease_data()
{
	QTest::addColumn<QStringList>("options");
	QTest::addColumn<QString>("path");
	QTest::addColumn<QByteArray>("query");
	QTest::addColumn<QString>("version");

	QTest::newRow("firmware package") << QStringList() << firmwarePath << body(zorinQuery()) << "9.0.0.1";
	QTest::newRow("application")
		<< QStringList({"--application", "--version", "2.0.13.0"}) << softwarePath
		<< body(QJsonObject{{"product", "Kestro_Upgrade"}, {"branch", "OA_E"}, {"os_platform_name", "MacOS"}})
		<< "2.0.13.0";
}

void TestFwServer::addRelease()
{
	QFETCH(QStringList, options);
	QFETCH(QString, path);
	QFETCH(QByteArray, query);
	QFETCH(QString, version);

	// Added to a catalog that does not exist yet: it starts as the sample catalog.
	QTemporaryDir dir;
	const QString catalog = dir.filePath("catalog");
	std::string error;
	const std::string package = FwPackage::build({"zorin", "release", "sigma-s1"}, "9.0.0.1", "payload", error);
	const QString file = dir.filePath("new-release.bin");
	WriteFile(file, QByteArray::fromStdString(package));

	// Each --note is lang=text and becomes one update_desc_list entry.
	QCOMPARE(FwServerFixture::addRelease(catalog, QStringList{"--note", "en-US=Sharper."} + options, file), 0);

	FwServerFixture server({}, {"--catalog", catalog});
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	const QJsonObject record = fetch(server.baseUrl() + path, query).json();
	QCOMPARE(record.value("version").toString(), version);
	QCOMPARE(record.value("md5").toString().toLatin1(), md5Hex(QByteArray::fromStdString(package)));
	// Only the note given, so the new release carries one entry and not the sample's eight.
	QCOMPARE(record.value("update_desc_list").toArray(),
		 QJsonArray({QJsonObject{{"lan", "en-US"}, {"desc", "Sharper."}}}));

	// Adding the same file again is harmless; another file under a name the catalog holds, or a
	// file that is no firmware package, is refused.
	QCOMPARE(FwServerFixture::addRelease(catalog, options, file), 0);
	const std::string other = FwPackage::build({"zorin", "release", "sigma-s1"}, "9.0.0.1", "other", error);
	// Same file name as the added release but different bytes, which is why this add is refused.
	WriteFile(dir.filePath("elsewhere/new-release.bin"), QByteArray::fromStdString(other));
	QCOMPARE(FwServerFixture::addRelease(catalog, options, dir.filePath("elsewhere/new-release.bin")), 1);
	WriteFile(file + ".txt", "not a package");
	// No --application, so the file must parse as a firmware package, and this one does not.
	QCOMPARE(FwServerFixture::addRelease(catalog, {}, file + ".txt"), 1);
}

void TestFwServer::https()
{
	FwServerFixture server({}, {}, FwServerFixture::Transport::SelfSignedHttps);
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QVERIFY(server.baseUrl().startsWith("https://127.0.0.1:"));

	// Trusting that certificate: the untrusted case is the client's to test.
	QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
	// Replaces the trusted CA list with the service's own certificate alone.
	tls.setCaCertificates(QSslCertificate::fromPath(server.certificatePath()));
	const Answer answer = fetch(server.baseUrl() + firmwarePath, body(zorinQuery()), true, 0, tls);
	QCOMPARE(answer.status, 200);
	const QString url = answer.json().value("download_url").toString();
	// The download URL keeps the https scheme of the request.
	QVERIFY(url.startsWith("https://"));
	const Answer package = fetch(url, QByteArray(), false, 0, tls);
	QCOMPARE(md5Hex(package.body), answer.json().value("md5").toString().toLatin1());

	// A certificate that cannot be loaded stops the start with a clear line.
	QTemporaryDir dir;
	// Both options point at a file that does not exist.
	FwServerFixture broken({}, {"--cert", dir.filePath("none.pem"), "--key", dir.filePath("none.pem")});
	QVERIFY(!broken.isRunning());
	QVERIFY(broken.errors().contains("cannot load the certificate"));

	// Plain HTTP to the TLS port gets nowhere.
	QVERIFY(fetch(QString(server.baseUrl()).replace("https:", "http:") + firmwarePath, body(zorinQuery()))
			.status != 200);
}

void TestFwServer::faults_data()
{
	QTest::addColumn<QStringList>("faults");
	QTest::addColumn<bool>("download"); // the fault is looked for on the package, else on the record

	// Sixty seconds is far past the one-second silence limit used below, so the client gives up
	// first.
	QTest::newRow("delay") << QStringList({"delay_ms=60000"}) << false;
	// status_body is sent back as given.
	QTest::newRow("status with body") << QStringList({"status=500", R"(status_body={"error":"boom"})"}) << false;
	QTest::newRow("reply body") << QStringList({"reply_body=[1,2]"}) << false;
	// Pauses of 300 ms stay under the one-second silence limit, so the record still arrives whole,
	// in several pieces.
	QTest::newRow("pieces") << QStringList({"pieces=3", "piece_pause_ms=300"}) << false;
	// Without path= the truncation hits the record itself.
	QTest::newRow("truncated record") << QStringList({"truncate"}) << false;
	QTest::newRow("truncated package") << QStringList({"truncate", "path=/packages/"}) << true;
	QTest::newRow("status on packages only") << QStringList({"status=503", "path=/packages/"}) << true;
	QTest::newRow("wrong md5") << QStringList({"wrong_md5"}) << true;
}

void TestFwServer::faults()
{
	QFETCH(QStringList, faults);
	QFETCH(bool, download);

	FwServerFixture server(faults);
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	const QString tag = QTest::currentDataTag();
	// A silent second is enough to tell a delayed answer from a prompt one.
	const Answer answer = fetch(server.baseUrl() + firmwarePath, body(zorinQuery()), true, 1000);

	// The download rows have no branch here: their faults leave the record intact and are checked
	// on the package below.
	if (tag == "delay") {
		// A transfer aborted by its timeout has no HTTP status.
		QCOMPARE(answer.status, 0);
		QVERIFY(answer.error != QNetworkReply::NoError);
	} else if (tag == "status with body") {
		QCOMPARE(answer.status, 500);
		QCOMPARE(answer.body, QByteArray(R"({"error":"boom"})"));
	} else if (tag == "reply body") {
		QCOMPARE(answer.status, 200);
		QCOMPARE(answer.body, QByteArray("[1,2]"));
	} else if (tag == "pieces") {
		QCOMPARE(answer.status, 200);
		QVERIFY2(answer.readyReads >= 2, qPrintable(QString::number(answer.readyReads)));
		QCOMPARE(answer.json().value("version").toString(), QString("2.2.0.1"));
	} else if (tag == "truncated record") {
		QCOMPARE(answer.error, QNetworkReply::RemoteHostClosedError);
		// Half the advertised length arrives before the service closes; a 300-byte record would
		// stop at 150 bytes.
		QCOMPARE(answer.body.size(), int(answer.contentLength / 2));
	}
	if (!download)
		return;

	// The download rows first need a good record to find the package.
	QCOMPARE(answer.status, 200);
	const Answer package = fetch(answer.json().value("download_url").toString(), QByteArray(), false);
	if (tag == "truncated package") {
		QCOMPARE(package.error, QNetworkReply::RemoteHostClosedError);
		// Content-Length still advertises the full size, so a client can tell the package was cut.
		QCOMPARE(package.contentLength, answer.json().value("package_size").toInteger());
		QCOMPARE(package.body.size(), int(package.contentLength / 2));
	} else if (tag == "status on packages only") {
		QCOMPARE(package.status, 503);
	} else if (tag == "wrong md5") {
		QCOMPARE(package.status, 200);
		QCOMPARE(package.body.size(), answer.json().value("package_size").toInt());
		QVERIFY(md5Hex(package.body) != answer.json().value("md5").toString().toLatin1());
	}
}

void TestFwServer::stalledDownload()
{
	// The stall applies only under /packages/, so the record query below is unaffected.
	FwServerFixture server({"stall", "path=/packages/"});
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	const QJsonObject record = fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json();

	// Half the package arrives, then the transfer falls silent until the client gives up.
	const Answer package = fetch(record.value("download_url").toString(), QByteArray(), false, 2000);
	QVERIFY(package.error != QNetworkReply::NoError);
	// Integer half: an odd-sized package rounds down.
	QCOMPARE(package.body.size(), record.value("package_size").toInt() / 2);
}

void TestFwServer::faultsAtRunTime()
{
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	// POSTing a JSON object here replaces the running service's faults; a GET reads them back.
	const QString faultsUrl = server.baseUrl() + "/_faults";

	// The keys are the names of the --fault options, with typed values.
	QCOMPARE(fetch(faultsUrl, R"({"status":502,"status_body":"down"})").status, 200);
	const Answer failed = fetch(server.baseUrl() + firmwarePath, body(zorinQuery()));
	QCOMPARE(failed.status, 502);
	QCOMPARE(failed.body, QByteArray("down"));
	// The set just stored is read back.
	QCOMPARE(fetch(faultsUrl, QByteArray(), false).json().value("status").toInt(), 502);

	// A bad set is refused and the old one stays.
	QCOMPARE(fetch(faultsUrl, R"({"explode":true})").status, 400);
	QCOMPARE(fetch(faultsUrl, R"({"delay_ms":"soon"})").status, 400);
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).status, 502);

	// An empty object clears every fault.
	QCOMPARE(fetch(faultsUrl, "{}").status, 200);
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).status, 200);
}

void TestFwServer::badRequests_data()
{
	QTest::addColumn<QByteArray>("request");
	QTest::addColumn<QByteArray>("statusLine");

	// 200 KiB, more than the body and header limits these rows probe.
	const QByteArray oversized(200 * 1024, 'x');
	QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
	QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")
				      << QByteArray("HTTP/1.1 404 Not Found");
	// The reports path answers only POST, and a GET of it is a 404, not a 405.
	QTest::newRow("wrong method") << QByteArray("GET /dms/v1/devices/infos HTTP/1.1\r\nHost: x\r\n\r\n")
				      << QByteArray("HTTP/1.1 404 Not Found");
	// The slash is percent-encoded, so it must not be decoded into a path outside the packages
	// folder.
	QTest::newRow("escaping the catalog")
		<< QByteArray("GET /packages/..%2Fcatalog.json HTTP/1.1\r\nHost: x\r\n\r\n")
		<< QByteArray("HTTP/1.1 404 Not Found");
	// catalog.json lives in the catalog folder but is never served as a package.
	QTest::newRow("the catalog itself") << QByteArray("GET /packages/catalog.json HTTP/1.1\r\nHost: x\r\n\r\n")
					    << QByteArray("HTTP/1.1 404 Not Found");
	// A declared length over the limit is a 413.
	QTest::newRow("oversized body")
		<< "POST /dms/v1/devices/infos HTTP/1.1\r\nHost: x\r\nContent-Length: " +
			   QByteArray::number(oversized.size()) + "\r\n\r\n" + oversized
		<< QByteArray("HTTP/1.1 413 Payload Too Large");
	// The chunk size line is hex; an oversized chunked body is answered 400, not 413.
	QTest::newRow("oversized chunked body")
		<< "POST /dms/v1/devices/infos HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
			   QByteArray::number(oversized.size(), 16) + "\r\n" + oversized + "\r\n0\r\n\r\n"
		<< QByteArray("HTTP/1.1 400 Bad Request");
	// A non-numeric Content-Length is a 400.
	QTest::newRow("bad length") << QByteArray("POST /dms/v1/devices/infos HTTP/1.1\r\nHost: x\r\n"
						  "Content-Length: lots\r\n\r\n{}")
				    << QByteArray("HTTP/1.1 400 Bad Request");
	// One header line of 200 KiB is a 400.
	QTest::newRow("huge header")
		<< "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + oversized + "\r\n\r\n" << QByteArray("HTTP/1.1 400 Bad Request");
}

void TestFwServer::badRequests()
{
	QFETCH(QByteArray, request);
	QFETCH(QByteArray, statusLine);

	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	// Sent on a raw socket because an HTTP client would not send these requests.
	QCOMPARE(rawExchange(server.baseUrl(), request), statusLine);
	// Still serving.
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).status, 200);
	QVERIFY(server.isRunning());
}

QByteArray TestFwServer::zorinPackage(const FwServerFixture &server, QJsonObject &record)
{
	record = fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json();
	// Reads the file straight from the catalog folder, named after the URL's last segment, so
	// tests compare the served bytes with the file on disk.
	QFile file(server.catalogDir() + "/" + QUrl(record.value("download_url").toString()).fileName());
	// Empty if the file cannot be opened, which the callers' size checks then catch.
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestFwServer::ranges_data()
{
	QTest::addColumn<QStringList>("faults");
	QTest::addColumn<QByteArray>("range");
	QTest::addColumn<QByteArray>("ifRange"); // "md5" stands for the package's own ETag
	QTest::addColumn<int>("status");
	QTest::addColumn<int>("first"); // of the body, in the package

	QTest::newRow("no range") << QStringList() << QByteArray() << QByteArray() << 200 << 0;
	// If-Range matches the package's ETag, so the rest is served from byte 100 with 206.
	QTest::newRow("the rest, same file") << QStringList() << QByteArray("bytes=100-") << QByteArray("md5") << 206 << 100;
	QTest::newRow("the rest, no If-Range") << QStringList() << QByteArray("bytes=100-") << QByteArray() << 206 << 100;
	// If-Range names another ETag, so the whole file is sent with 200.
	QTest::newRow("the rest, file changed")
		<< QStringList() << QByteArray("bytes=100-") << QByteArray("\"another\"") << 200 << 0;
	// A start past the end is a 416.
	QTest::newRow("past the end") << QStringList() << QByteArray("bytes=99999999-") << QByteArray() << 416 << 0;
	// ignore_range makes the service send the whole file even with a matching If-Range.
	QTest::newRow("ignore_range") << QStringList{"ignore_range"} << QByteArray("bytes=100-") << QByteArray("md5")
				      << 200 << 0;
	// refuse_range answers a good range with 416.
	QTest::newRow("refuse_range") << QStringList{"refuse_range"} << QByteArray("bytes=100-") << QByteArray("md5")
				      << 416 << 0;
}

void TestFwServer::ranges()
{
	QFETCH(QStringList, faults);
	QFETCH(QByteArray, range);
	QFETCH(QByteArray, ifRange);
	QFETCH(int, status);
	QFETCH(int, first);

	FwServerFixture server(faults);
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QJsonObject record;
	const QByteArray package = zorinPackage(server, record);
	QVERIFY(package.size() > 1000);
	// The ETag is the record's md5 in double quotes.
	const QByteArray etag = "\"" + record.value("md5").toString().toLatin1() + "\"";
	Headers headers;
	if (!range.isEmpty())
		headers << qMakePair(QByteArray("Range"), range);
	if (!ifRange.isEmpty())
		headers << qMakePair(QByteArray("If-Range"), ifRange == "md5" ? etag : ifRange);

	const Answer answer = download(record.value("download_url").toString(), headers);
	QCOMPARE(answer.status, status);
	// Every answer, the 416 included, carries the ETag and Accept-Ranges headers.
	QCOMPARE(answer.headers.value("ETag"), etag);
	QCOMPARE(answer.headers.value("Accept-Ranges"), QByteArray("bytes"));
	if (status == 416) {
		// A 416 names only the total size and is never recorded as a transfer.
		QCOMPARE(answer.headers.value("Content-Range"), "bytes */" + QByteArray::number(package.size()));
		QVERIFY(server.transfers().isEmpty());
		return;
	}
	QCOMPARE(answer.body, package.mid(first));
	// For a 206 the header reads first-last/total, so a 5000-byte package from byte 100 gives
	// "bytes 100-4999/5000"; a 200 has no Content-Range.
	QCOMPARE(answer.headers.value("Content-Range"),
		 status == 206 ? QByteArray("bytes %1-%2/%3").replace("%1", QByteArray::number(first))
					 .replace("%2", QByteArray::number(package.size() - 1))
					 .replace("%3", QByteArray::number(package.size()))
			       : QByteArray());
	// Recorded once the service is done with the answer.
	QTRY_COMPARE(server.transfers().size(), 1);
	const QList<QJsonObject> transfers = server.transfers();
	QCOMPARE(transfers[0].value("status").toInt(), status);
	QCOMPARE(transfers[0].value("first").toInt(), first);
	// Bytes sent are the package size less the start, e.g. 5000 - 100 = 4900.
	QCOMPARE(transfers[0].value("sent").toInt(), package.size() - first);
}

void TestFwServer::changedEtag()
{
	FwServerFixture server({"change_etag"});
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QJsonObject record;
	const QByteArray package = zorinPackage(server, record);
	const QString url = record.value("download_url").toString();
	// The ETag of a first, whole download.
	const QByteArray etag = download(url).headers.value("ETag");
	const Answer again = download(url, {{"Range", "bytes=100-"}, {"If-Range", etag}});
	QVERIFY(!etag.isEmpty());
	// With change_etag the second answer's ETag differs, so the If-Range no longer matches and the
	// whole file comes back.
	QVERIFY(again.headers.value("ETag") != etag);
	QCOMPARE(again.status, 200);
	QCOMPARE(again.body, package);
}

void TestFwServer::droppedDownloads_data()
{
	QTest::addColumn<bool>("everyTime");
	QTest::newRow("once") << false;
	QTest::newRow("every time") << true;
}

void TestFwServer::droppedDownloads()
{
	QFETCH(bool, everyTime);
	// drop_after=1000 closes the connection once 1000 body bytes are out.
	QStringList faults{"drop_after=1000"};
	if (everyTime)
		faults << "drop_every_time";
	FwServerFixture server(faults);
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QJsonObject record;
	const QByteArray package = zorinPackage(server, record);
	const QString url = record.value("download_url").toString();

	const Answer dropped = download(url);
	QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
	// Content-Length still gives the full size, so the drop is visible as a short body.
	QCOMPARE(dropped.contentLength, package.size());
	QCOMPARE(dropped.body, package.left(1000));
	const Answer next = download(url);
	// With drop_every_time the second download is cut again; otherwise it arrives whole.
	QCOMPARE(next.body, everyTime ? package.left(1000) : package);
	// JSON replies are never cut.
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json(), record);
}

void TestFwServer::trickle()
{
	// Only downloads trickle; the record query made by zorinPackage is answered normally.
	FwServerFixture server({"trickle_ms=100", "path=/packages/"});
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QJsonObject record;
	zorinPackage(server, record);

	QNetworkAccessManager manager;
	// The reply is declared after the manager, so it is deleted first.
	std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(record.value("download_url").toString()))));
	QTest::qWait(1000);
	const qint64 arrived = reply->bytesAvailable();
	// The window allows timing slack either side while still showing the body arriving slowly
	// instead of at once.
	QVERIFY2(arrived >= 3 && arrived <= 15, qPrintable(QString::number(arrived)));
	// After a second the download must not have finished.
	QVERIFY(reply->isRunning());
}

void TestFwServer::withoutLength()
{
	FwServerFixture server({"no_length", "path=/packages/"});
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QJsonObject record;
	const QByteArray package = zorinPackage(server, record);
	// The range is ignored as well: a 200 with the whole file and no length.
	const Answer answer = download(record.value("download_url").toString(), {{"Range", "bytes=100-"}});
	QCOMPARE(answer.status, 200);
	QCOMPARE(answer.contentLength, -1);
	QCOMPARE(answer.body, package);
}

// Clients that send a request a byte at a time, as many as the service has threads and more,
// hold it only until their requests' deadline.
void TestFwServer::slowClientsDoNotHoldTheService()
{
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	std::vector<std::unique_ptr<QTcpSocket>> slow;
	// Forty connections, each sending "G" and then one "E" a second, so none ever completes its
	// request.
	for (int i = 0; i < 40; ++i) {
		slow.push_back(std::make_unique<QTcpSocket>());
		slow.back()->connectToHost("127.0.0.1", quint16(QUrl(server.baseUrl()).port()));
		QVERIFY(slow.back()->waitForConnected(5000));
		slow.back()->write("G");
	}
	// A byte a second, well within any wait for a single read.
	QTimer drip;
	// The timer fires only while an event loop runs, which fetch provides while it waits.
	connect(&drip, &QTimer::timeout, this, [&] {
		for (auto &socket : slow)
			socket->write("E");
	});
	drip.start(1000);

	QElapsedTimer waited;
	waited.start();
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).status, 200);
	// Timed from the moment all forty slow connections are open.
	QVERIFY2(waited.elapsed() < 15000, qPrintable(QString::number(waited.elapsed())));
}

// A request of endless header lines is cut off early and costs the service no memory.
void TestFwServer::headerFloodIsCut()
{
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	// Resident memory before the flood, compared with after below.
	const qint64 before = residentKiB(server.processId());

	QTcpSocket socket;
	socket.connectToHost("127.0.0.1", quint16(QUrl(server.baseUrl()).port()));
	QVERIFY(socket.waitForConnected(5000));
	socket.write("GET /nothing HTTP/1.1\r\nHost: x\r\n");
	const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
	// About 64 MiB of 1012-byte header lines, queued in the socket's buffer and sent as the loop
	// below runs events.
	for (int sent = 0; sent < 64 * 1024 * 1024; sent += line.size())
		socket.write(line);
	QByteArray received;
	QElapsedTimer waited;
	waited.start();
	// Reads until the service closes the connection or 20 seconds pass.
	while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < 20000) {
		socket.waitForReadyRead(100);
		received += socket.readAll();
	}
	// Either a silent close or a 400 is accepted.
	QVERIFY2(received.isEmpty() || received.startsWith("HTTP/1.1 400 "), received.left(80).constData());
	QVERIFY(socket.state() != QAbstractSocket::ConnectedState);
	const qint64 grown = residentKiB(server.processId()) - before;
	// Growth must stay under 16 MiB, a quarter of what was sent.
	QVERIFY2(grown < 16 * 1024, qPrintable(QString("%1 KiB").arg(grown)));
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).status, 200);
}

void TestFwServer::downloadUrlsNameTheHostAsked_data()
{
	QTest::addColumn<QByteArray>("host");
	QTest::addColumn<QString>("base"); // empty: the service's own base URL
	// base is the origin download_url must start with for that Host header.
	QTest::newRow("a name and port") << QByteArray("mirror.example:8765") << "http://mirror.example:8765";
	// A bracketed IPv6 address with its port is used as given.
	QTest::newRow("an IPv6 address") << QByteArray("[fd00::5]:8765") << "http://[fd00::5]:8765";
	// A Host with user info is not used, and the URL falls back to the service's own base.
	QTest::newRow("user info smuggled in") << QByteArray("evil@mirror.example") << QString();
	QTest::newRow("a path smuggled in") << QByteArray("mirror.example/x") << QString();
}

void TestFwServer::downloadUrlsNameTheHostAsked()
{
	QFETCH(QByteArray, host);
	QFETCH(QString, base);
	// A mirror is reached under its own name on the rooms' network, not under the address it listens on.
	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	const Answer answer = fetch(server.baseUrl() + firmwarePath, body(zorinQuery()), true, 0, QSslConfiguration(),
				    {{"Host", host}});
	QCOMPARE(answer.status, 200);
	QCOMPARE(answer.json().value("download_url").toString(),
		 (base.isEmpty() ? server.baseUrl() : base) + "/packages/zorin_release_sigma-s1_2.2.0.1.bin");
}

void TestFwServer::approvalIsServedAtOnce()
{
	QTemporaryDir dir;
	const QString prefix = dir.filePath("org");
	// keygen writes the secret key to prefix.key and the public key to prefix.pub.
	QCOMPARE(runCommand({"keygen", prefix}), 0);
	// Owner read and write bits are masked off; any bit left would give group or others access.
	QCOMPARE(QFileInfo(prefix + ".key").permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
							      QFile::WriteUser),
		 QFile::Permissions());
	Minisign::PublicKey key;
	QVERIFY(readPublicKey(prefix, key));
	// A second keygen must not replace the secret key.
	const QByteArray secret = readAll(prefix + ".key");
	// A second keygen on the same prefix exits 1.
	QCOMPARE(runCommand({"keygen", prefix}), 1);
	QCOMPARE(readAll(prefix + ".key"), secret);

	FwServerFixture server;
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	QJsonObject record = fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json();
	QVERIFY(!record.contains("signature_url"));
	// Before approval there is no signature field and no signature file.
	QCOMPARE(download(record.value("download_url").toString() + ".minisig").status, 404);

	// approve names the model by type name and version.
	QCOMPARE(runCommand({"approve", "--catalog", server.catalogDir(), "--key", prefix + ".key", "Zorin", "2.2.0.1"}),
		 0);
	record = fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json();
	const QString signatureUrl = record.value("signature_url").toString();
	// The signature lies beside the package, at its URL plus .minisig.
	QCOMPARE(signatureUrl, record.value("download_url").toString() + ".minisig");
	const Answer signatureText = download(signatureUrl);
	QCOMPARE(signatureText.status, 200);
	const QByteArray package = download(record.value("download_url").toString()).body;

	// The signature is good and binds exactly what the record says.
	Minisign::Signature signature;
	std::string error;
	QVERIFY2(Minisign::parseSignature(signatureText.body.toStdString(), signature, error), error.c_str());
	QVERIFY2(Minisign::verify(key, signature, package.toStdString(), error), error.c_str());
	PackageClaim claim;
	// The signature's trusted comment holds the claim the record must match.
	QVERIFY2(PackageClaim::parse(signature.trustedComment, claim, error), error.c_str());
	PackageClaim expected;
	expected.product = "zorin";
	expected.branch = "release";
	expected.platform = "sigma-s1";
	expected.version = "2.2.0.1";
	expected.status = record.value("status").toString().toStdString();
	expected.size = uint64_t(package.size());
	expected.sha256 = sha256Hex(package).toStdString();
	// Every field must match, size and SHA-256 of the served bytes included.
	QVERIFY(claim == expected);
	QCOMPARE(record.value("sha256").toString().toStdString(), expected.sha256);
}

void TestFwServer::approvedOnly()
{
	QTemporaryDir dir;
	const QString prefix = dir.filePath("org");
	const QString catalog = dir.filePath("catalog");
	QCOMPARE(runCommand({"keygen", prefix}), 0);
	// Only the older of the two Zorin releases is approved.
	QCOMPARE(runCommand({"approve", "--catalog", catalog, "--key", prefix + ".key", "Zorin", "2.1.0.5"}), 0);

	// --approved-only serves only releases with a signature.
	FwServerFixture server({}, {"--catalog", catalog, "--approved-only"});
	QVERIFY2(server.isRunning(), qPrintable(server.errors()));
	const QJsonObject record = fetch(server.baseUrl() + firmwarePath, body(zorinQuery())).json();
	// The newest approved release is served, not the newest overall.
	QCOMPARE(record.value("version").toString(), QString("2.1.0.5"));
	QVERIFY(record.contains("signature_url"));
	QCOMPARE(download(record.value("download_url").toString()).status, 200);
	QCOMPARE(download(record.value("signature_url").toString()).status, 200);

	// The unapproved release is hidden both as a record and as a file.
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(zorinQuery("2.2.0.1"))).status, 404);
	QCOMPARE(download(server.baseUrl() + "/packages/zorin_release_sigma-s1_2.2.0.1.bin").status, 404);
	const QJsonObject pavo{{"product", "pavo"}, {"branch", "release"}, {"slug_name", "novatek-n6"}};
	// A line with nothing approved is absent.
	QCOMPARE(fetch(server.baseUrl() + firmwarePath, body(pavo)).status, 404);
}

void TestFwServer::approveRefuses_data()
{
	QTest::addColumn<QStringList>("arguments");
	QTest::addColumn<QString>("keyMode");
	// "600" leaves the key readable by its owner only, so these rows fail on their arguments.
	QTest::newRow("unknown product") << QStringList{"Zorin9", "2.2.0.1"} << "600";
	QTest::newRow("type number for a name") << QStringList{"0", "2.2.0.1"} << "600";
	QTest::newRow("version not in the catalog") << QStringList{"Zorin", "2.2.0.2"} << "600";
	QTest::newRow("version missing") << QStringList{"Zorin"} << "600";
	QTest::newRow("key readable by others") << QStringList{"Zorin", "2.2.0.1"} << "644";
	QTest::newRow("public key given as secret") << QStringList{"Zorin", "2.2.0.1"} << "pub";
}

void TestFwServer::approveRefuses()
{
	QFETCH(QStringList, arguments);
	QFETCH(QString, keyMode);
	QTemporaryDir dir;
	const QString prefix = dir.filePath("org");
	const QString catalog = dir.filePath("catalog");
	QCOMPARE(runCommand({"keygen", prefix}), 0);
	QString key = prefix + ".key";
	// The public key is copied under a .key name and given as the secret key.
	if (keyMode == "pub")
		QFile::copy(prefix + ".pub", key = dir.filePath("copied.key"));
	// 644 lets group and others read the key.
	if (keyMode == "644")
		QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
	else
		QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);

	// Every row must make approve exit 1.
	QCOMPARE(runCommand(QStringList{"approve", "--catalog", catalog, "--key", key} + arguments), 1);
	// A refused approve leaves no signature in the catalog.
	QVERIFY(QDir(catalog).entryList({"*.minisig"}).isEmpty());
}

void TestFwServer::mirrorServesWithoutUpstream()
{
	QTemporaryDir dir;
	const QString mirrorCatalog = dir.filePath("mirror");
	QJsonObject upstreamRecord;
	{
		// The upstream lives only in this block and is gone before the mirror starts.
		FwServerFixture upstream;
		QVERIFY2(upstream.isRunning(), qPrintable(upstream.errors()));
		upstreamRecord = fetch(upstream.baseUrl() + firmwarePath, body(zorinQuery())).json();
		// Products are named by type name, comma-separated.
		QCOMPARE(runCommand({"mirror", "--upstream", upstream.baseUrl(), "--catalog", mirrorCatalog, "--products",
				     "Zorin,ZorinAir"}),
			 0);
		// Again: nothing new, nothing fails.
		QCOMPARE(runCommand({"mirror", "--upstream", upstream.baseUrl(), "--catalog", mirrorCatalog, "--products",
				     "Zorin"}),
			 0);
	}

	FwServerFixture mirror({}, {"--catalog", mirrorCatalog});
	QVERIFY2(mirror.isRunning(), qPrintable(mirror.errors()));
	const QJsonObject record = fetch(mirror.baseUrl() + firmwarePath, body(zorinQuery())).json();
	// These fields are copied unchanged; download_url is rebuilt on the mirror's own base.
	for (const char *key : {"version", "md5", "sha256", "package_size", "status", "update_desc_list"})
		QCOMPARE(record.value(key), upstreamRecord.value(key));
	QVERIFY(record.value("download_url").toString().startsWith(mirror.baseUrl()));
	const Answer package = download(record.value("download_url").toString());
	QCOMPARE(package.status, 200);
	QCOMPARE(sha256Hex(package.body), record.value("sha256").toString().toLatin1());

	const QJsonObject air{{"product", "zorinair"}, {"branch", "release"}, {"slug_name", "ingenic-t31"}};
	// ZorinAir was asked for too and is served at its newest release.
	QCOMPARE(fetch(mirror.baseUrl() + firmwarePath, body(air)).json().value("version").toString(), QString("1.1.0.0"));
	// Only the newest release of a line, and only the lines asked for.
	QCOMPARE(fetch(mirror.baseUrl() + firmwarePath, body(zorinQuery("2.1.0.5"))).status, 404);
	const QJsonObject pavo{{"product", "pavo"}, {"branch", "release"}, {"slug_name", "novatek-n6"}};
	QCOMPARE(fetch(mirror.baseUrl() + firmwarePath, body(pavo)).status, 404);
}

void TestFwServer::mirrorChecksTheUpstreamsCertificate()
{
	QTemporaryDir dir;
	const QString mirrorCatalog = dir.filePath("mirror");
	FwServerFixture upstream({}, {}, FwServerFixture::Transport::SelfSignedHttps);
	QVERIFY2(upstream.isRunning(), qPrintable(upstream.errors()));
	const QStringList mirror{"mirror", "--upstream", upstream.baseUrl(), "--catalog", mirrorCatalog, "--products", "Zorin"};
	// A certificate nobody vouches for is refused; the one the organisation names is trusted.
	QCOMPARE(runCommand(mirror), 1);
	QCOMPARE(QDir(mirrorCatalog).entryList({"*.bin"}, QDir::Files), QStringList());
	QCOMPARE(runCommand(mirror + QStringList{"--upstream-ca", upstream.certificatePath()}), 0);
	// With the certificate trusted only the newest Zorin release is stored.
	QCOMPARE(QDir(mirrorCatalog).entryList({"*.bin"}, QDir::Files), QStringList{"zorin_release_sigma-s1_2.2.0.1.bin"});
}

void TestFwServer::mirrorRefusesBadUpstream_data()
{
	QTest::addColumn<QStringList>("faults");
	QTest::newRow("package does not match its md5") << QStringList{"wrong_md5"};
	QTest::newRow("package cut short") << QStringList{"path=/packages/", "truncate"};
	QTest::newRow("service error") << QStringList{"status=500", "status_body=boom"};
	// The version has two parts instead of four.
	QTest::newRow("record without a valid version") << QStringList{
		R"(reply_body={"product":"zorin","branch":"release","slug_name":"sigma-s1","version":"2.2"})"};
}

void TestFwServer::mirrorRefusesBadUpstream()
{
	QFETCH(QStringList, faults);
	QTemporaryDir dir;
	const QString mirrorCatalog = dir.filePath("mirror");
	FwServerFixture upstream(faults);
	QVERIFY2(upstream.isRunning(), qPrintable(upstream.errors()));
	// Each row's fault must make mirror exit 1.
	QCOMPARE(runCommand({"mirror", "--upstream", upstream.baseUrl(), "--catalog", mirrorCatalog, "--products", "Zorin"}),
		 1);
	QCOMPARE(QDir(mirrorCatalog).entryList({"*.bin"}, QDir::Files), QStringList());
	// The catalog file must not name the line; readAll gives an empty array if the file was never
	// written.
	QVERIFY(!readAll(QDir(mirrorCatalog).filePath("catalog.json")).contains("zorin"));
}

QTEST_GUILESS_MAIN(TestFwServer)
#include "test-fwserver.moc"
