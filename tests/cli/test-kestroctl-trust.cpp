// kestroctl with trusted keys: releases approved with kestro-fwserver, signatures made here and
// by the minisign tool. With Require=true every package that falls short is refused with its code
// and exit 4 before the camera is touched, and the history says why; verify and check report
// what a package's signature binds.

#include "fwserver-fixture.hpp"
#include "kestroctl-fixture.hpp"
#include "test-signer.hpp"

#include <QStandardPaths>

namespace {

// The release that ZorinPackage looks for in the catalog and that a successful upgrade must reach.
// Its fields are used as the claim for signatures.
const ClaimFields zorin{"zorin", "release", "sigma-s1", "2.2.0.1"};

// kestro-fwserver with these words; true when it ended well.
bool FwServer(const QStringList &words)
{
	QProcess process;
	process.start(FwServerFixture::binary(), words);
	// Success needs both an end within 60 s and exit code 0; otherwise stderr is printed as a
	// warning.
	const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
	if (!ok)
		qWarning("kestro-fwserver %s: %s", qPrintable(words.join(' ')), process.readAllStandardError().constData());
	return ok;
}

// The Zorin 2.2.0.1 package file of a catalog.
QString ZorinPackage(const QString &catalog)
{
	// The file name in catalog.json is relative to the catalog folder. An empty string means there
	// is no such release.
	for (const QJsonValue &entry : QJsonDocument::fromJson(ReadAll(catalog + "/catalog.json")).object().value("releases").toArray()) {
		const QJsonObject release = entry.toObject();
		if (release.value("product").toString() == zorin.product && release.value("version").toString() == zorin.version)
			return catalog + "/" + release.value("file").toString();
	}
	return QString();
}

QString CameraVersion(const KestroctlFixture &ctl)
{
	// A separate list run; the simulated camera keeps its state between runs, so this shows the
	// result of the upgrade.
	return CameraResult(ctl.run({"list", "--json"}), "KZR1").value("version").toString();
}

// A Zorin at 2.1.0.5 whose user trusts the key PREFIX.pub and requires signatures.
struct TrustingRoom {
	FwServerFixture server;
	// Members start in the order they are declared, so server.baseUrl() is ready here and ctl.path
	// is ready for keyPrefix.
	KestroctlFixture ctl{{Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}, server.baseUrl()};
	QString keyPrefix = ctl.path("approval");

	bool ready()
	{
		// keygen writes PREFIX.pub and PREFIX.key; only the public half is trusted.
		if (!server.isRunning() || !FwServer({"keygen", keyPrefix}))
			return false;
		WriteFile(ctl.configDir() + "/trusted-keys.d/approval.pub", ReadAll(keyPrefix + ".pub"));
		// Require is appended to the global.ini the fixture wrote, which keeps its ServerUrl.
		WriteFile(ctl.configDir() + "/global.ini",
			  ReadAll(ctl.configDir() + "/global.ini") + "[Trust]\nRequire=true\n");
		return true;
	}
	// Signs the catalog's Zorin release with the approval key.
	bool approve() { return FwServer({"approve", "--catalog", server.catalogDir(), "--key", keyPrefix + ".key", "Zorin", zorin.version}); }
};

} // namespace

