// Packages judged by their signatures before a camera is touched or an installer opened: with
// a signature required every way a package can fall short is refused with its code, the user
// told why and the camera left as it was; a trusted package installs; without keys packages go
// as before.

#include "app/app-config.hpp"
#include "flows/self-update-flow.hpp"
#include "flows/upgrade-flow.hpp"
#include "fwserver-fixture.hpp"
#include "scripted-flow-ui.hpp"
#include "simulated-cameras.hpp"
#include "test-signer.hpp"

#include <QCryptographicHash>
#include <QProcess>

#include <devlib.hpp>

namespace {

const int waitMs = 20000;
const ClaimFields zorin{"zorin", "release", "sigma-s1", "2.2.0.1"};

QString CameraVersion(const QString &sn)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(sn.toStdString());
	return device ? QString::fromStdString(device->devVersion()) : QString();
}

// A Zorin at 2.1.0.5 in a fresh user folder, and a package of its line at 2.2.0.1.
class ZorinAndPackage {
	TestHome home;
	SimulatedCameras simulated{{Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}, {{"upgradeMs", 200}}};

public:
	RestartCheck restartCheck;
	QString package;
	bool ready = false;

	ZorinAndPackage()
	{
		std::string error;
		package = home.path() + "/zorin.bin";
		QProcess pack;
		pack.start(BinDir() + "/kestro-fwpack", {"--type", "Zorin", "--version", zorin.version, package});
		ready = MakeUserFolders(windowFolders, error) && pack.waitForFinished(30000) && pack.exitCode() == 0 &&
			QTest::qWaitFor([] { return Devices::get().getDevList().size() == 1; }, waitMs);
	}
	~ZorinAndPackage() { Devices::get().close(); }

	QString userFolder() const { return home.kestroDir(); }
	void requireSignatures() const { WriteFile(home.kestroDir() + "/global.ini", "[Trust]\nRequire=true\n"); }
	void sign(const QByteArray &signature) const { WriteFile(package + ".minisig", signature); }

	FlowOutcome upgrade(ScriptedFlowUi &ui)
	{
		ui.answers = {true};
		UpgradeFlow flow({"KZR1", Devices::get().getDevBySn("KZR1"), "KZR1"}, ui, restartCheck);
		return flow.runFromFile(package);
	}
};

} // namespace

