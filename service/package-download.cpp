#include "service/package-download.hpp"

#include "service/common-util.hpp"
#include "service/file-digests.hpp"
#include "service/package-transfer.hpp"
#include "service/progress-view.hpp"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <util/base.h>

namespace {

const char *const nameFields[] = {"product", "branch", "platform", "version", "status"};

QString Quoted(const QString &value)
{
	return QString::fromUtf8(CommUtil::logQuoted(value));
}

bool IsAsciiLetterOrDigit(char16_t c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Only characters that mean nothing to a file system, a shell or a terminal, and look like
// themselves (no look-alike slashes, no direction overrides).
bool IsSafeNamePart(const QString &value)
{
	for (const QChar c : value) {
		if (!IsAsciiLetterOrDigit(c.unicode()) && c != '.' && c != '_' && c != '+' && c != '-')
			return false;
	}
	return !value.contains("..");
}

// The file name the record's fields make, or empty with the reason in `problem`.
QString SafeFileName(const QJsonObject &record, const QString &extension, QString &problem)
{
	QStringList parts;
	for (const char *key : nameFields) {
		const QString value = record.value(key).toString();
		if (!IsSafeNamePart(value)) {
			problem = QString("its %1 %2 may hold only letters, digits and ._+- (no \"..\")").arg(key, Quoted(value));
			return QString();
		}
		parts << value;
	}
	const QString name = parts.join('_') + '.' + extension;
	if (name.size() > PackageDownload::MaxFileNameLength) {
		problem = QString("the file name would have %1 characters, more than %2")
				  .arg(name.size())
				  .arg(PackageDownload::MaxFileNameLength);
		return QString();
	}
	if (!IsAsciiLetterOrDigit(name.at(0).unicode())) {
		problem = QString("the file name %1 would not start with a letter or digit").arg(Quoted(name));
		return QString();
	}
	return name;
}

// Why the record's package cannot be downloaded, or empty.
QString SizeOrUrlProblem(const QJsonObject &record)
{
	const qint64 size = record.value("package_size").toInteger();
	if (size <= 0 || size > PackageDownload::MaxPackageSize)
		return QString("its package_size %1 is not between 1 and %2").arg(size).arg(PackageDownload::MaxPackageSize);
	// A release record must not make the program read local files or speak other protocols.
	const QString url = record.value("download_url").toString();
	const QString scheme = QUrl(url).scheme().toLower();
	if (scheme != "http" && scheme != "https")
		return QString("unsupported download url %1").arg(Quoted(url));
	return QString();
}

// Nothing was fetched or written; the user hears why.
void ShowRefusal(const PackageDownload::Options &options, const QString &folder, ProgressView &view)
{
	view.show(options.texts.title, QString());
	view.report(ProgressReport::stopped(options.texts.failure(PackageDownload::Failure::RecordRefused, folder)));
	view.waitForEnd();
}

// Runs the transfer on a thread of its own while the view's loop runs here, so that receiving and
// writing never hold up the window. Failure::None when the package is verified under its name.
PackageDownload::Failure Transfer(const PackageTransfer::Package &package, const QString &path,
				  const PackageDownload::Options &options, ProgressView &view, QString &reason)
{
	QThread thread;
	QObject onThread;
	onThread.moveToThread(&thread);
	thread.start();

	// Made, run and destroyed on the thread: its network replies, timers and file live there.
	std::unique_ptr<PackageTransfer> transfer;
	QMetaObject::invokeMethod(
		&onThread,
		[&]() {
			transfer = std::make_unique<PackageTransfer>(package, path, options, view);
			transfer->start();
		},
		Qt::BlockingQueuedConnection);
	const ProgressView::End end = view.waitForEnd();
	PackageDownload::Failure failure = PackageDownload::Failure::None;
	QMetaObject::invokeMethod(
		&onThread,
		[&]() {
			failure = transfer->end(end, reason);
			transfer.reset();
		},
		Qt::BlockingQueuedConnection);

	thread.quit();
	thread.wait();
	return failure;
}

} // namespace

bool PackageDownload::hasDigests(const QString &path, const QString &md5, const QString &sha256)
{
	FileDigests digests;
	QString error;
	if (!FileDigests::read(path, digests, error)) {
		blog(LOG_ERROR, "%s", CommUtil::logEscaped(error).constData());
		return false;
	}
	return digests.md5 == md5.toLower() && (sha256.isEmpty() || digests.sha256 == sha256.toLower());
}

QString PackageDownload::fileName(const QJsonObject &record, const QString &extension)
{
	QString problem;
	return SafeFileName(record, extension, problem);
}

PackageDownload::Result PackageDownload::run(const QJsonObject &record, const Options &options, ProgressView &view)
{
	Result result;
	const QString folder = QDir::homePath() + "/Downloads";
	blog(LOG_DEBUG, "dir_name = %s", CommUtil::logEscaped(folder).constData());

	QString problem;
	const QString name = SafeFileName(record, options.extension, problem);
	if (name.isEmpty()) {
		blog(LOG_ERROR, "invalid package name, the release record is refused: %s", CommUtil::logEscaped(problem).constData());
		ShowRefusal(options, folder, view);
		result.failure = Failure::RecordRefused;
		result.reason = problem;
		return result;
	}
	result.path = folder + "/" + name;
	problem = SizeOrUrlProblem(record);
	if (!problem.isEmpty()) {
		blog(LOG_ERROR, "download refused, %s: %s", CommUtil::logEscaped(result.path).constData(), CommUtil::logEscaped(problem).constData());
		ShowRefusal(options, folder, view);
		result.failure = Failure::RecordRefused;
		result.reason = problem;
		return result;
	}

	const QString md5 = record.value("md5").toString();
	const QString sha256 = record.value("sha256").toString();
	if (QFile::exists(result.path)) {
		if (hasDigests(result.path, md5, sha256)) {
			result.ready = true;
			return result;
		}
		QFile::remove(result.path);
	}

	view.show(options.texts.title, QString());
	view.offerCancel();
	// A home without a Downloads folder is common on Linux.
	QDir().mkpath(folder);
	result.fresh = true;
	result.failure = Transfer({record.value("download_url").toString(), record.value("package_size").toInteger(), md5,
				   sha256, folder},
				  result.path, options, view, result.reason);
	result.ready = result.failure == Failure::None;
	return result;
}
