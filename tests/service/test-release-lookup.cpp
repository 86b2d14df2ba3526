// The release lookup against the stand-in service, without widgets: what each answer of the
// service means for the camera asked about, as the window and kestroctl read it.
#include "app/app-config.hpp"
#include "fwserver-fixture.hpp"
#include "service/network.hpp"
#include "service/release-lookup.hpp"
#include "simulated-cameras.hpp"

#include <QSignalSpy>

namespace {

const char *const firmwarePath = "path=/dms/v1/devices/firmwares-latest";

// A firmware reply of this line, version 9.0.0.0 with a package, these fields replaced (or, when
// null, left out).
QString Reply(const QString &product, const QJsonObject &fields = {})
{
	QJsonObject reply{{"product", product}, {"branch", "release"}, {"slug_name", "sigma-s1"},
			  {"version", "9.0.0.0"}, {"download_url", "http://127.0.0.1:1/packages/none.bin"}};
	for (auto it = fields.begin(); it != fields.end(); ++it) {
		if (it.value().isNull())
			reply.remove(it.key());
		else
			reply.insert(it.key(), it.value());
	}
	return "reply_body=" + QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

} // namespace

class TestReleaseLookup : public QObject {
	Q_OBJECT

	// The cameras: a Zorin behind the sample catalog's newest (2.2.0.1), and a Zorin2 on its
	// line's only release.
	TestHome home;
	SimulatedCameras cameras{{Cam("KZR", "Zorin", {{"version", "2.1.0.5"}}), Cam("KZ2", "Zorin2", {{"version", "1.2.0.3"}})}};
	ConfigFile config;

	// The answer to one question asked of a service at url; BadReply "no answer" when none came.
	ReleaseLookup::Result Ask(const QString &url, const std::string &sn, const std::string &judgedSn = std::string())
	{
		config_set_string(config, "General", "ServerUrl", url.toUtf8().constData());
		ReleaseLookup lookup;
		if (!judgedSn.empty())
			lookup.judgeAgainst([judgedSn]() { return Devices::get().getDevBySn(judgedSn); });
		QList<ReleaseLookup::Result> answers;
		connect(&lookup, &ReleaseLookup::answered, this, [&](const ReleaseLookup::Result &result) { answers << result; });
		lookup.ask(sn);
		const bool came = QTest::qWaitFor([&] { return !answers.isEmpty(); }, 20000);
		// Once only, also after a while.
		QTest::qWait(50);
		return came && answers.size() == 1 ? answers.first()
						   : ReleaseLookup::Result{ReleaseLookup::BadReply, "no answer", {}, {}};
	}

private Q_SLOTS:
	void initTestCase()
	{
		std::string error;
		QVERIFY2(MakeUserFolders(windowFolders, error) && OpenGlobalConfig(config, error), error.c_str());
		Network::configure({config, ProgramVersion(), "en-US"});
		QVERIFY(QTest::qWaitFor([] { return Devices::get().getDevList().size() == 2; }, 10000));
	}
	void cleanup() { Network::jsonDeadlineMs = 30000; }
	void cleanupTestCase()
	{
		Network::shutDown();
		Devices::get().close();
	}

