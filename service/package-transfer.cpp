/*
 * Downloads one package into its partial file and names it as the package only after its digest
 * matches the release's. start() keeps whatever an earlier attempt left that still matches, seeds
 * a fresh digest with those bytes and calls request(). Each reply's signals then lead to
 * acceptHeaders(), which decides whether the body goes into the file, to drain(), which writes and
 * hashes it, and to onFinished(), which either verifies or retries. The reply, the digest and the
 * three timers all report to `context`, and `state` makes every handler ignore signals once the
 * transfer has left Running. end() reads back the failure that fail() recorded.
 */
#include "service/package-transfer.hpp"

#include "service/common-util.hpp"
#include "service/network.hpp"
#include "service/partial-file.hpp"
#include "service/stream-digest.hpp"

#include <QNetworkReply>
#include <QRegularExpression>

#include <util/base.h>

namespace {

// Errors of the connection rather than of the request: the same request may well succeed.
bool IsRetryable(QNetworkReply::NetworkError error)
{
	switch (error) {
	case QNetworkReply::ConnectionRefusedError:
	case QNetworkReply::RemoteHostClosedError:
	case QNetworkReply::TimeoutError:
	case QNetworkReply::TemporaryNetworkFailureError:
	case QNetworkReply::NetworkSessionFailedError:
	case QNetworkReply::UnknownNetworkError:
		return true;
	default:
		return false;
	}
}

struct ContentRange {
	qint64 first = -1;
	qint64 last = -1;
	qint64 total = -1;
};

// The whole value must match. At most 18 digits keeps each number within qint64. Anything else,
// such as a "*" total, yields all -1, which acceptRange() never accepts.
ContentRange ParseContentRange(const QByteArray &value)
{
	static const QRegularExpression pattern("^bytes (\\d{1,18})-(\\d{1,18})/(\\d{1,18})$");
	const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value.trimmed()));
	if (!match.hasMatch())
		return {};
	return {match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
}

// What the service calls this version of the file, for If-Range: a strong ETag, else
// Last-Modified; empty when it names neither in a form that can be sent back.
QString Validator(const QNetworkReply *reply)
{
	QString validator = QString::fromLatin1(reply->rawHeader("ETag"));
	if (validator.isEmpty() || validator.startsWith("W/"))
		validator = QString::fromLatin1(reply->rawHeader("Last-Modified"));
	// A value with control or non-ASCII characters is dropped, so the next retry falls back to
	// starting over.
	return PartialFile::isValidator(validator) ? validator : QString();
}

} // namespace

PackageTransfer::PackageTransfer(Package package, const QString &packagePath, const PackageDownload::Options &options,
				 ProgressView &view)
	: package(std::move(package)), file(packagePath), options(options), view(view)
{
	// The stall timer is single-shot and drain() restarts it on each chunk. The rate timer repeats
	// for each window. The retry timer fires request() once after the backoff.
	stallTimer.setSingleShot(true);
	QObject::connect(&stallTimer, &QTimer::timeout, &context, [this]() {
		retry(QString("no data received for %1 ms").arg(PackageDownload::patience.stallMs));
	});
	QObject::connect(&rateTimer, &QTimer::timeout, &context, [this]() { checkRate(); });
	retryTimer.setSingleShot(true);
	QObject::connect(&retryTimer, &QTimer::timeout, &context, [this]() { request(); });
}

PackageTransfer::~PackageTransfer()
{
	dropReply();
}

void PackageTransfer::start()
{
	// The validator comes back from the saved record. kept is 0 unless the record matches this
	// release's URL, size and MD5.
	const qint64 kept = file.resumable({package.url, package.size, package.md5, QString()}, validator);
	QString error;
	if (!file.open(kept, error)) {
		failWrite(error);
		return;
	}
	received = kept;
	// The digest must see the kept bytes before any new ones, so it is created before request().
	newDigest();
	if (kept > 0) {
		// Hashed on the digest's thread while the rest arrives.
		digest->addFile(file.path(), kept);
		blog(LOG_INFO, "resuming download of %s at %lld of %lld bytes", CommUtil::logEscaped(file.packagePath()).constData(),
		     (long long)kept, (long long)package.size);
	}
	request();
}

