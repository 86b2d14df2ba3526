#pragma once

// A library thread running one blocking task; the task sleeps through its StopSignal so that it
// can be stopped early.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class StopSignal {
public:
	// Waits, or returns false at once when a stop was asked for.
	bool sleepFor(int ms);
	void requestStop();

private:
	std::mutex mutex;
	std::condition_variable wake;
	bool stopping = false;
};

class Worker {
public:
	explicit Worker(std::function<void(StopSignal &)> body);
	~Worker();
	Worker(const Worker &) = delete;
	Worker &operator=(const Worker &) = delete;

	bool finished() const { return *done; }
	// Asks the task to stop and waits for its thread; safe from several threads at once.
	void stopAndJoin();

private:
	std::shared_ptr<StopSignal> signal;
	std::shared_ptr<std::atomic<bool>> done;
	std::mutex joinMutex;
	std::thread thread;
};
