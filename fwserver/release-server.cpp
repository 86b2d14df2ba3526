/*
 * Serves the release JSON endpoints, package and signature downloads, a report endpoint and a
 * fault-control endpoint over httplib, answering from a Catalog. Each catalog route is wrapped by
 * route(). It logs the request, takes a copy of the current Faults under m_mutex and plays delay
 * or status faults before the handler runs. Handlers then shape their answers through sendReply()
 * or sendStream(), which play the remaining faults. Fault settings and the appended log files
 * share m_mutex, while m_stopping, m_dropped and m_etagGeneration are atomics used from the
 * library's worker threads. bind() must succeed before run(), and stop() cuts fault pauses short
 * within about 50 ms.
 */
#include "release-server.hpp"

#include "guarded-server.hpp"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// With a charset the library leaves replies uncompressed, so pieces and lengths stay as sent.
const char *const jsonType = "application/json; charset=utf-8";
// The fault-control path is registered outside route(), so its requests are never logged and never
// delayed or failed by the faults they set.
const char *const faultsPath = "/_faults";
// Stalled and slow transfers hold a thread each; enough for several at once.
const size_t threadCount = 32;

QByteArray compact(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every error answer goes through here, so clients always get a JSON object with an error string
// and the status chosen by the caller.
void sendError(httplib::Response &response, int status, const QString &message)
{
	response.status = status;
	response.set_content(compact(QJsonObject{{"error", message}}).toStdString(), jsonType);
}

// An empty, malformed or non-object body, such as an array, gives false and leaves the object
// empty.
bool parseObject(const std::string &body, QJsonObject &object)
{
	const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
	object = document.object();
	return document.isObject();
}

// Text for the generic error handler; 413 names the body limit, e.g. "request body larger than
// 65536 bytes".
QString statusText(int status)
{
	switch (status) {
	case 400:
		return "bad request";
	case 404:
		return "no such resource";
	case 413:
		return QString("request body larger than %1 bytes").arg(ReleaseServer::maxBodySize);
	default:
		return QString("HTTP status %1").arg(status);
	}
}

// Application and firmware records name the platform under different keys; queries read and
// records write the same key, so a client's platform field round-trips.
QString platformKey(Release::Kind kind)
{
	return kind == Release::Kind::Application ? QStringLiteral("os_platform_name") : QStringLiteral("slug_name");
}

std::unique_ptr<httplib::Server> makeServer(const ReleaseServer::Settings &settings)
{
	// Over TLS the library reads the requests itself, with its own limits.
	if (!settings.certPath.isEmpty() && !settings.keyPath.isEmpty())
		return std::make_unique<httplib::SSLServer>(settings.certPath.toLocal8Bit().constData(),
							    settings.keyPath.toLocal8Bit().constData());
	// Over plain HTTP the guarded server caps a whole request at head plus body, 128 KiB with the
	// constants as declared, and drops peers idle past the I/O timeout.
	GuardedServer::Limits limits;
	limits.ioTimeout = std::chrono::seconds(ReleaseServer::ioTimeoutSeconds);
	limits.maxRequestSize = ReleaseServer::maxHeadSize + ReleaseServer::maxBodySize;
	return std::make_unique<GuardedServer>(limits);
}

// The library applies a request's ranges to the response by itself; answering with the whole
// file, or with 416, means taking them away. The request is the library's own object, handed to
// routes as const.
void ServeWhole(const httplib::Request &request)
{
	// Emptying the ranges makes the library send the body from offset zero at full length instead
	// of slicing it.
	const_cast<httplib::Request &>(request).ranges.clear();
}

// A range that starts at or after the end of the file cannot be served.
bool Satisfiable(const httplib::Ranges &ranges, size_t length)
{
	// A non-negative first is a start offset; a negative first marks a suffix range whose length
	// is second. With a 1000-byte file, bytes=1000- gives false, bytes=999- true, and a zero-byte
	// suffix false.
	for (const httplib::Range &range : ranges) {
		if (range.first >= 0 ? size_t(range.first) >= length : range.second <= 0)
			return false;
	}
	return true;
}

} // namespace