PackageDownload::Failure PackageTransfer::end(ProgressView::End viewEnd, QString &reason)
{
	// Stopping the retry timer and dropping the reply first means no late signal can change
	// `failure` after it is returned.
	retryTimer.stop();
	dropReply();
	// A Failed transfer is left alone here: failNetwork() already decided whether its bytes stay.
	if (viewEnd == ProgressView::Closed && (state == State::Running || state == State::Verifying)) {
		state = State::Failed;
		failure = PackageDownload::Failure::Cancelled;
		failureReason = "cancelled";
		file.discard();
		blog(LOG_INFO, "download cancelled, partial file removed: %s", CommUtil::logEscaped(file.path()).constData());
	}
	// A verified package the user did not see to its end (the program closes) is not used either.
	if (state == State::Committed && viewEnd != ProgressView::Done) {
		failure = PackageDownload::Failure::Cancelled;
		failureReason = "cancelled";
	}
	reason = failureReason;
	return failure;
}

void PackageTransfer::request()
{
	// Reset for each reply. replyStart fixes where this body begins in the package, and
	// windowStart restarts the rate check.
	headersSeen = false;
	takingBody = false;
	replyStart = received;
	windowStart = received;
	reply = Network::get()->downloadFile(package.url, received, validator);
	reply->setReadBufferSize(PackageDownload::ReadBufferSize);
	// metaDataChanged can fire more than once, and drain() may get to acceptHeaders() first;
	// headersSeen makes it run once per reply.
	QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [this]() {
		if (!headersSeen)
			acceptHeaders();
	});
	// With a bounded buffer the reply waits for it to be emptied: drain on every arrival.
	QObject::connect(reply, &QNetworkReply::readyRead, &context, [this]() { drain(); });
	QObject::connect(reply, &QNetworkReply::downloadProgress, &context,
			 [this](qint64 replyReceived, qint64 replyTotal) { onProgress(replyReceived, replyTotal); });
	QObject::connect(reply, &QNetworkReply::errorOccurred, &context, [this]() { onError(); });
	QObject::connect(reply, &QNetworkReply::finished, &context, [this]() { onFinished(); });
	stallTimer.start(PackageDownload::patience.stallMs);
	rateTimer.start(PackageDownload::patience.rateWindowMs);
}

void PackageTransfer::acceptHeaders()
{
	headersSeen = true;
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	// 416 on a resumed request means the range cannot be served, so the transfer drops its bytes
	// and asks for the whole file.
	if (replyStart > 0 && status == 416) {
		requestFromStart(QString("the service cannot send the rest from byte %1 (HTTP 416)").arg(replyStart));
		return;
	}
	// Error statuses reach onError() once the reply ends.
	if (status == 0 || status >= 400)
		return;
	// Only 200 and 206 carry a body worth keeping; a redirect or other status that gets here is
	// refused.
	if (status != 200 && status != 206) {
		failNetwork(PackageDownload::Failure::ServiceRefused, QString("unexpected HTTP status %1").arg(status));
		return;
	}
	if (status == 206 && !acceptRange())
		return;
	// After startOver() replyStart is 0, so the length check below compares against the whole
	// package size.
	if (status == 200 && replyStart > 0) {
		blog(LOG_WARNING, "download of %s starts over: the service sent the whole file (it changed, or it ignores "
				  "ranges)",
		     CommUtil::logEscaped(file.packagePath()).constData());
		if (!startOver())
			return;
	}

	const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
	// For example, package size 1000 resumed at 400 must announce 600. A missing header passes,
	// and drain() still caps the bytes.
	if (length.isValid() && length.toLongLong() != package.size - replyStart) {
		refuseSize(QString("the service announced %1 bytes from byte %2, but the release record has package_size %3")
			       .arg(length.toLongLong())
			       .arg(replyStart)
			       .arg(package.size));
		return;
	}
	// Only a reply from byte 0 sets the validator and record. A resumed reply keeps the one its
	// first bytes came under, and an empty one removes the record.
	if (replyStart == 0) {
		validator = Validator(reply);
		QString error;
		if (!file.saveOrigin({package.url, package.size, package.md5, validator}, error)) {
			failWrite(error);
			return;
		}
	}
	takingBody = true;
}

