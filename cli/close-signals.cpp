/*
 * Routes close signals into the Qt event loop: the handler only notifies the signal pipe, and the
 * notifier's callback, run later on that loop, marks closing and asks the registered flow, if any,
 * to close.
 */
#include "cli/close-signals.hpp"

#include "app/signal-pipe.hpp"
#include "flows/flow.hpp"

#include <QCoreApplication>

namespace {

bool closing = false;
Flow *running = nullptr;

void OnSignal(int)
{
	SignalPipe::notify();
}

} // namespace

void CloseSignals::install()
{
	SignalPipe::installCloseHandler(OnSignal);
	std::unique_ptr<QSocketNotifier> notifier = SignalPipe::watch([] {
		closing = true;
		if (running)
			running->requestClose();
	});
	// Goes with the application object.
	if (notifier)
		notifier.release()->setParent(QCoreApplication::instance());
}

bool CloseSignals::received()
{
	return closing;
}

void CloseSignals::setRunning(Flow *flow)
{
	running = flow;
}
