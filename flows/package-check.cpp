/*
 * Decides whether a package may be used. Each entry point passes Check a trust store, a signature
 * source and a builder for the expected release, and calls each of them only when needed. When the
 * store has no keys and requires no signature, Check judges with empty inputs and touches no file.
 * Otherwise it gets the signature on the calling thread, digests and judges on the thread pool,
 * and logs the verdict. outcomeCode and refusalText turn a refused verdict's kind into the flow's
 * code and the user's text.
 */
#include "flows/package-check.hpp"

#include "app/ks-app-base.hpp"
#include "flows/wait-for.hpp"
#include "service/common-util.hpp"
#include "service/signature-source.hpp"

#include <QtConcurrent>

#include <util/base.h>

#include <functional>

namespace {

// Digests the file and judges it on the thread pool while this thread's event loop goes on.
TrustVerdict JudgeInBackground(const TrustStore &store, const std::optional<QByteArray> &signature, const QString &path,
			       const std::function<ExpectedRelease()> &expected)
{
	// Capturing by reference holds because WaitFor does not return before the task has ended.
	// expected() therefore runs on the pool thread.
	QFuture<TrustVerdict> task = QtConcurrent::run([&]() {
		FileDigests digests;
		QString error;
		// A file that cannot be digested is refused as a bad signature, with the read error as its
		// reason.
		if (!FileDigests::read(path, digests, error)) {
			TrustVerdict verdict;
			verdict.kind = TrustVerdict::BadSignature;
			verdict.refused = true;
			verdict.reason = error;
			return verdict;
		}
		return TrustVerdict::judge(store, signature, digests, expected());
	});
	WaitFor(task);
	return task.result();
}

TrustVerdict Logged(const QString &path, const TrustVerdict &verdict)
{
	const QByteArray file = CommUtil::logEscaped(path);
	const QByteArray reason = CommUtil::logEscaped(verdict.reason);
	// There are three cases. A refused package is logged as an error with the code's name, for
	// example "unsigned". A trusted one is logged as info with its key. Any other package is taken
	// without a trusted key, and a warning says so.
	if (verdict.refused)
		blog(LOG_ERROR, "package %s refused, %s: %s", file.constData(),
		     OutcomeCodeName(PackageCheck::outcomeCode(verdict.kind)).toUtf8().constData(), reason.constData());
	else if (verdict.kind == TrustVerdict::Trusted)
		blog(LOG_INFO, "package %s signed by trusted key %s", file.constData(), verdict.keyId.toUtf8().constData());
	else
		blog(LOG_WARNING, "package %s not signed by a trusted key, used as it is: %s", file.constData(),
		     reason.constData());
	return verdict;
}

ExpectedRelease ExpectedOfFile(const QString &path, const FwPackage::FirmwareLine *line)
{
	ExpectedRelease expected;
	FwPackage::Header header;
	uint64_t payloadOffset = 0;
	std::string error;
	// The header's line and version are used only when the file's header checks out; otherwise the
	// fields keep their defaults.
	if (FwPackage::checkFile(path.toLocal8Bit().toStdString(), header, payloadOffset, error)) {
		expected.product = QString::fromStdString(header.line.product);
		expected.branch = QString::fromStdString(header.line.branch);
		expected.platform = QString::fromStdString(header.line.platform);
		expected.version = QString::fromStdString(header.version);
	}
	// The camera's line decides: a signature for another line never lets a package reach it.
	if (line) {
		expected.product = QString::fromStdString(line->product);
		expected.branch = QString::fromStdString(line->branch);
		expected.platform = QString::fromStdString(line->platform);
	}
	return expected;
}

// The verdict on the file at path; nothing is fetched or read when no trust is configured.
TrustVerdict Check(const TrustStore &store, const QString &path,
		   const std::function<std::optional<QByteArray>()> &signature,
		   const std::function<ExpectedRelease()> &expected)
{
	// TrustVerdict::judge still decides the kind here, from no signature, empty digests and an
	// empty expectation.
	if (!store.hasKeys() && !store.requireSignature())
		return Logged(path, TrustVerdict::judge(store, std::nullopt, FileDigests(), ExpectedRelease()));
	// signature() runs here, before the background task starts; only the digest and the judgement
	// go to the pool.
	return Logged(path, JudgeInBackground(store, signature(), path, expected));
}

} // namespace

namespace PackageCheck {

TrustVerdict online(const QJsonObject &record, const QString &path)
{
	// The record is read once, before the check, and the lambda only returns that copy.
	const ExpectedRelease expected = ExpectedRelease::ofRecord(record);
	return Check(
		TrustStore::load(), path, [&]() { return SignatureSource::fetch(SignatureSource::urlOf(record)); },
		[&]() { return expected; });
}

TrustVerdict file(const QString &path, const FwPackage::FirmwareLine *line)
{
	// The trust settings are loaded afresh on every call.
	return file(path, line, TrustStore::load());
}

TrustVerdict file(const QString &path, const FwPackage::FirmwareLine *line, const TrustStore &store)
{
	return Check(
		store, path, [&]() { return SignatureSource::besideFile(path); }, [&]() { return ExpectedOfFile(path, line); });
}

// Unchecked and Trusted are not refusals, so they map to None.
OutcomeCode outcomeCode(TrustVerdict::Kind kind)
{
	switch (kind) {
	case TrustVerdict::Unsigned:
		return OutcomeCode::Unsigned;
	case TrustVerdict::BadSignature:
		return OutcomeCode::BadSignature;
	case TrustVerdict::UntrustedKey:
		return OutcomeCode::UntrustedKey;
	case TrustVerdict::SignatureMismatch:
		return OutcomeCode::SignatureMismatch;
	case TrustVerdict::Unchecked:
	case TrustVerdict::Trusted:
		break;
	}
	return OutcomeCode::None;
}

QString refusalText(TrustVerdict::Kind kind)
{
	switch (kind) {
	case TrustVerdict::Unsigned:
		return LocaleString("Trust.Unsigned");
	case TrustVerdict::UntrustedKey:
		return LocaleString("Trust.UntrustedKey");
	case TrustVerdict::SignatureMismatch:
		return LocaleString("Trust.SignatureMismatch");
	// Any other kind, BadSignature included, gets the bad-signature text.
	default:
		return LocaleString("Trust.BadSignature");
	}
}

} // namespace PackageCheck
