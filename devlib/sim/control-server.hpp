#pragma once

// kestro-devsim reaches the simulator of a running program through a local socket of the
// user. A request is one line: a JSON array of the command's words. The answer is one line:
// {"ok": bool, "output": text}.

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class Simulator;

// KESTRO_DEVSIM_SOCKET, else $XDG_RUNTIME_DIR/kestro-devsim.sock, else /tmp/kestro-devsim-<uid>.sock.
std::string devsimSocketPath();

// Sends the whole text on a socket within timeoutMs; false when the peer went away or did not
// take it in time.
bool devsimSendAll(int fd, const std::string &data, int timeoutMs);

// The words of one request line, a JSON array of strings; false when the line is not one.
bool parseDevsimRequest(const std::string &line, std::vector<std::string> &words);
// Runs one kestro-devsim command; false when it was refused, output then says why.
bool runDevsimCommand(Simulator &sim, const std::vector<std::string> &words, std::string &output);
std::string devsimCommandsHelp();

// Serves every connected client from one thread polling all their sockets, so an idle or slow
// client delays no other and never blocks closing: each client has a deadline for its whole
// exchange and is dropped when it passes.
class ControlServer {
public:
	// Listens on path; null (and a log line) when another program listens there already or the
	// socket cannot be made.
	static std::unique_ptr<ControlServer> start(Simulator &sim, const std::string &path);
	~ControlServer();

private:
	class Client;
	using Clock = std::chrono::steady_clock;

	ControlServer(Simulator &sim, const std::string &path, int listenFd, const int wakePipe[2]);
	void serve();
	// Takes waiting clients while there is room; returns until when taking more pauses after a failure.
	Clock::time_point acceptClients(std::list<Client> &clients);
	// Moves a client on whose socket is ready; true when it is done with.
	bool serveClient(Client &client);
	std::string answer(const Client &client);

	Simulator &sim;
	const std::string path;
	const int listenFd;
	const int wakePipe[2];
	std::thread thread;
};
