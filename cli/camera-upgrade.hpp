#pragma once

#include "cli/camera-result.hpp"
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

	// The camera's result: versions before and after, outcome and error; release is the record
	// to install, or empty with a package file of version packageVersion (empty when unknown).
	CameraResult run(const CameraFlow::Camera &camera, const QJsonObject &release, const QString &notes,
			 const QString &packageFile, const QString &packageVersion = QString());

private:
	CameraSession &session;
	TerminalUi &ui;
	UpgradeRecorder &recorder;
};
