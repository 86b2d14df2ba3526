#pragma once

// The HTTP side of the stand-in release service: the three JSON endpoints of the real service,
// the package downloads, the registration-report record and the fault switches.

#include "catalog.hpp"
#include "faults.hpp"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class ReleaseServer {
public:
	struct Settings {
		QString reportsPath;	// every registration report, one JSON line each
		QString requestLogPath; // every request, one JSON line each; empty: none
		QString transferLogPath; // every package download as served, one JSON line each; empty: none
		QString certPath;	// both set: HTTPS
		QString keyPath;
		bool approvedOnly = false; // unapproved releases are neither offered nor served
		QString address = QStringLiteral("127.0.0.1"); // where to listen; loopback unless a mirror
		Faults faults;
	};

	// Largest request body accepted; larger ones get 413.
	static constexpr size_t maxBodySize = 64 * 1024;
	// Largest request head (request line and headers) read over plain HTTP.
	static constexpr size_t maxHeadSize = 64 * 1024;
	// A client that sends or takes nothing for this long is dropped.
	static constexpr int ioTimeoutSeconds = 5;

	ReleaseServer(const Catalog &catalog, Settings settings);
	// Routes on a server made by the caller (one that is fed requests without a socket); its
	// certificate settings are then the caller's business.
	ReleaseServer(const Catalog &catalog, Settings settings, std::unique_ptr<httplib::Server> server);
	~ReleaseServer();

	// Binds to the settings' address (port 0: a free one); false with `error` when that is impossible.
	bool bind(int port, QString &error);
	// "http://ADDRESS:PORT" or "https://...", valid after bind().
	QString baseUrl() const;
	// The base URL as the client named this service (its Host header), so a mirror's download
	// addresses work from the rooms; baseUrl() when the header is missing or unfit.
	QString baseUrlFor(const httplib::Request &request) const;
	// Serves until stop(); call after bind().
	void run();
	// Both may be called from any thread.
	bool isRunning() const;
	void stop();

private:
	using Handler = std::function<void(const httplib::Request &, httplib::Response &, const Faults &)>;
	// Wraps a route: logs the request, then plays the delay and status faults.
	std::function<void(const httplib::Request &, httplib::Response &)> route(Handler handler);

	void onQuery(const httplib::Request &request, httplib::Response &response, const Faults &faults,
		     Release::Kind kind);
	void onReport(const httplib::Request &request, httplib::Response &response, const Faults &faults);
	void onDownload(const httplib::Request &request, httplib::Response &response, const Faults &faults);
	void sendSignature(const Release &release, httplib::Response &response);
	// The release as this service offers it: null when there is none or approvedOnly hides it.
	const Release *offered(const Release *release) const;
	void onGetFaults(const httplib::Request &request, httplib::Response &response);
	void onSetFaults(const httplib::Request &request, httplib::Response &response);

	QJsonObject record(const Release &release, const Faults &faults, const QString &base) const;
	void sendReply(httplib::Response &response, const QByteArray &json, const Faults &faults);
	using Reader = std::function<size_t(size_t offset, char *buffer, size_t count)>;
	// Called when a stream ends, with where it began and how many bytes went out.
	using StreamEnd = std::function<void(size_t first, size_t sent)>;
	// Streams `length` bytes from `read` (the library sends the range asked for), cut short by
	// truncate or stall, slowed by trickle; a package download also by drop_after.
	void sendStream(httplib::Response &response, size_t length, const char *contentType, Reader read,
			const Faults &faults, bool package, StreamEnd onEnd = nullptr);
	// Whether this package download is dropped after faults.dropAfter bytes.
	bool dropsNow(const Faults &faults);
	void sleepUnlessStopping(int ms) const;
	void appendLine(const QString &path, const QByteArray &line);
	void logRequest(const httplib::Request &request);
	Faults faults() const;

	const Catalog &m_catalog;
	Settings m_settings;
	std::unique_ptr<httplib::Server> m_server;
	int m_port = 0;
	std::atomic<bool> m_stopping{false};
	std::atomic<bool> m_dropped{false};    // drop_after has dropped a download since the faults were set
	std::atomic<int> m_etagGeneration{0}; // for change_etag
	mutable std::mutex m_mutex; // guards m_settings.faults and the appended files
};
