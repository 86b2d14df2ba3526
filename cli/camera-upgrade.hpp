#pragma once

#include "flows/camera-flow.hpp"

#include <QJsonObject>
#include <QString>

class CameraSession;
class TerminalUi;
class UpgradeRecorder;

// One camera's upgrade by the window's upgrade flow: online to a release, or from a package
// file; then the wait for its return. The history gets the attempt and its verdict.
class CameraUpgrade {
public:
	CameraUpgrade(CameraSession &session, TerminalUi &ui, UpgradeRecorder &recorder);

	// The camera result: header, version before and after, "result", "changed", "exit_code" and
	// the error; release is the record to install, or empty with a package file.
	QJsonObject run(const CameraFlow::Camera &camera, const QJsonObject &release, const QString &notes,
			const QString &packageFile);

private:
	CameraSession &session;
	TerminalUi &ui;
	UpgradeRecorder &recorder;
};
