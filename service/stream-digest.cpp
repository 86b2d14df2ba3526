/*
 * One worker thread takes queued pieces in order and feeds MD5 and SHA-256 together: chunks
 * directly, file prefixes read from disk, and an End piece that emits finished(). The mutex guards
 * the queue, pendingBytes and producerWaiting; the destructor sets stopping and joins, leaving
 * queued pieces unhashed.
 */
#include "service/stream-digest.hpp"

#include "service/common-util.hpp"
#include <QFile>

#include <util/base.h>

// worker is declared last, so everything it uses exists before the thread starts.
StreamDigest::StreamDigest() : worker([this]() { hashPieces(); }) {}

StreamDigest::~StreamDigest()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		stopping = true;
	}
	changed.notify_all();
	worker.join();
}

void StreamDigest::push(Piece piece)
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		pendingBytes += piece.bytes.size();
		pending.push_back(std::move(piece));
	}
	changed.notify_all();
}

void StreamDigest::add(const QByteArray &chunk)
{
	if (!chunk.isEmpty())
		push({Piece::Chunk, chunk, QString(), 0});
}

void StreamDigest::addFile(const QString &path, qint64 length)
{
	push({Piece::File, QByteArray(), path, length});
}

void StreamDigest::finish()
{
	push({Piece::End, QByteArray(), QString(), 0});
}

bool StreamDigest::hasRoom()
{
	std::lock_guard<std::mutex> lock(mutex);
	const bool room = pendingBytes < pendingLimit;
	// Remembered so the worker emits roomAvailable() only after a refusal, once per refusal.
	producerWaiting = !room;
	return room;
}

bool StreamDigest::hashFile(const QString &path, qint64 length)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		blog(LOG_ERROR, "cannot read %s to digest it: %s", CommUtil::logEscaped(path).constData(),
		     CommUtil::logEscaped(file.errorString()).constData());
		return false;
	}
	QByteArray buffer(1024 * 1024, Qt::Uninitialized);
	// stopping is checked between 1 MiB reads, so the destructor need not wait for a whole file.
	for (qint64 left = length; left > 0 && !stopping;) {
		const qint64 got = file.read(buffer.data(), std::min<qint64>(left, buffer.size()));
		if (got <= 0) {
			blog(LOG_ERROR, "%s ended %lld bytes early while digesting it", CommUtil::logEscaped(path).constData(),
			     (long long)left);
			return false;
		}
		hash(QByteArrayView(buffer.constData(), got));
		left -= got;
	}
	return true;
}

void StreamDigest::hash(QByteArrayView bytes)
{
	md5.addData(bytes);
	sha256.add(bytes);
}

void StreamDigest::hashPieces()
{
	std::unique_lock<std::mutex> lock(mutex);
	for (;;) {
		changed.wait(lock, [this]() { return stopping || !pending.empty(); });
		if (stopping)
			return;
		// Copied before unlocking so producers can push while it is hashed.
		const Piece piece = pending.front();
		pending.pop_front();
		lock.unlock();
		if (piece.kind == Piece::Chunk)
			hash(piece.bytes);
		else if (piece.kind == Piece::File)
			readFailed = !hashFile(piece.path, piece.length) || readFailed;
		else if (readFailed)
			emit finished(QString(), QString());
		else
			emit finished(QString::fromLatin1(md5.result().toHex()), sha256.hex());
		lock.lock();
		pendingBytes -= piece.bytes.size();
		const bool wake = producerWaiting && pendingBytes < pendingLimit;
		if (wake)
			producerWaiting = false;
		if (wake) {
			// Emitted without the lock, so a directly connected slot may call hasRoom() or push().
			lock.unlock();
			emit roomAvailable();
			lock.lock();
		}
	}
}
