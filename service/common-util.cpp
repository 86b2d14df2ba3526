/*
 * Small shared helpers: four-part versions packed into one ordered number and back, MD5 digests
 * over a device's bytes, the machine's IPv4 addresses, and escaping of outside text for log lines,
 * terminals, JSON and the window. The three md5ForFile overloads share openForDigest, which opens
 * a closed device and reports whether it did, so each closes only what it opened; the ranged ones
 * read through feedRange. logEscaped and logQuoted both end in escapeUnprintable with LogLine,
 * after logQuoted has cut the text and escaped its quotes and backslashes.
 */
#include "service/common-util.hpp"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <util/base.h>

#include <algorithm>

namespace CommUtil {

unsigned int verStrToUint(const QString &str)
{
	// KeepEmptyParts keeps "1..2.3" at four parts with an empty one, which toInt refuses, so it
	// gives 0 instead of a shifted number.
	const QStringList parts = str.split(".", Qt::KeepEmptyParts, Qt::CaseSensitive);
	if (parts.size() != 4)
		return 0;

	unsigned int value = 0;
	for (const QString &part : parts) {
		bool ok = false;
		const int component = part.toInt(&ok, 10);
		if (!ok)
			return 0;
		value = value * 256u + static_cast<unsigned int>(component);
	}
	return value;
}

QString verUintToStr(unsigned int value)
{
	return QString("%1.%2.%3.%4")
		.arg(value >> 24)
		.arg((value >> 16) & 0xff)
		.arg((value >> 8) & 0xff)
		.arg(value & 0xff);
}

bool isVersionString(const QString &text)
{
	// Anchored at the very end: "$" would let a trailing newline through.
	static const QRegularExpression version(
		QRegularExpression::anchoredPattern("(0|[1-9][0-9]{0,2})(\\.(0|[1-9][0-9]{0,2})){3}"));
	// The pattern allows up to three digits, so "999" still matches; the loop below refuses
	// components above 255.
	if (!version.match(text).hasMatch())
		return false;
	for (const QString &part : text.split('.')) {
		if (part.toInt() > 255)
			return false;
	}
	return true;
}

namespace {

// Opens a closed device read-only; true when this call opened it.
bool openForDigest(QIODevice *device)
{
	// A device that is already open stays in its owner's hands; false tells the caller not to
	// close it.
	if (device->isOpen())
		return false;
	device->open(QIODevice::ReadOnly);
	return true;
}

// Feeds length bytes from offset, in the 2048-byte chunks the ranged digests read.
bool feedRange(QIODevice *device, unsigned int offset, int length, QCryptographicHash &hash)
{
	const qint64 size = device->size();
	// The whole range must lie inside the device: offset 100 with length 50 needs a size of at
	// least 150.
	if (size < qint64(offset + static_cast<unsigned int>(length))) {
		blog(LOG_ERROR, "size error in md5, %lld %d %d", (long long)size, int(offset), length);
		return false;
	}

	const int bufferSize = 2048;
	char buffer[bufferSize];
	device->seek(offset);
	while (length > 0) {
		const int chunk = std::min(length, bufferSize);
		const qint64 read = device->read(buffer, chunk);
		// A short read fails the whole range instead of hashing fewer bytes than asked for.
		if (read != chunk) {
			blog(LOG_ERROR, "read error in md5, %d %d", int(read), chunk);
			return false;
		}
		hash.addData(QByteArrayView(buffer, chunk));
		length -= chunk;
	}
	return true;
}

} // namespace

QByteArray md5ForFile(QIODevice *device, unsigned int offset)
{
	const bool opened = openForDigest(device);
	const qint64 size = device->size();
	// An offset at or past the end gives no digest, so an empty tail is refused instead of hashed
	// as the MD5 of nothing.
	if (qint64(offset) >= size) {
		blog(LOG_ERROR, "size error in md5, %lld %d", (long long)size, int(offset));
		return QByteArray();
	}

	// Large reads keep the digest as fast as the system's md5sum; QIODevice reads 4 KiB at a time.
	const qint64 bufferSize = 1024 * 1024;
	QByteArray buffer(bufferSize, Qt::Uninitialized);
	QCryptographicHash hash(QCryptographicHash::Md5);
	device->seek(offset);
	for (;;) {
		const qint64 read = device->read(buffer.data(), bufferSize);
		if (read < 0) {
			blog(LOG_ERROR, "read error in md5, %d %d", int(read), int(bufferSize));
			return QByteArray();
		}
		// read returns 0 at the end of the device, which ends the loop.
		if (read == 0)
			break;
		// Only the bytes actually read are hashed; the last read is usually shorter than the
		// buffer.
		hash.addData(QByteArrayView(buffer.constData(), read));
	}

	const QByteArray result = hash.result();
	if (opened)
		device->close();
	return result;
}

QByteArray md5ForFile(QIODevice *device, unsigned int offset, int length)
{
	const bool opened = openForDigest(device);
	QCryptographicHash hash(QCryptographicHash::Md5);
	if (!feedRange(device, offset, length, hash))
		return QByteArray();

	const QByteArray result = hash.result();
	if (opened)
		device->close();
	return result;
}

void md5ForFile(QIODevice *device, unsigned int offset, int length, QCryptographicHash &hash)
{
	const bool opened = openForDigest(device);
	// Since hash is only fed, a caller can add several ranges to one digest before calling
	// result().
	if (feedRange(device, offset, length, hash) && opened)
		device->close();
}

QStringList getLocalIpList()
{
	QStringList list;
	// allAddresses spans every interface, loopback included; IPv6 addresses are dropped.
	for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
		if (address.protocol() == QAbstractSocket::IPv4Protocol)
			list << address.toString();
	}
	return list;
}

