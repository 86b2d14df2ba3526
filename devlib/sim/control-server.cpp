/*
 * Serves kestro-devsim over a Unix stream socket. start refuses a path another program listens on
 * or that is not a stale socket of this user, then binds it for the owner only. The serve thread
 * polls a wake pipe, the listen socket and every client together. serveClient reads each request
 * line, answers it through runDevsimCommand and sends the answer, and clients that finish or pass
 * their deadline are dropped. The destructor wakes and joins the thread and removes the socket
 * file.
 */
#include "control-server.hpp"
#include "devlib-log.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A request reaching this size without a newline is answered "request too large"; with 4096-byte
// reads that is 16 full chunks.
const size_t maxRequestSize = 64 * 1024;
// A client has this long for its whole exchange, request and answer; one that takes longer is
// dropped, so a stuck one holds no place for ever.
const int clientTimeoutMs = 2000;
// Clients held at once; more wait in the listen queue until one is done.
const size_t maxClients = 32;
const int listenBacklog = 64;
// After accept() failed for want of descriptors, so the loop does not spin on the listen socket.
const int acceptPauseMs = 100;

bool socketAddress(const std::string &path, sockaddr_un &address)
{
	// The zeroed buffer supplies the terminator, so a path must leave room for it in sun_path; an
	// empty path is refused.
	memset(&address, 0, sizeof(address));
	address.sun_family = AF_UNIX;
	if (path.empty() || path.size() >= sizeof(address.sun_path))
		return false;
	memcpy(address.sun_path, path.c_str(), path.size());
	return true;
}

bool someoneListens(const sockaddr_un &address)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	// connect succeeds only while some process listens; a socket file left by an ended program
	// refuses the connection.
	bool listening = connect(fd, (const sockaddr *)&address, sizeof(address)) == 0;
	::close(fd);
	return listening;
}

int millisecondsUntil(Clock::time_point deadline)
{
	auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
	// Clamped to 0 once the deadline has passed, so poll returns at once rather than taking a
	// negative wait as no limit.
	return int(std::max<decltype(left)>(left, 0));
}

std::string reply(bool ok, const std::string &output)
{
	// Compact JSON plus a newline keeps each answer one line, e.g. {"ok":false,"output":"malformed
	// request"}.
	QJsonObject object{{"ok", ok}, {"output", QString::fromStdString(output)}};
	return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// Only the user who runs the program may steer its cameras.
bool peerIsThisUser(int fd)
{
	ucred peer;
	socklen_t peerSize = sizeof(peer);
	return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peer.uid == getuid();
}

} // namespace

// One connected client on a non-blocking socket: its request as it arrives, then its answer as
// the client takes it.
class ControlServer::Client {
public:
	enum class Step { Waiting, Done, Gone };

	Client(int fd_, Clock::time_point deadline_) : fd(fd_), deadline(deadline_) {}
	~Client() { ::close(fd); }
	Client(const Client &) = delete;
	Client &operator=(const Client &) = delete;

	int socket() const { return fd; }
	Clock::time_point due() const { return deadline; }
	bool answering() const { return !response.empty(); }

	// Takes what has arrived. Done once the request is whole: a line, all the client sent before
	// it stopped writing, or as much as a request may hold.
	Step receive()
	{
		char buffer[4096];
		for (;;) {
			// Reads until the socket has nothing more or the request is whole; EINTR retries the
			// read.
			ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
			if (n > 0) {
				request.append(buffer, size_t(n));
				if (request.find('\n') != std::string::npos || request.size() >= maxRequestSize)
					return Step::Done;
			} else if (n == 0) {
				// Connected and gone without a word (as a program checking for a listener does).
				return request.empty() ? Step::Gone : Step::Done;
			} else if (errno != EINTR) {
				return errno == EAGAIN || errno == EWOULDBLOCK ? Step::Waiting : Step::Gone;
			}
		}
	}
	bool requestTooLarge() const
	{
		// A request counts as too large only when no newline arrived; a line ending before the
		// limit is served even if more bytes follow it.
		return request.find('\n') == std::string::npos && request.size() >= maxRequestSize;
	}
	std::string requestLine() const { return request.substr(0, request.find('\n')); }

	void setAnswer(std::string text) { response = std::move(text); }
	// Sends what the socket takes now; Done once all of it has left.
	Step send()
	{
		while (sent < response.size()) {
			// MSG_NOSIGNAL turns writing to a closed peer into an error instead of a SIGPIPE that
			// ends the program.
			ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
			if (n > 0)
				sent += size_t(n);
			else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
				return Step::Waiting;
			else if (n == 0 || errno != EINTR)
				return Step::Gone;
		}
		return Step::Done;
	}

private:
	const int fd;
	const Clock::time_point deadline;
	std::string request;
	std::string response;
	size_t sent = 0;
};

