#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <util/config-file.h>

#include <functional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

// The one client of the release service. Each operation starts one request and hands its reply
// to the caller, who connects to it; the base URL is read from General/ServerUrl for every
// request, so a changed setting applies to the next one. UI thread only, but for downloadFile().
class Network : public QObject {
	Q_OBJECT

public:
	enum QueryInfoType {
		FirmwareInfo,
		SoftwareInfo,
	};

	// Endpoints "/dms/v1/devices/1" to "/4" of post().
	enum PostInfoType {
		PostInfo1,
		PostInfo2,
		PostInfo3,
		PostInfo4,
	};

	// JSON replies larger than this are refused: a release record is a few KiB.
	static constexpr qint64 MaxJsonReplySize = 1024 * 1024;
	// A JSON request not answered whole within this time is aborted, so a service that stalls
	// cannot hold the connections later requests need; tests shorten it.
	static inline int jsonDeadlineMs = 30000;

	// What the requests say of the program and where they go; handed in once at start-up.
	struct Settings {
		config_t *config = nullptr; // its General/ServerUrl is read for every request
		std::string appVersion;
		std::string language; // locale code of the texts asked for
	};
	static void configure(const Settings &settings);

	static Network *get();
	// Ends every request under way and stops the client's threads; called before the application
	// object goes. A later get() starts a new client.
	static void shutDown();

	// Newest release of this application (sn unused) or of the connected camera with serial sn;
	// withVersion asks for the record of the installed version instead. Null, with nothing sent,
	// for a camera that is not connected.
	QNetworkReply *getLatestInfo(QueryInfoType type, const QString &sn, bool withVersion);
	// A plain GET of url, which is not joined to the base URL. With an offset, only the bytes from
	// there on, provided the file is still the one `validator` (its ETag or Last-Modified) names;
	// otherwise the service sends it whole. Any thread: the reply lives on the calling thread.
	QNetworkReply *downloadFile(const QString &url, qint64 offset = 0, const QString &validator = QString());
	// Registers the connected camera with the service; null, with nothing sent, when it is gone.
	QNetworkReply *devActiveEvent(const std::string &sn);
	// Posts body without headers; the reply deletes itself.
	void post(PostInfoType type, const QJsonObject &body);
	QNetworkReply *getNotificationMsg();

	// Handles a JSON reply once it has finished: the whole body goes to onBody (also a body that
	// came with an HTTP error; never an empty one, one above MaxJsonReplySize or one cut off by
	// the deadline), an error is logged once with errorFormat ("... error = %s"), and the reply
	// deletes itself. The handlers run only while context lives. A null reply is ignored.
	static void handleJsonReply(QNetworkReply *reply, QObject *context,
				    std::function<void(const QByteArray &body)> onBody, const char *errorFormat);

	// Why a JSON request under handleJsonReply was aborted: its deadline passed, or its reply
	// grew beyond MaxJsonReplySize.
	static bool deadlinePassed(const QNetworkReply *reply);
	static bool replyTooLarge(const QNetworkReply *reply);

	~Network() override;

private:
	Network();

	QNetworkReply *postJson(const QString &path, const QByteArray &body);
	// m_manager on its own thread; on any other, a manager of that thread's own.
	QNetworkAccessManager *managerOfThisThread();
	// Aborts the reply once jsonDeadlineMs have passed without its end.
	static QNetworkReply *withDeadline(QNetworkReply *reply);

	QNetworkAccessManager *m_manager;
};
