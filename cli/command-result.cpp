#include "cli/command-result.hpp"

#include "cli/exit-code.hpp"
#include "cli/terminal-ui.hpp"

QJsonObject ErrorObject(const QString &code, const QString &message)
{
	return QJsonObject{{"code", code}, {"message", message}};
}

void CommandResult::fail(int exitCode, const QString &code, const QString &message)
{
	if (exitCode > exit || error.isEmpty())
		error = ErrorObject(code, message);
	exit = WorseExit(exit, exitCode);
}

void CommandResult::addCamera(const QJsonObject &camera)
{
	withCameras = true;
	cameras.append(camera);
	changed = changed || camera.value("changed").toBool();
	const int cameraExit = camera.value("exit_code").toInt();
	if (cameraExit > exit)
		error = camera.value("error").toObject();
	exit = WorseExit(exit, cameraExit);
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
	if (withCameras)
		document.insert("cameras", cameras);
	if (withWarnings || !warnings.isEmpty())
		document.insert("warnings", QJsonArray::fromStringList(warnings));
	if (exit != ExitOk)
		document.insert("error", error);
	return document;
}