bool devsimSendAll(int fd, const std::string &data, int timeoutMs)
{
	// One deadline covers the whole text: each time the socket is full, poll waits for room with
	// only what is left of it.
	Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
	size_t sent = 0;
	while (sent < data.size()) {
		ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			int left = millisecondsUntil(deadline);
			pollfd ready{fd, POLLOUT, 0};
			// Once the deadline has passed, left is 0 and this returns false; a poll that only
			// times out loops back to another send.
			if (left == 0 || (poll(&ready, 1, left) < 0 && errno != EINTR))
				return false;
			continue;
		}
		if (n <= 0)
			return false;
		sent += size_t(n);
	}
	return true;
}

bool parseDevsimRequest(const std::string &line, std::vector<std::string> &words)
{
	QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
	// Every element must be a string, yet words is filled even on refusal; text that is not a JSON
	// array gives false.
	bool wellFormed = document.isArray();
	words.clear();
	for (const QJsonValue &word : document.array()) {
		wellFormed = wellFormed && word.isString();
		words.push_back(word.toString().toStdString());
	}
	return wellFormed;
}

std::string devsimSocketPath()
{
	const char *path = getenv("KESTRO_DEVSIM_SOCKET");
	if (path && *path)
		return path;
	const char *runtimeDir = getenv("XDG_RUNTIME_DIR");
	if (runtimeDir && *runtimeDir)
		return std::string(runtimeDir) + "/kestro-devsim.sock";
	return "/tmp/kestro-devsim-" + std::to_string(getuid()) + ".sock";
}

std::unique_ptr<ControlServer> ControlServer::start(Simulator &sim, const std::string &path)
{
	sockaddr_un address;
	if (!socketAddress(path, address)) {
		dev_log(DEV_LOG_ERROR, "devsim socket path too long or empty: %s", path.c_str());
		return nullptr;
	}
	// This is checked before anything is removed, so the socket file of a live server is never
	// unlinked.
	if (someoneListens(address)) {
		dev_log(DEV_LOG_WARNING, "devsim socket %s is in use by another program; kestro-devsim will not "
					 "reach this one", path.c_str());
		return nullptr;
	}
	// A socket left behind by a program that ended is ours to replace; nothing else is.
	struct stat info;
	if (lstat(path.c_str(), &info) == 0) {
		// Only a socket file owned by this user is removed; a regular file or another user's
		// socket stops the start.
		if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
			dev_log(DEV_LOG_ERROR, "devsim socket path %s is taken by something else", path.c_str());
			return nullptr;
		}
		unlink(path.c_str());
	}

	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	// bind creates the socket file with permissions limited by the umask, so 0077 leaves it to its
	// owner; the old mask is restored at once.
	mode_t oldMask = umask(0077);
	bool bound = fd >= 0 && bind(fd, (const sockaddr *)&address, sizeof(address)) == 0;
	umask(oldMask);
	if (!bound || listen(fd, listenBacklog) != 0) {
		dev_log(DEV_LOG_ERROR, "devsim socket %s: %s", path.c_str(), strerror(errno));
		if (fd >= 0)
			::close(fd);
		return nullptr;
	}
	int wakePipe[2];
	// The pipe's read end wakes serve from poll when the server is destroyed. On failure the bound
	// socket file is removed as well.
	if (pipe2(wakePipe, O_CLOEXEC) != 0) {
		dev_log(DEV_LOG_ERROR, "devsim socket: %s", strerror(errno));
		::close(fd);
		unlink(path.c_str());
		return nullptr;
	}
	dev_log(DEV_LOG_INFO, "kestro-devsim can reach this program at %s", path.c_str());
	return std::unique_ptr<ControlServer>(new ControlServer(sim, path, fd, wakePipe));
}

ControlServer::ControlServer(Simulator &sim_, const std::string &path_, int listenFd_, const int wakePipe_[2])
	: sim(sim_), path(path_), listenFd(listenFd_), wakePipe{wakePipe_[0], wakePipe_[1]}
{
	thread = std::thread(&ControlServer::serve, this);
}