namespace {

// Shows as itself within its line: no control, format character (direction overrides among them)
// or line and paragraph separator, which a viewer may break the line at.
bool Printable(char32_t c)
{
	const QChar::Category category = QChar::category(c);
	return QChar::isPrint(c) && category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
}

} // namespace

QString escapeUnprintable(const QString &text, Unprintable where)
{
	QString escaped;
	escaped.reserve(text.size());
	// Works on code points, so a surrogate pair is judged and escaped as one character.
	const QList<uint> characters = text.toUcs4();
	for (const char32_t c : characters) {
		// Json keeps C0 controls because QJsonDocument has escaped them already; Terminal keeps
		// only newline and tab.
		const bool kept = Printable(c) || (where == Unprintable::Json && c < 0x20) ||
				  (where == Unprintable::Terminal && (c == '\n' || c == '\t'));
		if (kept) {
			escaped += QString::fromUcs4(&c, 1);
		} else if (where == Unprintable::Json) {
			// JSON escapes name UTF-16 units.
			for (const QChar unit : QString::fromUcs4(&c, 1))
				escaped += QString("\\u%1").arg(unit.unicode(), 4, 16, QChar('0'));
		} else if (c == '\n') {
			// Only LogLine arrives here with a newline, since Terminal kept it above.
			escaped += "\\n";
		} else {
			escaped += QString("\\u{%1}").arg(uint(c), 4, 16, QChar('0'));
		}
	}
	return escaped;
}

QByteArray logEscaped(const QString &text)
{
	return escapeUnprintable(text, Unprintable::LogLine).toUtf8();
}

QByteArray logEscaped(const QByteArray &utf8)
{
	return logEscaped(QString::fromUtf8(utf8));
}

QByteArray logEscaped(const std::string &text)
{
	return logEscaped(QString::fromStdString(text));
}

QByteArray logQuoted(const QString &value)
{
	// The cut counts code points, not UTF-16 units, so a surrogate pair is never split.
	const QList<uint> characters = value.toUcs4();
	QString cut = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()),
					qMin(characters.size(), qsizetype(logQuotedLimit)));
	// Backslashes are doubled before quotes get theirs, so the backslash added for a quote is not
	// doubled again.
	cut.replace('\\', "\\\\").replace('"', "\\\"");
	QByteArray quoted = "\"" + logEscaped(cut) + "\"";
	// A 250-character value shows its first 200 characters, then "... (250 characters)".
	if (characters.size() > logQuotedLimit)
		quoted += QString("... (%1 characters)").arg(characters.size()).toUtf8();
	return quoted;
}

QString withoutBidiControls(const QString &text)
{
	QString kept;
	kept.reserve(text.size());
	for (const QChar c : text) {
		const char16_t u = c.unicode();
		// Drops U+202A..U+202E (embeddings and overrides) and U+2066..U+2069 (isolates); marks
		// such as U+200E stay.
		if (!((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)))
			kept += c;
	}
	return kept;
}

} // namespace CommUtil
