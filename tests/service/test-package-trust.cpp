// Which packages are trusted: the trust settings of the machine and the user, and the verdict on
// a package's signature against the keys and what the package should be. Keys are made here.

#include "service/package-trust.hpp"
#include "test-signer.hpp"

#include <QTemporaryDir>

namespace {

const ClaimFields zorin{"zorin", "release", "sigma-s1", "2.2.0.1"};
const ExpectedRelease expectedZorin{"zorin", "release", "sigma-s1", "2.2.0.1", "stable"};

// The machine's folder of one test, under KESTRO_SYSTEM_CONFIG_DIR while it lives.
class SystemFolder {
	QTemporaryDir dir;
	QByteArray old = qgetenv("KESTRO_SYSTEM_CONFIG_DIR");

public:
	SystemFolder() { qputenv("KESTRO_SYSTEM_CONFIG_DIR", dir.path().toUtf8()); }
	~SystemFolder() { qputenv("KESTRO_SYSTEM_CONFIG_DIR", old); }
	QString path() const { return dir.path(); }
};

} // namespace

class TestPackageTrust : public QObject {
	Q_OBJECT

	TestHome home;
	SystemFolder system;
	QString package;

	FileDigests digests(const QString &path)
	{
		FileDigests file;
		QString error;
		[&]() { QVERIFY2(FileDigests::read(path, file, error), qPrintable(error)); }();
		return file;
	}

private Q_SLOTS:
	void init()
	{
		QDir(home.kestroDir()).removeRecursively();
		QDir(system.path()).removeRecursively();
		QDir().mkpath(system.path());
		package = home.path() + "/zorin.bin";
		WriteFile(package, QByteArray("KSFW/1 a package of some bytes ") + QByteArray(5000, 'p'));
	}

	// The machine's Require wins over the user's; either alone decides; neither: not required.
	void requireSetting_data()
	{
		QTest::addColumn<QString>("machine");
		QTest::addColumn<QString>("user");
		QTest::addColumn<bool>("required");
		QTest::newRow("neither") << "" << "" << false;
		QTest::newRow("user only") << "" << "true" << true;
		QTest::newRow("machine only") << "true" << "" << true;
		QTest::newRow("machine says no, user yes") << "false" << "true" << false;
		QTest::newRow("machine says yes, user no") << "true" << "false" << true;
	}
	void requireSetting()
	{
		QFETCH(QString, machine);
		QFETCH(QString, user);
		QFETCH(bool, required);
		if (!machine.isEmpty())
			WriteFile(system.path() + "/trust.ini", ("[Trust]\nRequire=" + machine + "\n").toUtf8());
		WriteFile(home.kestroDir() + "/global.ini",
			  user.isEmpty() ? QByteArray("[General]\nTheme=Dark\n") : ("[Trust]\nRequire=" + user + "\n").toUtf8());
		QCOMPARE(TrustStore::load().requireSignature(), required);
	}

	// Keys come from both folders; a file that is no key is logged and skipped, the rest stay.
	void keysFromBothFolders()
	{
		TestSigner machineKey, userKey, unknown;
		machineKey.trustIn(system.path());
		userKey.trustIn(home.kestroDir());
		WriteFile(home.kestroDir() + "/trusted-keys.d/broken.pub", "untrusted comment: x\nnot base64 at all\n");
		WriteFile(home.kestroDir() + "/trusted-keys.d/notes.txt", unknown.publicKey());
		LogCapture log;
		const TrustStore store = TrustStore::load();
		QVERIFY(store.hasKeys());
		for (const TestSigner *signer : {&machineKey, &userKey}) {
			const TrustVerdict verdict = TrustVerdict::judge(store, signer->sign(package, zorin), digests(package), expectedZorin);
			QCOMPARE(verdict.kind, TrustVerdict::Trusted);
			QCOMPARE(verdict.keyId, signer->keyId());
		}
		QCOMPARE(TrustVerdict::judge(store, unknown.sign(package, zorin), digests(package), expectedZorin).kind,
			 TrustVerdict::UntrustedKey);
		const QStringList skipped = log.lines().filter("broken.pub");
		QCOMPARE(skipped.size(), 1);
		QVERIFY2(skipped.first().contains("skipped"), qPrintable(skipped.first()));
	}

