/*
 * Checks one package file's signature as if signatures were required, records its absolute path
 * and signature object in the result, and prints one line. It fails the result with the verdict's
 * code unless the signature is trusted.
 */
#include "cli/verify-command.hpp"

#include "cli/command-result.hpp"
#include "cli/exit-code.hpp"
#include "cli/signature-report.hpp"
#include "cli/terminal-ui.hpp"
#include "flows/package-check.hpp"

#include <QDir>
#include <QFileInfo>

void VerifyPackage(const QString &path, CommandResult &result)
{
	if (!QFileInfo(path).isFile()) {
		result.fail(ExitUsage, "usage", QString("no package file %1").arg(path));
		return;
	}
	const QString absolute = QDir(path).absolutePath();
	const TrustVerdict verdict = PackageCheck::file(absolute, nullptr, TrustStore::load().withSignatureRequired());
	result.set("package", absolute);
	result.set("signature", SignatureObject(verdict));
	SayData(QString("%1: %2").arg(path, SignatureLine(verdict)));
	if (verdict.kind != TrustVerdict::Trusted)
		result.fail(ExitService, VerdictName(verdict), verdict.reason);
}
