#pragma once

// Release signatures made in the test: a fresh key pair, its public key put where the program
// looks for trusted keys, and signatures of package files with the claim a test chooses.
//
//   TestSigner signer;
//   signer.trustIn(home.kestroDir());
//   WriteFile(package + ".minisig", signer.sign(package, {"zorin", "release", "sigma-s1", "2.2.0.1"}));

#include "core-test.hpp"
#include "service/file-digests.hpp"
#include "service/minisign.hpp"
#include "service/package-claim.hpp"

struct ClaimFields {
	QString product;
	QString branch;
	QString platform;
	QString version;
	QString status = "stable";
};

class TestSigner {
	Minisign::KeyPair pair = Minisign::generateKeyPair();

public:
	QString keyId() const { return QString::fromStdString(Minisign::keyIdText(pair.publicKey.id)); }
	QByteArray publicKey() const { return QByteArray::fromStdString(Minisign::formatPublicKey(pair.publicKey)); }

	// Puts the public key into folder/trusted-keys.d (the machine's or a user's folder).
	void trustIn(const QString &folder, const QString &name = "test") const
	{
		WriteFile(folder + "/trusted-keys.d/" + name + ".pub", publicKey());
	}

	// A signature file of the file at path whose claim names these fields and the file's own size
	// and SHA-256; empty when the file cannot be read or the claim not written.
	QByteArray sign(const QString &path, const ClaimFields &fields) const
	{
		FileDigests digests;
		QString readError;
		if (!FileDigests::read(path, digests, readError))
			return QByteArray();
		PackageClaim claim;
		claim.product = fields.product.toStdString();
		claim.branch = fields.branch.toStdString();
		claim.platform = fields.platform.toStdString();
		claim.version = fields.version.toStdString();
		claim.status = fields.status.toStdString();
		claim.size = uint64_t(digests.size);
		claim.sha256 = digests.sha256.toStdString();
		std::string comment, error;
		return claim.toComment(comment, error) ? signWithComment(path, comment) : QByteArray();
	}

	// A signature file of the file at path with this trusted comment.
	QByteArray signWithComment(const QString &path, const std::string &comment) const
	{
		FileDigests digests;
		QString readError;
		std::string error;
		Minisign::Signature signature;
		if (!FileDigests::read(path, digests, readError) ||
		    !Minisign::sign(pair.secretKey, digests.blake2b, comment, signature, error))
			return QByteArray();
		return QByteArray::fromStdString(Minisign::formatSignature(signature));
	}
};
