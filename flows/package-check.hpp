#pragma once

#include "flows/flow-outcome.hpp"
#include "service/package-trust.hpp"

#include <QJsonObject>
#include <QString>

#include <fw-package.hpp>

// Whether a package may be used, decided before a camera is touched or an installer opened. The
// trust settings are read afresh, the signature fetched or read on this thread, the file
// digested on another while this thread's event loop goes on, and the verdict logged ("not
// signed" when the package is taken unsigned).
namespace PackageCheck {

// A package downloaded for this release record (firmware or the application's installer): its
// signature comes from the record's signature_url, else from its download_url + ".minisig", and
// must name the record's product, branch, platform, version and status.
TrustVerdict online(const QJsonObject &record, const QString &path);
// A package file; its signature is PACKAGE.minisig beside it and must name the line and version
// the package's header names. With `line` (a camera's firmware line) the package must be of that
// line as well.
TrustVerdict file(const QString &path, const FwPackage::FirmwareLine *line = nullptr);
// The same against these trust settings.
TrustVerdict file(const QString &path, const FwPackage::FirmwareLine *line, const TrustStore &store);

// The flow's outcome code and the user's text for a refused package.
OutcomeCode outcomeCode(TrustVerdict::Kind kind);
QString refusalText(TrustVerdict::Kind kind);

} // namespace PackageCheck
