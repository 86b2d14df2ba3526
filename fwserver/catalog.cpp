/*
 * Keeps a folder's release list in memory, read from and written to catalog.json. load turns each
 * JSON entry into a Release through releaseFromJson and then digests its package, so sizes and
 * hashes come from the files; save writes the list back through releaseToJson. newest, find and
 * byFile return pointers into the list, which load and add may invalidate. add copies a package
 * in, updates the list and saves at once.
 */
#include "catalog.hpp"

#include "fw-package.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

uint32_t versionNumber(const QString &version)
{
	// Callers treat zero as a version that cannot be read.
	return FwPackage::versionNumber(version.toStdString());
}

bool releaseFromJson(const QJsonObject &entry, Release &release, QString &error)
{
	// Kind must match one of the two names exactly; a missing kind is unknown.
	const QString kind = entry.value("kind").toString();
	if (kind == Catalog::kindName(Release::Kind::Firmware))
		release.kind = Release::Kind::Firmware;
	else if (kind == Catalog::kindName(Release::Kind::Application))
		release.kind = Release::Kind::Application;
	else {
		error = QString("unknown kind \"%1\" (firmware or application)").arg(kind);
		return false;
	}
	// Missing or non-string fields read as empty; status and notes may stay empty.
	release.product = entry.value("product").toString();
	release.branch = entry.value("branch").toString();
	release.platform = entry.value("platform").toString();
	release.version = entry.value("version").toString();
	release.status = entry.value("status").toString();
	release.file = entry.value("file").toString();
	release.notes = entry.value("notes").toArray();
	if (release.product.isEmpty() || release.branch.isEmpty() || release.platform.isEmpty()) {
		error = "product, branch and platform must be given";
		return false;
	}
	if (versionNumber(release.version) == 0) {
		error = QString("invalid version \"%1\" (four numbers 0-255)").arg(release.version);
		return false;
	}
	if (!Catalog::validFileName(release.file)) {
		error = QString("invalid file name \"%1\"").arg(release.file);
		return false;
	}
	return true;
}

// Size and digests are not written; load recomputes them from the files.
QJsonObject releaseToJson(const Release &release)
{
	return QJsonObject{
		{"kind", Catalog::kindName(release.kind)},
		{"product", release.product},
		{"branch", release.branch},
		{"platform", release.platform},
		{"version", release.version},
		{"status", release.status},
		{"file", release.file},
		{"notes", release.notes},
	};
}

} // namespace

QString Catalog::kindName(Release::Kind kind)
{
	return kind == Release::Kind::Application ? QStringLiteral("application") : QStringLiteral("firmware");
}

Catalog::Catalog(QString folder) : m_folder(std::move(folder)) {}

bool Catalog::load(QStringList &problems)
{
	const QString path = QDir(m_folder).filePath(fileName());
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		problems << QString("cannot read %1: %2").arg(path, file.errorString());
		return false;
	}
	QJsonParseError parseError;
	const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
	// Both invalid JSON and valid JSON of the wrong shape end here, with the parser's message.
	if (!document.isObject() || !document.object().value("releases").isArray()) {
		problems << QString("%1 is not a catalog (an object with a \"releases\" array): %2")
				    .arg(path, parseError.errorString());
		return false;
	}

	// The list is cleared only once the document is usable, so a failed load keeps the previous
	// releases.
	m_releases.clear();
	const QJsonArray entries = document.object().value("releases").toArray();
	for (int i = 0; i < entries.size(); i++) {
		Release release;
		QString error;
		if (!releaseFromJson(entries[i].toObject(), release, error)) {
			problems << QString("release %1 skipped: %2").arg(i).arg(error);
			continue;
		}
		// Digesting fills size, MD5 and SHA-256; an unreadable package drops the release, not the
		// load.
		if (!digestFile(QDir(m_folder).filePath(release.file), release.size, release.md5, release.sha256)) {
			problems << QString("release %1 skipped: cannot read %2").arg(i).arg(release.file);
			continue;
		}
		m_releases << release;
	}
	return true;
}

bool Catalog::save(QString &error) const
{
	QJsonArray entries;
	for (const Release &release : m_releases)
		entries.append(releaseToJson(release));
	QSaveFile file(QDir(m_folder).filePath(fileName()));
	// QSaveFile replaces catalog.json only on commit, so a failed write leaves the old catalog
	// whole.
	if (!file.open(QIODevice::WriteOnly) ||
	    file.write(QJsonDocument(QJsonObject{{"releases", entries}}).toJson()) < 0 || !file.commit()) {
		error = QString("cannot write %1: %2").arg(file.fileName(), file.errorString());
		return false;
	}
	return true;
}

const Release *Catalog::newest(const Release &query, bool approvedOnly) const
{
	const Release *best = nullptr;
	for (const Release &release : m_releases) {
		// Versions are compared through versionNumber, not as text; with strict greater-than, the
		// first listed of equal versions wins.
		if (release.sameLine(query) && (!approvedOnly || isApproved(release)) &&
		    (!best || versionNumber(release.version) > versionNumber(best->version)))
			best = &release;
	}
	return best;
}

