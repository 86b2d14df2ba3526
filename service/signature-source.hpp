#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Where a package's signature comes from: the release service for a downloaded package, the
// file beside it for a package on disk. None when there is none to be had; why is logged.
namespace SignatureSource {

// A signature file is a few hundred bytes; anything far larger is not one and is cut here.
constexpr qint64 maxSize = 16 * 1024;

// The record's signature_url, else its download_url + ".minisig".
QString urlOf(const QJsonObject &record);
// The signature at url, fetched within Network::jsonDeadlineMs while this thread's event loop
// runs. Only http and https; any failure to fetch it counts as no signature.
std::optional<QByteArray> fetch(const QString &url);
// PACKAGE.minisig beside the package file.
std::optional<QByteArray> besideFile(const QString &packagePath);

} // namespace SignatureSource