bool PackageTransfer::acceptRange()
{
	// A 206 answer to a request from byte 0 cannot be placed correctly.
	if (replyStart == 0) {
		failNetwork(PackageDownload::Failure::ServiceRefused, "the service sent part of the package when asked for all of it");
		return false;
	}
	const QByteArray header = reply->rawHeader("Content-Range");
	const ContentRange range = ParseContentRange(header);
	const QString served = Validator(reply);
	// For example, resuming at 400 of 1000 needs "bytes 400-999/1000". A missing validator is
	// tolerated, but a different one means the file changed.
	if (range.first == replyStart && range.last == package.size - 1 && range.total == package.size &&
	    (served.isEmpty() || served == validator))
		return true;
	requestFromStart(QString("the service answered with the range %1 of %2")
				 .arg(QString::fromUtf8(CommUtil::logQuoted(QString::fromLatin1(header))),
				      QString::fromUtf8(CommUtil::logQuoted(served))));
	return false;
}

void PackageTransfer::drain(Drain amount)
{
	// reply is null after dropReply(), and any later state means the body is no longer wanted.
	if (state != State::Running || !reply)
		return;
	if (!headersSeen)
		acceptHeaders();
	// Leaving data in the reply's bounded buffer while the digest is full holds the connection
	// back. roomAvailable calls drain() again. Whole ignores the digest so nothing that arrived is
	// lost.
	if (!takingBody || (amount == Drain::WhileDigestHasRoom && !digest->hasRoom()))
		return;
	const QByteArray data = reply->readAll();
	if (data.isEmpty())
		return;
	// For example, size 1000 with 900 received refuses a 200-byte chunk, before anything is
	// written.
	if (data.size() > package.size - received) {
		refuseSize(QString("the service sent more than the %1 bytes of package_size").arg(package.size));
		return;
	}
	QString error;
	if (!file.write(data, error)) {
		failWrite(error);
		return;
	}
	// Only bytes the file has taken count towards its digest.
	digest->add(data);
	received += data.size();
	// Restarts with the interval given in request().
	stallTimer.start();
}

void PackageTransfer::onProgress(qint64 replyReceived, qint64 replyTotal)
{
	// Logs positions within the whole package. An unknown total (0 or -1) is logged as given.
	blog(options.progressLogLevel, "%lld %lld", (long long)(replyStart + replyReceived),
	     (long long)(replyTotal > 0 ? replyStart + replyTotal : replyTotal));
	drain();
	// The view hears only when the whole percent changes, not on every chunk.
	if (state == State::Running && takingBody && percent() != shownPercent) {
		shownPercent = percent();
		show(ProgressReport::progress(shownPercent, progressText(shownPercent)));
	}
}

void PackageTransfer::onError()
{
	if (state != State::Running)
		return;
	// HTTP error statuses are not retried: 400 and above mean the service refused; other errors
	// are network failures.
	if (IsRetryable(reply->error()))
		retry(reply->errorString());
	else if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
		failNetwork(PackageDownload::Failure::ServiceRefused, reply->errorString());
	else
		failNetwork(PackageDownload::Failure::Network, reply->errorString());
}