	void answers_data()
	{
		QTest::addColumn<QString>("sn");
		QTest::addColumn<QStringList>("faults");
		QTest::addColumn<int>("status");
		QTest::addColumn<QString>("version"); // of the record, for a release of the camera's line
		QTest::addColumn<QString>("reason");  // how the reason begins

		QTest::newRow("offered") << "KZR" << QStringList() << int(ReleaseLookup::Offered) << "2.2.0.1" << "";
		QTest::newRow("newest installed") << "KZ2" << QStringList() << int(ReleaseLookup::UpToDate) << "1.2.0.3" << "";
		QTest::newRow("newer, no package")
			<< "KZR" << QStringList{firmwarePath, Reply("zorin", {{"download_url", QJsonValue()}})}
			<< int(ReleaseLookup::UpToDate) << "9.0.0.0" << "";
		QTest::newRow("no release") << "KZR" << QStringList{firmwarePath, "status=404"} << int(ReleaseLookup::NoRelease)
					    << "" << "";
		QTest::newRow("HTTP error") << "KZR" << QStringList{firmwarePath, "status=500", "status_body=down"}
					    << int(ReleaseLookup::BadReply) << "" << "the release service answered with HTTP 500";
		QTest::newRow("version not understood")
			<< "KZR" << QStringList{firmwarePath, Reply("zorin", {{"version", "banana"}})} << int(ReleaseLookup::BadReply)
			<< "" << "the release service sent a version that is not understood: \"banana\"";
		QTest::newRow("another line") << "KZR" << QStringList{firmwarePath, Reply("zorin2")} << int(ReleaseLookup::BadReply)
					      << "" << "the release service sent no valid release of the camera's firmware line";
		QTest::newRow("not JSON") << "KZR" << QStringList{firmwarePath, "reply_body={not json"}
					  << int(ReleaseLookup::BadReply) << ""
					  << "the release service sent no valid release of the camera's firmware line";
		QTest::newRow("camera gone") << "NONE" << QStringList() << int(ReleaseLookup::BadReply) << ""
					     << "the camera left before the release service was asked";
	}
	void answers()
	{
		QFETCH(QString, sn);
		QFETCH(QStringList, faults);
		QFETCH(int, status);
		QFETCH(QString, version);
		QFETCH(QString, reason);

		FwServerFixture server(faults);
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		const ReleaseLookup::Result result = Ask(server.baseUrl(), sn.toStdString());
		QCOMPARE(int(result.status), status);
		QCOMPARE(result.reason.isEmpty(), reason.isEmpty());
		QVERIFY2(reason.isEmpty() || result.reason.startsWith(reason), qPrintable(result.reason));
		QCOMPARE(result.record.value("version").toString(), version);
		if (!version.isEmpty()) {
			QCOMPARE(result.record.value("platform").toString(), "sigma-s1");
			QVERIFY(!result.record.contains("slug_name"));
		}
	}

	void unreachable()
	{
		const ReleaseLookup::Result result = Ask("http://127.0.0.1:1", "KZR");
		QCOMPARE(result.status, ReleaseLookup::Unreachable);
		QVERIFY2(result.reason.startsWith("the release service could not be reached: "), qPrintable(result.reason));
		QVERIFY(result.record.isEmpty());
	}

	void noAnswerInTime()
	{
		FwServerFixture server({firmwarePath, "stall", "stall_ms=60000"});
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		Network::jsonDeadlineMs = 1000;
		const ReleaseLookup::Result result = Ask(server.baseUrl(), "KZR");
		QCOMPARE(result.status, ReleaseLookup::Unreachable);
		QCOMPARE(result.reason, QString("the release service did not answer within 1 s"));
	}

	// The window judges a reply against the camera selected when it arrives: the Zorin's
	// release is then one of another line, kept with its platform, and no offer.
	void judgedAgainstAnotherCamera()
	{
		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		const ReleaseLookup::Result result = Ask(server.baseUrl(), "KZR", "KZ2");
		QCOMPARE(result.status, ReleaseLookup::BadReply);
		QCOMPARE(result.body.kind, FirmwareReply::OtherLine);
		QCOMPARE(result.body.record.value("product").toString(), "zorin");
		QCOMPARE(result.body.record.value("platform").toString(), "sigma-s1");
	}

	// The one rule: newer than what is installed, and with a package to download.
	void offeredRule_data()
	{
		QTest::addColumn<QJsonObject>("record");
		QTest::addColumn<uint>("release");
		QTest::addColumn<uint>("installed");
		QTest::addColumn<bool>("offered");

		const QJsonObject package{{"download_url", "http://x/p.bin"}};
		QTest::newRow("newer") << package << 2u << 1u << true;
		QTest::newRow("same") << package << 2u << 2u << false;
		QTest::newRow("older") << package << 1u << 2u << false;
		QTest::newRow("newer, no package") << QJsonObject{{"version", "2.0.0.0"}} << 2u << 1u << false;
		QTest::newRow("not understood") << package << 0u << 0u << false;
		QTest::newRow("installed not understood") << package << 2u << 0u << true;
	}
	void offeredRule()
	{
		QFETCH(QJsonObject, record);
		QFETCH(uint, release);
		QFETCH(uint, installed);
		QFETCH(bool, offered);
		QCOMPARE(ReleaseLookup::offered(record, release, installed), offered);
	}
};

QTEST_GUILESS_MAIN(TestReleaseLookup)
#include "test-release-lookup.moc"
