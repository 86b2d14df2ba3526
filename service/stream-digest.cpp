#include "service/stream-digest.hpp"

StreamDigest::StreamDigest() : worker([this]() { hashChunks(); }) {}

StreamDigest::~StreamDigest()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		stopping = true;
	}
	changed.notify_all();
	worker.join();
}

void StreamDigest::add(const QByteArray &chunk)
{
	if (chunk.isEmpty())
		return;
	{
		std::lock_guard<std::mutex> lock(mutex);
		pending.push_back(chunk);
		pendingBytes += chunk.size();
	}
	changed.notify_all();
}

bool StreamDigest::hasRoom()
{
	std::lock_guard<std::mutex> lock(mutex);
	const bool room = pendingBytes < pendingLimit;
	producerWaiting = !room;
	return room;
}

QString StreamDigest::result()
{
	std::unique_lock<std::mutex> lock(mutex);
	// A chunk counts as pending until it is hashed, so none is left in flight either.
	changed.wait(lock, [this]() { return pendingBytes == 0; });
	return QString::fromLatin1(hash.result().toHex());
}

void StreamDigest::hashChunks()
{
	std::unique_lock<std::mutex> lock(mutex);
	for (;;) {
		changed.wait(lock, [this]() { return stopping || !pending.empty(); });
		if (stopping)
			return;
		const QByteArray chunk = pending.front();
		pending.pop_front();
		lock.unlock();
		hash.addData(chunk);
		lock.lock();
		pendingBytes -= chunk.size();
		const bool wake = producerWaiting && pendingBytes < pendingLimit;
		if (wake)
			producerWaiting = false;
		changed.notify_all();
		if (wake) {
			lock.unlock();
			emit roomAvailable();
			lock.lock();
		}
	}
}
