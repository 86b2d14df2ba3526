#include "flows/upgrade-history.hpp"

#include "app/ks-app-base.hpp"
#include "service/common-util.hpp"
#include "service/product-type.hpp"

#include "service/common-util.hpp"
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

#include <devlib.hpp>
#include <util/base.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const int schemaVersion = 1;

QString Now()
{
	return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString UserName()
{
	const char *user = getenv("USER");
	return QString::fromLocal8Bit(user ? user : "");
}

// The whole of data at the end of the file, or false; a short write is completed.
bool WriteAll(int fd, const QByteArray &data)
{
	qint64 done = 0;
	while (done < data.size()) {
		const ssize_t written = write(fd, data.constData() + done, size_t(data.size() - done));
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		done += written;
	}
	return true;
}

bool EndsUnfinished(int fd)
{
	const off_t size = lseek(fd, 0, SEEK_END);
	char last = '\n';
	return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

} // namespace

QString UpgradeHistory::path()
{
	return ConfigPath("KESTRO_Upgrade/history.jsonl");
}

bool UpgradeHistory::append(const QJsonObject &entry, QString *error)
{
	const QString file = path();
	const int fd = file.isEmpty() ? -1 : open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	if (fd < 0) {
		if (error)
			*error = QString("cannot open the upgrade history %1: %2").arg(file, QString::fromLocal8Bit(strerror(errno)));
		return false;
	}
	QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n";
	if (EndsUnfinished(fd))
		line.prepend('\n');
	const bool written = WriteAll(fd, line) && fsync(fd) == 0;
	const int savedErrno = errno;
	close(fd);
	if (!written && error)
		*error = QString("cannot write the upgrade history %1: %2").arg(file, QString::fromLocal8Bit(strerror(savedErrno)));
	return written;
}

UpgradeHistory::Reading UpgradeHistory::read(const QString &file, const QDateTime &since)
{
	Reading reading;
	if (!QFileInfo::exists(file))
		return reading;
	QFile history(file);
	if (QFileInfo(file).isDir() || !history.open(QIODevice::ReadOnly)) {
		reading.warnings.append(QString("cannot read the upgrade history %1: %2")
						.arg(file, QFileInfo(file).isDir() ? QString("it is a folder") : history.errorString()));
		return reading;
	}

	std::map<QString, int> attempts; // id -> index in entries
	int lineNumber = 0;
	while (!history.atEnd()) {
		const QByteArray line = history.readLine().trimmed();
		++lineNumber;
		if (line.isEmpty())
			continue;
		const QJsonObject entry = QJsonDocument::fromJson(line).object();
		if (entry.isEmpty()) {
			reading.warnings.append(QString("%1:%2: damaged line skipped").arg(file).arg(lineNumber));
			continue;
		}
		if (entry.contains("verdict") && !entry.contains("result")) {
			auto attempt = attempts.find(entry.value("attempt").toString());
			if (attempt != attempts.end()) {
				QJsonObject &merged = reading.entries[attempt->second];
				merged.insert("verdict", entry.value("verdict"));
				merged.insert("version_after", entry.value("version_after"));
			}
			continue;
		}
		const QDateTime time = QDateTime::fromString(entry.value("time").toString(), Qt::ISODateWithMs);
		if (since.isValid() && time.isValid() && time < since)
			continue;
		attempts[entry.value("id").toString()] = int(reading.entries.size());
		reading.entries.append(entry);
	}
	return reading;
}

UpgradeAttempt UpgradeAttempt::describe(const std::string &sn, const QString &name, Device &device)
{
	const Device::DevInfo info = device.devInfo();
	UpgradeAttempt attempt;
	attempt.sn = sn;
	attempt.name = name;
	attempt.product = ProductName(device.productType());
	attempt.line = QJsonObject{{"product", QString::fromStdString(info.product)},
				   {"branch", QString::fromStdString(info.branch)},
				   {"platform", QString::fromStdString(info.platform)}};
	attempt.versionBefore = QString::fromStdString(device.devVersion());
	return attempt;
}

void UpgradeAttempt::setPackage(const QString &file, const QString &version)
{
	packageFile = file;
	packageVersion = version;
	QFile package(file);
	md5 = file.isEmpty() ? QString() : QString::fromLatin1(CommUtil::md5ForFile(&package, 0).toHex());
}

QString OutcomeResultName(FlowOutcome::Status status)
{
	switch (status) {
	case FlowOutcome::Succeeded:
		return "succeeded";
	case FlowOutcome::Canceled:
		return "canceled";
	case FlowOutcome::Refused:
		return "refused";
	case FlowOutcome::Failed:
		break;
	}
	return "failed";
}

UpgradeRecorder::UpgradeRecorder(RestartCheck &restartCheck, const QString &who, QObject *parent)
	: QObject(parent), who(who)
{
	connect(&restartCheck, &RestartCheck::settled, this,
		[this](const QString &sn, RestartCheck::Verdict verdict, const QString &version) {
			recordVerdict(sn, RestartCheck::verdictName(verdict), version);
		});
}

UpgradeRecorder::Recorded UpgradeRecorder::upgrade(const CameraFlow::Camera &camera, const QString &source,
						   const QString &packageVersion,
						   const std::function<FlowOutcome(QString &package)> &upgrade)
{
	Recorded recorded{UpgradeAttempt::describe(camera.sn, camera.name, *camera.device), FlowOutcome()};
	recorded.attempt.source = source;
	QString package;
	recorded.outcome = upgrade(package);
	recorded.attempt.setPackage(package, packageVersion);
	record(recorded.attempt, recorded.outcome);
	return recorded;
}

void UpgradeRecorder::record(const UpgradeAttempt &attempt, const FlowOutcome &outcome)
{
	if (outcome.status == FlowOutcome::Canceled)
		return;
	const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
	const QString sn = QString::fromStdString(attempt.sn);
	QJsonObject entry{
		{"schema", schemaVersion},
		{"id", id},
		{"time", Now()},
		{"serial", sn},
		{"name", attempt.name},
		{"product", attempt.product},
		{"line", attempt.line},
		{"version_before", attempt.versionBefore},
		{"package_version", attempt.packageVersion.isEmpty() ? QJsonValue() : QJsonValue(attempt.packageVersion)},
		{"package_file", attempt.packageFile.isEmpty() ? QJsonValue() : QJsonValue(QFileInfo(attempt.packageFile).fileName())},
		{"md5", attempt.md5.isEmpty() ? QJsonValue() : QJsonValue(attempt.md5)},
		{"source", attempt.source},
		{"who", who},
		{"user", UserName()},
		{"result", OutcomeResultName(outcome.status)},
		{"changed", outcome.changed},
	};
	if (outcome.status != FlowOutcome::Succeeded)
		entry.insert("error", QJsonObject{{"code", outcome.codeName()}, {"message", outcome.message}});
	else
		awaitingVerdict[sn] = id;
	append(entry);
}

void UpgradeRecorder::append(const QJsonObject &entry)
{
	QString error;
	if (UpgradeHistory::append(entry, &error))
		return;
	blog(LOG_WARNING, "%s", CommUtil::logEscaped(error).constData());
	emit writeFailed(error);
}

void UpgradeRecorder::recordVerdict(const QString &sn, const QString &verdict, const QString &versionAfter)
{
	auto attempt = awaitingVerdict.find(sn);
	if (attempt == awaitingVerdict.end())
		return;
	const QJsonObject entry{{"schema", schemaVersion},
				{"attempt", attempt->second},
				{"time", Now()},
				{"serial", sn},
				{"verdict", verdict},
				{"version_after", versionAfter.isEmpty() ? QJsonValue() : QJsonValue(versionAfter)}};
	awaitingVerdict.erase(attempt);
	append(entry);
}
