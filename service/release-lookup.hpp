#pragma once

#include "service/firmware-release.hpp"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <devlib.hpp>

#include <functional>
#include <memory>
#include <string>

class QNetworkReply;

// Asks the release service for a connected camera's firmware release and answers once, with
// what the answer means for the camera. The window and kestroctl ask through it alike; kestroctl
// waits for the answer in a loop of its own. UI thread; one question per object.
class ReleaseLookup : public QObject {
	Q_OBJECT

public:
	enum Status {
		Offered,     // a release of the camera's line that is offered (offered() below)
		UpToDate,    // a release of the camera's line that is not
		NoRelease,   // the service knows no release of the camera's line
		Unreachable, // no answer, or a transport error
		BadReply,    // an HTTP error, or a reply that is no valid release of the line
	};

	struct Result {
		Status status = Unreachable;
		// With Unreachable and BadReply: what went wrong, in words for the user.
		QString reason;
		// With Offered and UpToDate: the release, its platform under "platform".
		QJsonObject record;
		// The reply's body as judged for the camera, whatever the status: the window keeps every
		// release a reply holds for its line, also one with a version not understood.
		FirmwareReply body;
	};

	// Which release is asked for: the newest, or the record of the version the camera runs.
	enum Asked { Newest, Installed };

	// The one rule for "is a newer release offered", for firmware and this program alike: the
	// release is newer than what is installed and has a package to download.
	static bool offered(const QJsonObject &record, unsigned int releaseVersion, unsigned int installedVersion);

	explicit ReleaseLookup(QObject *parent = nullptr);

	// By default the answer is judged against the camera asked about; the window judges it
	// against the camera selected when it arrives, which may be another.
	void judgeAgainst(std::function<std::shared_ptr<Device>()> camera);

	// Asks about the connected camera sn; answered() follows once, before ask() returns when
	// nothing could be asked (the camera is gone).
	void ask(const std::string &sn, Asked asked = Newest);

Q_SIGNALS:
	void answered(const ReleaseLookup::Result &result);

private:
	Result settle(QNetworkReply *reply) const;
	// What a body that came with a good status means for the camera.
	static Result judge(const FirmwareReply &body, const Device &camera);

	std::shared_ptr<Device> m_asked;
	std::function<std::shared_ptr<Device>()> m_judged;
	QByteArray m_body;
};