const Release *Catalog::find(const Release &query) const
{
	for (const Release &release : m_releases) {
		// Versions match here only as identical strings.
		if (release.sameLine(query) && release.version == query.version)
			return &release;
	}
	return nullptr;
}

const Release *Catalog::byFile(const QString &file) const
{
	for (const Release &release : m_releases) {
		if (release.file == file)
			return &release;
	}
	return nullptr;
}

bool Catalog::add(Release release, const QString &packagePath, QString &error)
{
	// Any file name set by the caller is replaced by the package's own name, e.g. /tmp/zorin_2.bin
	// gives zorin_2.bin.
	release.file = QFileInfo(packagePath).fileName();
	if (!validFileName(release.file)) {
		error = QString("unsuitable package file name \"%1\"").arg(release.file);
		return false;
	}
	if (versionNumber(release.version) == 0) {
		error = QString("invalid version \"%1\" (four numbers 0-255)").arg(release.version);
		return false;
	}
	// All checks and the digest happen before anything is copied into the folder.
	if (!digestFile(packagePath, release.size, release.md5, release.sha256)) {
		error = QString("cannot read %1").arg(packagePath);
		return false;
	}
	// A file of that name already in the folder must be this very package.
	const QString target = QDir(m_folder).filePath(release.file);
	qint64 targetSize = 0;
	QString targetMd5, targetSha256;
	// A readable file of that name counts as present: the same size and SHA-256 means no copy,
	// anything else is refused.
	if (digestFile(target, targetSize, targetMd5, targetSha256)) {
		if (targetSize != release.size || targetSha256 != release.sha256) {
			error = QString("%1 already holds a different file named %2").arg(m_folder, release.file);
			return false;
		}
	} else if (!QFile::copy(packagePath, target)) {
		error = QString("cannot copy %1 into %2").arg(packagePath, m_folder);
		return false;
	}
	// A release of the same line and version is replaced in place rather than added twice.
	for (int i = 0; i < m_releases.size(); i++) {
		if (m_releases[i].sameLine(release) && m_releases[i].version == release.version) {
			m_releases[i] = release;
			return save(error);
		}
	}
	m_releases << release;
	return save(error);
}

QString Catalog::signaturePath(const Release &release) const
{
	return QDir(m_folder).filePath(release.file + signatureSuffix());
}

bool Catalog::isApproved(const Release &release) const
{
	// Only the signature file's presence counts; its contents are not checked here.
	return QFileInfo::exists(signaturePath(release));
}

bool Catalog::lineOfProduct(const QString &name, Release &line)
{
	if (name == "Kestro_Upgrade") {
		line.kind = Release::Kind::Application;
		line.product = name;
		line.branch = "OA_E";
		line.platform = "MacOS";
		return true;
	}
	// Only names: a type number would be too easy to mistake for a version.
	const FwPackage::ProductType *type = FwPackage::findProductType(name.toStdString());
	// The name must equal the type's own name exactly, so other keys that findProductType accepts
	// are refused.
	if (!type || name != type->name)
		return false;
	line.kind = Release::Kind::Firmware;
	line.product = QString::fromStdString(type->line.product);
	line.branch = QString::fromStdString(type->line.branch);
	line.platform = QString::fromStdString(type->line.platform);
	return true;
}

bool Catalog::validFileName(const QString &file)
{
	// For example zorin.bin passes, while .zorin.bin, a/zorin.bin, catalog.json and
	// zorin.bin.minisig do not.
	return !file.isEmpty() && !file.contains('/') && !file.contains('\\') && !file.startsWith('.') &&
	       file != fileName() && !file.endsWith(signatureSuffix());
}

bool Catalog::readPieces(const QString &path, const std::function<void(QByteArrayView)> &piece)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return false;
	// One 1 MiB buffer is reused, so a piece's view is valid only during its callback.
	QByteArray buffer(1 << 20, Qt::Uninitialized);
	for (;;) {
		const qint64 count = file.read(buffer.data(), buffer.size());
		// A read error returns false after earlier pieces were already handed over.
		if (count < 0)
			return false;
		if (count == 0)
			return true;
		piece(QByteArrayView(buffer.constData(), count));
	}
}

bool Catalog::digestFile(const QString &path, qint64 &size, QString &md5, QString &sha256)
{
	QCryptographicHash md5Hash(QCryptographicHash::Md5), sha256Hash(QCryptographicHash::Sha256);
	qint64 total = 0;
	if (!readPieces(path, [&](QByteArrayView piece) {
		    md5Hash.addData(piece);
		    sha256Hash.addData(piece);
		    total += piece.size();
	    }))
		return false;
	// Outputs are set only after the whole file was read, so a failure leaves them untouched.
	size = total;
	md5 = QString::fromLatin1(md5Hash.result().toHex());
	sha256 = QString::fromLatin1(sha256Hash.result().toHex());
	return true;
}
