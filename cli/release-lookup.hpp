#pragma once

#include <QJsonObject>
#include <QString>

#include <string>

// The newest firmware release of a connected camera, asked of the release service and waited
// for, bounded. UI thread.
class ReleaseLookup {
public:
	static inline int timeoutMs = 30000;

	enum Status {
		Found,
		NoRelease,   // the service knows no release of the camera's line
		Unreachable, // no answer, or a transport error
		BadReply,    // an HTTP error or a reply that is not a valid release of the line
	};

	struct Result {
		Status status = Unreachable;
		QJsonObject record; // with Found: the release, its platform under "platform"
		QString message;    // with the failures: what went wrong
	};

	static Result newest(const std::string &sn);
};
