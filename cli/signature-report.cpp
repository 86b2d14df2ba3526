/*
 * Turns a TrustVerdict into kestroctl's two reports, a JSON object and a line of text, and judges
 * the signature offered with a release record. Both reports name the verdict through VerdictName,
 * so the JSON verdict and a refusal's text agree.
 */
#include "cli/signature-report.hpp"

#include "flows/package-check.hpp"
#include "service/signature-source.hpp"

namespace {

QJsonValue OrNull(const QString &text)
{
	// An empty key id or reason becomes JSON null rather than an empty string.
	return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString Text(const std::string &text)
{
	return QString::fromStdString(text);
}

} // namespace

TrustVerdict OfferedSignature(const QJsonObject &record)
{
	return TrustVerdict::judgeOffer(TrustStore::load().withSignatureRequired(),
					SignatureSource::fetch(SignatureSource::urlOf(record)), record);
}

QString VerdictName(const TrustVerdict &verdict)
{
	return verdict.kind == TrustVerdict::Trusted ? QString("trusted")
						     : OutcomeCodeName(PackageCheck::outcomeCode(verdict.kind));
}

QJsonObject SignatureObject(const TrustVerdict &verdict)
{
	QJsonValue claim;
	if (verdict.claim) {
		const PackageClaim &c = *verdict.claim;
		claim = QJsonObject{{"product", Text(c.product)}, {"branch", Text(c.branch)},
				    {"platform", Text(c.platform)}, {"version", Text(c.version)},
				    {"status", Text(c.status)},	    {"size", qint64(c.size)},
				    {"sha256", Text(c.sha256)}};
	}
	// signed is true for every kind but Unsigned, so a bad or untrusted signature still counts as
	// signed.
	return QJsonObject{{"signed", verdict.kind != TrustVerdict::Unsigned},
			   {"key_id", OrNull(verdict.keyId)},
			   {"trusted", verdict.kind == TrustVerdict::Trusted},
			   {"verdict", VerdictName(verdict)},
			   {"claim", claim},
			   {"reason", OrNull(verdict.reason)}};
}

QString SignatureLine(const TrustVerdict &verdict)
{
	switch (verdict.kind) {
	case TrustVerdict::Trusted: {
		const PackageClaim &c = *verdict.claim;
		// One arg call with six strings fills %1 to %6; the size and sha256 follow in separate arg
		// calls for %7 and %8.
		return QString("signed by trusted key %1 for %2/%3/%4 %5 (%6), %7 bytes, sha256 %8")
			.arg(verdict.keyId, Text(c.product), Text(c.branch), Text(c.platform), Text(c.version), Text(c.status))
			.arg(qint64(c.size))
			.arg(Text(c.sha256));
	}
	case TrustVerdict::Unsigned:
		return "not signed";
	case TrustVerdict::UntrustedKey:
		return QString("signed by key %1, which is not trusted here").arg(verdict.keyId);
	default:
		return QString("not trusted, %1: %2").arg(VerdictName(verdict), verdict.reason);
	}
}
