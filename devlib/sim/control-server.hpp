#pragma once

// kestro-devsim reaches the simulator of a running program through a local socket of the
// user. A request is one line: a JSON array of the command's words. The answer is one line:
// {"ok": bool, "output": text}.

#include <memory>
#include <string>
#include <thread>
#include <vector>

class Simulator;

// KESTRO_DEVSIM_SOCKET, else $XDG_RUNTIME_DIR/kestro-devsim.sock, else /tmp/kestro-devsim-<uid>.sock.
std::string devsimSocketPath();

// Sends the whole text on a socket within timeoutMs; false when the peer went away, did not take
// it in time, or cancelFd (when given) became readable.
bool devsimSendAll(int fd, const std::string &data, int timeoutMs, int cancelFd = -1);

// The words of one request line, a JSON array of strings; false when the line is not one.
bool parseDevsimRequest(const std::string &line, std::vector<std::string> &words);
// Runs one kestro-devsim command; false when it was refused, output then says why.
bool runDevsimCommand(Simulator &sim, const std::vector<std::string> &words, std::string &output);
std::string devsimCommandsHelp();

class ControlServer {
public:
	// Listens on path; null (and a log line) when another program listens there already or the
	// socket cannot be made.
	static std::unique_ptr<ControlServer> start(Simulator &sim, const std::string &path);
	~ControlServer();

private:
	ControlServer(Simulator &sim, const std::string &path, int listenFd, const int wakePipe[2]);
	void serve();
	void answer(int client);

	Simulator &sim;
	const std::string path;
	const int listenFd;
	const int wakePipe[2];
	std::thread thread;
};
