#pragma once

#include "service/file-digests.hpp"
#include "service/package-claim.hpp"
#include "service/trust-store.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What a package should be: the release fields a signature's claim must name. An empty field is
// not compared (a package file says nothing of its status).
struct ExpectedRelease {
	QString product;
	QString branch;
	QString platform;
	QString version;
	QString status;

	// The fields of a release record (its platform under "platform").
	static ExpectedRelease ofRecord(const QJsonObject &record);
};

// A package's signature judged against the trusted keys and what the package should be.
//
// With no trusted key and no requirement nothing is checked: packages are taken as they always
// were. Otherwise a signature that cannot be read, does not match the file, or vouches for
// another release is always refused; a missing signature, or one by a key not trusted here, is
// refused only when a signature is required (it is no worse than none).
struct TrustVerdict {
	enum Kind {
		Unchecked,         // no trusted key, none required
		Trusted,           // a trusted key's signature whose claim matches the package
		Unsigned,          // no signature
		BadSignature,      // a signature that cannot be read or does not match the file
		UntrustedKey,      // a signature by a key that is not trusted here
		SignatureMismatch, // a trusted key's signature of another release, line or file
	};

	Kind kind = Unchecked;
	bool refused = false;
	QString keyId;                     // the signing key, once the signature was read
	std::optional<PackageClaim> claim; // what a trusted key's signature binds
	QString reason;                    // why it is not trusted, in detail

	// signature is the text of the package's signature file, none when it has none.
	static TrustVerdict judge(const TrustStore &store, const std::optional<QByteArray> &signature,
				  const FileDigests &file, const ExpectedRelease &expected);
	// The signature a release service offers with a release record, before its package is
	// fetched: its claim must match the record (size, and SHA-256 when the record has one).
	static TrustVerdict judgeOffer(const TrustStore &store, const std::optional<QByteArray> &signature,
				       const QJsonObject &record);
};
