#pragma once

#include "service/sha256.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The MD5 and SHA-256 of a byte stream, both in one pass on a thread of its own, so that hashing a
// large download overlaps with receiving and writing it instead of adding to them. Chunks are handed over by
// reference count, not copied. At most pendingLimit bytes of chunks wait to be hashed; a producer
// that stops feeding while hasRoom() is false is told by roomAvailable() when it may go on.
class StreamDigest : public QObject {
	Q_OBJECT

public:
	static constexpr qsizetype pendingLimit = 8 * 1024 * 1024;

	StreamDigest();
	~StreamDigest() override;

	void add(const QByteArray &chunk);
	// The first length bytes of the file at path, read on the hashing thread (a download that
	// goes on where an earlier one stopped). They do not count towards pendingLimit.
	void addFile(const QString &path, qint64 length);
	// False while pendingLimit bytes wait; roomAvailable() then follows once there is room.
	bool hasRoom();
	// Asks for the digest of everything added so far: finished() follows once it is all hashed.
	void finish();

signals:
	// Emitted on the hashing thread; receivers on the UI thread get them queued.
	void roomAvailable();
	// Lower-case hexadecimal digests; both empty when a file given to addFile() could not be read
	// whole.
	void finished(const QString &md5, const QString &sha256);

private:
	struct Piece {
		enum Kind { Chunk, File, End } kind = Chunk;
		QByteArray bytes;
		QString path;
		qint64 length = 0;
	};

	void push(Piece piece);
	void hashPieces();
	bool hashFile(const QString &path, qint64 length);
	void hash(QByteArrayView bytes);

	std::mutex mutex;
	std::condition_variable changed;
	std::deque<Piece> pending;
	qsizetype pendingBytes = 0; // of chunks queued or being hashed
	bool producerWaiting = false;
	std::atomic<bool> stopping{false};
	bool readFailed = false; // only touched by the hashing thread
	QCryptographicHash md5{QCryptographicHash::Md5};
	Sha256 sha256;
	std::thread worker;
};