class TestTrustedPackages : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void refusedBeforeTheCamera_data()
	{
		QTest::addColumn<QString>("signature");
		QTest::addColumn<OutcomeCode>("code");
		QTest::addColumn<QString>("tip"); // the locale key the user is shown
		QTest::newRow("unsigned") << "none" << OutcomeCode::Unsigned << "Trust.Unsigned";
		QTest::newRow("one byte changed") << "byte changed" << OutcomeCode::BadSignature << "Trust.BadSignature";
		QTest::newRow("malformed") << "malformed" << OutcomeCode::BadSignature << "Trust.BadSignature";
		QTest::newRow("another version") << "version" << OutcomeCode::SignatureMismatch << "Trust.SignatureMismatch";
		QTest::newRow("another line") << "line" << OutcomeCode::SignatureMismatch << "Trust.SignatureMismatch";
		QTest::newRow("untrusted key") << "stranger" << OutcomeCode::UntrustedKey << "Trust.UntrustedKey";
	}
	void refusedBeforeTheCamera()
	{
		QFETCH(QString, signature);
		QFETCH(OutcomeCode, code);
		QFETCH(QString, tip);
		ZorinAndPackage camera;
		QVERIFY(camera.ready);
		TestSigner signer, stranger;
		signer.trustIn(camera.userFolder());
		camera.requireSignatures();
		if (signature == "byte changed") {
			camera.sign(signer.sign(camera.package, zorin));
			QByteArray bytes = ReadAll(camera.package);
			bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
			WriteFile(camera.package, bytes);
		} else if (signature == "malformed") {
			camera.sign("untrusted comment: signature\nRUQ=\n");
		} else if (signature == "version") {
			camera.sign(signer.sign(camera.package, {zorin.product, zorin.branch, zorin.platform, "2.3.0.0"}));
		} else if (signature == "line") {
			camera.sign(signer.sign(camera.package, {"zorin4k", "release", "sigma-s2", zorin.version}));
		} else if (signature == "stranger") {
			camera.sign(stranger.sign(camera.package, zorin));
		}

		ScriptedFlowUi ui;
		LogCapture log;
		const FlowOutcome outcome = camera.upgrade(ui);
		QCOMPARE(outcome.status, FlowOutcome::Failed);
		QCOMPARE(outcome.code, code);
		QVERIFY(!outcome.changed);
		QCOMPARE(ui.told, QStringList{tip});
		QVERIFY2(ui.views.isEmpty(), "nothing went to the camera");
		QCOMPARE(log.lines().filter("refused, " + OutcomeCodeName(code)).size(), 1);
		QTest::qWait(300);
		QCOMPARE(CameraVersion("KZR1"), QString("2.1.0.5"));
	}

	// A trusted key's signature of this very package lets it through; so does no configuration
	// at all, with a line saying the package was not signed.
	void acceptedPackages_data()
	{
		QTest::addColumn<bool>("configured");
		QTest::newRow("trusted signature") << true;
		QTest::newRow("no keys") << false;
	}
	void acceptedPackages()
	{
		QFETCH(bool, configured);
		ZorinAndPackage camera;
		QVERIFY(camera.ready);
		TestSigner signer;
		if (configured) {
			signer.trustIn(camera.userFolder());
			camera.requireSignatures();
			camera.sign(signer.sign(camera.package, zorin));
		}
		ScriptedFlowUi ui;
		LogCapture log;
		const FlowOutcome outcome = camera.upgrade(ui);
		QCOMPARE(outcome.status, FlowOutcome::Succeeded);
		QVERIFY(ui.told.isEmpty());
		const QString expected = configured ? "signed by trusted key " + signer.keyId() : "not signed";
		QCOMPARE(log.lines().filter(expected).size(), 1);
		QTRY_COMPARE_WITH_TIMEOUT(CameraVersion("KZR1"), zorin.version, waitMs);
	}

	// The application's installer is judged as a camera's firmware is: unsigned under Require it
	// is not opened.
	void unsignedInstallerNotOpened()
	{
		TestHome home;
		QTemporaryDir work;
		const QString installer = work.filePath("kestro-upgrade-9.0.0.0.dmg");
		WriteFile(installer, QByteArray(4096, 'i'));
		const QString catalog = work.filePath("catalog");
		QCOMPARE(FwServerFixture::addRelease(catalog, {"--application", "--version", "9.0.0.0"}, installer), 0);
		FwServerFixture server({}, {"--catalog", catalog});
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		// As the self-update stores the service's record.
		const QJsonObject record{{"product", "Kestro_Upgrade"}, {"branch", "OA_E"}, {"platform", "MacOS"},
					 {"version", "9.0.0.0"}, {"status", "stable"}, {"package_size", QFileInfo(installer).size()},
					 {"md5", QString(QCryptographicHash::hash(ReadAll(installer), QCryptographicHash::Md5).toHex())},
					 {"download_url", server.baseUrl() + "/packages/" + QFileInfo(installer).fileName()}};

		TestSigner signer;
		signer.trustIn(home.kestroDir());
		WriteFile(home.kestroDir() + "/global.ini", "[Trust]\nRequire=true\n");
		ScriptedFlowUi ui;
		ui.answers = {true};
		LogCapture log;
		SelfUpdateFlow flow(ui);
		QVERIFY(!flow.run(record, QString()));
		QCOMPARE(ui.told, QStringList{"Trust.Unsigned"});
		QCOMPARE(log.lines().filter("start pc software upgrade process").size(), 0);
	}
};

QTEST_GUILESS_MAIN(TestTrustedPackages)
#include "test-trusted-packages.moc"
