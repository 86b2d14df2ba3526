/*
 * Copies the upstream service's newest release of one line into the local catalog. fetch asks the
 * upstream with a JSON query of product, branch and platform, turns the answer into a Release with
 * releaseOf, and skips it when the catalog already holds one with the same digests. Otherwise it
 * downloads the package into a temporary folder beside the catalog, checking size and digests on
 * the way, before Catalog::add takes it. Every HTTP request uses a new client from clientFor, with
 * certificate checks, timeouts and redirects set.
 */
#include "mirror.hpp"

#include "fw-package.hpp"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The program refuses larger packages; so does the mirror.
const qint64 maxPackageSize = 536870912;
// Used for both the connection timeout and the library's read timeout, which bounds each read
// rather than the whole download.
const time_t timeoutSeconds = 30;

// The line's platform goes under a different JSON key for application and firmware queries and
// records.
QString platformKey(Release::Kind kind)
{
	return kind == Release::Kind::Application ? QStringLiteral("os_platform_name") : QStringLiteral("slug_name");
}

QString path(const Release &line)
{
	return line.kind == Release::Kind::Application ? QStringLiteral("/sms/v1/software-latest")
						       : QStringLiteral("/dms/v1/devices/firmwares-latest");
}

QString lineName(const Release &line)
{
	return line.product + "/" + line.branch + "/" + line.platform;
}

// Requires both the exact length and hex digits only, since the pattern alone would also accept
// empty text.
bool isHex(const QString &text, int length)
{
	static const QRegularExpression hex("^[0-9a-fA-F]*$");
	return text.size() == length && hex.match(text).hasMatch();
}

// A result without a response gives the library's error name instead of a status.
QString failure(const httplib::Result &result)
{
	return result ? QString("HTTP status %1").arg(result->status)
		      : QString::fromStdString(httplib::to_string(result.error())) + " error";
}

} // namespace

Mirror::Mirror(Catalog &catalog, const QUrl &upstream, const QString &caPath)
	: m_catalog(catalog), m_upstream(upstream), m_caPath(caPath)
{
}

std::unique_ptr<httplib::Client> Mirror::clientFor(const QUrl &url) const
{
	// Path, query, fragment and user info are removed, so the client gets scheme, host and port
	// only; each request supplies its own path.
	const QString origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
					    QUrl::RemoveUserInfo)
				       .toString();
	auto client = std::make_unique<httplib::Client>(origin.toStdString());
	// Verification stays on, and a given CA file replaces the default trust store.
	client->enable_server_certificate_verification(true);
	if (!m_caPath.isEmpty())
		client->set_ca_cert_path(QFile::encodeName(m_caPath).toStdString());
	client->set_connection_timeout(timeoutSeconds);
	client->set_read_timeout(timeoutSeconds);
	// Redirects are followed, so a download_url answering with a redirect to another host still
	// works.
	client->set_follow_location(true);
	return client;
}

bool Mirror::fetch(const Release &line, QString &note, QString &error)
{
	QJsonObject record;
	bool found = false;
	Release release;
	if (!ask(line, record, found, error))
		return false;
	if (!found) {
		note = lineName(line) + ": the upstream has no release";
		return true;
	}
	if (!releaseOf(line, record, release, error))
		return false;
	note = QString("%1 %2 (%3)").arg(lineName(line), release.version, release.file);

	const Release *held = m_catalog.find(release);
	// A held release with the same md5 counts as mirrored, and sha256 is compared only when the
	// upstream gives one. A held entry with different digests falls through and is downloaded
	// again.
	if (held && held->md5 == release.md5 && (release.sha256.isEmpty() || held->sha256 == release.sha256)) {
		note += ": already mirrored";
		return true;
	}
	// Beside the catalog, so a large package is not copied across file systems.
	QTemporaryDir scratch(QDir(m_catalog.folder()).filePath(".mirror-XXXXXX"));
	// The temporary folder and the package in it are removed when scratch goes out of scope, which
	// happens after add has returned.
	const QString packagePath = QDir(scratch.path()).filePath(release.file);
	// scratch is checked before download writes into it.
	if (!scratch.isValid() || !download(QUrl(record.value("download_url").toString()), packagePath, release, error) ||
	    !m_catalog.add(release, packagePath, error))
		return false;
	note += QString(": mirrored, %1 bytes").arg(release.size);
	return true;
}

