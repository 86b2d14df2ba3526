/*
 * Creates minisign key pairs and signs catalog releases. makeKeyPair writes the secret key, then
 * the public key, through writeNewFile, which never replaces an existing file. approve reads the
 * secret key through readSecretKey, which rejects a key file that group or others can access. It
 * then streams the package once into both a SHA-256 and a minisign prehash, signs the claim's text
 * with that prehash, and saves the signature at the path the catalog checks for approval.
 */
#include "approval.hpp"

#include "service/minisign.hpp"
#include "service/package-claim.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates `path` with `mode` from the start (never wider, not even for a moment); false when it
// exists.
bool writeNewFile(const QString &path, const std::string &text, mode_t mode, QString &error)
{
	// O_EXCL makes creation fail when the path exists, and `mode` applies from creation on, only
	// narrowed by the umask.
	const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
	if (fd < 0) {
		error = QString("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
		return false;
	}
	// A short write counts as failure; the half-written file is removed so that a later attempt
	// can create it again.
	const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
	const bool closed = ::close(fd) == 0;
	if (!written || !closed) {
		error = QString("cannot write %1").arg(path);
		QFile::remove(path);
		return false;
	}
	return true;
}

bool readSecretKey(const QString &path, Minisign::SecretKey &key, QString &error)
{
	struct stat info;
	if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
		error = QString("cannot read the secret key %1").arg(path);
		return false;
	}
	// Any group or other permission bit refuses the key before its contents are read.
	if (info.st_mode & (S_IRWXG | S_IRWXO)) {
		error = QString("the secret key %1 is open to other users; make it private (chmod 600)").arg(path);
		return false;
	}
	QFile file(path);
	// Far above any key file; the parser names what is wrong with anything else.
	const qint64 limit = 64 * 1024;
	if (!file.open(QIODevice::ReadOnly)) {
		error = QString("cannot read the secret key %1").arg(path);
		return false;
	}
	// At most `limit` bytes are read; a longer file reaches the parser cut short.
	QByteArray text = file.read(limit);
	std::string parseError;
	const bool parsed = Minisign::parseSecretKey(std::string_view(text.constData(), size_t(text.size())), key,
						     parseError);
	// The key text is wiped from memory whether or not it parsed.
	sodium_memzero(text.data(), size_t(text.size()));
	if (!parsed)
		error = QString("%1: %2").arg(path, QString::fromStdString(parseError));
	return parsed;
}

} // namespace

namespace Approval {

bool makeKeyPair(const QString &prefix, QString &error)
{
	const Minisign::KeyPair pair = Minisign::generateKeyPair();
	std::string secret = Minisign::formatSecretKey(pair.secretKey);
	// The secret key is written first and its text is wiped right after, whatever the outcome.
	const bool written = writeNewFile(prefix + ".key", secret, 0600, error);
	sodium_memzero(secret.data(), secret.size());
	if (!written)
		return false;
	if (!writeNewFile(prefix + ".pub", Minisign::formatPublicKey(pair.publicKey), 0644, error)) {
		// Half a key pair is no use.
		QFile::remove(prefix + ".key");
		return false;
	}
	return true;
}

bool approve(const Catalog &catalog, const Release &release, const QString &keyPath, QString &error)
{
	Minisign::SecretKey key;
	if (!readSecretKey(keyPath, key, error))
		return false;

	// The claim is made from the file as it is now, not from what the catalog read at load.
	PackageClaim claim;
	claim.product = release.product.toStdString();
	claim.branch = release.branch.toStdString();
	claim.platform = release.platform.toStdString();
	claim.version = release.version.toStdString();
	claim.status = release.status.toStdString();
	QCryptographicHash sha256(QCryptographicHash::Sha256);
	Minisign::Prehash prehash;
	const QString packagePath = QDir(catalog.folder()).filePath(release.file);
	// One pass over the file feeds both the claim's SHA-256 and the prehash that is signed, so
	// both describe the same bytes.
	if (!Catalog::readPieces(packagePath, [&](QByteArrayView piece) {
		    sha256.addData(piece);
		    prehash.add(piece.data(), size_t(piece.size()));
		    claim.size += uint64_t(piece.size());
	    })) {
		error = QString("cannot read %1").arg(packagePath);
		return false;
	}
	claim.sha256 = sha256.result().toHex().toStdString();

	std::string comment, signError;
	Minisign::Signature signature;
	if (!claim.toComment(comment, signError) || !Minisign::sign(key, prehash.result(), comment, signature, signError)) {
		error = QString("cannot sign %1: %2").arg(release.file, QString::fromStdString(signError));
		return false;
	}
	const QByteArray text = QByteArray::fromStdString(Minisign::formatSignature(signature));
	QSaveFile file(catalog.signaturePath(release));
	// QSaveFile writes elsewhere and replaces the signature only on commit, so a failure leaves
	// any earlier signature in place.
	if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
		error = QString("cannot write %1: %2").arg(file.fileName(), file.errorString());
		return false;
	}
	return true;
}

} // namespace Approval
