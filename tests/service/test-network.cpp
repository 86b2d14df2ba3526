// The service client against the stand-in service: what goes on the wire, and the reply helper.
#include "network-fixture.hpp"

namespace {

const char *const softwarePath = "/sms/v1/software-latest";
const char *const firmwarePath = "/dms/v1/devices/firmwares-latest";
const char *const reportPath = "/dms/v1/devices/infos";

// Two simulated cameras. Firmware queries and registration reports are made for their serials, and
// the fixture waits until both are listed as devices.
QJsonArray Cameras()
{
	return {QJsonObject{{"sn", "SN-QUILL"}, {"product", "Quillbox"}, {"version", "1.2.0.0"}},
		QJsonObject{{"sn", "SN-AIR"}, {"product", "ZorinAir"}, {"version", "1.1.0.3"}}};
}

// Compact form, which the client's request bodies are compared against byte for byte,
// Content-Length included.
QByteArray Compact(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestNetwork : public QObject {
	Q_OBJECT

	std::unique_ptr<ServiceFixture> service;

	// The last request the service recorded, once it has count of them.
	QJsonObject requestNumber(int count)
	{
		// Polls the service's record for up to 10 s. A request is returned only when exactly count
		// requests arrived, so an unexpected extra request makes every later check fail on an
		// empty object.
		QList<QJsonObject> requests;
		const bool arrived =
			QTest::qWaitFor([&] { return (requests = service->server.requests()).size() >= count; }, 10000);
		return arrived && requests.size() == count ? requests.last() : QJsonObject();
	}

	// The running application's version, which reports are expected to carry as software_version.
	QString version() const { return QString::fromStdString(KSApp::GetVersionString()); }

	// Asks for the application's release; what the reply's handler saw.
	static JsonAnswer querySoftware()
	{
		return WaitForJson(Network::get()->getLatestInfo(Network::SoftwareInfo, "MacOS", false),
				   "query failed, error = %s");
	}

	// The query ends without a body for its handler and with one error line in the log.
	static void verifySoftwareQueryFails()
	{
		LogCapture log;
		const JsonAnswer answer = querySoftware();
		QVERIFY(answer.finished);
		QVERIFY(answer.bodies.isEmpty());
		QCOMPARE(log.lines().filter("query failed, error = ").size(), 1);
	}

private Q_SLOTS:
	// A fresh fixture with both cameras for each test. ready() fails the test unless the service
	// runs and both devices are listed within 10 s.
	void init()
	{
		service = std::make_unique<ServiceFixture>(Cameras());
		QVERIFY2(service->ready(), qPrintable(service->server.errors()));
	}
	void cleanup()
	{
		// The static deadline is restored here because stalledRepliesEnd lowers it to 500 ms, and
		// that value would otherwise hold for every later test.
		service.reset();
		Network::jsonDeadlineMs = 30000;
	}

	void queryBodies_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("sn");
		QTest::addColumn<bool>("withVersion");
		QTest::addColumn<QString>("path");
		QTest::addColumn<QByteArray>("body");
		// Software rows expect the branch, platform and product, plus the version when asked, and
		// no serial. The "ignored" argument shows that the second parameter does not reach the
		// software body.
		QTest::newRow("software") << int(Network::SoftwareInfo) << "MacOS" << false << softwarePath
					  << QByteArray("{\"branch\":\"OA_E\",\"os_platform_name\":\"MacOS\",\"product\":\"Kestro_Upgrade\"}");
		QTest::newRow("software with version")
			<< int(Network::SoftwareInfo) << "ignored" << true << softwarePath
			<< QByteArray("{\"branch\":\"OA_E\",\"os_platform_name\":\"MacOS\",\"product\":\"Kestro_Upgrade\",\"version\":\"" +
				      QByteArray::fromStdString(KSApp::GetVersionString()) + "\"}");
		// Filled from the camera in the test: the cameras come up in init().
		QTest::newRow("firmware") << int(Network::FirmwareInfo) << "SN-QUILL" << false << firmwarePath
					  << QByteArray();
		QTest::newRow("firmware with version") << int(Network::FirmwareInfo) << "SN-QUILL" << true
						       << firmwarePath << QByteArray();
	}
	void queryBodies()
	{
		QFETCH(int, type);
		QFETCH(QString, sn);
		QFETCH(bool, withVersion);
		QFETCH(QString, path);
		QFETCH(QByteArray, body);
		// The cameras exist only after init(), which runs after the _data function. So the
		// firmware body is built here from the camera's own product, branch, platform (as
		// slug_name) and, when asked, version.
		if (type == Network::FirmwareInfo) {
			const Device::DevInfo info = Devices::get().getDevBySn(sn.toStdString())->devInfo();
			QJsonObject firmware{{"product", QString::fromStdString(info.product)},
					     {"branch", QString::fromStdString(info.branch)},
					     {"slug_name", QString::fromStdString(info.platform)}};
			if (withVersion)
				firmware.insert("version", QString::fromStdString(info.version));
			body = Compact(firmware);
		}
		const JsonAnswer answer =
			WaitForJson(Network::get()->getLatestInfo(Network::QueryInfoType(type), sn, withVersion));
		QVERIFY(answer.finished);

		const QJsonObject request = requestNumber(1);
		QCOMPARE(request.value("method").toString(), QString("POST"));
		QCOMPARE(request.value("path").toString(), path);
		QCOMPARE(request.value("body").toString().toUtf8(), body);
		const QJsonObject headers = request.value("headers").toObject();
		QCOMPARE(headers.value("Content-Type").toString(), QString("application/json"));
		// Content-Length must equal the compact body's byte count exactly.
		QCOMPARE(headers.value("Content-Length").toString(), QString::number(body.size()));
	}

	void registrationReport_data()
	{
		QTest::addColumn<QString>("sn");
		QTest::addColumn<QString>("model");
		// The expected model is a prefixed product name, except for the second camera, whose
		// report carries another name. The test checks ten of the report's thirteen fields.
		QTest::newRow("type 7") << "SN-QUILL" << "KESTRO Quillbox";
		QTest::newRow("type 3 has the report's own name") << "SN-AIR" << "KESTRO VexaAir";
	}
	void registrationReport()
	{
		QFETCH(QString, sn);
		QFETCH(QString, model);
		LogCapture log;
		const JsonAnswer answer = WaitForJson(Network::get()->devActiveEvent(sn.toStdString()));
		QVERIFY(answer.finished);

		const QStringList reports = service->server.reportLines();
		QCOMPARE(reports.size(), 1);
		// The log must hold the very text the service received.
		QVERIFY2(log.contains(reports.first()), "the logged body is the posted body");
		const QJsonObject report = QJsonDocument::fromJson(reports.first().toUtf8()).object();
		const Device::DevInfo info = Devices::get().getDevBySn(sn.toStdString())->devInfo();
		QCOMPARE(report.size(), 13);
		QCOMPARE(report.value("device_id").toString(), sn);
		QCOMPARE(report.value("model").toString(), model);
		QCOMPARE(report.value("software_product").toString(), QString("KESTRO Upgrade"));
		QCOMPARE(report.value("software_branch").toString(), QString("OA_E"));
		QCOMPARE(report.value("software_platform").toString(), QString("MacOS"));
		QCOMPARE(report.value("software_version").toString(), version());
		QCOMPARE(report.value("firmware_product").toString(), QString::fromStdString(info.product));
		QCOMPARE(report.value("firmware_platform").toString(), QString::fromStdString(info.platform));
		QCOMPARE(report.value("firmware_version").toString(), QString::fromStdString(info.version));
		QCOMPARE(report.value("platform_model").toString(), QSysInfo::prettyProductName());
		const QJsonObject headers = requestNumber(1).value("headers").toObject();
		QCOMPARE(headers.value("Content-Length").toString(), QString::number(reports.first().toUtf8().size()));
	}

	void unknownSerialSendsNothing()
	{
		// An unknown serial returns no reply at all. The software query after it shows that
		// nothing was sent, because requestNumber(1) gives a path only when the service saw
		// exactly one request.
		QVERIFY(!Network::get()->getLatestInfo(Network::FirmwareInfo, "SN-GONE", false));
		QVERIFY(!Network::get()->devActiveEvent("SN-GONE"));
		QVERIFY(WaitForJson(Network::get()->getLatestInfo(Network::SoftwareInfo, "MacOS", false)).finished);
		QCOMPARE(requestNumber(1).value("path").toString(), QString(softwarePath));
		QVERIFY(service->server.reportLines().isEmpty());
	}

	void serverUrlReadForEveryRequest()
	{
		const QString base = service->server.baseUrl();
		// ServerUrl is read from the global config for each request and joined as it stands: a
		// trailing slash gives a doubled slash. Pointed at an address with no listener, the report
		// never reaches the service.
		service->setServerUrl(base + "/");
		QNetworkReply *slashed = Network::get()->getLatestInfo(Network::SoftwareInfo, "MacOS", false);
		QCOMPARE(slashed->url().toString(), base + "//sms/v1/software-latest");
		WaitForJson(slashed);

		service->setServerUrl("http://127.0.0.1:9");
		QNetworkReply *moved = Network::get()->devActiveEvent("SN-QUILL");
		QCOMPARE(moved->url().toString(), QString("http://127.0.0.1:9/dms/v1/devices/infos"));
		WaitForJson(moved);
		QVERIFY(service->server.reportLines().isEmpty());
	}

	void downloadUrlUnchanged()
	{
		// downloadFile takes its URL as given, with no ServerUrl in front, even while ServerUrl
		// points elsewhere.
		service->setServerUrl("http://127.0.0.1:9");
		const QString url = service->server.baseUrl() + "/packages/none.bin";
		QNetworkReply *reply = Network::get()->downloadFile(url);
		QCOMPARE(reply->url().toString(), url);
		QCOMPARE(reply->operation(), QNetworkAccessManager::GetOperation);
		WaitForJson(reply);
	}

	// A reply reaches its handler once, whole, whatever way it arrives; errors are logged once.
	void jsonReplies_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::addColumn<int>("calls");
		QTest::addColumn<QByteArray>("body"); // empty: the record itself
		QTest::addColumn<QString>("logged"); // start of the one log line, empty for none
		// Five pieces 100 ms apart must still reach the handler as one whole body. Status 500
		// passes its body to the handler once and still logs one error line.
		QTest::newRow("whole") << QJsonObject() << 1 << QByteArray() << QString();
		QTest::newRow("in pieces") << QJsonObject{{"pieces", 5}, {"piece_pause_ms", 100}} << 1 << QByteArray()
					   << QString();
		QTest::newRow("http 500 with a body")
			<< QJsonObject{{"status", 500}, {"status_body", "{\"error\":\"boom\"}"}} << 1
			<< QByteArray("{\"error\":\"boom\"}") << "query failed, error = ";
	}
	void jsonReplies()
	{
		QFETCH(QJsonObject, faults);
		QFETCH(int, calls);
		QFETCH(QByteArray, body);
		QFETCH(QString, logged);
		QVERIFY(service->setFaults(faults));
		LogCapture log;
		const JsonAnswer answer = querySoftware();
		QVERIFY(answer.finished);
		QCOMPARE(answer.bodies.size(), calls);
		if (calls && body.isEmpty())
			QCOMPARE(QJsonDocument::fromJson(answer.bodies.first()).object().value("product").toString(),
				 QString("Kestro_Upgrade"));
		else if (calls)
			QCOMPARE(answer.bodies.first(), body);
		// Lines of both error kinds are counted, so an error of the wrong kind shows up as an
		// extra line.
		const QStringList errors = log.lines().filter(QRegularExpression("^(query failed|reply too large)"));
		QCOMPARE(errors.size(), logged.isEmpty() ? 0 : 1);
		if (!logged.isEmpty())
			QVERIFY2(errors.first().startsWith(logged), qPrintable(errors.first()));
	}

