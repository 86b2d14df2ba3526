/*
 * Carries close signals from a handler to the Qt event loop. installCloseHandler must run first to
 * create the pipe. notify then writes a byte and sets the flag, and the notifier from watch drains
 * the pipe and calls back.
 */
#include "app/signal-pipe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

int pipeEnds[2] = {-1, -1};
// Lock-free, so a handler may set it.
std::atomic<bool> pending{false};

} // namespace

void SignalPipe::installCloseHandler(void (*handler)(int))
{
	if (pipeEnds[0] >= 0 || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
		return;
	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	for (int closeSignal : {SIGINT, SIGTERM, SIGHUP})
		sigaction(closeSignal, &action, nullptr);
}

void SignalPipe::notify()
{
	if (pipeEnds[1] < 0)
		return;
	pending = true;
	// Restores errno, which write may change, for the interrupted code.
	const int savedErrno = errno;
	const ssize_t written = write(pipeEnds[1], "x", 1);
	(void)written;
	errno = savedErrno;
}

bool SignalPipe::takePending()
{
	return pending.exchange(false);
}

std::unique_ptr<QSocketNotifier> SignalPipe::watch(std::function<void()> onSignal)
{
	if (pipeEnds[0] < 0)
		return nullptr;
	auto notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
	QObject::connect(notifier.get(), &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
		char byte;
		// Drains every byte, so signals that arrive together yield one callback.
		while (read(pipeEnds[0], &byte, 1) > 0) {
		}
		pending = false;
		onSignal();
	});
	return notifier;
}
