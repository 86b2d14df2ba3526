#pragma once

// A plain-HTTP server that slow or greedy clients cannot hold: each request must arrive whole
// within requestDeadline and hold at most maxRequestSize bytes (head and body together), and
// every read or write waits at most ioTimeout. What is sent is the library's business.

#include <httplib.h>

#include <chrono>

class GuardedServer : public httplib::Server {
public:
	struct Limits {
		std::chrono::milliseconds requestDeadline{5000};
		std::chrono::milliseconds ioTimeout{5000};
		std::chrono::milliseconds keepAliveTimeout{5000};
		size_t keepAliveMaxCount = 5;
		size_t maxRequestSize = 128 * 1024;
	};

	explicit GuardedServer(Limits limits);

private:
	bool process_and_close_socket(socket_t sock) override;
	bool stopping() const;

	const Limits limits;
};
