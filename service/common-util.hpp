#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <string>

namespace CommUtil {

// Version number of a four-component version string "a.b.c.d": one byte per component, a on top,
// so newer compares greater. 0 for anything else. Components above 255 carry (wrapping arithmetic).
unsigned int verStrToUint(const QString &str);
// Dotted text of a version number.
QString verUintToStr(unsigned int value);
// True for a version as releases and policies spell it: four dot-separated numbers 0..255
// without leading zeros, e.g. "2.0.12.0".
bool isVersionString(const QString &text);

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

// How text from outside (the service, a file, a camera, a path) is made harmless where it is shown.
enum class Unprintable {
	// One log line: every character that is not printable (line breaks, CR, NUL, ESC, DEL, C1
	// controls, direction overrides and isolates) becomes a visible escape, \n or \u{001b}, so
	// the text can neither forge a line of its own nor be cut short nor hide what it holds.
	LogLine,
	// Human text on a terminal or in a pipe: the same, but tabs and line breaks stay.
	Terminal,
	// A document written by QJsonDocument, whose control characters are escaped already and
	// whose line breaks are its own: the rest becomes JSON escapes (\u007f, \u202e), so it means
	// the same and drives no terminal.
	Json,
};
// The one escaping of outside text.
QString escapeUnprintable(const QString &text, Unprintable where);

// Outside text for a log line, unquoted and whole (UTF-8): blog("... %s", logEscaped(t).constData()).
QByteArray logEscaped(const QString &text);
QByteArray logEscaped(const QByteArray &utf8);
QByteArray logEscaped(const std::string &text);
// Outside text for a log line: in double quotes, with quotes and backslashes escaped too; cut
// after logQuotedLimit characters with the full length noted. UTF-8.
inline constexpr int logQuotedLimit = 200;
QByteArray logQuoted(const QString &value);

// Outside text for the window: without direction overrides and isolates, so each text shows in
// its own direction and cannot turn what follows it around.
QString withoutBidiControls(const QString &text);

} // namespace CommUtil