// The server type follows the settings' certificate paths; all routes and limits are then set by
// the other constructor.
ReleaseServer::ReleaseServer(const Catalog &catalog, Settings settings)
	: ReleaseServer(catalog, settings, makeServer(settings))
{
}

ReleaseServer::ReleaseServer(const Catalog &catalog, Settings settings, std::unique_ptr<httplib::Server> server)
	: m_catalog(catalog), m_settings(std::move(settings)), m_server(std::move(server))
{
	// Fault pauses and slow transfers each hold a worker, hence a pool of threadCount workers.
	m_server->new_task_queue = [] { return new httplib::ThreadPool(threadCount); };
	// Bodies over maxBodySize are refused by the library with 413, which the error handler turns
	// into a JSON body.
	m_server->set_payload_max_length(maxBodySize);
	m_server->set_read_timeout(ioTimeoutSeconds);
	m_server->set_write_timeout(ioTimeoutSeconds);

	// Catalog routes go through route(), so they are logged and subject to faults; the package
	// route captures the file name as matches[1].
	m_server->Post("/sms/v1/software-latest", route([this](auto &request, auto &response, auto &faults) {
		onQuery(request, response, faults, Release::Kind::Application);
	}));
	m_server->Post("/dms/v1/devices/firmwares-latest", route([this](auto &request, auto &response, auto &faults) {
		onQuery(request, response, faults, Release::Kind::Firmware);
	}));
	m_server->Post("/dms/v1/devices/infos", route([this](auto &request, auto &response, auto &faults) {
		onReport(request, response, faults);
	}));
	m_server->Get("/packages/([^/]+)", route([this](auto &request, auto &response, auto &faults) {
		onDownload(request, response, faults);
	}));
	m_server->Get(faultsPath, [this](auto &request, auto &response) { onGetFaults(request, response); });
	m_server->Post(faultsPath, [this](const httplib::Request &request, httplib::Response &response) {
		onSetFaults(request, response);
	});

	// Unknown paths, wrong methods, unreadable or oversized requests: a JSON error body, unless
	// a handler already gave one.
	m_server->set_error_handler([](const httplib::Request &, httplib::Response &response) {
		// Handlers that already called sendError leave a body, such as onQuery's 404 naming the
		// release, which must not be replaced by the generic status text.
		if (response.body.empty())
			sendError(response, response.status, statusText(response.status));
	});
	m_server->set_exception_handler(
		[](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
			// Any exception escaping a handler becomes a JSON 500.
			sendError(response, 500, "internal error");
		});
}

ReleaseServer::~ReleaseServer() = default;

bool ReleaseServer::bind(int port, QString &error)
{
	// The server is invalid when the TLS server could not load its certificate or key, and binding
	// is not tried then.
	if (!m_server->is_valid()) {
		error = QString("cannot load the certificate %1 and key %2").arg(m_settings.certPath, m_settings.keyPath);
		return false;
	}
	const QByteArray address = m_settings.address.toLatin1();
	const char *host = address.constData();
	// Port 0 asks for a free port, whose number the library returns, or -1 on failure; a fixed
	// port maps success to itself and failure to -1, so m_port <= 0 covers both.
	if (port == 0)
		m_port = m_server->bind_to_any_port(host);
	else
		m_port = m_server->bind_to_port(host, port) ? port : -1;
	if (m_port <= 0) {
		error = QString("cannot listen on %1:%2").arg(host).arg(port);
		return false;
	}
	return true;
}

QString ReleaseServer::baseUrl() const
{
	// TLS exactly when both certificate and key paths are set, the same test makeServer uses.
	const bool tls = !m_settings.certPath.isEmpty() && !m_settings.keyPath.isEmpty();
	return QString("%1://%2:%3").arg(tls ? "https" : "http", m_settings.address).arg(m_port);
}

QString ReleaseServer::baseUrlFor(const httplib::Request &request) const
{
	// Accepts a name or IPv4 address, or a bracketed IPv6 address, each with an optional port;
	// anything else, including a missing Host header, falls back to the listening address.
	static const QRegularExpression hostAndPort("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$|^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$");
	const QString host = QString::fromStdString(request.get_header_value("Host"));
	if (!hostAndPort.match(host).hasMatch())
		return baseUrl();
	// Only the host and port come from the client; the scheme is always this server's own.
	return QUrl(baseUrl()).scheme() + "://" + host;
}

