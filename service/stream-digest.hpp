#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The MD5 of a byte stream, computed on a thread of its own so that hashing a large download
// overlaps with receiving and writing it instead of adding to them. Chunks are handed over by
// reference count, not copied. At most pendingLimit bytes wait to be hashed; a producer that
// stops feeding while hasRoom() is false is told by roomAvailable() when it may go on.
class StreamDigest : public QObject {
	Q_OBJECT

public:
	static constexpr qsizetype pendingLimit = 8 * 1024 * 1024;

	StreamDigest();
	~StreamDigest() override;

	void add(const QByteArray &chunk);
	// False while pendingLimit bytes wait; roomAvailable() then follows once there is room.
	bool hasRoom();
	// Lower-case hexadecimal MD5 of every chunk added; waits until all of them are hashed.
	QString result();

signals:
	// Emitted on the hashing thread; receivers on the UI thread get it queued.
	void roomAvailable();

private:
	void hashChunks();

	std::mutex mutex;
	std::condition_variable changed;
	std::deque<QByteArray> pending;
	qsizetype pendingBytes = 0; // queued or being hashed
	bool producerWaiting = false;
	bool stopping = false;
	QCryptographicHash hash{QCryptographicHash::Md5};
	std::thread worker;
};
