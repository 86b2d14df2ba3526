// The release signature unit: interoperability with the minisign tool both ways, what makes a
// signature fail, malformed key and signature files, and the package claim's strict format.
#include "service/minisign.hpp"
#include "service/package-claim.hpp"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Minisign;

// Registers std::string as a metatype so the data-driven tests can hold signature texts, file
// bytes and claim comments in std::string columns and read them back with QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

// Holds bytes below 0x20 and a final newline, so the signing and verifying paths are exercised on
// data that is not plain printable text.
const std::string fileBytes = "firmware bytes \x01\x02\x03 of a package\n";

// A trusted comment in the field order PackageClaim::parse accepts: claimRoundTrip checks it
// parses and prints back unchanged, and claimRejects_data builds each bad row by changing one
// piece of it.
std::string claimComment()
{
	return "kestro-release product=zorin branch=release platform=sigma-s1 version=2.2.0.1 status=stable "
	       "size=65600 sha256=" +
	       std::string(64, 'a');
}

// Feeds the bytes through Prehash and returns its digest, the value sign() and verifyDigest() take
// in place of the whole file.
Digest digestOf(const std::string &bytes)
{
	Prehash prehash;
	prehash.add(bytes.data(), bytes.size());
	return prehash.result();
}

// Ends the run with qFatal when signing fails, because a helper that returns a value cannot use
// QVERIFY, and the _data functions that call it would otherwise build rows on an empty signature.
Signature signedFile(const KeyPair &pair, const std::string &bytes = fileBytes)
{
	Signature signature;
	std::string error;
	if (!sign(pair.secretKey, digestOf(bytes), claimComment(), signature, error))
		qFatal("signing failed: %s", error.c_str());
	return signature;
}

// True only when the file opens and every byte is written, so a short write fails the calling
// QVERIFY.
bool writeFile(const QString &path, const std::string &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// Returns an empty string when the file cannot be opened, which then fails the parser with its own
// error message.
std::string readFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Replaces line `index` (0-based) of `text`.
std::string withLine(const std::string &text, int index, const std::string &line)
{
	// Splitting text that ends in a newline leaves an empty last element, so join puts the final
	// newline back and only the chosen line changes.
	QStringList lines = QString::fromStdString(text).split('\n');
	lines[index] = QString::fromStdString(line);
	return lines.join('\n').toStdString();
}

std::string line(const std::string &text, int index)
{
	// value() returns an empty string for an index past the last line.
	return QString::fromStdString(text).split('\n').value(index).toStdString();
}

// The base64 line `index` of `text` with byte `offset` of its decoded content replaced.
std::string withByte(const std::string &text, int index, size_t offset, char byte)
{
	// The decoded byte array is re-encoded with the same length, so the rewritten line keeps its
	// character count and only the content of that one byte differs.
	QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(line(text, index)));
	bytes[int(offset)] = byte;
	return withLine(text, index, bytes.toBase64().toStdString());
}

// The same with byte `offset` changed, whatever it held: a random key or signature may hold any
// byte there, so no fixed replacement is sure to change it.
std::string damaged(const std::string &text, int index, size_t offset)
{
	QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(line(text, index)));
	// XOR with 0x55 flips four bits, so the byte always differs from what it held before.
	bytes[int(offset)] = char(bytes[int(offset)] ^ 0x55);
	return withLine(text, index, bytes.toBase64().toStdString());
}

} // namespace

class TestMinisign : public QObject {
	Q_OBJECT

	QTemporaryDir dir;

	QString path(const QString &name) const { return dir.filePath(name); }

	// Runs minisign with stdin closed (keys without a password); its exit code, -1 if it did not run.
	int minisign(const QStringList &arguments, QByteArray *output = nullptr)
	{
		QProcess process;
		// Merging stderr into stdout lets the warning and the caller's output check see minisign's
		// error messages as well.
		process.setProcessChannelMode(QProcess::MergedChannels);
		process.start("minisign", arguments);
		process.closeWriteChannel();
		// A run that takes longer than 30 s, or that crashes, counts as not run and returns -1.
		if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
			return -1;
		const QByteArray all = process.readAll();
		if (output)
			*output = all;
		// Only a nonzero exit is logged; callers that expect failure still get the code back.
		if (process.exitCode() != 0)
			qWarning("minisign %s: %s", qPrintable(arguments.join(' ')), all.constData());
		return process.exitCode();
	}

private slots:
	void initTestCase()
	{
		// Every interoperability test starts the minisign tool, so the whole case stops here when
		// it is not on PATH.
		QVERIFY2(!QStandardPaths::findExecutable("minisign").isEmpty(), "minisign is missing: run scripts/setup");
		QVERIFY(dir.isValid());
	}

