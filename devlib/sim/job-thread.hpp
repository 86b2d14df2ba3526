#pragma once

// One thread that runs posted jobs one at a time, each at its due time, in posting order among
// jobs due at the same time. Plug and unplug reports all go through it, so they stay in order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

class JobThread {
public:
	JobThread();
	~JobThread();

	// Runs job on the thread after delayMs; urgent jobs run before every job already waiting.
	void post(int delayMs, std::function<void()> job, bool urgent = false);
	// Drops waiting jobs, lets a running one finish, joins. Later posts are ignored.
	void stop();

private:
	using Clock = std::chrono::steady_clock;
	struct Job {
		Clock::time_point due;
		uint64_t sequence;
		std::function<void()> run;
		bool operator<(const Job &other) const
		{
			return due != other.due ? due < other.due : sequence < other.sequence;
		}
	};

	void loop();

	std::mutex mutex;
	std::condition_variable wake;
	std::multiset<Job> jobs;
	uint64_t nextSequence = 0;
	bool stopping = false;
	std::thread thread;
};