void ReleaseServer::run()
{
	m_server->listen_after_bind();
}

bool ReleaseServer::isRunning() const
{
	return m_server->is_running();
}

void ReleaseServer::stop()
{
	// Set before stopping the library so that fault pauses and trickled streams end promptly
	// instead of holding up shutdown.
	m_stopping = true;
	m_server->stop();
}

std::function<void(const httplib::Request &, httplib::Response &)> ReleaseServer::route(Handler handler)
{
	return [this, handler](const httplib::Request &request, httplib::Response &response) {
		logRequest(request);
		// A copy taken under the mutex, so one request sees one set of faults even if they change
		// meanwhile; faults scoped to other paths are reset to defaults.
		Faults active = faults();
		if (!active.appliesTo(request.path))
			active = Faults();
		// The delay comes before the status fault, so a slow error answer can be played.
		sleepUnlessStopping(active.delayMs);
		if (active.status != 0) {
			response.status = active.status;
			// The configured body is labelled JSON only when it parses as JSON, otherwise plain
			// text; the real handler is skipped.
			const bool json = !QJsonDocument::fromJson(active.statusBody).isNull();
			response.set_content(active.statusBody.toStdString(), json ? jsonType : "text/plain; charset=utf-8");
			return;
		}
		handler(request, response, active);
	};
}

void ReleaseServer::onQuery(const httplib::Request &request, httplib::Response &response, const Faults &faults,
			    Release::Kind kind)
{
	QJsonObject body;
	if (!parseObject(request.body, body))
		return sendError(response, 400, "the body is not a JSON object");

	Release query;
	query.kind = kind;
	query.product = body.value("product").toString();
	query.branch = body.value("branch").toString();
	query.platform = body.value(platformKey(kind)).toString();
	// For firmware a missing slug_name gives 400 naming slug_name; for applications the message
	// names os_platform_name.
	if (query.product.isEmpty() || query.branch.isEmpty() || query.platform.isEmpty())
		return sendError(response, 400,
				 QString("product, branch and %1 must be non-empty strings").arg(platformKey(kind)));

	// A present version must be a string and selects exactly that release; without one the newest
	// is taken, approved only when approvedOnly is set. Either result still passes offered().
	const bool withVersion = body.contains("version");
	if (withVersion && !body.value("version").isString())
		return sendError(response, 400, "version must be a string");
	query.version = body.value("version").toString();

	const Release *release =
		offered(withVersion ? m_catalog.find(query) : m_catalog.newest(query, m_settings.approvedOnly));
	if (!release)
		return sendError(response, 404,
				 QString("no release of %1/%2/%3%4")
					 .arg(query.product, query.branch, query.platform,
					      withVersion ? " with version " + query.version : QString()));
	// Download addresses use the Host the client used, and the record goes through sendReply so
	// reply faults apply.
	sendReply(response, compact(record(*release, faults, baseUrlFor(request))), faults);
}

void ReleaseServer::onReport(const httplib::Request &request, httplib::Response &response, const Faults &faults)
{
	QJsonObject report;
	if (!parseObject(request.body, report))
		return sendError(response, 400, "the body is not a JSON object");
	// The body as received, so tests see the client's own key order; compacted only when it
	// would not fit on one line.
	QByteArray line = QByteArray::fromStdString(request.body);
	// The reports file holds one JSON object per line, so a multi-line body is re-encoded
	// compactly, losing the client's key order.
	if (line.contains('\n') || line.contains('\r'))
		line = compact(report);
	appendLine(m_settings.reportsPath, line);
	sendReply(response, compact(QJsonObject{{"code", 0}, {"message", "ok"}}), faults);
}