	// Each way a package can fall short, with and without a signature being required.
	void verdicts_data()
	{
		QTest::addColumn<QString>("signature"); // how the signature file is made
		QTest::addColumn<bool>("require");
		QTest::addColumn<int>("kind");
		QTest::addColumn<bool>("refused");
		QTest::newRow("trusted") << "good" << true << int(TrustVerdict::Trusted) << false;
		QTest::newRow("unsigned, required") << "none" << true << int(TrustVerdict::Unsigned) << true;
		QTest::newRow("unsigned, keys only") << "none" << false << int(TrustVerdict::Unsigned) << false;
		QTest::newRow("untrusted key, required") << "stranger" << true << int(TrustVerdict::UntrustedKey) << true;
		QTest::newRow("untrusted key, keys only") << "stranger" << false << int(TrustVerdict::UntrustedKey) << false;
		QTest::newRow("one byte changed") << "byte changed" << false << int(TrustVerdict::BadSignature) << true;
		QTest::newRow("malformed") << "malformed" << false << int(TrustVerdict::BadSignature) << true;
		QTest::newRow("legacy signature") << "legacy" << false << int(TrustVerdict::BadSignature) << true;
		QTest::newRow("another version") << "version 2.3.0.0" << false << int(TrustVerdict::SignatureMismatch) << true;
		QTest::newRow("another line") << "line zorinair" << false << int(TrustVerdict::SignatureMismatch) << true;
		QTest::newRow("another status") << "status beta" << false << int(TrustVerdict::SignatureMismatch) << true;
		QTest::newRow("not a release's comment") << "plain comment" << false << int(TrustVerdict::SignatureMismatch) << true;
	}
	void verdicts()
	{
		QFETCH(QString, signature);
		QFETCH(bool, require);
		QFETCH(int, kind);
		QFETCH(bool, refused);
		TestSigner signer, stranger;
		signer.trustIn(home.kestroDir());
		if (require)
			WriteFile(home.kestroDir() + "/global.ini", "[Trust]\nRequire=true\n");

		ClaimFields fields = zorin;
		std::optional<QByteArray> text = signer.sign(package, fields);
		if (signature == "none")
			text.reset();
		else if (signature == "stranger")
			text = stranger.sign(package, fields);
		else if (signature == "malformed")
			text = text->replace("trusted comment:", "trusted remark:");
		else if (signature == "legacy")
			(*text)[text->indexOf('\n') + 2] = 'W'; // "Ed": signs the file itself, not its digest
		else if (signature.startsWith("version "))
			text = signer.sign(package, {fields.product, fields.branch, fields.platform, signature.mid(8)});
		else if (signature.startsWith("line "))
			text = signer.sign(package, {signature.mid(5), "release", "sigma-s1", fields.version});
		else if (signature.startsWith("status "))
			text = signer.sign(package, {fields.product, fields.branch, fields.platform, fields.version, signature.mid(7)});
		else if (signature == "plain comment")
			text = signer.signWithComment(package, "timestamp:1 file:zorin.bin");
		if (signature == "byte changed") {
			QByteArray bytes = ReadAll(package);
			bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
			WriteFile(package, bytes);
		}

		const TrustVerdict verdict = TrustVerdict::judge(TrustStore::load(), text, digests(package), expectedZorin);
		QVERIFY2(verdict.kind == TrustVerdict::Kind(kind), qPrintable(QString("kind %1: %2").arg(verdict.kind).arg(verdict.reason)));
		QCOMPARE(verdict.refused, refused);
		QCOMPARE(verdict.claim.has_value(), kind == TrustVerdict::Trusted);
		if (kind == TrustVerdict::Trusted)
			QCOMPARE(QString::fromStdString(verdict.claim->sha256), digests(package).sha256);
		else
			QVERIFY(!verdict.reason.isEmpty());
	}

	// Without keys and without a requirement nothing is judged: packages go as before.
	void nothingConfigured()
	{
		const TrustVerdict verdict = TrustVerdict::judge(TrustStore::load(), QByteArray("garbage"), digests(package), expectedZorin);
		QCOMPARE(verdict.kind, TrustVerdict::Unchecked);
		QVERIFY(!verdict.refused);
	}

	// An offered release's signature is judged by its trusted comment against the record, before
	// any package byte is fetched.
	void offeredRelease_data()
	{
		QTest::addColumn<QJsonObject>("changes");
		QTest::addColumn<int>("kind");
		QTest::newRow("matches") << QJsonObject() << int(TrustVerdict::Trusted);
		QTest::newRow("record without sha256") << QJsonObject{{"sha256", QJsonValue()}} << int(TrustVerdict::Trusted);
		QTest::newRow("another version") << QJsonObject{{"version", "2.3.0.0"}} << int(TrustVerdict::SignatureMismatch);
		QTest::newRow("another size") << QJsonObject{{"package_size", 12}} << int(TrustVerdict::SignatureMismatch);
		QTest::newRow("another sha256") << QJsonObject{{"sha256", QString(64, 'a')}} << int(TrustVerdict::SignatureMismatch);
	}
	void offeredRelease()
	{
		QFETCH(QJsonObject, changes);
		QFETCH(int, kind);
		TestSigner signer;
		signer.trustIn(home.kestroDir());
		const FileDigests file = digests(package);
		QJsonObject record{{"product", "zorin"}, {"branch", "release"}, {"platform", "sigma-s1"}, {"version", "2.2.0.1"},
				   {"status", "stable"}, {"package_size", file.size}, {"sha256", file.sha256}};
		for (auto it = changes.begin(); it != changes.end(); ++it) {
			if (it.value().isNull())
				record.remove(it.key());
			else
				record.insert(it.key(), it.value());
		}
		const TrustVerdict verdict = TrustVerdict::judgeOffer(TrustStore::load(), signer.sign(package, zorin), record);
		QVERIFY2(verdict.kind == TrustVerdict::Kind(kind), qPrintable(verdict.reason));
	}
};

QTEST_GUILESS_MAIN(TestPackageTrust)
#include "test-package-trust.moc"
