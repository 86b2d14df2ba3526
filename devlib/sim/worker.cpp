#include "worker.hpp"
#include "devlib-log.hpp"

bool StopSignal::sleepFor(int ms)
{
	std::unique_lock<std::mutex> lock(mutex);
	wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
	return !stopping;
}

void StopSignal::requestStop()
{
	std::lock_guard<std::mutex> lock(mutex);
	stopping = true;
	wake.notify_all();
}

// The thread holds its own references to the signal and the done flag, so a detached thread
// never touches a destroyed Worker.
Worker::Worker(std::function<void(StopSignal &)> body)
	: signal(std::make_shared<StopSignal>()),
	  done(std::make_shared<std::atomic<bool>>(false)),
	  thread([signal = signal, done = done, body = std::move(body)]() {
		  body(*signal);
		  *done = true;
	  })
{
}

Worker::~Worker()
{
	stopAndJoin();
}

void Worker::stopAndJoin()
{
	signal->requestStop();
	std::lock_guard<std::mutex> lock(joinMutex);
	if (!thread.joinable())
		return;
	if (thread.get_id() == std::this_thread::get_id()) {
		// Released from its own report function: it cannot join itself, and it ends on its own.
		dev_log(DEV_LOG_WARNING, "task released from its own callback, thread detached");
		thread.detach();
		return;
	}
	thread.join();
}
