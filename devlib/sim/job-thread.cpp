/*
 * A single worker thread runs posted jobs from a multiset ordered by due time, then by sequence.
 * post and stop share its mutex and wake it through the condition variable. Urgent jobs get the
 * earliest possible time, so they run first, in posting order.
 */
#include "job-thread.hpp"

JobThread::JobThread() : thread(&JobThread::loop, this) {}

JobThread::~JobThread()
{
	stop();
}

void JobThread::post(int delayMs, std::function<void()> job, bool urgent)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (stopping)
		return;
	Clock::time_point due = urgent ? Clock::time_point::min() : Clock::now() + std::chrono::milliseconds(delayMs);
	jobs.insert(Job{due, nextSequence++, std::move(job)});
	wake.notify_one();
}

void JobThread::stop()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		stopping = true;
		jobs.clear();
		wake.notify_one();
	}
	// When stop is called from inside a job it skips the join, which would otherwise wait on
	// itself.
	if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
		thread.join();
}

void JobThread::loop()
{
	std::unique_lock<std::mutex> lock(mutex);
	while (!stopping) {
		if (jobs.empty()) {
			wake.wait(lock);
			continue;
		}
		Clock::time_point due = jobs.begin()->due;
		if (due > Clock::now()) {
			wake.wait_until(lock, due);
			continue;
		}
		std::function<void()> job = std::move(jobs.begin()->run);
		jobs.erase(jobs.begin());
		lock.unlock();
		job();
		job = nullptr;
		lock.lock();
	}
}
