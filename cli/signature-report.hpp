#pragma once

#include "service/package-trust.hpp"

#include <QJsonObject>
#include <QString>

// What kestroctl says of a package's signature: the JSON object "signature" {"signed", "key_id",
// "trusted", "verdict", "claim", "reason"} and one line for a person.
// The signature the release service offers with a release record, judged as if a signature were
// required, before the package is fetched.
TrustVerdict OfferedSignature(const QJsonObject &record);

QJsonObject SignatureObject(const TrustVerdict &verdict);
QString SignatureLine(const TrustVerdict &verdict);
// "trusted", or the refusal's code ("unsigned", "bad-signature", ...).
QString VerdictName(const TrustVerdict &verdict);