void ReleaseServer::onDownload(const httplib::Request &request, httplib::Response &response, const Faults &faults)
{
	const QString name = QString::fromStdString(request.matches[1]);
	// Package names never end in the signature suffix, so NAME.minisig can only be a signature.
	const bool signature = name.endsWith(Catalog::signatureSuffix());
	// The signature suffix is stripped to find the package; a signature is served only for an
	// approved release, even when approvedOnly is off.
	const Release *release =
		offered(m_catalog.byFile(signature ? name.chopped(Catalog::signatureSuffix().size()) : name));
	if (!release || (signature && !m_catalog.isApproved(*release)))
		return sendError(response, 404, QString("no package named %1").arg(name));
	if (signature)
		return sendSignature(*release, response);

	// Shared so the file stays open for the stream reader after this handler returns.
	auto file = std::make_shared<QFile>(QDir(m_catalog.folder()).filePath(release->file));
	if (!file->open(QIODevice::ReadOnly))
		return sendError(response, 500, QString("cannot read %1").arg(release->file));
	const size_t length = size_t(file->size());

	// The package's digest names its content; change_etag makes every answer name another.
	QString etag = release->md5;
	// With digest abc and change_etag, successive downloads carry "abc-1", "abc-2" and so on, so
	// an If-Range from an earlier answer never matches.
	if (faults.changeEtag)
		etag += "-" + QString::number(++m_etagGeneration);
	etag = "\"" + etag + "\"";
	response.set_header("ETag", etag.toStdString());
	response.set_header("Accept-Ranges", "bytes");

	int status = 200;
	if (!request.ranges.empty()) {
		// Refused or unsatisfiable ranges get 416 with the file's length in Content-Range; the
		// ranges are cleared so the library does not slice the error body.
		if (faults.refuseRange || !Satisfiable(request.ranges, length)) {
			ServeWhole(request);
			response.set_header("Content-Range", "bytes */" + std::to_string(length));
			return sendError(response, 416, "the range asked for is not in the file");
		}
		// If-Range: the rest only of the very file the client has the start of. A chunked answer
		// carries no range.
		const std::string ifRange = request.get_header_value("If-Range");
		// Ignoring the range, a chunked answer or a stale If-Range validator gives the whole file
		// with 200; otherwise the library sends the requested slice with 206.
		if (faults.ignoreRange || faults.noLength || (!ifRange.empty() && ifRange != etag.toStdString()))
			ServeWhole(request);
		else
			status = 206;
	}
	response.status = status;

	// Streamed from the file: a package of any size costs one buffer.
	sendStream(
		response, length, "application/octet-stream",
		[file](size_t offset, char *buffer, size_t count) -> size_t {
			// Returning 0 on a failed seek or read ends the stream, so the client sees a short
			// body.
			if (!file->seek(qint64(offset)))
				return 0;
			const qint64 got = file->read(buffer, qint64(count));
			return got > 0 ? size_t(got) : 0;
		},
		faults, true,
		[this, name, status](size_t first, size_t sent) {
			// The logged status is the one chosen above; first and sent come from sendStream's
			// progress, showing where a resumed or cut download began and how far it got.
			if (m_settings.transferLogPath.isEmpty())
				return;
			appendLine(m_settings.transferLogPath,
				   compact(QJsonObject{{"file", name},
						       {"status", status},
						       {"first", double(first)},
						       {"sent", double(sent)}}));
		});
}

void ReleaseServer::sendSignature(const Release &release, httplib::Response &response)
{
	QFile file(m_catalog.signaturePath(release));
	// A signature is a few hundred bytes; anything much larger is not one.
	const qint64 limit = 64 * 1024;
	// The release was already found approved, so a missing, unreadable or oversized signature file
	// is a server error, 500, not a 404.
	if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
		return sendError(response, 500, QString("cannot read the signature of %1").arg(release.file));
	response.set_content(file.read(limit).toStdString(), "text/plain; charset=utf-8");
}

const Release *ReleaseServer::offered(const Release *release) const
{
	// Null stays null; with approvedOnly an unapproved release is treated as absent.
	return release && (!m_settings.approvedOnly || m_catalog.isApproved(*release)) ? release : nullptr;
}

void ReleaseServer::onGetFaults(const httplib::Request &, httplib::Response &response)
{
	response.set_content(compact(faults().toJson()).toStdString(), jsonType);
}

