// Steers the simulated cameras of a running KESTRO Upgrade from a terminal.
#include "sim/camera-state.hpp"
#include "sim/control-server.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// 1 means the program answered but refused the command, 3 that nothing answered.
enum ExitCode { ExitOk = 0, ExitRefused = 1, ExitUsage = 2, ExitNotRunning = 3 };

const int answerTimeoutSeconds = 10;

void printUsage(FILE *out)
{
	fprintf(out,
		"usage: kestro-devsim COMMAND [ARGUMENTS...]\n"
		"Talks to the simulated cameras of a running KESTRO Upgrade through the socket\n"
		"%s\n"
		"(KESTRO_DEVSIM_SOCKET chooses another).\n\n%s",
		devsimSocketPath().c_str(), devsimCommandsHelp().c_str());
}

} // namespace

int main(int argc, char **argv)
{
	// No arguments is a usage error, so the text goes to stderr with exit 2; an explicit help
	// request prints to stdout and succeeds.
	if (argc < 2 || !strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")) {
		printUsage(argc < 2 ? stderr : stdout);
		return argc < 2 ? ExitUsage : ExitOk;
	}

	std::string path = devsimSocketPath();
	sockaddr_un address;
	memset(&address, 0, sizeof(address));
	address.sun_family = AF_UNIX;
	// The path must leave at least one byte of sun_path for the terminating zero that memset put
	// there.
	if (path.size() >= sizeof(address.sun_path)) {
		fprintf(stderr, "kestro-devsim: socket path too long: %s\n", path.c_str());
		return ExitUsage;
	}
	memcpy(address.sun_path, path.c_str(), path.size());

	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || connect(fd, (const sockaddr *)&address, sizeof(address)) != 0) {
		fprintf(stderr,
			"kestro-devsim: no running KESTRO Upgrade (nothing listens on %s: %s)\n",
			path.c_str(), strerror(errno));
		return ExitNotRunning;
	}

	// Every argument travels as one string of a compact JSON array, and the newline ends the
	// request.
	QJsonArray words;
	for (int i = 1; i < argc; i++)
		words.append(QString::fromLocal8Bit(argv[i]));
	timeval timeout{answerTimeoutSeconds, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
	std::string answer;
	if (devsimSendAll(fd, QJsonDocument(words).toJson(QJsonDocument::Compact).toStdString() + "\n",
			 answerTimeoutSeconds * 1000)) {
		char buffer[4096];
		ssize_t n;
		// Reads until the program closes the connection; EINTR retries, while the receive timeout
		// or another error stops with what arrived so far.
		while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0 || (n < 0 && errno == EINTR))
			if (n > 0)
				answer.append(buffer, size_t(n));
	}
	close(fd);

	QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
	// An empty, cut-off or non-JSON answer has no boolean "ok" and counts as no running program.
	if (!reply.value("ok").isBool()) {
		fprintf(stderr, "kestro-devsim: the program gave no answer\n");
		return ExitNotRunning;
	}
	std::string output = reply.value("output").toString().toStdString();
	if (!output.empty() && output.back() != '\n')
		output += '\n';
	if (reply.value("ok").toBool()) {
		fputs(output.c_str(), stdout);
		return ExitOk;
	}
	fprintf(stderr, "kestro-devsim: %s", output.c_str());
	return ExitRefused;
}
