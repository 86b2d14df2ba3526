#pragma once

// The releases the stand-in service offers: catalog.json plus the package files beside it.
//
//   {"releases": [
//     {"kind": "firmware", "product": "zorin", "branch": "release", "platform": "sigma-s1",
//      "version": "2.2.0.1", "status": "stable", "file": "zorin_release_sigma-s1_2.2.0.1.bin",
//      "notes": [{"lan": "en-US", "desc": "..."}, ...]},
//     {"kind": "application", "product": "Kestro_Upgrade", "branch": "OA_E", "platform": "MacOS", ...}
//   ]}
//
// Size, MD5 and SHA-256 are not stored: they are computed from the files when the catalog is
// loaded, so a file replaced by hand can never disagree with its record. Neither is approval: a
// release is approved when its signature, FILE.minisig, lies beside its package, which the
// service looks for at every request, so an approval counts from the next request on.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct Release {
	enum class Kind { Firmware, Application };

	Kind kind = Kind::Firmware;
	QString product;
	QString branch;
	QString platform;
	QString version;
	QString status;
	QString file; // plain file name inside the catalog folder
	QJsonArray notes; // [{"lan", "desc"}], as the service sends them

	// Filled from the file on load.
	qint64 size = 0;
	QString md5;
	QString sha256;

	bool sameLine(const Release &other) const
	{
		return kind == other.kind && product == other.product && branch == other.branch &&
		       platform == other.platform;
	}
};

class Catalog {
public:
	static QString fileName() { return QStringLiteral("catalog.json"); }
	static QString kindName(Release::Kind kind);

	explicit Catalog(QString folder);

	const QString &folder() const { return m_folder; }
	// Reads catalog.json and digests every package. Entries that are malformed or whose file is
	// missing are skipped, each with a line in `problems`; false only when the catalog itself
	// cannot be read.
	bool load(QStringList &problems);
	// Writes catalog.json atomically.
	bool save(QString &error) const;

	const QList<Release> &releases() const { return m_releases; }
	// The newest release of the line of `query` (its kind, product, branch and platform), or null;
	// with `approvedOnly`, the newest approved one.
	const Release *newest(const Release &query, bool approvedOnly = false) const;
	// The release of that line with exactly `query.version`, or null.
	const Release *find(const Release &query) const;
	// The release served under this file name, or null.
	const Release *byFile(const QString &file) const;

	// Where the release's signature lies, and whether it is there now.
	QString signaturePath(const Release &release) const;
	bool isApproved(const Release &release) const;
	static QString signatureSuffix() { return QStringLiteral(".minisig"); }

	// The line of a product as kestro-fwpack --type names it (e.g. Zorin4K), or the application's
	// (Kestro_Upgrade); false for any other name.
	static bool lineOfProduct(const QString &name, Release &line);

	// Copies `packagePath` into the folder (unless it is already there) and adds the release,
	// replacing one of the same line and version. `release.file` is set from the package's name.
	bool add(Release release, const QString &packagePath, QString &error);

	// A plain name in the catalog folder: no folder part, not hidden, not catalog.json, not a
	// signature.
	static bool validFileName(const QString &file);
	// Hands the file to `piece` in pieces; false when it cannot be read.
	static bool readPieces(const QString &path, const std::function<void(QByteArrayView)> &piece);
	// Size, MD5 and SHA-256 (lower-case hex) of a file.
	static bool digestFile(const QString &path, qint64 &size, QString &md5, QString &sha256);

private:
	QString m_folder;
	QList<Release> m_releases;
};