void ReleaseServer::onSetFaults(const httplib::Request &request, httplib::Response &response)
{
	QJsonObject object;
	Faults fresh;
	QString error;
	if (!parseObject(request.body, object))
		return sendError(response, 400, "the body is not a JSON object");
	// On any parse error the previous faults stay in force.
	if (!Faults::fromJson(object, fresh, error))
		return sendError(response, 400, error);
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_settings.faults = fresh;
	}
	// Re-arms drop_after so that, under the new faults, the next package download can be dropped
	// again.
	m_dropped = false;
	// Echoes the faults as parsed, the same form a GET on this path returns.
	response.set_content(compact(fresh.toJson()).toStdString(), jsonType);
}

QJsonObject ReleaseServer::record(const Release &release, const Faults &faults, const QString &base) const
{
	QString md5 = release.md5;
	// The MD5 of the digest's own hex text: still 32 hex digits, so it passes a format check but
	// never matches the file.
	if (faults.wrongMd5)
		md5 = QString::fromLatin1(QCryptographicHash::hash(md5.toLatin1(), QCryptographicHash::Md5).toHex());
	// The file name is percent-encoded so spaces and reserved characters survive in the URL.
	const QString url = base + "/packages/" + QString::fromLatin1(QUrl::toPercentEncoding(release.file));
	QJsonObject record{
		{"version", release.version},
		{"product", release.product},
		{"branch", release.branch},
		{platformKey(release.kind), release.platform},
		{"package_size", double(release.size)},
		{"download_url", url},
		{"md5", md5},
		{"sha256", release.sha256},
		{"status", release.status},
		{"update_desc_list", release.notes},
	};
	// Only approved releases advertise a signature, matching onDownload, which refuses it for the
	// others.
	if (m_catalog.isApproved(release))
		record.insert("signature_url", url + Catalog::signatureSuffix());
	return record;
}

void ReleaseServer::sendReply(httplib::Response &response, const QByteArray &json, const Faults &faults)
{
	// A reply_body fault replaces the JSON entirely; shared because the providers run after this
	// returns.
	const auto body = std::make_shared<QByteArray>(faults.hasReplyBody ? faults.replyBody : json);
	if (faults.pieces > 1) {
		// Rounded up so that faults.pieces pieces cover the body, e.g. 10 bytes in 3 pieces go out
		// as 4, 4 and 2; at least 1 for an empty body.
		const size_t pieceSize = std::max<size_t>(1, (body->size() + faults.pieces - 1) / faults.pieces);
		const int pause = faults.piecePauseMs;
		response.set_chunked_content_provider(jsonType, [this, body, pieceSize, pause](size_t offset,
											       httplib::DataSink &sink) {
			if (offset >= size_t(body->size())) {
				sink.done();
				return true;
			}
			// The pause falls between pieces, never before the first.
			if (offset > 0)
				sleepUnlessStopping(pause);
			const size_t count = std::min(pieceSize, size_t(body->size()) - offset);
			return sink.write(body->constData() + offset, count);
		});
		return;
	}
	// These faults need a streamed body of declared length; sendStream plays them, with drop_after
	// off since this is not a package.
	if (faults.truncate || faults.stall || faults.trickleMs > 0) {
		sendStream(
			response, size_t(body->size()), jsonType,
			[body](size_t offset, char *buffer, size_t count) {
				count = std::min(count, size_t(body->size()) - offset);
				memcpy(buffer, body->constData() + offset, count);
				return count;
			},
			faults, false);
		return;
	}
	response.set_content(body->constData(), size_t(body->size()), jsonType);
}

bool ReleaseServer::dropsNow(const Faults &faults)
{
	// Without drop_every_time the exchange lets exactly one download drop until onSetFaults
	// re-arms m_dropped; with it every package download drops.
	return faults.dropAfter > 0 && (faults.dropEveryTime || !m_dropped.exchange(true));
}

