/*
 * Judges a package's minisign signature against the trusted keys and against what the package
 * should be. Judge() holds the steps shared by every check: read the signature, find its key,
 * verify it, parse its claim and compare that claim. judge() verifies the signature over the
 * file's BLAKE2b and compares the claim with the file's size, SHA-256 and expected release.
 * judgeOffer() checks only the trusted comment and compares the claim with a release record before
 * anything is downloaded.
 */
#include "service/package-trust.hpp"

#include <functional>

namespace {

TrustVerdict Verdict(TrustVerdict::Kind kind, bool refused, const QString &reason)
{
	TrustVerdict verdict;
	verdict.kind = kind;
	verdict.refused = refused;
	verdict.reason = reason;
	return verdict;
}

// The first field of the claim that differs from the package, or empty; an empty sha256 is not
// compared.
QString Difference(const PackageClaim &claim, qint64 size, const QString &sha256, const ExpectedRelease &expected)
{
	// A size difference is reported before any named field.
	if (claim.size != uint64_t(size))
		return QString("it is for a package of %1 bytes, this one has %2").arg(claim.size).arg(size);
	// Listed in the order differences are reported. Only the package's SHA-256 is lowercased; the
	// claim's value is compared as given.
	const std::pair<const char *, std::pair<QString, std::string>> fields[] = {
		{"product", {expected.product, claim.product}}, {"branch", {expected.branch, claim.branch}},
		{"platform", {expected.platform, claim.platform}}, {"version", {expected.version, claim.version}},
		{"status", {expected.status, claim.status}},	   {"sha256", {sha256.toLower(), claim.sha256}},
	};
	for (const auto &[name, values] : fields) {
		const QString claimed = QString::fromStdString(values.second);
		// An empty expected value, such as a file's status, is skipped.
		if (!values.first.isEmpty() && values.first != claimed)
			return QString("it is for %1 %2, this package is %3").arg(name, claimed, values.first);
	}
	return QString();
}

using Check = std::function<bool(const Minisign::PublicKey &key, const Minisign::Signature &signature, std::string &error)>;
using Compare = std::function<QString(const PackageClaim &claim)>;

// The steps every signature goes through: read it, find its key, check it with `check`, and
// compare its claim with `compare`.
TrustVerdict Judge(const TrustStore &store, const std::optional<QByteArray> &signature, const Check &check,
		   const Compare &compare)
{
	const bool require = store.requireSignature();
	// A store with keys still checks, even when signatures are not required.
	if (!store.hasKeys() && !require)
		return Verdict(TrustVerdict::Unchecked, false, "no trusted keys are configured");
	if (!signature)
		return Verdict(TrustVerdict::Unsigned, require, "the package has no signature");

	Minisign::Signature parsed;
	std::string error;
	// An unreadable signature is refused whether or not signatures are required.
	if (!Minisign::parseSignature(std::string_view(signature->constData(), size_t(signature->size())), parsed, error))
		return Verdict(TrustVerdict::BadSignature, true, "the signature cannot be read: " + QString::fromStdString(error));
	const QString keyId = QString::fromStdString(Minisign::keyIdText(parsed.keyId));
	const std::optional<Minisign::PublicKey> key = store.key(parsed.keyId);
	TrustVerdict verdict;
	PackageClaim claim;
	QString difference;
	// Each step runs only if the one before passed. An unknown key is refused only when a
	// signature is required.
	if (!key)
		verdict = Verdict(TrustVerdict::UntrustedKey, require, QString("key %1 is not a trusted key").arg(keyId));
	else if (!check(*key, parsed, error))
		verdict = Verdict(TrustVerdict::BadSignature, true, QString::fromStdString(error));
	else if (!PackageClaim::parse(parsed.trustedComment, claim, error))
		verdict = Verdict(TrustVerdict::SignatureMismatch, true, QString::fromStdString(error));
	else if (!(difference = compare(claim)).isEmpty())
		verdict = Verdict(TrustVerdict::SignatureMismatch, true, "the signature does not vouch for this package: " + difference);
	else {
		verdict = Verdict(TrustVerdict::Trusted, false, QString());
		// Only a trusted verdict carries the claim.
		verdict.claim = claim;
	}
	// Every verdict past parsing names the key, even an untrusted one.
	verdict.keyId = keyId;
	return verdict;
}

} // namespace

ExpectedRelease ExpectedRelease::ofRecord(const QJsonObject &record)
{
	return {record.value("product").toString(), record.value("branch").toString(), record.value("platform").toString(),
		record.value("version").toString(), record.value("status").toString()};
}

TrustVerdict TrustVerdict::judge(const TrustStore &store, const std::optional<QByteArray> &signature,
				 const FileDigests &file, const ExpectedRelease &expected)
{
	return Judge(
		store, signature,
		[&](const Minisign::PublicKey &key, const Minisign::Signature &parsed, std::string &error) {
			// Verifies the signature against the file's BLAKE2b digest.
			return Minisign::verifyDigest(key, parsed, file.blake2b, error);
		},
		[&](const PackageClaim &claim) { return Difference(claim, file.size, file.sha256, expected); });
}

TrustVerdict TrustVerdict::judgeOffer(const TrustStore &store, const std::optional<QByteArray> &signature,
				      const QJsonObject &record)
{
	const ExpectedRelease expected = ExpectedRelease::ofRecord(record);
	// No file exists yet, so only the signature over the trusted comment can be checked.
	return Judge(store, signature, Minisign::verifyTrustedComment, [&](const PackageClaim &claim) {
		// A record without "sha256" yields an empty string, which Difference() does not compare.
		return Difference(claim, record.value("package_size").toInteger(), record.value("sha256").toString(), expected);
	});
}
