/*
 * Keeps the upgrade history as an append-only file of JSON lines and records each attempt into it.
 * UpgradeHistory::append adds one whole line and syncs it, and read folds the later lines of an
 * attempt into its first line. UpgradeRecorder::upgrade describes the camera and points current at
 * it while the caller's upgrade function runs. During that time, watch writes the "started" line
 * when the flow signals it is about to write the camera, and record then writes the ending line
 * under the same id. A successful attempt waits in awaitingVerdict until the restart check's
 * settled signal writes its verdict line.
 */
#include "flows/upgrade-history.hpp"

#include "app/ks-app-base.hpp"
#include "flows/upgrade-flow.hpp"
#include "service/common-util.hpp"
#include "service/product-type.hpp"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

#include <devlib.hpp>
#include <util/base.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const int schemaVersion = 1;

QString Now()
{
	// UTC with milliseconds in ISO form; read() parses "time" with the same format, so both must
	// change together.
	return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The account, not $USER: systemd, cron and Ansible often run without it.
QString UserName()
{
	const struct passwd *account = getpwuid(geteuid());
	// Falls back to the numeric effective uid when the account has no passwd entry.
	return account ? QString::fromLocal8Bit(account->pw_name) : QString::number(geteuid());
}

// The whole of data at the end of the file, or false; a short write is completed.
bool WriteAll(int fd, const QByteArray &data)
{
	qint64 done = 0;
	while (done < data.size()) {
		const ssize_t written = write(fd, data.constData() + done, size_t(data.size() - done));
		// A write interrupted by a signal before any byte went out is retried.
		if (written < 0 && errno == EINTR)
			continue;
		// Zero bytes written counts as failure, so the loop cannot spin without progress.
		if (written <= 0)
			return false;
		done += written;
	}
	return true;
}

bool EndsUnfinished(int fd)
{
	// True only for a nonempty file whose last byte is not a newline; an empty file or a failed
	// pread counts as finished. For example, a file ending in '}' after a power cut gives true.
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
	// O_APPEND puts every write at the end of the file; mode 0600 applies only when the file is
	// created. An empty path counts as an open failure.
	const int fd = file.isEmpty() ? -1 : open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	if (fd < 0) {
		if (error)
			*error = QString("cannot open the upgrade history %1: %2").arg(file, QString::fromLocal8Bit(strerror(errno)));
		return false;
	}
	QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n";
	// The leading newline ends the torn line, so read() skips that line as damaged and the new
	// entry stays whole on its own line.
	if (EndsUnfinished(fd))
		line.prepend('\n');
	const bool written = WriteAll(fd, line) && fsync(fd) == 0;
	// errno is saved before close(), which may change it, so the message names the write or fsync
	// failure.
	const int savedErrno = errno;
	close(fd);
	if (!written && error)
		*error = QString("cannot write the upgrade history %1: %2").arg(file, QString::fromLocal8Bit(strerror(savedErrno)));
	return written;
}

UpgradeHistory::Reading UpgradeHistory::read(const QString &file, const QDateTime &since)
{
	Reading reading;
	// A missing file is an empty history with no warning.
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
		// readLine keeps the newline; trimmed() removes it along with surrounding blanks.
		const QByteArray line = history.readLine().trimmed();
		++lineNumber;
		if (line.isEmpty())
			continue;
		const QJsonObject entry = QJsonDocument::fromJson(line).object();
		// Unparseable JSON, a JSON array and "{}" all give an empty object and count as damaged.
		if (entry.isEmpty()) {
			reading.warnings.append(QString("%1:%2: damaged line skipped").arg(file).arg(lineNumber));
			continue;
		}
		if (entry.contains("attempt")) {
			// A later line of an attempt: how it ended, or the verdict on the camera's return.
			auto attempt = attempts.find(entry.value("attempt").toString());
			// A later line whose first line was damaged or fell before since is dropped without a
			// warning.
			if (attempt == attempts.end())
				continue;
			QJsonObject &merged = reading.entries[attempt->second];
			// Only these keys are copied, so a later line never overwrites the first line's time,
			// serial or id.
			for (const char *key : {"result", "changed", "error", "verdict", "version_after"}) {
				if (entry.contains(key))
					merged.insert(key, entry.value(key));
			}
			continue;
		}
		const QDateTime time = QDateTime::fromString(entry.value("time").toString(), Qt::ISODateWithMs);
		// A first line whose time cannot be parsed is kept even when since is set.
		if (since.isValid() && time.isValid() && time < since)
			continue;
		// A repeated id points later lines at the newest entry that has that id.
		attempts[entry.value("id").toString()] = int(reading.entries.size());
		reading.entries.append(entry);
	}
	// An attempt whose end was never written: the program was killed while writing the camera.
	for (QJsonObject &entry : reading.entries) {
		// This runs after every line is read, because the end line of an attempt may come anywhere
		// later in the file.
		if (entry.value("result").toString() == "started")
			entry.insert("result", "interrupted");
	}
	return reading;
}

