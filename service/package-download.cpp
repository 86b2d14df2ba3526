#include "service/package-download.hpp"

#include "service/common-util.hpp"
#include "app/ks-app-base.hpp"
#include "service/network.hpp"
#include "service/progress-view.hpp"
#include "service/stream-digest.hpp"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <util/base.h>

namespace {

QByteArray Local8(const QString &text)
{
	return text.toLocal8Bit();
}

// Downloads url into file while view shows the progress; the first failure is logged, shown
// and latched, and ends the transfer. Returns how the view ended.
class Transfer {
public:
	Transfer(QFile &file, const PackageDownload::Options &options, ProgressView &view)
		: file(file), options(options), view(view)
	{
		stallTimer.setSingleShot(true);
		stallTimer.setInterval(PackageDownload::stallTimeoutMs);
		QObject::connect(&stallTimer, &QTimer::timeout, &context, [this]() {
			fail(QString("no data received for %1 ms").arg(PackageDownload::stallTimeoutMs));
		});
		QObject::connect(&written, &StreamDigest::roomAvailable, &context, [this]() { drain(); });
	}

	ProgressView::End run(const QString &url)
	{
		// A release record must not make the program read local files or speak other protocols.
		const QString scheme = QUrl(url).scheme().toLower();
		if (scheme != "http" && scheme != "https") {
			fail(QString("unsupported download url: %1").arg(url));
			return view.waitForEnd();
		}

		reply = Network::get()->downloadFile(url);
		reply->setReadBufferSize(PackageDownload::ReadBufferSize);
		QObject::connect(reply, &QNetworkReply::downloadProgress, &context,
				 [this](qint64 received, qint64 total) { onProgress(received, total); });
		// With a bounded buffer the reply waits for it to be emptied: drain on every arrival.
		QObject::connect(reply, &QNetworkReply::readyRead, &context, [this]() { drain(); });
		QObject::connect(reply, &QNetworkReply::errorOccurred, &context,
				 [this]() { fail(reply->errorString()); });
		QObject::connect(reply, &QNetworkReply::finished, &context, [this]() { onFinished(); });
		stallTimer.start();

		const ProgressView::End result = view.waitForEnd();
		if (result == ProgressView::Done)
			drain(Whole);
		QObject::disconnect(reply, nullptr, &context, nullptr);
		reply->deleteLater();
		return result;
	}

	bool failed() const { return hasFailed; }
	// Lower-case hexadecimal MD5 of everything written to the file.
	QString digest() { return written.result(); }

private:
	QString text(int percent) const { return options.progressText ? options.progressText(percent) : QString(); }

	void onProgress(qint64 received, qint64 total)
	{
		blog(options.progressLogLevel, "%lld %lld", (long long)received, (long long)total);
		if (total > 0) {
			const int percent = int(received * 100 / total);
			shownDone = shownDone || percent >= 100;
			view.update(percent, text(percent));
		}
		drain();
	}

	void onFinished()
	{
		stallTimer.stop();
		if (hasFailed)
			return;
		drain(Whole);
		// Without an announced size no percentage reaches 100; the view still needs its end.
		if (!hasFailed && !shownDone)
			view.update(100, text(100));
	}

	enum DrainAmount { WhileDigestHasRoom, Whole };

	// Bytes the digest has no room for stay in the reply, whose bounded buffer then holds the
	// rest back in the network; the digest's roomAvailable() resumes. At the end all is taken.
	void drain(DrainAmount amount = WhileDigestHasRoom)
	{
		if (hasFailed || (amount == WhileDigestHasRoom && !written.hasRoom()))
			return;
		const QByteArray data = reply->readAll();
		if (data.isEmpty())
			return;
		stallTimer.start();
		// Digesting on the way saves reading the whole package back from disk.
		written.add(data);
		if (file.write(data) != data.size())
			fail(QString("write failed: %1").arg(file.errorString()));
	}

	void fail(const QString &error)
	{
		if (hasFailed)
			return;
		hasFailed = true;
		stallTimer.stop();
		blog(LOG_ERROR, "download failed, %s, error = %s", Local8(file.fileName()).constData(),
		     Local8(error).constData());
		view.update(-3, LocaleText("Main.DownloadFailed"));
		if (reply && reply->isRunning()) {
			QObject::disconnect(reply, nullptr, &context, nullptr);
			reply->abort();
		}
	}

	QFile &file;
	const PackageDownload::Options &options;
	ProgressView &view;
	// Receives the reply's and the digest's signals for as long as the transfer lives.
	QObject context;
	QNetworkReply *reply = nullptr;
	QTimer stallTimer;
	StreamDigest written;
	bool hasFailed = false;
	bool shownDone = false;
};

} // namespace

bool PackageDownload::hasDigest(const QString &path, const QString &md5)
{
	QFile file(path);
	const QByteArray digest = CommUtil::md5ForFile(&file, 0);
	return !digest.isEmpty() && QString::fromLatin1(digest.toHex()) == md5.toLower();
}

QString PackageDownload::fileName(const QJsonObject &record, const QString &extension)
{
	QStringList parts;
	for (const char *key : {"product", "branch", "platform", "version", "status"})
		parts << record.value(key).toString();
	return parts.join("_") + "." + extension;
}

PackageDownload::Result PackageDownload::run(const QJsonObject &record, const Options &options, ProgressView &view)
{
	Result result;
	const QString folder = QDir::homePath() + "/Downloads";
	blog(LOG_DEBUG, "dir_name = %s", Local8(folder).constData());

	const QString name = fileName(record, options.extension);
	if (name.contains('/')) {
		blog(LOG_ERROR, "invalid package name, it would leave the download folder: %s", Local8(name).constData());
		return result;
	}
	result.path = folder + "/" + name;

	const QString md5 = record.value("md5").toString();
	if (QFile::exists(result.path)) {
		if (hasDigest(result.path, md5)) {
			result.ready = true;
			return result;
		}
		QFile::remove(result.path);
	}

	// A home without a Downloads folder is common on Linux; the download would fail unseen.
	QDir().mkpath(folder);
	QFile file(result.path);
	if (!file.open(QIODevice::WriteOnly)) {
		blog(LOG_ERROR, "open file failed: %s", Local8(result.path).constData());
		return result;
	}

	view.show(LocaleString(options.titleKey), QString());
	Transfer transfer(file, options, view);
	const ProgressView::End end = transfer.run(record.value("download_url").toString());
	file.close();

	// A partial file must never be taken for a package, neither here nor by the user.
	if (end != ProgressView::Done || transfer.failed()) {
		file.remove();
		return result;
	}

	result.fresh = true;
	if (transfer.digest() != md5.toLower()) {
		blog(LOG_ERROR, "md5 mismatch of downloaded package, %s, expected %s", Local8(result.path).constData(),
		     Local8(md5).constData());
		file.remove();
		return result;
	}
	result.ready = true;
	return result;
}
