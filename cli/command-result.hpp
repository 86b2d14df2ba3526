#pragma once

#include "cli/camera-result.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a command did: its exit code, whether a camera was changed, each camera's own result and
// the error of the whole; printed as the one JSON document of --json.
class CommandResult {
public:
	explicit CommandResult(const QString &command) : command(command) {}

	// A failure of the whole command; the worse exit code stays.
	void fail(int exitCode, const QString &code, const QString &message);
	// One camera's result: its exit code, change and error count for the whole.
	void addCamera(const CameraResult &camera);
	const QList<CameraResult> &cameraResults() const { return cameras; }
	void set(const QString &key, const QJsonValue &value) { fields.insert(key, value); }
	// Something the user should know that changes no outcome: said on stderr at once, and listed
	// under "warnings".
	void warn(const QString &text);
	// The document lists "warnings" even when there is none.
	void expectWarnings() { withWarnings = true; }

	int exitCode() const { return exit; }
	const QJsonObject &errorObject() const { return error; }
	// The document lists "cameras" even when none was found.
	void expectCameras() { withCameras = true; }
	QJsonObject document() const;

private:
	QString command;
	QJsonObject fields;
	QList<CameraResult> cameras;
	QStringList warnings;
	QJsonObject error;
	int exit = 0;
	bool changed = false;
	bool withCameras = false;
	bool withWarnings = false;
};

// A camera's error object: {"code", "message"}.
QJsonObject ErrorObject(const QString &code, const QString &message);
