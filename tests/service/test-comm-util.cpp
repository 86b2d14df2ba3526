/*
 * Checks the CommUtil helpers with Qt Test: version strings packed into and out of a 32-bit
 * number, MD5 digests of a whole device or of a range read in fixed chunks, escaping of outside
 * text for log lines, terminals and JSON, strict version-string checks, and the local IPv4 list.
 * Data-driven slots pair a _data function that adds rows with a slot that runs once for each row.
 * The digest tests use two kinds of input. Some write a file through writeTemp into a temporary
 * folder owned by the test object. Others use a RecordingDevice, which logs each read size and can
 * fail on demand. A LogCapture then checks the single log line that each failure leaves.
 */
#include "service/common-util.hpp"
#include "ks-test.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

// A device that records the size of every read and can fail from a given position on.
class RecordingDevice : public QBuffer {
public:
	// Requested size of each read that reached the buffer; a read refused by failFrom is not
	// recorded.
	QList<qint64> reads;
	// Position from which every read returns -1; a negative value keeps the device working
	// throughout.
	qint64 failFrom = -1;

protected:
	qint64 readData(char *data, qint64 maxSize) override
	{
		// The check uses the position before the read, so a read that starts below failFrom
		// succeeds even if it ends past it. With failFrom 4096 and reads of 2048, the reads at 0
		// and 2048 succeed and the one at 4096 fails.
		if (failFrom >= 0 && pos() >= failFrom)
			return -1;
		reads << maxSize;
		return QBuffer::readData(data, maxSize);
	}
};

// Deterministic bytes in which the i/251 term breaks the 256-byte period of i*7. Without it, every
// 2048-byte chunk would be identical, and a chunk read from the wrong offset could not change the
// digest. For example, byte 0 is 0 while byte 256 is (1792 + 1) & 0xff = 1.
QByteArray Pattern(int size)
{
	QByteArray bytes(size, Qt::Uninitialized);
	for (int i = 0; i < size; ++i)
		bytes[i] = char((i * 7 + i / 251) & 0xff);
	return bytes;
}