ControlServer::~ControlServer()
{
	// Any byte on the pipe makes serve return at its next poll, after which the descriptors can be
	// closed.
	if (write(wakePipe[1], "x", 1) < 0)
		dev_log(DEV_LOG_WARNING, "devsim socket: cannot wake its thread");
	thread.join();
	for (int fd : {listenFd, wakePipe[0], wakePipe[1]})
		::close(fd);
	unlink(path.c_str());
}

void ControlServer::serve()
{
	std::list<Client> clients;
	Clock::time_point acceptPausedUntil;
	for (;;) {
		Clock::time_point now = Clock::now();
		bool accepting = clients.size() < maxClients && now >= acceptPausedUntil;
		// The wake pipe, the listen socket (-1, skipped by poll, while no client is taken), the clients.
		std::vector<pollfd> fds{{wakePipe[0], POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}};
		Clock::time_point wakeAt = accepting ? Clock::time_point::max() : acceptPausedUntil;
		for (const Client &client : clients) {
			// A client whose answer is set waits to write, the others wait to read; the earliest
			// deadline bounds the poll.
			fds.push_back({client.socket(), short(client.answering() ? POLLOUT : POLLIN), 0});
			wakeAt = std::min(wakeAt, client.due());
		}
		int timeoutMs = wakeAt == Clock::time_point::max() ? -1 : millisecondsUntil(wakeAt);
		if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
			dev_log(DEV_LOG_ERROR, "devsim socket: %s; kestro-devsim can no longer reach this program",
				strerror(errno));
			return;
		}
		// Only the destructor writes to the pipe. Returning destroys the clients, which closes
		// their sockets.
		if (fds[0].revents)
			return;

		now = Clock::now();
		// fds[2] onward follow clients in list order. New clients are taken only after this walk,
		// so the indices still match.
		size_t index = 2;
		for (auto it = clients.begin(); it != clients.end(); index++) {
			bool finished = fds[index].revents && serveClient(*it);
			// The deadline runs from accept over the whole exchange and is checked even for
			// clients without events.
			if (!finished && now >= it->due()) {
				dev_log(DEV_LOG_WARNING, it->answering()
								 ? "devsim socket: client did not take its answer in time"
								 : "devsim socket: request not complete in time, dropped");
				finished = true;
			}
			it = finished ? clients.erase(it) : std::next(it);
		}

		if (fds[1].revents & POLLIN)
			acceptPausedUntil = acceptClients(clients);
	}
}

ControlServer::Clock::time_point ControlServer::acceptClients(std::list<Client> &clients)
{
	while (clients.size() < maxClients) {
		int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
		if (fd < 0) {
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				break;
			dev_log(DEV_LOG_WARNING, "devsim socket: cannot take a client: %s", strerror(errno));
			// Other errors, such as running out of descriptors, pause accepting for acceptPauseMs
			// instead of polling a listen socket that stays readable.
			return Clock::now() + std::chrono::milliseconds(acceptPauseMs);
		}
		// The client joins the list before the check, so a refused peer still gets its answer
		// through the normal send path.
		clients.emplace_back(fd, Clock::now() + std::chrono::milliseconds(clientTimeoutMs));
		if (!peerIsThisUser(fd)) {
			dev_log(DEV_LOG_WARNING, "devsim socket: request of another user refused");
			clients.back().setAnswer(reply(false, "permission denied"));
		}
	}
	return Clock::time_point();
}

bool ControlServer::serveClient(Client &client)
{
	if (!client.answering()) {
		// A request becomes an answer as soon as it is whole, and the send is tried at once
		// without waiting for another poll.
		switch (client.receive()) {
		case Client::Step::Waiting:
			return false;
		case Client::Step::Gone:
			return true;
		case Client::Step::Done:
			client.setAnswer(answer(client));
			break;
		}
	}
	// Most answers fit the socket's buffer at once.
	return client.send() != Client::Step::Waiting;
}

std::string ControlServer::answer(const Client &client)
{
	if (client.requestTooLarge()) {
		dev_log(DEV_LOG_WARNING, "devsim socket: request too large (over %zu bytes), refused", maxRequestSize);
		return reply(false, "request too large");
	}
	std::vector<std::string> words;
	if (!parseDevsimRequest(client.requestLine(), words)) {
		dev_log(DEV_LOG_WARNING, "devsim socket: malformed request ignored");
		return reply(false, "malformed request");
	}
	std::string output;
	// Commands run on this server thread, one client at a time.
	bool ok = runDevsimCommand(sim, words, output);
	dev_log(ok ? DEV_LOG_INFO : DEV_LOG_WARNING, "devsim: %s%s", words.empty() ? "" : words[0].c_str(),
		ok ? "" : " refused");
	return reply(ok, output);
}
