/*
 * Gathers a command's outcome: the exit code only ever moves to a more severe one through
 * WorseExit, and the error object follows the call that made it worse. document() assembles the
 * JSON that --json prints.
 */
#include "cli/command-result.hpp"

#include "cli/exit-code.hpp"
#include "cli/terminal-ui.hpp"

QJsonObject ErrorObject(const QString &code, const QString &message)
{
	return QJsonObject{{"code", code}, {"message", message}};
}

void CommandResult::fail(int exitCode, const QString &code, const QString &message)
{
	// The first failure sets the error even at equal severity; a later one replaces it only when
	// more severe, e.g. ExitRefused after ExitService keeps the service's error.
	if (WorseExit(exit, exitCode) != exit || error.isEmpty())
		error = ErrorObject(code, message);
	exit = WorseExit(exit, exitCode);
}

void CommandResult::addCamera(const CameraResult &camera)
{
	withCameras = true;
	cameras.append(camera);
	// Once any camera changed, the command stays changed.
	changed = changed || camera.changed;
	// The command's error names the camera it comes from.
	if (WorseExit(exit, camera.exitCode) != exit)
		error = ErrorObject(camera.errorCode, camera.serial + ": " + camera.errorMessage);
	exit = WorseExit(exit, camera.exitCode);
}

void CommandResult::warn(const QString &text)
{
	SayLine("warning: " + text);
	warnings.append(text);
}

QJsonObject CommandResult::document() const
{
	QJsonObject document = fields;
	document.insert("schema", 1);
	document.insert("command", command);
	document.insert("changed", changed);
	document.insert("exit_code", exit);
	if (withCameras) {
		QJsonArray list;
		for (const CameraResult &camera : cameras)
			list.append(camera.toJson());
		document.insert("cameras", list);
	}
	// The error is listed only when the exit code is not ExitOk, even if an error object was set.
	if (withWarnings || !warnings.isEmpty())
		document.insert("warnings", QJsonArray::fromStringList(warnings));
	if (exit != ExitOk)
		document.insert("error", error);
	return document;
}
