#pragma once

// What the release service says about a camera's firmware, judged without widgets: the window's
// lookup and the command line read replies the same way.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <devlib.hpp>

#include <string>

// Larger packages are refused; read as 64 bits so a huge size cannot wrap past the check.
constexpr qint64 MaxReleasePackageSize = 536870912;

// The reply's object (logged at debug level); an unparsable body or one that is not an object
// gives an empty one.
QJsonObject ParseReleaseReply(const QByteArray &data);

qint64 ReleasePackageSize(const QJsonObject &record);
// The number of the record's "version"; 0, with a log line, when it is not four dot-separated
// numbers, so no such release counts as newer.
unsigned int ReleaseVersion(const QJsonObject &record);

// A firmware reply judged against the camera it was asked for.
struct FirmwareReply {
	enum Kind {
		Invalid,   // no version, a package too large, or an unknown firmware line (logged)
		SameLine,  // a release of the camera's own firmware line
		OtherLine, // a release of another line the library knows, e.g. of a camera asked before
	};
	Kind kind = Invalid;
	// The release, its platform kept under "platform" (the service calls it "slug_name").
	QJsonObject record;
	// SameLine: the release's number, ReleaseVersion() of the record, read (and logged) once.
	unsigned int version = 0;

	static FirmwareReply judge(const QByteArray &data, const Device::DevInfo &camera);
};

// The release notes in the language with this locale code; empty when it has none.
QString ReleaseNotes(const QJsonObject &record, const std::string &localeCode);
