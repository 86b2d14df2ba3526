#include "service/partial-file.hpp"

#include "service/common-util.hpp"
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <util/base.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// A record is a few hundred bytes; anything far larger is not one of ours.
const qint64 maxRecordSize = 64 * 1024;

QJsonObject ReadRecord(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly) || file.size() > maxRecordSize)
		return QJsonObject();
	return QJsonDocument::fromJson(file.readAll()).object();
}

bool WriteWhole(const QString &path, const QByteArray &text, QString &error)
{
	QFile file(path);
	if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) {
		file.close();
		if (file.error() == QFileDevice::NoError)
			return true;
	}
	error = path + ": " + file.errorString();
	return false;
}

// Replaces any file at `to`, in one step.
bool Rename(const QString &from, const QString &to, QString &error)
{
	if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
		return true;
	error = QString("cannot rename %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(strerror(errno)));
	return false;
}

} // namespace

PartialFile::PartialFile(const QString &packagePath)
	: package(packagePath), partPath(packagePath + ".part"), recordPath(packagePath + ".part.json")
{
	file.setFileName(partPath);
}

bool PartialFile::isValidator(const QString &validator)
{
	for (const QChar c : validator) {
		if (c.unicode() < 0x20 || c.unicode() > 0x7e)
			return false;
	}
	return !validator.isEmpty();
}

QString PartialFile::describe(const QFile &file)
{
	return file.fileName() + ": " + file.errorString();
}

qint64 PartialFile::resumable(const Origin &wanted, QString &validator)
{
	const qint64 kept = QFileInfo(partPath).size();
	const QJsonObject record = ReadRecord(recordPath);
	validator = record.value("validator").toString();
	if (kept > 0 && kept < wanted.size && isValidator(validator) && record.value("url").toString() == wanted.url &&
	    record.value("size").toInteger() == wanted.size &&
	    record.value("md5").toString().compare(wanted.md5, Qt::CaseInsensitive) == 0)
		return kept;
	validator.clear();
	if (kept > 0)
		blog(LOG_INFO, "partial download %s is not one of this release, removed", CommUtil::logEscaped(partPath).constData());
	discard();
	return 0;
}

bool PartialFile::openEmpty(QString &error)
{
	// A fresh file rather than a truncated one: some file systems write a truncated file's
	// data back at close, which would stall the caller.
	QFile::remove(partPath);
	if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
		return true;
	error = describe(file);
	return false;
}

bool PartialFile::open(qint64 keep, QString &error)
{
	if (keep == 0)
		return openEmpty(error);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
		error = describe(file);
		return false;
	}
	if (file.size() != keep) {
		error = QString("%1 changed size while being reopened").arg(partPath);
		file.close();
		return false;
	}
	return true;
}

bool PartialFile::restart(QString &error)
{
	file.close();
	QFile::remove(recordPath);
	return openEmpty(error);
}

bool PartialFile::saveOrigin(const Origin &origin, QString &error)
{
	if (origin.validator.isEmpty()) {
		QFile::remove(recordPath);
		return true;
	}
	const QJsonObject record{{"url", origin.url},
				 {"size", origin.size},
				 {"md5", origin.md5},
				 {"validator", origin.validator}};
	// Written aside and renamed, so a record is whole or absent; not synced to disk, which can
	// stall for a good part of a second: a record lost to a power cut only means starting over.
	const QString written = recordPath + ".new";
	if (WriteWhole(written, QJsonDocument(record).toJson(QJsonDocument::Compact), error) &&
	    Rename(written, recordPath, error))
		return true;
	QFile::remove(written);
	return false;
}

bool PartialFile::write(const QByteArray &data, QString &error)
{
	// Written by hand so the system's errno survives: QFile reports a short write as "Unknown error".
	qint64 done = 0;
	while (done < data.size()) {
		const ssize_t written = ::write(file.handle(), data.constData() + done, size_t(data.size() - done));
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0) {
			writeErrno = written < 0 ? errno : ENOSPC;
			error = partPath + ": " + QString::fromLocal8Bit(strerror(writeErrno));
			return false;
		}
		done += written;
	}
	return true;
}

bool PartialFile::diskFull() const
{
	return writeErrno == ENOSPC || writeErrno == EFBIG || writeErrno == EDQUOT;
}

bool PartialFile::close(QString &error)
{
	file.close();
	if (file.error() == QFileDevice::NoError)
		return true;
	error = describe(file);
	return false;
}

bool PartialFile::commit(QString &error)
{
	if (!Rename(partPath, package, error))
		return false;
	QFile::remove(recordPath);
	return true;
}

void PartialFile::discard()
{
	file.close();
	QFile::remove(partPath);
	QFile::remove(recordPath);
}