// Raw 16-byte digest, the form md5ForFile is compared against here.
QByteArray Md5(const QByteArray &bytes)
{
	return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

class TestCommUtil : public QObject {
	Q_OBJECT

	QTemporaryDir dir;

	// Keeps the file inside the object's QTemporaryDir, which removes it together with the test
	// object.
	QString writeTemp(const QString &name, const QByteArray &content)
	{
		const QString path = dir.filePath(name);
		WriteFile(path, content);
		return path;
	}

private Q_SLOTS:
	void verStrToUint_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<uint>("value");
		QTest::newRow("one byte each") << "1.2.3.4" << 0x01020304u;
		QTest::newRow("own version") << "2.0.12.0" << 0x02000c00u;
		QTest::newRow("component carries") << "1.2.300.4" << 0x01032c04u;
		QTest::newRow("negative wraps") << "1.-1.0.0" << 0x00ff0000u;
		QTest::newRow("top byte wraps away") << "256.0.0.1" << 1u;
		QTest::newRow("largest") << "255.255.255.255" << 0xffffffffu;
		QTest::newRow("three parts") << "1.2.3" << 0u;
		QTest::newRow("five parts") << "1.2.3.4.5" << 0u;
		QTest::newRow("empty") << "" << 0u;
		QTest::newRow("empty component") << "1..3.4" << 0u;
		QTest::newRow("trailing dot") << "1.2.3." << 0u;
		QTest::newRow("not a number") << "1.2.x.4" << 0u;
		QTest::newRow("hexadecimal") << "1.2.0x3.4" << 0u;
		QTest::newRow("outside int") << "1.2.3.4294967296" << 0u;
	}
	void verStrToUint()
	{
		QFETCH(QString, text);
		QFETCH(uint, value);
		QCOMPARE(CommUtil::verStrToUint(text), value);
	}

	void versionsOrder()
	{
		// Comparing the packed numbers orders versions by component, so 10 is above 9 even though
		// "10" sorts first as text. The second check holds because the three-part string packs to
		// 0.
		QVERIFY(CommUtil::verStrToUint("10.0.0.0") > CommUtil::verStrToUint("9.255.255.255"));
		QVERIFY(CommUtil::verStrToUint("0.0.0.1") > CommUtil::verStrToUint("0.0.1"));
	}

	void verUintToStrRoundTrips_data()
	{
		QTest::addColumn<QString>("text");
		// Every row keeps each component within 0..255 and has no leading zeros, where unpacking
		// is expected to give back the same text.
		for (const char *text : {"0.0.0.0", "1.2.3.4", "2.0.12.0", "255.255.255.255", "10.0.255.7"})
			QTest::newRow(text) << QString(text);
	}
	void verUintToStrRoundTrips()
	{
		QFETCH(QString, text);
		QCOMPARE(CommUtil::verUintToStr(CommUtil::verStrToUint(text)), text);
	}

	void md5WholeFile_data()
	{
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<uint>("offset");
		QTest::addColumn<QByteArray>("expected");
		QTest::newRow("abc") << QByteArray("abc") << 0u << QByteArray::fromHex("900150983cd24fb0d6963f7d28e17f72");
		// The whole-file digest asks for 1 MiB per read (the size its read-error line reports), so
		// 3 MiB plus 17 bytes spans several reads, the last only partly filled.
		const QByteArray big = Pattern(3 * 1024 * 1024 + 17);
		QTest::newRow("several large reads") << big << 0u << Md5(big);
		QTest::newRow("from an offset") << big << 1000u << Md5(big.mid(1000));
		// An offset of size-1 leaves one byte, the smallest range that still digests instead of
		// failing as in md5SizeErrors.
		QTest::newRow("last byte") << big << uint(big.size() - 1) << Md5(big.right(1));
	}
	void md5WholeFile()
	{
		QFETCH(QByteArray, content);
		QFETCH(uint, offset);
		QFETCH(QByteArray, expected);
		QFile file(writeTemp("whole", content));
		QCOMPARE(CommUtil::md5ForFile(&file, offset), expected);
		// The QFile is passed closed, so md5ForFile opens it itself and must close it again;
		// md5RangeReadsChunksOf2048 checks that an already open device is left open.
		QVERIFY2(!file.isOpen(), "a device the digest opened is closed again");
	}

	void md5SizeErrors_data()
	{
		QTest::addColumn<int>("size");
		QTest::addColumn<uint>("offset");
		QTest::addColumn<int>("length"); // -2: digest to the end
		QTest::addColumn<QString>("line");
		// Each row expects an empty digest and one log line naming the size, the offset and, for
		// the ranged call, the length. An empty file or an offset at the end leaves nothing to
		// digest, 4000 + 1001 passes 5000 by one byte, and a length of -1 is refused.
		QTest::newRow("empty file") << 0 << 0u << -2 << "size error in md5, 0 0";
		QTest::newRow("offset at the end") << 5000 << 5000u << -2 << "size error in md5, 5000 5000";
		QTest::newRow("range past the end") << 5000 << 4000u << 1001 << "size error in md5, 5000 4000 1001";
		QTest::newRow("negative length") << 5000 << 0u << -1 << "size error in md5, 5000 0 -1";
	}
	void md5SizeErrors()
	{
		QFETCH(int, size);
		QFETCH(uint, offset);
		QFETCH(int, length);
		QFETCH(QString, line);
		QFile file(writeTemp("sized", Pattern(size)));
		LogCapture log;
		// -2 picks the two-argument overload that digests to the end; any other value is passed as
		// the range length.
		const QByteArray digest = length == -2 ? CommUtil::md5ForFile(&file, offset)
						       : CommUtil::md5ForFile(&file, offset, length);
		QVERIFY(digest.isEmpty());
		QCOMPARE(log.lines(), QStringList{line});
	}

	void md5RangeReadsChunksOf2048()
	{
		// 2*2048 + 904 = 5000 bytes, so the expected reads are two full chunks and a last one that
		// asks only for the 904 bytes that remain.
		const QByteArray content = Pattern(2 * 2048 + 904);
		RecordingDevice device;
		device.setData(content);
		// Unbuffered makes QIODevice hand each request straight to readData, so reads records the
		// digest's own chunk sizes rather than the size of QIODevice's internal buffer.
		device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
		QCOMPARE(CommUtil::md5ForFile(&device, 0, content.size()), Md5(content));
		QCOMPARE(device.reads, (QList<qint64>{2048, 2048, 904}));
		QVERIFY2(device.isOpen(), "a device that was open stays open");
	}

	void md5RangeOfNothing()
	{
		QFile file(writeTemp("small", Pattern(10)));
		// A zero-length range inside the file is not an error: it must yield a real digest, not
		// the empty result md5SizeErrors expects.
		QCOMPARE(CommUtil::md5ForFile(&file, 3, 0), QByteArray::fromHex("d41d8cd98f00b204e9800998ecf8427e"));
	}

	void md5RangeFromOffset()
	{
		const QByteArray content = Pattern(9000);
		QFile file(writeTemp("range", content));
		QCOMPARE(CommUtil::md5ForFile(&file, 100, 5000), Md5(content.mid(100, 5000)));
		QVERIFY(!file.isOpen());
	}

	void md5FeedsCallersHash()
	{
		const QByteArray content = Pattern(5000);
		QFile file(writeTemp("feed", content));
		QCryptographicHash hash(QCryptographicHash::Md5);
		hash.addData(QByteArrayView("abc"));
		// The four-argument overload adds the range to the caller's hash instead of returning a
		// digest, so the result covers "abc" followed by bytes 10 to 3009.
		CommUtil::md5ForFile(&file, 10, 3000, hash);
		QCOMPARE(hash.result(), Md5("abc" + content.mid(10, 3000)));
		QVERIFY(!file.isOpen());
	}

	void md5ReadErrors_data()
	{
		QTest::addColumn<int>("length"); // -2: digest to the end
		QTest::addColumn<QString>("line");
		// In the whole row, reading from 4096 fails at once, and the line shows the read's -1 and
		// the 1 MiB it asked for. In the ranged row over 0..6000, two reads of 2048 succeed; the
		// third asks at position 4096 for the remaining 6000 - 4096 = 1904 bytes and fails.
		QTest::newRow("whole") << -2 << "read error in md5, -1 1048576";
		QTest::newRow("ranged") << 6000 << "read error in md5, -1 1904";
	}
	void md5ReadErrors()
	{
		QFETCH(int, length);
		QFETCH(QString, line);
		RecordingDevice device;
		device.setData(Pattern(6000));
		device.failFrom = 4096;
		device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
		LogCapture log;
		const QByteArray digest =
			length == -2 ? CommUtil::md5ForFile(&device, 4096) : CommUtil::md5ForFile(&device, 0, length);
		QVERIFY(digest.isEmpty());
		QCOMPARE(log.lines(), QStringList{line});
	}

	// Values from outside in a log line: one line, every character visible for what it is.
	void logQuoted_data()
	{
		QTest::addColumn<QString>("value");
		QTest::addColumn<QByteArray>("logged");
		QTest::newRow("plain") << "Kestro_Upgrade 2.0" << QByteArray("\"Kestro_Upgrade 2.0\"");
		QTest::newRow("letters of other scripts") << QString::fromUtf8("Pavo 4K 対焦 é")
							  << QByteArray("\"Pavo 4K \xe5\xaf\xbe\xe7\x84\xa6 \xc3\xa9\"");
		QTest::newRow("quote and backslash") << "a\"b\\c" << QByteArray("\"a\\\"b\\\\c\"");
		QTest::newRow("newline forging a line") << "ok\n12:00:00.000: fake" << QByteArray("\"ok\\n12:00:00.000: fake\"");
		QTest::newRow("NUL and tab") << QString("a") + QChar(u'\0') + "\tb" << QByteArray("\"a\\u{0000}\\u{0009}b\"");
		QTest::newRow("direction override") << QString("evil") + QChar(0x202e) + "gnp.bin"
						    << QByteArray("\"evil\\u{202e}gnp.bin\"");
		QTest::newRow("long") << QString(5000, 'a')
				      << "\"" + QByteArray(CommUtil::logQuotedLimit, 'a') + "\"... (5000 characters)";
	}
	void logQuoted()
	{
		QFETCH(QString, value);
		QFETCH(QByteArray, logged);
		QCOMPARE(CommUtil::logQuoted(value), logged);
	}

	// Outside text where it is shown: a log line keeps nothing that is not printable, a terminal
	// keeps its tabs and line breaks too, a JSON document only its own escapes and line breaks.
	void escapeUnprintable_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("logLine");
		QTest::addColumn<QString>("terminal");
		QTest::addColumn<QString>("json");

		QTest::newRow("plain") << QString::fromUtf8("Zorin 2.2 対焦 é") << QString::fromUtf8("Zorin 2.2 対焦 é")
				       << QString::fromUtf8("Zorin 2.2 対焦 é") << QString::fromUtf8("Zorin 2.2 対焦 é");
		QTest::newRow("line breaks and tab") << "a\nb\r\tc" << "a\\nb\\u{000d}\\u{0009}c" << "a\nb\\u{000d}\tc"
						     << "a\nb\r\tc";
		QTest::newRow("NUL") << QString("a") + QChar(u'\0') + "b" << "a\\u{0000}b" << "a\\u{0000}b"
				     << QString("a") + QChar(u'\0') + "b";
		QTest::newRow("terminal title and bell") << "\x1b]0;owned\x07" << "\\u{001b}]0;owned\\u{0007}"
							 << "\\u{001b}]0;owned\\u{0007}" << "\x1b]0;owned\x07";
		QTest::newRow("DEL and C1 CSI") << QString("a\x7f") + QChar(0x9b) + "2J" << "a\\u{007f}\\u{009b}2J"
						<< "a\\u{007f}\\u{009b}2J" << "a\\u007f\\u009b2J";
		QTest::newRow("direction override and isolate")
			<< QString("evil") + QChar(0x202e) + "nib" + QChar(0x2066) << "evil\\u{202e}nib\\u{2066}"
			<< "evil\\u{202e}nib\\u{2066}" << "evil\\u202enib\\u2066";
		QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << "a\\u{2028}b" << "a\\u{2028}b"
						<< "a\\u2028b";
	}
	void escapeUnprintable()
	{
		QFETCH(QString, text);
		QFETCH(QString, logLine);
		QFETCH(QString, terminal);
		QFETCH(QString, json);
		using CommUtil::Unprintable;
		QCOMPARE(CommUtil::escapeUnprintable(text, Unprintable::LogLine), logLine);
		QCOMPARE(CommUtil::escapeUnprintable(text, Unprintable::Terminal), terminal);
		QCOMPARE(CommUtil::escapeUnprintable(text, Unprintable::Json), json);
	}

	// A document with such characters, escaped for a terminal, still reads as the same document.
	void jsonEscapesKeepTheDocument()
	{
		// The last code point there is, a surrogate pair in UTF-16.
		const char32_t last = 0x10ffff;
		const QJsonObject document{
			{"notes", QString("a\x7f") + QChar(0x9b) + QChar(0x202e) + "\x1b\n" + QString::fromUcs4(&last, 1)}};
		const QString escaped = CommUtil::escapeUnprintable(QString::fromUtf8(QJsonDocument(document).toJson()),
								    CommUtil::Unprintable::Json);
		QCOMPARE(QJsonDocument::fromJson(escaped.toUtf8()).object(), document);
	}

	void isVersionString_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("version");
		// Accepted only as exactly four dot-separated ASCII decimal components of 0..255, with no
		// leading zeros, signs, other digits or surrounding whitespace.
		QTest::newRow("release") << "2.0.12.0" << true;
		QTest::newRow("largest") << "255.255.255.255" << true;
		QTest::newRow("component above 255") << "1.2.300.4" << false;
		QTest::newRow("leading zero") << "2.01.0.0" << false;
		QTest::newRow("three components") << "2.0.12" << false;
		QTest::newRow("banana") << "banana" << false;
		QTest::newRow("a path") << "2.3.0.0/../x" << false;
		QTest::newRow("blank before") << " 2.3.0.0" << false;
		QTest::newRow("newline after") << "2.3.0.0\n" << false;
		QTest::newRow("sign") << "+2.3.0.0" << false;
		QTest::newRow("other digits") << QString::fromUtf8("２.3.0.0") << false;
	}
	void isVersionString()
	{
		QFETCH(QString, text);
		QFETCH(bool, version);
		QCOMPARE(CommUtil::isVersionString(text), version);
	}

	void localIpListHasLoopbackAndOnlyIpv4()
	{
		// Every entry must parse as IPv4, and loopback must be present, so the check does not
		// depend on which other interfaces are up.
		const QStringList list = CommUtil::getLocalIpList();
		QVERIFY(list.contains("127.0.0.1"));
		for (const QString &address : list)
			QCOMPARE(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol);
	}
};

KS_APP_TEST_MAIN(TestCommUtil)
#include "test-comm-util.moc"
