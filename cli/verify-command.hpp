#pragma once

#include <QString>

class CommandResult;

// kestroctl verify PACKAGE: whether the package file is signed (PACKAGE.minisig beside it), by
// which key, whether that key is trusted here and what the signature binds; judged as if a
// signature were required. Succeeds only for a trusted signature that matches the package.
void VerifyPackage(const QString &path, CommandResult &result);
