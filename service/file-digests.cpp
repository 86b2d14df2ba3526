/*
 * Reads a file once, in 1 MiB pieces, and feeds each piece to MD5, SHA-256 and the BLAKE2b prehash
 * together, so the three digests and the size describe the same bytes.
 */
#include "service/file-digests.hpp"

#include "service/sha256.hpp"

#include <QCryptographicHash>
#include <QFile>

bool FileDigests::read(const QString &path, FileDigests &digests, QString &error)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		error = QString("cannot read %1: %2").arg(path, file.errorString());
		return false;
	}
	QCryptographicHash md5(QCryptographicHash::Md5);
	Sha256 sha256;
	Minisign::Prehash blake2b;
	qint64 size = 0;
	// Large reads: QIODevice would read 4 KiB at a time.
	QByteArray buffer(1024 * 1024, Qt::Uninitialized);
	for (;;) {
		const qint64 got = file.read(buffer.data(), buffer.size());
		if (got < 0) {
			error = QString("cannot read %1: %2").arg(path, file.errorString());
			return false;
		}
		// A zero read marks the end; a failed read returns before any field of digests is set.
		if (got == 0)
			break;
		const QByteArrayView piece(buffer.constData(), got);
		md5.addData(piece);
		sha256.add(piece);
		blake2b.add(piece.data(), size_t(got));
		size += got;
	}
	digests.size = size;
	digests.md5 = QString::fromLatin1(md5.result().toHex());
	digests.sha256 = sha256.hex();
	digests.blake2b = blake2b.result();
	return true;
}