void PackageTransfer::onFinished()
{
	// A reply that ended in error was already handled by onError().
	if (state != State::Running || reply->error() != QNetworkReply::NoError)
		return;
	drain(Drain::Whole);
	// takingBody is false when acceptHeaders() rejected the body or failed.
	if (state != State::Running || !takingBody)
		return;
	// A clean end with bytes missing counts as an interrupted connection.
	if (received < package.size) {
		retry(QString("the connection ended after %1 of %2 bytes").arg(received).arg(package.size));
		return;
	}
	verify();
}

void PackageTransfer::checkRate()
{
	// For example, a rate of 10000 bytes per second and a 5000 ms window require 50000 bytes per
	// window.
	const qint64 least = PackageDownload::MinimumRate * PackageDownload::patience.rateWindowMs / 1000;
	if (received - windowStart < least) {
		retry(QString("less than %1 bytes received in %2 ms").arg(least).arg(PackageDownload::patience.rateWindowMs));
		return;
	}
	windowStart = received;
}

void PackageTransfer::retry(const QString &reason)
{
	// What arrived before the connection failed is good.
	drain(Drain::Whole);
	// drain() may have failed the transfer, for instance on an oversized or unwritable chunk.
	if (state != State::Running)
		return;
	dropReply();
	// After MaxRetries retries, the next interruption is final.
	if (retries == PackageDownload::MaxRetries) {
		failNetwork(PackageDownload::Failure::Network, reason);
		return;
	}
	++retries;
	// The delay doubles each time: with a first delay of 1000 ms, retries 1, 2 and 3 wait 1000,
	// 2000 and 4000 ms.
	const int delayMs = PackageDownload::patience.firstRetryDelayMs << (retries - 1);
	blog(LOG_WARNING, "download of %s interrupted at %lld of %lld bytes, error = %s; retry %d of %d in %d ms",
	     CommUtil::logEscaped(file.packagePath()).constData(), (long long)received, (long long)package.size,
	     CommUtil::logQuoted(reason).constData(), retries, PackageDownload::MaxRetries, delayMs);
	// Without a validator the service could not tell whether the rest belongs to the same file.
	if (received > 0 && validator.isEmpty() && !startOver())
		return;
	// Forces onProgress() to report again once bytes flow, so progressText() replaces the retry
	// notice.
	shownPercent = -1;
	// Rounds up to whole seconds, so 1500 ms shows as 2.
	show(ProgressReport::progress(percent(), options.texts.retrying((delayMs + 999) / 1000, retries,
									PackageDownload::MaxRetries)));
	retryTimer.start(delayMs);
}

bool PackageTransfer::startOver()
{
	QString error;
	if (!file.restart(error)) {
		failWrite(error);
		return false;
	}
	// Bytes already hashed no longer belong to the file, so the old digest is replaced along with
	// the offsets and validator.
	received = replyStart = windowStart = 0;
	validator.clear();
	newDigest();
	return true;
}

void PackageTransfer::requestFromStart(const QString &reason)
{
	blog(LOG_WARNING, "download of %s starts over: %s", CommUtil::logEscaped(file.packagePath()).constData(),
	     reason.toUtf8().constData());
	dropReply();
	// When restart fails, failWrite() has already ended the transfer, so no request follows.
	if (startOver())
		request();
}

void PackageTransfer::verify()
{
	// Leaving Running makes drain(), onError() and onFinished() ignore any remaining signals.
	state = State::Verifying;
	dropReply();
	QString error;
	// The file must close without error before the digest result can be trusted to describe it;
	// finish() then reports through onDigest().
	if (!file.close(error)) {
		failWrite(error);
		return;
	}
	digest->finish();
}

