/*
 * Replaces the library's per-connection loop with one that bounds each request in time and size.
 * process_and_close_socket wraps the socket in a ClientStream and waits for each request's first
 * byte within the keep-alive window. It then starts that request's deadline and byte count and
 * hands the stream to the library's request processing, for at most keepAliveMaxCount requests.
 * ClientStream reads through a 4096-byte buffer so the deadline and size checks cover every byte
 * the library reads. A stop is noticed when the listening socket becomes invalid.
 */
#include "guarded-server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Polls one socket. A negative timeout, from a deadline already passed, is clamped to 0 for an
// immediate check. Hang-up and error count as ready, so the following recv or send reports the
// failure instead of waiting on.
bool WaitFor(int sock, short events, std::chrono::milliseconds timeout)
{
	pollfd entry{sock, events, 0};
	const int ready = poll(&entry, 1, int(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
	return ready > 0 && (entry.revents & (events | POLLHUP | POLLERR));
}

// For families other than IPv4 and IPv6, ip is set empty and port is left unchanged.
void Address(const sockaddr_storage &address, std::string &ip, int &port)
{
	char text[INET6_ADDRSTRLEN] = {};
	if (address.ss_family == AF_INET) {
		const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
		inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
		port = ntohs(v4->sin_port);
	} else if (address.ss_family == AF_INET6) {
		const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
		inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
		port = ntohs(v6->sin6_port);
	}
	ip = text;
}

// One client connection, read through a small buffer; reads of a request stop at its deadline
// or its size limit, which then ends the request as unreadable.
class ClientStream : public httplib::Stream {
public:
	ClientStream(socket_t sock, const GuardedServer::Limits &limits) : sock(sock), limits(limits) {}

	// Waits for the first byte of the next request; false when none comes or the server stops.
	template <typename Stopping> bool waitForRequest(Stopping stopping)
	{
		const auto until = Clock::now() + limits.keepAliveTimeout;
		while (!stopping() && Clock::now() < until) {
			// Bytes still buffered from the previous read count as the start of the next request.
			// Polling in 100 ms slices lets a stop be noticed within about that time.
			if (filled > taken || WaitFor(sock, POLLIN, std::chrono::milliseconds(100)))
				return true;
		}
		return false;
	}

	void beginRequest()
	{
		deadline = Clock::now() + limits.requestDeadline;
		consumed = 0;
	}

	bool is_readable() const override { return filled > taken || WaitFor(sock, POLLIN, readWait()); }
	bool is_writable() const override { return WaitFor(sock, POLLOUT, limits.ioTimeout); }

	ssize_t read(char *ptr, size_t size) override
	{
		// Once maxRequestSize bytes have been handed over, every further read fails; a 200 KiB
		// upload under the 128 KiB default ends as unreadable.
		if (consumed >= limits.maxRequestSize)
			return -1;
		// The buffer is refilled only when empty. recv's 0 (peer closed) or -1 goes straight back
		// to the library.
		if (filled == taken) {
			if (!WaitFor(sock, POLLIN, readWait()))
				return -1;
			const ssize_t got = recv(sock, buffer.data(), buffer.size(), 0);
			if (got <= 0)
				return got;
			filled = size_t(got);
			taken = 0;
		}
		// Copies no more than the caller asked for, what is buffered, and what remains of the size
		// allowance.
		const size_t count = std::min({size, filled - taken, limits.maxRequestSize - consumed});
		memcpy(ptr, buffer.data() + taken, count);
		taken += count;
		consumed += count;
		return ssize_t(count);
	}

	ssize_t write(const char *ptr, size_t size) override
	{
		if (!is_writable())
			return -1;
		// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. send may write fewer bytes than
		// asked, and the library sees that in the return value.
		return send(sock, ptr, size, MSG_NOSIGNAL);
	}

	void get_remote_ip_and_port(std::string &ip, int &port) const override
	{
		sockaddr_storage address{};
		socklen_t length = sizeof(address);
		if (getpeername(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
			Address(address, ip, port);
	}

	void get_local_ip_and_port(std::string &ip, int &port) const override
	{
		sockaddr_storage address{};
		socklen_t length = sizeof(address);
		if (getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
			Address(address, ip, port);
	}

	socket_t socket() const override { return sock; }

private:
	// The wait is the shorter of ioTimeout and the time left to the request deadline: with a 5 s
	// ioTimeout and 1.2 s left it is 1.2 s. Past the deadline the value is negative and WaitFor
	// checks only once.
	std::chrono::milliseconds readWait() const
	{
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		return std::min(limits.ioTimeout, left);
	}

	const socket_t sock;
	const GuardedServer::Limits &limits;
	Clock::time_point deadline;
	size_t consumed = 0; // bytes of the current request handed to the library
	std::array<char, 4096> buffer;
	size_t filled = 0;
	size_t taken = 0;
};

} // namespace

GuardedServer::GuardedServer(Limits limits) : limits(limits) {}

bool GuardedServer::stopping() const
{
	// svr_sock_ is the library's listening socket; when it is invalid, the server is taken to be
	// stopping.
	return svr_sock_ == INVALID_SOCKET;
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
	ClientStream stream(sock, limits);
	bool closed = false;
	// left == 1 marks the last allowed request, so the library closes the connection after it.
	// closed is set by the library when keep-alive ends sooner.
	for (size_t left = limits.keepAliveMaxCount; left > 0 && !closed; --left) {
		if (!stream.waitForRequest([this]() { return stopping(); }))
			break;
		stream.beginRequest();
		if (!process_request(stream, left == 1, closed, nullptr))
			break;
	}
	// The socket is shut down and closed here whichever way the loop ended, and the result is
	// always true.
	shutdown(sock, SHUT_RDWR);
	close(sock);
	return true;
}