UpgradeAttempt UpgradeAttempt::describe(const std::string &sn, const QString &name, Device &device)
{
	// Read before anything is written, so version_before is the firmware the camera ran at the
	// start.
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
	// An empty file name gives an empty md5 without reading anything.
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
		// Failed, and any value outside the enum, both end as "failed".
		break;
	}
	return "failed";
}

UpgradeRecorder::UpgradeRecorder(RestartCheck &restartCheck, const QString &who, QObject *parent)
	: QObject(parent), who(who)
{
	// Every settled signal reaches recordVerdict, which ignores serials with no successful attempt
	// waiting.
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
	// current points into recorded only while upgrade runs, so watch's handler can write the
	// started line; it is cleared again before recorded is returned.
	current = &recorded.attempt;
	currentVersion = packageVersion;
	// Cleared so that a started id left over from an earlier attempt is never closed by this one.
	startedId.clear();
	QString package;
	recorded.outcome = upgrade(package);
	current = nullptr;
	// The package the function reports replaces the path taken from the flow when the started line
	// was written.
	recorded.attempt.setPackage(package, packageVersion);
	record(recorded.attempt, recorded.outcome);
	return recorded;
}

void UpgradeRecorder::watch(UpgradeFlow &flow)
{
	connect(&flow, &CameraFlow::cameraOperationStarting, this, [this, &flow](const std::string &) {
		// A signal that arrives outside an upgrade() call writes nothing.
		if (!current)
			return;
		current->setPackage(flow.packagePath(), currentVersion);
		startedId = QUuid::createUuid().toString(QUuid::WithoutBraces);
		QJsonObject entry = attemptEntry(*current, startedId);
		entry.insert("result", "started");
		// changed is false here; the end line from record() carries the real value, and read()
		// merges it over this one.
		entry.insert("changed", false);
		append(entry);
	});
}

QJsonObject UpgradeRecorder::attemptEntry(const UpgradeAttempt &attempt, const QString &id) const
{
	return QJsonObject{
		{"schema", schemaVersion},
		{"id", id},
		{"time", Now()},
		{"serial", QString::fromStdString(attempt.sn)},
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
		{"host", QSysInfo::machineHostName()},
	};
}

void UpgradeRecorder::record(const UpgradeAttempt &attempt, const FlowOutcome &outcome)
{
	// exchange clears startedId, so a second record() without a new started line writes a full
	// first line of its own.
	const QString started = std::exchange(startedId, QString());
	// For example, a cancel before the started line (the user declined) writes nothing, while a
	// cancel after the started line still writes its end.
	if (outcome.status == FlowOutcome::Canceled && started.isEmpty())
		return;
	const QString sn = QString::fromStdString(attempt.sn);
	const QString id = started.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : started;
	// Refused before the camera was written: one line; else the end of the attempt begun before.
	QJsonObject entry = started.isEmpty()
				    ? attemptEntry(attempt, id)
				    : QJsonObject{{"schema", schemaVersion}, {"attempt", id}, {"time", Now()}, {"serial", sn}};
	entry.insert("result", OutcomeResultName(outcome.status));
	entry.insert("changed", outcome.changed);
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
	// A failure is logged and signalled, never thrown; the upgrade goes on and the history simply
	// lacks that line.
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
	// Erased first, so each attempt gets at most one verdict line.
	awaitingVerdict.erase(attempt);
	append(entry);
}