void PackageTransfer::onDigest(const QString &md5, const QString &sha256)
{
	if (state != State::Verifying)
		return;
	// Each digest the release names must match; the SHA-256 is optional in a record.
	const char *differs = nullptr;
	QString expected;
	// The release's hex is lowercased before comparing, so it may be given in either case.
	if (md5 != package.md5.toLower()) {
		differs = "md5";
		expected = package.md5;
	} else if (!package.sha256.isEmpty() && sha256 != package.sha256.toLower()) {
		differs = "sha256";
		expected = package.sha256;
	}
	if (differs) {
		blog(LOG_ERROR, "%s mismatch of downloaded package, %s, expected %s", differs,
		     CommUtil::logEscaped(file.packagePath()).constData(), CommUtil::logQuoted(expected).constData());
		// Mismatching bytes are removed rather than kept for a resume.
		file.discard();
		fail(PackageDownload::Failure::DigestMismatch, QString("the package's %1 differs from the release's").arg(differs));
		return;
	}
	QString error;
	// Only after both digests match does the partial file take the package's name.
	if (!file.commit(error)) {
		failWrite(error);
		return;
	}
	state = State::Committed;
	show(ProgressReport::done(progressText(100)));
}

void PackageTransfer::logFailure(const QString &error) const
{
	blog(LOG_ERROR, "download failed, %s, error = %s", CommUtil::logEscaped(file.packagePath()).constData(),
	     CommUtil::logQuoted(error).constData());
}

void PackageTransfer::failNetwork(PackageDownload::Failure why, const QString &error)
{
	logFailure(error);
	// Bytes the service named a validator for stay for the next attempt, which asks for the rest.
	if (received == 0 || validator.isEmpty())
		file.discard();
	fail(why, error);
}

void PackageTransfer::failWrite(const QString &error)
{
	// Nothing to resume, and a full disk gets its space back.
	logFailure("cannot write: " + error);
	file.discard();
	// diskFull() looks at the errno of the last failed write, so a close or rename failure reports
	// WriteFailed.
	fail(file.diskFull() ? PackageDownload::Failure::DiskFull : PackageDownload::Failure::WriteFailed, error);
}

void PackageTransfer::refuseSize(const QString &error)
{
	logFailure(error);
	file.discard();
	fail(PackageDownload::Failure::Size, error);
}

void PackageTransfer::fail(PackageDownload::Failure why, const QString &error)
{
	state = State::Failed;
	failure = why;
	failureReason = error;
	retryTimer.stop();
	dropReply();
	show(ProgressReport::stopped(options.texts.failure(why, package.folder)));
}

void PackageTransfer::dropReply()
{
	stallTimer.stop();
	rateTimer.stop();
	takingBody = false;
	if (!reply)
		return;
	// Cuts every connection from this reply to `context`, so signals already queued or emitted by
	// abort() reach no handler.
	QObject::disconnect(reply, nullptr, &context, nullptr);
	// A reply that reported an error is ending already.
	if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
		reply->abort();
	// Deferred, since this can run inside one of the reply's own signals.
	reply->deleteLater();
	reply = nullptr;
}

void PackageTransfer::newDigest()
{
	digest = std::make_unique<StreamDigest>();
	// With drain() stopping whenever the digest is full, this signal is what resumes reading.
	QObject::connect(digest.get(), &StreamDigest::roomAvailable, &context, [this]() { drain(); });
	QObject::connect(digest.get(), &StreamDigest::finished, &context,
			 [this](const QString &md5, const QString &sha256) { onDigest(md5, sha256); });
}

void PackageTransfer::show(const ProgressReport &report)
{
	PostProgress(&view, report);
}

int PackageTransfer::percent() const
{
	// 100 is for a verified file only.
	return std::min(99, int(received * 100 / package.size));
}

QString PackageTransfer::progressText(int value) const
{
	// texts.progress may be an empty function, which leaves the text empty.
	QString text = options.texts.progress ? options.texts.progress(value) : QString();
	// Replaces the retry notice once bytes flow again.
	if (text.isEmpty() && retries > 0 && value < 100)
		text = options.texts.resumed;
	return text;
}