	void ourSignatureChecksWithMinisign()
	{
		const KeyPair pair = generateKeyPair();
		QVERIFY(writeFile(path("ours.pub"), formatPublicKey(pair.publicKey)));
		QVERIFY(writeFile(path("ours.bin"), fileBytes));
		QVERIFY(writeFile(path("ours.bin.minisig"), formatSignature(signedFile(pair))));

		QByteArray output;
		// -H: minisign insists on the prehashed form it makes itself.
		QCOMPARE(minisign({"-V", "-H", "-p", path("ours.pub"), "-m", path("ours.bin")}, &output), 0);
		// minisign prints the trusted comment once the signature checks, so this also shows that
		// the claim comment went through the signature unchanged.
		QVERIFY2(output.contains(QByteArray::fromStdString("Trusted comment: " + claimComment())), output);

		QVERIFY(writeFile(path("ours.bin"), fileBytes + "x"));
		// The appended byte changes the file after signing, so minisign must reject the signature.
		QVERIFY(minisign({"-V", "-p", path("ours.pub"), "-m", path("ours.bin")}) != 0);
	}

	void minisignKeysAndSignaturesCheckHere_data()
	{
		QTest::addColumn<QStringList>("signOptions");
		QTest::addColumn<int>("algorithm");
		// The algorithm is stored as an int so that QFETCH can read it without registering the
		// enum.
		QTest::newRow("prehashed (default)") << QStringList() << int(Signature::Algorithm::Prehashed);
		QTest::newRow("legacy (-l)") << QStringList{"-l"} << int(Signature::Algorithm::Legacy);
	}
	void minisignKeysAndSignaturesCheckHere()
	{
		QFETCH(QStringList, signOptions);
		QFETCH(int, algorithm);
		// The data tag "legacy (-l)" starts with 'l', so each row writes its own key, public key
		// and file names and the two rows do not overwrite each other's files.
		const QString name = QTest::currentDataTag()[0] == 'l' ? "legacy" : "prehashed";
		const QString pub = path(name + ".pub"), key = path(name + ".key"), file = path(name + ".bin");
		// -W makes a key without a password, which lets minisign run with stdin closed; -f
		// overwrites a key left by an earlier run.
		QCOMPARE(minisign({"-G", "-W", "-f", "-p", pub, "-s", key}), 0);
		QVERIFY(writeFile(file, fileBytes));
		// -t sets the trusted comment to the claim; signOptions adds -l for the legacy row, which
		// decides the algorithm checked below.
		QCOMPARE(minisign(QStringList{"-S", "-s", key, "-m", file, "-t", QString::fromStdString(claimComment())} +
				  signOptions),
			 0);

		std::string error;
		PublicKey publicKey;
		Signature signature;
		QVERIFY2(parsePublicKey(readFile(pub), publicKey, error), error.c_str());
		QVERIFY2(parseSignature(readFile(file + ".minisig"), signature, error), error.c_str());
		QCOMPARE(int(signature.algorithm), algorithm);
		QCOMPARE(signature.keyId, publicKey.id);
		QCOMPARE(signature.trustedComment, claimComment());
		QVERIFY2(verify(publicKey, signature, fileBytes, error), error.c_str());
		// Checking a digest alone succeeds only for prehashed signatures; for the legacy row it
		// must return false, as legacySignatureNeedsTheWholeFile shows.
		QCOMPARE(verifyDigest(publicKey, signature, digestOf(fileBytes), error),
			 signature.algorithm == Signature::Algorithm::Prehashed);
		QVERIFY(!verify(publicKey, signature, fileBytes + "x", error));

		// minisign's unencrypted secret key signs here, and minisign accepts the result.
		KeyPair pair;
		pair.publicKey = publicKey;
		// The secret key can be read here because minisign wrote it without a password; an
		// encrypted key is refused, as the "key: encrypted" row shows.
		QVERIFY2(parseSecretKey(readFile(key), pair.secretKey, error), error.c_str());
		// The ids are compared in their text form.
		QCOMPARE(keyIdText(pair.secretKey.id), keyIdText(publicKey.id));
		QVERIFY(writeFile(file + ".minisig", formatSignature(signedFile(pair))));
		QCOMPARE(minisign({"-V", "-p", pub, "-m", file}), 0);
	}

