#pragma once

#include <QFile>
#include <QString>

// The bytes of a package download that has not ended: PACKAGE.part beside the package's own name,
// with PACKAGE.part.json saying what they belong to (URL, size, MD5 and the service's validator),
// so that a later attempt can ask for the rest. Only commit() gives the bytes the package's name.
// Every write is unbuffered and checked. Blocking; one thread at a time.
class PartialFile {
public:
	// What the bytes are a part of.
	struct Origin {
		QString url;
		qint64 size = 0;
		QString md5;
		QString validator; // the service's ETag or Last-Modified for the file; empty: none
	};

	explicit PartialFile(const QString &packagePath);

	const QString &path() const { return partPath; }
	const QString &packagePath() const { return package; }

	// Whether a validator can be sent back to the service in a header: printable ASCII.
	static bool isValidator(const QString &validator);

	// Bytes an earlier attempt left for the package `wanted` names (same URL, size and MD5, and
	// fewer bytes than the package), with the validator they were fetched under. Leftovers that
	// cannot be used are removed; 0 then.
	qint64 resumable(const Origin &wanted, QString &validator);
	// Opens the file to go on after `keep` bytes (from resumable()); 0 starts an empty one.
	bool open(qint64 keep, QString &error);
	// Empties the open file: the service sends the package from its start.
	bool restart(QString &error);
	// Records what the bytes belong to, replacing the record atomically; an origin without a
	// validator cannot be resumed, so its record is removed instead.
	bool saveOrigin(const Origin &origin, QString &error);
	bool write(const QByteArray &data, QString &error);
	// The last failed write ran out of room: the disk, the user's quota or a file-size limit.
	bool diskFull() const;
	// Closes the file; false when the system reports an error doing so.
	bool close(QString &error);
	// The closed file takes the package's name (replacing any file there); the record goes.
	bool commit(QString &error);
	// Removes the file and its record.
	void discard();

private:
	bool openEmpty(QString &error);
	static QString describe(const QFile &file);

	QString package;
	QString partPath;
	QString recordPath;
	QFile file;
	int writeErrno = 0;
};
