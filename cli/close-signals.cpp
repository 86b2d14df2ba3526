#include "cli/close-signals.hpp"

#include "flows/flow.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The handler may only write a byte; the event loop reads it.
int signalPipe[2] = {-1, -1};
bool closing = false;
Flow *running = nullptr;

void OnSignal(int)
{
	const int savedErrno = errno;
	const ssize_t written = write(signalPipe[1], "x", 1);
	(void)written;
	errno = savedErrno;
}

void OnSignalByte()
{
	char byte;
	while (read(signalPipe[0], &byte, 1) > 0) {
	}
	closing = true;
	if (running)
		running->requestClose();
}

} // namespace

void CloseSignals::install()
{
	if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return;
	// Goes with the application object.
	auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
	QObject::connect(notifier, &QSocketNotifier::activated, [] { OnSignalByte(); });

	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = OnSignal;
	sigemptyset(&action.sa_mask);
	for (int closeSignal : {SIGINT, SIGTERM, SIGHUP})
		sigaction(closeSignal, &action, nullptr);
}

bool CloseSignals::received()
{
	return closing;
}

void CloseSignals::setRunning(Flow *flow)
{
	running = flow;
}
