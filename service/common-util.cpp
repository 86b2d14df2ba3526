#include "service/common-util.hpp"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPainter>
#include <QRegularExpression>

#include <util/base.h>

#include <algorithm>

namespace CommUtil {

QImage imageScale9Grid(QImage *source, int left, int top, int right, int bottom, int width, int height)
{
	if (!source || source->isNull())
		return QImage();

	const int sw = source->width();
	const int sh = source->height();
	if (left + right > sw || top + bottom > sh || left + right > width || top + bottom > height) {
		blog(LOG_ERROR, "error param in image scale: %d %d, %d %d, %d %d, %d %d", sw, sh, left, top, right, bottom,
		     width, height);
		return QImage();
	}

	const int midSrcW = sw - left - right;
	const int midSrcH = sh - top - bottom;
	const int midW = width - left - right;
	const int midH = height - top - bottom;

	auto piece = [source](int x, int y, int w, int h) { return source->copy(x, y, w, h); };
	// A band of width zero (left + right == sw) gives an empty piece, which stays empty.
	auto scaled = [](const QImage &image, int w, int h) {
		return image.isNull() ? image : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
	};

	const QImage topLeft = piece(0, 0, left, top);
	const QImage topMid = scaled(piece(left, 0, midSrcW, top), midW, top);
	const QImage topRight = piece(sw - right, 0, right, top);
	const QImage midLeft = scaled(piece(0, top, left, midSrcH), left, midH);
	const QImage centre = scaled(piece(left, top, midSrcW, midSrcH), midW, midH);
	const QImage midRight = scaled(piece(sw - right, top, right, midSrcH), right, midH);
	const QImage bottomLeft = piece(0, sh - bottom, left, bottom);
	const QImage bottomMid = scaled(piece(left, sh - bottom, midSrcW, bottom), midW, bottom);
	const QImage bottomRight = piece(sw - right, sh - bottom, right, bottom);

	QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
	if (result.isNull())
		return QImage();

	QPainter painter(&result);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setCompositionMode(QPainter::CompositionMode_Source);
	painter.fillRect(result.rect(), Qt::transparent);
	painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

	painter.drawImage(0, 0, topLeft);
	painter.drawImage(left, 0, topMid);
	painter.drawImage(width - right, 0, topRight);
	painter.drawImage(0, top, midLeft);
	painter.drawImage(left, top, centre);
	painter.drawImage(width - right, top, midRight);
	painter.drawImage(0, height - bottom, bottomLeft);
	painter.drawImage(left, height - bottom, bottomMid);
	painter.drawImage(width - right, height - bottom, bottomRight);
	painter.end();

	return result;
}

bool resizeImage(const QString &source, const QString &target, int width, int height)
{
	if (!QFileInfo::exists(source)) {
		blog(LOG_ERROR, "Source image not exist: %s", logEscaped(source).constData());
		return false;
	}

	const QDir targetDir = QFileInfo(target).dir();
	if (!targetDir.exists()) {
		blog(LOG_ERROR, "directory not exist: %s", logEscaped(targetDir.path()).constData());
		return false;
	}

	const QImage image(source);
	if (image.format() == QImage::Format_Invalid) {
		blog(LOG_ERROR, "Image format invalid");
		return false;
	}

	if (!image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(target, nullptr, 100)) {
		blog(LOG_ERROR, "failed to save image: %s", logEscaped(target).constData());
		return false;
	}
	return true;
}

unsigned int verStrToUint(const QString &str)
{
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
	if (device->isOpen())
		return false;
	device->open(QIODevice::ReadOnly);
	return true;
}

// Feeds length bytes from offset, in the 2048-byte chunks the ranged digests read.
bool feedRange(QIODevice *device, unsigned int offset, int length, QCryptographicHash &hash)
{
	const qint64 size = device->size();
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
		if (read == 0)
			break;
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
	if (feedRange(device, offset, length, hash) && opened)
		device->close();
}

QStringList getLocalIpList()
{
	QStringList list;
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
	const QList<uint> characters = text.toUcs4();
	for (const char32_t c : characters) {
		const bool kept = Printable(c) || (where == Unprintable::Json && c < 0x20) ||
				  (where == Unprintable::Terminal && (c == '\n' || c == '\t'));
		if (kept) {
			escaped += QString::fromUcs4(&c, 1);
		} else if (where == Unprintable::Json) {
			// JSON escapes name UTF-16 units.
			for (const QChar unit : QString::fromUcs4(&c, 1))
				escaped += QString("\\u%1").arg(unit.unicode(), 4, 16, QChar('0'));
		} else if (c == '\n') {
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
	const QList<uint> characters = value.toUcs4();
	QString cut = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()),
					qMin(characters.size(), qsizetype(logQuotedLimit)));
	cut.replace('\\', "\\\\").replace('"', "\\\"");
	QByteArray quoted = "\"" + logEscaped(cut) + "\"";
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
		if (!((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)))
			kept += c;
	}
	return kept;
}

} // namespace CommUtil

KSIntValidator::KSIntValidator(QObject *parent) : QIntValidator(parent) {}

KSIntValidator::KSIntValidator(int bottom, int top, QObject *parent) : QIntValidator(bottom, top, parent) {}

void KSIntValidator::fixup(QString &input) const
{
	input = QString::number(bottom());
}