class TestKestroctlTrust : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Online: the service's signature of the release decides; only an approved release installs.
	void onlineUpgrade_data()
	{
		QTest::addColumn<QString>("signature");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<QString>("errorCode");
		QTest::newRow("approved") << "approved" << 0 << "";
		// No signature next to the package gives unsigned.
		QTest::newRow("not approved") << "none" << 4 << "unsigned";
		// stranger signs with a key that was never trusted.
		QTest::newRow("approved by another key") << "stranger" << 4 << "untrusted-key";
		QTest::newRow("signature of another version") << "version" << 4 << "signature-mismatch";
		QTest::newRow("malformed signature") << "malformed" << 4 << "bad-signature";
	}
	void onlineUpgrade()
	{
		QFETCH(QString, signature);
		QFETCH(int, exitCode);
		QFETCH(QString, errorCode);
		TrustingRoom room;
		QVERIFY2(room.ready(), qPrintable(room.server.errors()));
		const QString package = ZorinPackage(room.server.catalogDir());
		QVERIFY(!package.isEmpty());
		TestSigner signer;
		if (signature == "approved")
			QVERIFY(room.approve());
		else if (signature == "stranger")
			WriteFile(package + ".minisig", signer.sign(package, zorin));
		else if (signature == "version") {
			// Trusting this signer leaves the wrong version as the only fault.
			signer.trustIn(room.ctl.configDir());
			WriteFile(package + ".minisig", signer.sign(package, {zorin.product, zorin.branch, zorin.platform, "2.3.0.0"}));
		} else if (signature == "malformed")
			WriteFile(package + ".minisig", "untrusted comment: nothing\nRUQ=\n");

		const KestroctlFixture::Run run = room.ctl.run({"upgrade", "KZR1", "--yes", "--json"});
		// On failure the message carries the exit code, stderr and stdout.
		QVERIFY2(run.exit == exitCode, qPrintable(QString("exit %1\n%2\n%3").arg(run.exit).arg(run.err, QString(run.out))));
		VERIFY_SCHEMA(run);
		const QJsonObject camera = CameraResult(run, "KZR1");
		QCOMPARE(camera.value("error").toObject().value("code").toString(), errorCode);
		// changed is true only when the install went through.
		QCOMPARE(camera.value("changed").toBool(), exitCode == 0);
		// A refused camera keeps its old version.
		QCOMPARE(CameraVersion(room.ctl), exitCode == 0 ? zorin.version : QString("2.1.0.5"));

		// Exactly one history entry in every case, and for a refusal it carries the same code.
		const QJsonArray history = room.ctl.run({"history", "--json"}).json.value("entries").toArray();
		QCOMPARE(history.size(), 1);
		QCOMPARE(history.first().toObject().value("error").toObject().value("code").toString(), errorCode);
	}

	// A package file: its .minisig beside it decides, against the package's own header.
	void fromFile_data()
	{
		QTest::addColumn<QString>("signature");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<QString>("errorCode");
		QTest::newRow("signed") << "good" << 0 << "";
		QTest::newRow("unsigned") << "none" << 4 << "unsigned";
		QTest::newRow("one byte changed") << "byte changed" << 4 << "bad-signature";
		QTest::newRow("signature of another line") << "line" << 4 << "signature-mismatch";
	}
	void fromFile()
	{
		QFETCH(QString, signature);
		QFETCH(int, exitCode);
		QFETCH(QString, errorCode);
		TrustingRoom room;
		QVERIFY2(room.ready(), qPrintable(room.server.errors()));
		TestSigner signer;
		signer.trustIn(room.ctl.configDir());
		// A copy outside the catalog, so its .minisig is the only signature that decides.
		const QString package = room.ctl.path("zorin.bin");
		QFile::copy(ZorinPackage(room.server.catalogDir()), package);
		if (signature == "good" || signature == "byte changed")
			WriteFile(package + ".minisig", signer.sign(package, zorin));
		else if (signature == "line")
			WriteFile(package + ".minisig", signer.sign(package, {"zorinair", "release", "sigma-s1", zorin.version}));
		// The package is changed only after signing, so the signature no longer matches its bytes.
		if (signature == "byte changed") {
			QByteArray bytes = ReadAll(package);
			// XOR with 1 flips the lowest bit of the last byte.
			bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
			WriteFile(package, bytes);
		}

		const KestroctlFixture::Run run = room.ctl.run({"upgrade", "KZR1", "--file", package, "--yes", "--json"});
		QVERIFY2(run.exit == exitCode, qPrintable(QString("exit %1\n%2").arg(run.exit).arg(run.err)));
		VERIFY_SCHEMA(run);
		// For a file upgrade the error code is read from the top level of the JSON, not from a
		// camera entry.
		QCOMPARE(run.json.value("error").toObject().value("code").toString(), errorCode);
		QCOMPARE(CameraVersion(room.ctl), exitCode == 0 ? zorin.version : QString("2.1.0.5"));
	}

	// verify says what the signature binds and by whom; exit 0 only for a trusted one.
	void verify_data()
	{
		QTest::addColumn<QString>("signature");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<QString>("verdict");
		QTest::newRow("trusted") << "trusted" << 0 << "trusted";
		QTest::newRow("unsigned") << "none" << 4 << "unsigned";
		QTest::newRow("untrusted key") << "stranger" << 4 << "untrusted-key";
	}
	void verify()
	{
		QFETCH(QString, signature);
		QFETCH(int, exitCode);
		QFETCH(QString, verdict);
		TrustingRoom room;
		// ready() is not called, so only signer is trusted; stranger's key and the approval key
		// are not.
		QVERIFY(room.server.isRunning());
		TestSigner signer, stranger;
		signer.trustIn(room.ctl.configDir());
		const QString package = ZorinPackage(room.server.catalogDir());
		// For "none" no .minisig is written at all.
		if (signature != "none")
			WriteFile(package + ".minisig", (signature == "trusted" ? signer : stranger).sign(package, zorin));

		const KestroctlFixture::Run run = room.ctl.run({"verify", package, "--json"});
		QCOMPARE(run.exit, exitCode);
		VERIFY_SCHEMA(run);
		const QJsonObject report = run.json.value("signature").toObject();
		QCOMPARE(report.value("verdict").toString(), verdict);
		// signed is true for the stranger as well; only trusted separates it.
		QCOMPARE(report.value("signed").toBool(), signature != "none");
		QCOMPARE(report.value("trusted").toBool(), exitCode == 0);
		QCOMPARE(report.value("key_id").toString(),
			 signature == "none" ? QString() : (signature == "trusted" ? signer : stranger).keyId());
		// The claim's version is expected only when the signature is trusted.
		QCOMPARE(report.value("claim").toObject().value("version").toString(), exitCode == 0 ? zorin.version : QString());
	}

	// check says whether the offered release is signed by a trusted key, before any download.
	void checkReportsTheOffer()
	{
		TrustingRoom room;
		QVERIFY2(room.ready(), qPrintable(room.server.errors()));
		KestroctlFixture::Run run = room.ctl.run({"check", "--json"});
		VERIFY_SCHEMA(run);
		QJsonObject offer = CameraResult(run, "KZR1").value("signature").toObject();
		// Before approval the offered release has no signature.
		QCOMPARE(offer.value("signed").toBool(), false);

		QVERIFY(room.approve());
		// After approval the same check reports the offer as trusted and shows its claimed
		// version.
		run = room.ctl.run({"check", "--json"});
		QCOMPARE(run.exit, 0);
		VERIFY_SCHEMA(run);
		offer = CameraResult(run, "KZR1").value("signature").toObject();
		QCOMPARE(offer.value("trusted").toBool(), true);
		QCOMPARE(offer.value("claim").toObject().value("version").toString(), zorin.version);
	}

	// The minisign tool and the program read each other's signatures: an approved release checks
	// with minisign -V, and a minisign -S signature with a release's trusted comment is trusted.
	void minisignInterop()
	{
		// Without minisign on the PATH the test is skipped rather than failed.
		if (QStandardPaths::findExecutable("minisign").isEmpty())
			QSKIP("minisign is not installed (scripts/setup installs it)");
		TrustingRoom room;
		QVERIFY2(room.ready(), qPrintable(room.server.errors()));
		QVERIFY(room.approve());
		const QString package = ZorinPackage(room.server.catalogDir());
		QProcess check;
		// minisign checks the approval signature with the approval public key.
		check.start("minisign", {"-V", "-p", room.keyPrefix + ".pub", "-m", package});
		QVERIFY(check.waitForFinished(30000));
		QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());

		const QString theirs = room.ctl.path("minisign");
		QProcess keygen;
		// -W makes the key pair without a password, so no input is needed.
		keygen.start("minisign", {"-G", "-W", "-p", theirs + ".pub", "-s", theirs + ".key"});
		QVERIFY(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
		WriteFile(room.ctl.configDir() + "/trusted-keys.d/minisign.pub", ReadAll(theirs + ".pub"));
		// minisign -S writes copy.minisig next to the copy, so the catalog package's approval
		// signature stays as it is.
		const QString copy = room.ctl.path("zorin.bin");
		QVERIFY(QFile::copy(package, copy));
		FileDigests digests;
		QString error;
		QVERIFY(FileDigests::read(copy, digests, error));
		// The trusted comment carries the release fields plus the size and sha256 read from the
		// copy, which ties the signature to these exact bytes.
		const QString comment = QString("kestro-release product=zorin branch=release platform=sigma-s1 version=%1 "
						"status=stable size=%2 sha256=%3")
						.arg(zorin.version)
						.arg(digests.size)
						.arg(digests.sha256);
		QProcess sign;
		sign.start("minisign", {"-S", "-s", theirs + ".key", "-t", comment, "-m", copy});
		QVERIFY(sign.waitForFinished(30000) && sign.exitCode() == 0);

		// verify must accept the minisign signature as trusted, with exit 0.
		const KestroctlFixture::Run run = room.ctl.run({"verify", copy, "--json"});
		QVERIFY2(run.exit == 0, qPrintable(run.err));
		QCOMPARE(run.json.value("signature").toObject().value("verdict").toString(), QString("trusted"));
	}
};

QTEST_GUILESS_MAIN(TestKestroctlTrust)
#include "test-kestroctl-trust.moc"