	void oversizedReplyRefused()
	{
		// A body one byte above MaxJsonReplySize, served from a second service's catalog.
		// downloadFile reaches it by its address, and handleJsonReply must refuse it with one
		// "reply too large" line and no body.
		QTemporaryDir dir;
		const QString big = dir.filePath("big.dmg");
		WriteFile(big, QByteArray(Network::MaxJsonReplySize + 1, '{'));
		const QString catalog = dir.filePath("catalog");
		QCOMPARE(FwServerFixture::addRelease(catalog, {"--application", "--version", "9.0.0.0"}, big), 0);
		FwServerFixture server({}, {"--catalog", catalog});
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));

		LogCapture log;
		const JsonAnswer answer = WaitForJson(Network::get()->downloadFile(server.baseUrl() + "/packages/big.dmg"),
						      "query failed, error = %s");
		QVERIFY(answer.finished);
		QVERIFY(answer.bodies.isEmpty());
		QCOMPARE(log.lines().filter("reply too large, ").size(), 1);
	}

	// A service that answers with headers and then nothing, or a byte now and then: every request
	// ends through its caller's error path at the deadline, and the connections are free again
	// for the next query once the service recovers.
	void stalledRepliesEnd_data()
	{
		QTest::addColumn<QJsonObject>("faults");
		QTest::newRow("stalled") << QJsonObject{{"stall", true}, {"stall_ms", 60000}};
		QTest::newRow("trickling") << QJsonObject{{"trickle_ms", 200}};
	}
	void stalledRepliesEnd()
	{
		QFETCH(QJsonObject, faults);
		QVERIFY(service->setFaults(faults));
		// With the deadline at 500 ms, each of the six replies must end through the error format
		// before the 10 s wait runs out.
		Network::jsonDeadlineMs = 500;

		LogCapture log;
		QObject context;
		int bodies = 0;
		// As at start: the application query, a firmware query and four registration reports,
		// as many as there are connections to one host.
		const QList<QNetworkReply *> replies{Network::get()->getLatestInfo(Network::SoftwareInfo, "MacOS", false),
						     Network::get()->getLatestInfo(Network::FirmwareInfo, "SN-QUILL", false),
						     Network::get()->devActiveEvent("SN-QUILL"),
						     Network::get()->devActiveEvent("SN-AIR"),
						     Network::get()->devActiveEvent("SN-QUILL"),
						     Network::get()->devActiveEvent("SN-AIR")};
		// All handlers share one context object that lives to the end of the test, so every
		// handler stays connected until its reply ends.
		for (QNetworkReply *reply : replies)
			Network::handleJsonReply(reply, &context, [&](const QByteArray &) { ++bodies; }, "request failed, error = %s");
		QTRY_COMPARE_WITH_TIMEOUT(log.lines().filter("request failed, error = no complete reply within 500 ms").size(),
					  6, 10000);
		QCOMPARE(bodies, 0);

		// Once the faults are cleared, a new query must get a whole record. It cannot while the
		// stalled requests still hold the connections.
		QVERIFY(service->setFaults({}));
		const JsonAnswer next = WaitForJson(Network::get()->getLatestInfo(Network::FirmwareInfo, "SN-QUILL", false));
		QVERIFY(next.finished);
		QCOMPARE(next.bodies.size(), 1);
		QVERIFY(QJsonDocument::fromJson(next.bodies.first()).object().contains("version"));
	}

	void refusedConnectionOnlyLogs()
	{
		// The loopback address at this port is expected to have no listener, so the connection is
		// refused and the query must fail with exactly one log line.
		service->setServerUrl("http://127.0.0.1:9");
		verifySoftwareQueryFails();
	}

	void untrustedCertificateFails()
	{
		// The self-signed certificate fails the TLS handshake, so the service records no request
		// at all.
		FwServerFixture https({}, {}, FwServerFixture::Transport::SelfSignedHttps);
		QVERIFY2(https.isRunning(), qPrintable(https.errors()));
		QVERIFY(https.baseUrl().startsWith("https://"));
		service->setServerUrl(https.baseUrl());
		verifySoftwareQueryFails();
		QVERIFY(https.requests().isEmpty());
	}
};

KS_APP_TEST_MAIN(TestNetwork)
#include "test-network.moc"
