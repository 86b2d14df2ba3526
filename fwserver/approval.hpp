#pragma once

// An organisation's approval of releases: a minisign key pair, and the signature of a catalog
// release that binds its package to what the release says it is (service/package-claim.hpp).

#include "catalog.hpp"

#include <QString>

namespace Approval {

// Writes PREFIX.pub and PREFIX.key (unencrypted, as minisign -G -W makes it, mode 0600). Refuses
// to replace either file: a lost secret key cannot be made again.
bool makeKeyPair(const QString &prefix, QString &error);

// Signs `release` of `catalog` with the secret key file at `keyPath`, writing the signature beside
// the package (atomically, so a running service never serves half of one). The key file must
// not be readable by others.
bool approve(const Catalog &catalog, const Release &release, const QString &keyPath, QString &error);

} // namespace Approval
