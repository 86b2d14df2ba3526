#pragma once

// Fills a catalog from another release service (the maker's, or another stand-in), for networks
// that cannot reach it: the same questions the program asks, the newest release of each line, and
// its package, checked against the record's digests before it enters the catalog. Signatures are
// not copied: on a mirror, releases are approved with the organisation's own key.

#include "catalog.hpp"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace httplib {
class Client;
} // namespace httplib

class Mirror {
public:
	// `upstream` is a base URL as the program's ServerUrl holds it. Over HTTPS its certificate is
	// checked against the system's authorities, or against `caPath` (PEM) when given.
	Mirror(Catalog &catalog, const QUrl &upstream, const QString &caPath = QString());

	// Stores the newest release of `line` with its package; `note` says what happened (also when
	// the upstream has no release of the line). False with `error` when the upstream fails or
	// offers something unusable.
	bool fetch(const Release &line, QString &note, QString &error);

private:
	// The upstream's newest record of `line`; `found` false when it has none (404).
	bool ask(const Release &line, QJsonObject &record, bool &found, QString &error);
	// The release a record describes, checked the way the program checks it.
	bool releaseOf(const Release &line, const QJsonObject &record, Release &release, QString &error) const;
	// Downloads `url` into `path`, checking size and digests against `release`.
	bool download(const QUrl &url, const QString &path, const Release &release, QString &error);
	// A client for the scheme, host and port of `url`.
	std::unique_ptr<httplib::Client> clientFor(const QUrl &url) const;

	Catalog &m_catalog;
	QUrl m_upstream;
	QString m_caPath;
};