void ReleaseServer::sendStream(httplib::Response &response, size_t length, const char *contentType, Reader read,
			       const Faults &faults, bool package, StreamEnd onEnd)
{
	// Where this answer's body begins and ends in the content (the library asks for the range the
	// request named) and how much of it went out.
	struct Progress {
		bool started = false;
		size_t first = 0;
		size_t end = 0;
		size_t sent = 0;
	};
	// Shared between the provider and the release callback, which runs after the last provider
	// call.
	auto progress = std::make_shared<Progress>();
	const bool cut = faults.truncate || faults.stall;
	const bool stall = faults.stall;
	const int stallMs = faults.stallMs;
	const int trickleMs = faults.trickleMs;
	// Zero means no drop; decided once per response, so the one-time drop is used up only by a
	// package stream.
	const size_t dropAfter = package && dropsNow(faults) ? size_t(faults.dropAfter) : 0;
	// One 256 KiB buffer per response bounds memory whatever the package size.
	auto buffer = std::make_shared<std::vector<char>>(256 * 1024);
	auto send = [this, read, cut, stall, stallMs, trickleMs, dropAfter, buffer, progress](
			    size_t offset, size_t count, httplib::DataSink &sink) {
		// The first call marks where this answer begins; with truncate or stall only half the
		// requested count is sent, e.g. a 1000-byte range from 0 ends at 500.
		if (!progress->started) {
			progress->started = true;
			progress->first = offset;
			progress->end = offset + (cut ? count / 2 : count);
		}
		if (offset >= progress->end) {
			// The announced length is never reached: the client sees a short body.
			if (stall)
				sleepUnlessStopping(stallMs);
			// Returning false ends the transfer before the announced length.
			return false;
		}
		size_t chunk = std::min(buffer->size(), progress->end - offset);
		if (dropAfter > 0) {
			if (progress->sent >= dropAfter)
				return false;
			// With drop_after 100000 the chunks stop exactly at 100000 sent bytes, and the next
			// call returns false.
			chunk = std::min(chunk, dropAfter - progress->sent);
		}
		if (trickleMs > 0) {
			// Trickle sends one byte per call with a pause between bytes, and gives up once stop()
			// has been called.
			chunk = 1;
			if (progress->sent > 0)
				sleepUnlessStopping(trickleMs);
			if (m_stopping)
				return false;
		}
		const size_t got = read(offset, buffer->data(), chunk);
		if (got == 0 || !sink.write(buffer->data(), got))
			return false;
		progress->sent += got;
		return true;
	};
	// Reports how far the stream got whether it completed or was cut.
	auto release = [progress, onEnd](bool) {
		if (onEnd)
			onEnd(progress->first, progress->sent);
	};
	// no_length sends a chunked answer without Content-Length; onDownload has already cleared the
	// ranges for it, so the whole file goes out.
	if (package && faults.noLength) {
		response.set_chunked_content_provider(
			contentType,
			[send, length](size_t offset, httplib::DataSink &sink) {
				if (offset < length)
					return send(offset, length - offset, sink);
				sink.done();
				return true;
			},
			release);
		return;
	}
	// With a length the library calls send with the offset and count of the range it sends.
	response.set_content_provider(length, contentType, send, release);
}

void ReleaseServer::sleepUnlessStopping(int ms) const
{
	const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	// Sleeps in steps of at most 50 ms, so stop() ends the wait within one step; zero or negative
	// ms does not wait.
	while (!m_stopping && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 50)));
}

void ReleaseServer::appendLine(const QString &path, const QByteArray &line)
{
	// The mutex that guards the faults also keeps concurrent handlers from interleaving lines in a
	// file; a failed write is only reported on stderr and the request still succeeds.
	std::lock_guard<std::mutex> lock(m_mutex);
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line + '\n') != line.size() + 1)
		fprintf(stderr, "kestro-fwserver: cannot append to %s\n", qPrintable(path));
}

void ReleaseServer::logRequest(const httplib::Request &request)
{
	if (m_settings.requestLogPath.isEmpty())
		return;
	QJsonObject headers;
	for (const auto &header : request.headers) {
		// The library adds the peer's address as pseudo headers.
		if (header.first.rfind("REMOTE_", 0) == 0 || header.first.rfind("LOCAL_", 0) == 0)
			continue;
		headers.insert(QString::fromStdString(header.first), QString::fromStdString(header.second));
	}
	const QJsonObject entry{
		{"method", QString::fromStdString(request.method)},
		{"path", QString::fromStdString(request.path)},
		{"headers", headers},
		{"body", QString::fromUtf8(QByteArray::fromStdString(request.body))},
	};
	appendLine(m_settings.requestLogPath, compact(entry));
}

Faults ReleaseServer::faults() const
{
	// Returned by value, so callers keep a consistent copy after the lock is released.
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_settings.faults;
}