	void ourSecretKeyWorksInMinisign()
	{
		const KeyPair pair = generateKeyPair();
		QVERIFY(writeFile(path("made.key"), formatSecretKey(pair.secretKey)));
		QVERIFY(writeFile(path("made.pub"), formatPublicKey(pair.publicKey)));
		QVERIFY(writeFile(path("made.bin"), fileBytes));
		// minisign signs with the secret key this code wrote, so the format written here is one
		// minisign reads.
		QCOMPARE(minisign({"-S", "-W", "-s", path("made.key"), "-m", path("made.bin")}), 0);
		QCOMPARE(minisign({"-V", "-p", path("made.pub"), "-m", path("made.bin")}), 0);

		// And it reads back as the same key.
		SecretKey parsed;
		std::string error;
		QVERIFY2(parseSecretKey(readFile(path("made.key")), parsed, error), error.c_str());
		QCOMPARE(parsed.id, pair.secretKey.id);
		QVERIFY(parsed.key == pair.secretKey.key);
	}

	void verifyRejects_data()
	{
		QTest::addColumn<std::string>("signatureText");
		QTest::addColumn<std::string>("file");
		QTest::addColumn<QString>("expected");

		// One key pair serves every row; its public key is written once and verifyRejects reads it
		// back for each row.
		const KeyPair pair = generateKeyPair();
		const std::string good = formatSignature(signedFile(pair));
		// verify() below uses this key; every row breaks one thing.
		QVERIFY(writeFile(path("verify.pub"), formatPublicKey(pair.publicKey)));

		std::string changed = fileBytes;
		// Flips the low bit of byte 3, so the file keeps its length and only its content differs.
		changed[3] ^= 1;
		QTest::newRow("one byte of the file changed") << good << changed << "does not match the file";
		// Same content with one NUL byte appended, so a length change alone must be enough to
		// fail.
		QTest::newRow("one byte longer") << good << fileBytes + std::string(1, '\0') << "does not match the file";

		const KeyPair other = generateKeyPair();
		// A signature by an unrelated key carries another key id, so the id check fails before any
		// signature math.
		QTest::newRow("another key") << formatSignature(signedFile(other)) << fileBytes << "is by key";
		KeyPair sameId = generateKeyPair();
		// Copying the id lets the id check pass, so the Ed25519 check itself must catch the wrong
		// key.
		sameId.secretKey.id = pair.secretKey.id;
		QTest::newRow("another key under the same id")
			<< formatSignature(signedFile(sameId)) << fileBytes << "does not match the file";

		// Only the version inside the trusted comment changes; the global signature covers the
		// comment, so verify must report it.
		QTest::newRow("trusted comment changed")
			<< withLine(good, 2,
				    "trusted comment: " +
					    QString::fromStdString(claimComment()).replace("2.2.0.1", "2.3.0.0").toStdString())
			<< fileBytes << "trusted comment does not match";
		QTest::newRow("signature byte changed") << damaged(good, 1, 20) << fileBytes << "does not match the file";
		QTest::newRow("global signature byte changed")
			<< damaged(good, 3, 0) << fileBytes << "trusted comment does not match";
		QTest::newRow("prehashed marked legacy")
			<< withByte(good, 1, 1, 'd') << fileBytes << "does not match the file";
	}
	void verifyRejects()
	{
		QFETCH(std::string, signatureText);
		QFETCH(std::string, file);
		QFETCH(QString, expected);
		std::string error;
		PublicKey key;
		Signature signature;
		// Parsing must succeed for every row, so the failure asserted below comes from verify
		// itself and not from a malformed text.
		QVERIFY2(parsePublicKey(readFile(path("verify.pub")), key, error), error.c_str());
		QVERIFY2(parseSignature(signatureText, signature, error), error.c_str());
		QVERIFY(!verify(key, signature, file, error));
		QVERIFY2(QString::fromStdString(error).contains(expected), error.c_str());
	}

	void legacySignatureNeedsTheWholeFile()
	{
		const KeyPair pair = generateKeyPair();
		Signature signature = signedFile(pair);
		// The algorithm is switched after signing, so only the digest path and its refusal are
		// tested, not the signature math.
		signature.algorithm = Signature::Algorithm::Legacy;
		std::string error;
		QVERIFY(!verifyDigest(pair.publicKey, signature, digestOf(fileBytes), error));
		QVERIFY2(QString::fromStdString(error).contains("whole file"), error.c_str());
	}