bool Mirror::ask(const Release &line, QJsonObject &record, bool &found, QString &error)
{
	const QJsonObject query{{"product", line.product}, {"branch", line.branch}, {platformKey(line.kind), line.platform}};
	QString prefix = m_upstream.path(QUrl::FullyEncoded);
	while (prefix.endsWith('/'))
		prefix.chop(1);
	const auto result = clientFor(m_upstream)->Post((prefix + path(line)).toStdString(),
							QJsonDocument(query).toJson(QJsonDocument::Compact).toStdString(),
							"application/json");
	// A 404 means the upstream has no release of the line: true with found false. Any other
	// non-200 status or a failed connection is an error.
	found = result && result->status == 200;
	if (result && result->status == 404)
		return true;
	if (!found) {
		error = QString("%1: asking the upstream failed: %2").arg(lineName(line), failure(result));
		return false;
	}
	const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
	if (!document.isObject()) {
		error = QString("%1: the upstream's answer is not a JSON object").arg(lineName(line));
		return false;
	}
	record = document.object();
	return true;
}

bool Mirror::releaseOf(const Release &line, const QJsonObject &record, Release &release, QString &error) const
{
	// Starts from the line so kind, product, branch and platform stay as asked. Digests are
	// lowercased to match the hex the download computes, and a missing package_size becomes -1,
	// which the checks below reject.
	release = line;
	release.version = record.value("version").toString();
	release.status = record.value("status").toString();
	release.notes = record.value("update_desc_list").toArray();
	release.md5 = record.value("md5").toString().toLower();
	release.sha256 = record.value("sha256").toString().toLower();
	release.size = qint64(record.value("package_size").toDouble(-1));
	const QUrl url(record.value("download_url").toString());
	// The package's file name is the last segment of download_url's path.
	release.file = url.fileName();

	QString problem;
	// Checks run in this order and only the first problem found is reported.
	if (record.value("product").toString() != line.product || record.value("branch").toString() != line.branch ||
	    record.value(platformKey(line.kind)).toString() != line.platform)
		problem = "names another line";
	else if (FwPackage::versionNumber(release.version.toStdString()) == 0)
		problem = QString("has no valid version (\"%1\")").arg(release.version);
	else if (release.size < 0 || release.size > maxPackageSize)
		problem = "has no valid package_size";
	else if (!isHex(release.md5, 32))
		problem = "has no valid md5";
	else if (!release.sha256.isEmpty() && !isHex(release.sha256, 64))
		problem = "has an invalid sha256";
	else if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https"))
		problem = "has no valid download_url";
	else if (!Catalog::validFileName(release.file))
		problem = QString("names a package file unfit for the catalog (\"%1\")").arg(release.file);
	if (!problem.isEmpty())
		error = QString("%1: the upstream's record %2").arg(lineName(line), problem);
	return problem.isEmpty();
}

bool Mirror::download(const QUrl &url, const QString &path, const Release &release, QString &error)
{
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		error = QString("cannot write %1: %2").arg(path, file.errorString());
		return false;
	}
	QCryptographicHash md5(QCryptographicHash::Md5), sha256(QCryptographicHash::Sha256);
	qint64 size = 0;
	bool written = true;
	const QString target = url.path(QUrl::FullyEncoded) + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : "");
	// The body is hashed and written as it arrives. Returning false from the receiver stops the
	// transfer, which happens once the size passes the limit or a write falls short.
	const auto result = clientFor(url)->Get(target.toStdString(), [&](const char *data, size_t length) {
		size += qint64(length);
		md5.addData(QByteArrayView(data, qsizetype(length)));
		sha256.addData(QByteArrayView(data, qsizetype(length)));
		// Hashing comes before the size check, so the digests may include bytes that were not
		// written; in that case written is false and the digests are never compared.
		written = size <= maxPackageSize && file.write(data, qint64(length)) == qint64(length);
		return written;
	});
	file.close();
	QString problem;
	// A stopped transfer also leaves result failed, so the receiver's own reason is checked first
	// to report the real cause.
	if (!written)
		problem = size > maxPackageSize ? "is larger than 512 MiB" : "cannot be written: " + file.errorString();
	else if (!result || result->status != 200)
		problem = "could not be downloaded: " + failure(result);
	else if (size != release.size)
		problem = QString("has %1 bytes, not %2").arg(size).arg(release.size);
	else if (QString::fromLatin1(md5.result().toHex()) != release.md5)
		problem = "does not match its md5";
	else if (!release.sha256.isEmpty() && QString::fromLatin1(sha256.result().toHex()) != release.sha256)
		problem = "does not match its sha256";
	if (!problem.isEmpty())
		error = QString("%1 %2").arg(url.toString(), problem);
	return problem.isEmpty();
}
