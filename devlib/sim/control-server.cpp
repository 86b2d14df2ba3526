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
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const size_t maxRequestSize = 64 * 1024;
// A client has this long for its whole exchange, request and answer, so a slow one holds up
// neither other clients nor closing the program.
const int clientTimeoutMs = 2000;

bool socketAddress(const std::string &path, sockaddr_un &address)
{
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
	bool listening = connect(fd, (const sockaddr *)&address, sizeof(address)) == 0;
	::close(fd);
	return listening;
}

// Waits for the socket to be ready for events; false once the deadline passes, the socket fails
// or cancelFd becomes readable.
bool waitUntilReady(int fd, short events, Clock::time_point deadline, int cancelFd)
{
	for (;;) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
		if (left <= 0)
			return false;
		pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
		int ready = poll(fds, cancelFd >= 0 ? 2 : 1, int(left));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0 || (cancelFd >= 0 && fds[1].revents))
			return false;
		if (fds[0].revents)
			return (fds[0].revents & events) != 0 || (fds[0].revents & POLLHUP);
	}
}

std::string reply(bool ok, const std::string &output)
{
	QJsonObject object{{"ok", ok}, {"output", QString::fromStdString(output)}};
	return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

bool devsimSendAll(int fd, const std::string &data, int timeoutMs, int cancelFd)
{
	Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
	size_t sent = 0;
	while (sent < data.size()) {
		ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			if (!waitUntilReady(fd, POLLOUT, deadline, cancelFd))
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
	if (someoneListens(address)) {
		dev_log(DEV_LOG_WARNING, "devsim socket %s is in use by another program; kestro-devsim will not "
					 "reach this one", path.c_str());
		return nullptr;
	}
	// A socket left behind by a program that ended is ours to replace; nothing else is.
	struct stat info;
	if (lstat(path.c_str(), &info) == 0) {
		if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
			dev_log(DEV_LOG_ERROR, "devsim socket path %s is taken by something else", path.c_str());
			return nullptr;
		}
		unlink(path.c_str());
	}

	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	mode_t oldMask = umask(0077);
	bool bound = fd >= 0 && bind(fd, (const sockaddr *)&address, sizeof(address)) == 0;
	umask(oldMask);
	if (!bound || listen(fd, 8) != 0) {
		dev_log(DEV_LOG_ERROR, "devsim socket %s: %s", path.c_str(), strerror(errno));
		if (fd >= 0)
			::close(fd);
		return nullptr;
	}
	int wakePipe[2];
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
	if (write(wakePipe[1], "x", 1) < 0)
		dev_log(DEV_LOG_WARNING, "devsim socket: cannot wake its thread");
	thread.join();
	for (int fd : {listenFd, wakePipe[0], wakePipe[1]})
		::close(fd);
	unlink(path.c_str());
}

void ControlServer::serve()
{
	for (;;) {
		pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
		if (poll(fds, 2, -1) < 0 && errno != EINTR)
			return;
		if (fds[1].revents)
			return;
		if (!(fds[0].revents & POLLIN))
			continue;
		int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
		if (client < 0)
			continue;
		answer(client);
		::close(client);
	}
}

void ControlServer::answer(int client)
{
	Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(clientTimeoutMs);
	auto answerWith = [&](bool ok, const std::string &output) {
		int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
		if (!devsimSendAll(client, reply(ok, output), std::max(left, 0), wakePipe[0]))
			dev_log(DEV_LOG_WARNING, "devsim socket: client did not take its answer in time");
	};

	// Only the user who runs the program may steer its cameras.
	ucred peer;
	socklen_t peerSize = sizeof(peer);
	if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != getuid()) {
		dev_log(DEV_LOG_WARNING, "devsim socket: request of another user refused");
		answerWith(false, "permission denied");
		return;
	}

	std::string request;
	char buffer[4096];
	while (request.find('\n') == std::string::npos && request.size() < maxRequestSize) {
		if (!waitUntilReady(client, POLLIN, deadline, wakePipe[0])) {
			dev_log(DEV_LOG_WARNING, "devsim socket: request not complete in time, dropped");
			return;
		}
		ssize_t n = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
		if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
			continue;
		if (n <= 0)
			break;
		request.append(buffer, size_t(n));
	}

	std::vector<std::string> words;
	if (!parseDevsimRequest(request.substr(0, request.find('\n')), words)) {
		dev_log(DEV_LOG_WARNING, "devsim socket: malformed request ignored");
		answerWith(false, "malformed request");
		return;
	}
	std::string output;
	bool ok = runDevsimCommand(sim, words, output);
	dev_log(ok ? DEV_LOG_INFO : DEV_LOG_WARNING, "devsim: %s%s", words.empty() ? "" : words[0].c_str(),
		ok ? "" : " refused");
	answerWith(ok, output);
}