	void parseRejectsMalformed_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<std::string>("text");
		QTest::addColumn<QString>("expected");

		const KeyPair pair = generateKeyPair();
		const std::string pub = formatPublicKey(pair.publicKey);
		const std::string key = formatSecretKey(pair.secretKey);
		const std::string sig = formatSignature(signedFile(pair));

		// The expected texts are pieces of the parser's error messages; an empty text has 0 lines.
		QTest::newRow("pub: empty") << "pub" << std::string() << "0 lines";
		QTest::newRow("pub: one line") << "pub" << line(pub, 0) << "1 lines";
		// The formatted key already ends in a newline, so one more newline gives an empty third
		// line, and the text counts as 3 lines.
		QTest::newRow("pub: extra line") << "pub" << pub + "\n" << "3 lines";
		QTest::newRow("pub: no comment prefix") << "pub" << withLine(pub, 0, "comment: x") << "does not start";
		QTest::newRow("pub: control character") << "pub" << withLine(pub, 0, "untrusted comment: a\rb")
							<< "control character";
		QTest::newRow("pub: comment too long")
			<< "pub" << withLine(pub, 0, "untrusted comment: " + std::string(1100, 'c')) << "longer than";
		// Dropping the first four characters leaves a key line too short to be a whole key, which
		// the length check reports.
		QTest::newRow("pub: key too short") << "pub" << withLine(pub, 1, line(pub, 1).substr(4)) << "characters";
		QTest::newRow("pub: bad base64") << "pub" << withLine(pub, 1, "*" + line(pub, 1).substr(1))
						 << "not valid base64";
		QTest::newRow("pub: not Ed25519") << "pub" << withByte(pub, 1, 1, 'x') << "not an Ed25519 key";

		// Byte 2 of the secret key is where the key-derivation algorithm begins, and 'S' makes it
		// name a password-protected key.
		QTest::newRow("key: encrypted") << "key" << withByte(key, 1, 2, 'S') << "encrypted";
		QTest::newRow("key: checksum wrong") << "key" << damaged(key, 1, 60) << "checksum";
		// With the zero checksum of minisign -G -W, a damaged key still shows.
		std::string unchecked = key;
		// Bytes 126 to 157 are the last 32 bytes of the decoded secret key line, where the
		// checksum sits; zeroing them gives the checksum minisign -G -W writes.
		for (size_t i = 126; i < 158; i++)
			unchecked = withByte(unchecked, 1, i, '\0');
		// Offset 70 lies in the secret key bytes, so with no checksum to catch it the check that
		// both halves of the key agree must fail.
		QTest::newRow("key: damaged, zero checksum") << "key" << damaged(unchecked, 1, 70) << "two halves";
		// Byte 4 is where the checksum algorithm is named in the secret key line.
		QTest::newRow("key: no checksum algorithm") << "key" << withByte(key, 1, 4, 'X') << "BLAKE2b";
		// A public key text is too short for a secret key, so the length check reports it.
		QTest::newRow("key: a public key") << "key" << pub << "characters";

