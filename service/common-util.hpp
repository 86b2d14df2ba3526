#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace CommUtil {

// Version number of a four-component version string "a.b.c.d": one byte per component, a on top,
// so newer compares greater. 0 for anything else. Components above 255 carry (wrapping arithmetic).
unsigned int verStrToUint(const QString &str);
// Dotted text of a version number.
QString verUintToStr(unsigned int value);

// MD5 digests of a device's bytes; an empty result (with a log line) on failure. A device that is
// not open is opened read-only and closed again after a successful digest.
// From offset to the end; the offset must be below the device's size.
QByteArray md5ForFile(QIODevice *device, unsigned int offset);
// length bytes from offset.
QByteArray md5ForFile(QIODevice *device, unsigned int offset, int length);
// Feeds length bytes from offset into hash, which is neither reset nor finalised.
void md5ForFile(QIODevice *device, unsigned int offset, int length, QCryptographicHash &hash);

// The machine's IPv4 addresses, loopback included.
QStringList getLocalIpList();

// Text from outside (the service, a file name) for a log line: in double quotes, with quotes,
// backslashes and every character that is not printable (line breaks, NUL, direction overrides)
// escaped, so it can neither forge a line nor hide what it holds; cut after logQuotedLimit
// characters with the full length noted. UTF-8.
inline constexpr int logQuotedLimit = 200;
QByteArray logQuoted(const QString &value);

} // namespace CommUtil
