/*
 * Fills and renders one camera's CameraResult: the constructors and settle, fail and wouldRefuse
 * set the result word, exit code and error, and toJson and summaryLine read the same fields for
 * the JSON document and the summary line for people.
 */
#include "cli/camera-result.hpp"

#include "cli/command-result.hpp"
#include "service/product-type.hpp"

CameraResult::CameraResult(const std::string &sn, const QString &name, int productType)
	: serial(QString::fromStdString(sn)), name(name), product(QString::fromUtf8(ProductName(productType)))
{
}

CameraResult CameraResult::notConnected(const std::string &sn)
{
	CameraResult camera;
	camera.serial = QString::fromStdString(sn);
	camera.fail(ExitFailed, "not-connected", "no camera with this serial is connected");
	return camera;
}

void CameraResult::settle(const QString &outcome, const QString &why)
{
	result = outcome;
	note = why;
	exitCode = ExitOk;
}

void CameraResult::fail(int code, const QString &error, const QString &message)
{
	// Only ExitRefused gives "refused"; every other code, ExitOk included, gives "failed".
	result = code == ExitRefused ? "refused" : "failed";
	exitCode = code;
	errorCode = error;
	errorMessage = message;
}

void CameraResult::wouldRefuse(int code, const QString &error, const QString &message)
{
	result = "would-refuse";
	exitCode = code;
	errorCode = error;
	errorMessage = message;
}

QJsonObject CameraResult::toJson() const
{
	// Starts from the command's extra fields, so a fixed key inserted below replaces any
	// same-named entry there.
	QJsonObject json = fields;
	json.insert("serial", serial);
	// An empty product, as left by notConnected, leaves out both name and product.
	if (!product.isEmpty()) {
		json.insert("name", name);
		json.insert("product", product);
	}
	if (!versionBefore.isEmpty())
		json.insert("version_before", versionBefore);
	if (!target.isEmpty())
		json.insert("target", target);
	if (!versionAfter.isEmpty())
		json.insert("version_after", versionAfter);
	if (failedAtPercent >= 0)
		json.insert("failed_at", failedAtPercent);
	if (!note.isEmpty())
		json.insert("note", note);
	json.insert("result", result);
	json.insert("changed", changed);
	json.insert("exit_code", exitCode);
	// A would-refuse with a nonzero exit code, such as apply --check's 3, carries both refusal and
	// error.
	if (result == "would-refuse")
		json.insert("refusal", ErrorObject(errorCode, errorMessage));
	if (exitCode != ExitOk)
		json.insert("error", ErrorObject(errorCode, errorMessage));
	return json;
}

QString CameraResult::summaryLine() const
{
	QString versions = versionBefore;
	if (!versionAfter.isEmpty() && versionAfter != versionBefore)
		versions += " -> " + versionAfter;
	else if (!target.isEmpty() && result != "up-to-date")
		versions += " -> " + target;
	QString outcome = result;
	if (failedAtPercent >= 0)
		outcome += QString(" at %1 %").arg(failedAtPercent);
	if (!errorMessage.isEmpty() || !note.isEmpty())
		outcome += ": " + (errorMessage.isEmpty() ? note : errorMessage);
	QStringList parts{serial};
	if (!name.isEmpty())
		parts << name;
	if (!versions.isEmpty())
		parts << versions;
	parts << outcome;
	return parts.join("  ");
}
