#pragma once

#include "flows/flow.hpp"

#include <QString>

#include <memory>
#include <string>

class Device;

// A flow on one camera: it takes the camera when it starts and never asks which camera is
// selected again, so a camera plugged or unplugged meanwhile cannot take its place.
class CameraFlow : public Flow {
	Q_OBJECT

public:
	struct Camera {
		std::string sn;
		std::shared_ptr<Device> device; // this plugging of the camera
		QString name;                   // its display name
	};

	CameraFlow(const Camera &camera, FlowUi &ui);

	const Camera &camera() const { return cam; }
	const FlowOutcome &outcome() const { return result; }
	// After the flow the camera is to be listed afresh: selected again if it is back, removed if not.
	bool relistsCamera() const { return relist; }

Q_SIGNALS:
	// The flow is about to work on the camera, which will come back from a restart or a switch.
	void cameraOperationStarting(const std::string &sn);
	// The camera leaves the list now: it restarts to install a package copied onto it.
	void cameraLeaving(const std::string &sn);

protected:
	// True when the camera may be upgraded (or its logs exported) now; dir is then the data
	// directory ending in "KESTRO_Upgrade/". With ask the user must confirm the upgrade too.
	bool upgradeConditionCheck(std::string &dir, bool ask);
	// True while the plugging taken at the start is still connected; otherwise the flow fails
	// with a message saying the camera left.
	bool cameraStillThere();
	// True, and the flow ends canceled, once the program wants to close: no next step begins.
	bool stopsForClose();
	QString displayName() const;

	FlowOutcome &finish(FlowOutcome::Status status, OutcomeCode code, const QString &message = QString());
	// The flow ends well, having changed the camera.
	FlowOutcome &succeedWithChange(const QString &message);
	// A tip the user acknowledges, then the flow ends refused.
	FlowOutcome &refuse(OutcomeCode code, const char *textKey);

	Camera cam;
	FlowOutcome result;
	bool relist = false;
};
