#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// Hands SIGINT, SIGTERM and SIGHUP to the event loop: a signal handler may only write a byte into
// a pipe, which the loop reads. The window and kestroctl each bring their own handler.
namespace SignalPipe {

// Creates the pipe and installs handler for the three signals; once per process.
void installCloseHandler(void (*handler)(int));
// Async-signal-safe: for a handler to wake the watcher.
void notify();
// True once after notify() until the watcher has delivered it: work queued ahead of the pipe's
// byte can see that a close is asked for and give way to it.
bool takePending();
// Calls onSignal on the event loop's thread for the signals that arrive while the notifier lives;
// null when the pipe could not be created.
std::unique_ptr<QSocketNotifier> watch(std::function<void()> onSignal);

} // namespace SignalPipe