		QTest::newRow("sig: unknown algorithm") << "sig" << withByte(sig, 1, 0, 'X') << "algorithm";
		QTest::newRow("sig: no trusted comment")
			<< "sig" << line(sig, 0) + "\n" + line(sig, 1) + "\n" + line(sig, 3) + "\n" << "3 lines";
		QTest::newRow("sig: trusted comment unmarked")
			<< "sig" << withLine(sig, 2, claimComment()) << "does not start with \"trusted comment: \"";
		QTest::newRow("sig: trusted comment too long")
			<< "sig" << withLine(sig, 2, "trusted comment: " + std::string(8200, 't')) << "longer than";
		QTest::newRow("sig: global signature truncated")
			<< "sig" << withLine(sig, 3, line(sig, 3).substr(0, 80)) << "characters";
		QTest::newRow("sig: base64 padding missing")
			<< "sig" << withLine(sig, 3, line(sig, 3).substr(0, 86) + "AA") << "not valid base64";
		// 20000 extra newlines push the text over the size limit, which is checked before the
		// lines are counted.
		QTest::newRow("sig: huge file") << "sig" << sig + std::string(20000, '\n') << "larger than";
	}
	void parseRejectsMalformed()
	{
		QFETCH(QString, kind);
		QFETCH(std::string, text);
		QFETCH(QString, expected);
		std::string error;
		PublicKey publicKey;
		SecretKey secretKey;
		Signature signature;
		// The kind column picks the parser, so one test body serves public keys, secret keys and
		// signatures.
		const bool parsed = kind == "pub"   ? parsePublicKey(text, publicKey, error)
				    : kind == "key" ? parseSecretKey(text, secretKey, error)
						    : parseSignature(text, signature, error);
		QVERIFY(!parsed);
		QVERIFY2(QString::fromStdString(error).contains(expected), error.c_str());
	}

	void parseAcceptsCrlfAndNoFinalNewline()
	{
		const KeyPair pair = generateKeyPair();
		const QString text = QString::fromStdString(formatSignature(signedFile(pair)));
		Signature signature;
		std::string error;
		// Every line ending is turned into CRLF, and the parse must still succeed.
		QVERIFY2(parseSignature(QString(text).replace("\n", "\r\n").toStdString(), signature, error), error.c_str());
		// Dropping the last character removes the final newline; the signature parsed from this
		// text must then still verify.
		QVERIFY2(parseSignature(text.chopped(1).toStdString(), signature, error), error.c_str());
		QVERIFY2(verify(pair.publicKey, signature, fileBytes, error), error.c_str());
	}

	void claimRoundTrip()
	{
		PackageClaim claim;
		std::string error;
		QVERIFY2(PackageClaim::parse(claimComment(), claim, error), error.c_str());
		QCOMPARE(claim.product, std::string("zorin"));
		QCOMPARE(claim.platform, std::string("sigma-s1"));
		QCOMPARE(claim.version, std::string("2.2.0.1"));
		QCOMPARE(claim.size, uint64_t(65600));
		std::string comment;
		QVERIFY2(claim.toComment(comment, error), error.c_str());
		QCOMPARE(comment, claimComment());

		PackageClaim other = claim;
		other.version = "2.1.0.5";
		// Changing one field must make the two claims compare unequal.
		QVERIFY(other != claim);
		other.status = "stable beta";
		// A space inside a value would read as a field separator, so toComment must refuse to
		// write it.
		QVERIFY(!other.toComment(comment, error));
	}

	void claimRejects_data()
	{
		QTest::addColumn<std::string>("comment");
		const std::string good = claimComment();
		// Replaces the first occurrence of `from`; each `from` used below occurs in the claim, so
		// find never returns npos here.
		const auto replaced = [&good](const std::string &from, const std::string &to) {
			std::string text = good;
			return text.replace(text.find(from), from.size(), to);
		};
		QTest::newRow("empty") << std::string();
		// The tab-separated comment minisign writes by default, which lacks the kestro-release
		// tag.
		QTest::newRow("minisign's default comment") << std::string("timestamp:1700000000\tfile:zorin.bin\thashed");
		QTest::newRow("other tag") << replaced("kestro-release", "kestro-firmware");
		QTest::newRow("field missing") << replaced(" status=stable", "");
		QTest::newRow("field added") << good + " notes=x";
		QTest::newRow("fields swapped") << replaced("product=zorin branch=release", "branch=release product=zorin");
		QTest::newRow("double space") << replaced(" branch", "  branch");
		QTest::newRow("trailing space") << good + " ";
		QTest::newRow("empty value") << replaced("status=stable", "status=");
		QTest::newRow("value with a slash") << replaced("sigma-s1", "sigma/s1");
		QTest::newRow("version of three parts") << replaced("2.2.0.1", "2.2.0");
		// Each version part must fit in one byte, so 256 fails.
		QTest::newRow("version part above 255") << replaced("2.2.0.1", "2.256.0.1");
		QTest::newRow("version with a leading zero") << replaced("2.2.0.1", "2.02.0.1");
		QTest::newRow("size with a leading zero") << replaced("size=65600", "size=065600");
		// 2^64, one more than the largest 64-bit size.
		QTest::newRow("size above 64 bits") << replaced("size=65600", "size=18446744073709551616");
		QTest::newRow("size negative") << replaced("size=65600", "size=-1");
		QTest::newRow("sha256 upper case") << replaced(std::string(64, 'a'), std::string(64, 'A'));
		QTest::newRow("sha256 short") << replaced(std::string(64, 'a'), std::string(63, 'a'));
	}
	void claimRejects()
	{
		QFETCH(std::string, comment);
		PackageClaim claim;
		std::string error;
		QVERIFY(!PackageClaim::parse(comment, claim, error));
		// Every rejection must also give a reason.
		QVERIFY(!error.empty());
	}
};

QTEST_GUILESS_MAIN(TestMinisign)
#include "test-minisign.moc"
