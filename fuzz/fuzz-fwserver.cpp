// The stand-in release service's request handling, fed requests without a socket. An input is a
// series of requests separated by NUL bytes, each "METHOD PATH" on its first line and the body
// after it; every input starts on a fresh service, so faults set by one input do not leak.
#include "fuzz-common.hpp"
#include "catalog.hpp"
#include "release-server.hpp"
#include "sample-catalog.hpp"

#include <httplib.h>

#include <QFile>

namespace {

// Requests past this many are ignored: longer inputs add nothing but time.
const int maxRequests = 16;

// Reads one request and keeps whatever is answered.
class RequestStream : public httplib::Stream {
public:
	explicit RequestStream(std::string request) : m_request(std::move(request)) {}

	bool is_readable() const override { return true; }
	bool is_writable() const override { return true; }
	ssize_t read(char *ptr, size_t size) override
	{
		size = std::min(size, m_request.size() - m_read);
		memcpy(ptr, m_request.data() + m_read, size);
		m_read += size;
		return ssize_t(size);
	}
	ssize_t write(const char *ptr, size_t size) override
	{
		m_answer.append(ptr, size);
		return ssize_t(size);
	}
	void get_remote_ip_and_port(std::string &ip, int &port) const override
	{
		ip = "127.0.0.1";
		port = 40000;
	}
	void get_local_ip_and_port(std::string &ip, int &port) const override
	{
		ip = "127.0.0.1";
		port = 8765;
	}
	socket_t socket() const override { return INVALID_SOCKET; }

private:
	const std::string m_request;
	size_t m_read = 0;
	std::string m_answer;
};

// Lets the target hand a request to the routes directly.
class DirectServer : public httplib::Server {
public:
	void serve(const std::string &request)
	{
		RequestStream stream(request);
		bool closed = false;
		process_request(stream, true, closed, [](httplib::Request &) {});
	}
};

const Catalog &sampleCatalog()
{
	static const Catalog catalog = [] {
		Catalog made(QString::fromStdString(Fuzz::scratchFolder() + "/catalog"));
		QString error;
		QStringList problems;
		if (!SampleCatalog::create(made.folder(), error) || !made.load(problems) || made.releases().isEmpty())
			abort();
		return made;
	}();
	return catalog;
}

// "METHOD PATH\nBODY" as HTTP/1.1 with a length that fits the body.
std::string httpRequest(const std::string &part)
{
	const size_t lineEnd = std::min(part.find('\n'), part.size());
	const std::string body = lineEnd < part.size() ? part.substr(lineEnd + 1) : std::string();
	return part.substr(0, lineEnd) + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: application/json\r\n" +
	       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;

	ReleaseServer::Settings settings;
	settings.reportsPath = QString::fromStdString(Fuzz::scratchFolder() + "/reports.jsonl");
	settings.requestLogPath = QString::fromStdString(Fuzz::scratchFolder() + "/requests.jsonl");
	auto owned = std::make_unique<DirectServer>();
	DirectServer *server = owned.get();
	ReleaseServer service(sampleCatalog(), settings, std::move(owned));
	// A stopping service plays delays and stalls without waiting.
	service.stop();

	const std::string input = Fuzz::text(data, size);
	size_t start = 0;
	for (int i = 0; i < maxRequests && start <= input.size(); i++) {
		const size_t end = std::min(input.find('\0', start), input.size());
		server->serve(httpRequest(input.substr(start, end - start)));
		start = end + 1;
	}
	// The appended records would grow without end over a long run.
	QFile::remove(settings.reportsPath);
	QFile::remove(settings.requestLogPath);
	return 0;
}
