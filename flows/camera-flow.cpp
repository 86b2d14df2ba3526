/*
 * Holds the steps shared by flows that work on one camera: checking that the plugging taken at the
 * start is still connected, deciding whether the camera may be upgraded now, and ending the flow
 * with an outcome. Every ending passes through finish(), which replaces the outcome but keeps its
 * changed flag; only succeedWithChange() sets that flag.
 */
#include "flows/camera-flow.hpp"

#include "app/ks-app-base.hpp"
#include "flows/device-handle.hpp"
#include "flows/mode-switch-flow.hpp"
#include "flows/upgrade-rules.hpp"
#include "service/common-util.hpp"
#include "service/product-type.hpp"

#include <devlib.hpp>
#include <util/base.h>

CameraFlow::CameraFlow(const Camera &camera, FlowUi &ui) : Flow(ui), cam(camera) {}

bool CameraFlow::upgradeConditionCheck(std::string &dir, bool ask)
{
	if (!cameraStillThere())
		return false;
	Device &device = *cam.device;

	// The checks run in a fixed order: presence, portrait, the Zorin Air connection mode, the
	// user's confirmation, then the device mode.
	if (RefusesForPortrait(device)) {
		refuse(OutcomeCode::Portrait, "Main.SwitchLandscape");
		return false;
	}

	if (device.productType() == ProductZorinAir && device.devMode() != Device::DevModeMtp) {
		// The camera re-enumerates in the other mode; the user starts again once it is back.
		ModeSwitchFlow modeSwitch(cam, ui);
		// Whether the switch altered the camera survives the refusal, since finish() keeps the
		// changed flag.
		result.changed = modeSwitch.run().changed;
		finish(FlowOutcome::Refused, OutcomeCode::ConnectionMode, LocaleString("Main.SwitchConnectMode"));
		return false;
	}

	if (ask && !ui.ask(LocaleString("Common.MsgTips"), LocaleString("Main.UpgradeTips"))) {
		finish(FlowOutcome::Canceled, OutcomeCode::Declined);
		return false;
	}
	// The camera may leave while the question is open, so its presence is checked again before the
	// mode is read.
	if (ask && !cameraStillThere())
		return false;

	int mode = device.devMode();
	if (mode != Device::DevModeUvc && mode != Device::DevModeMtp) {
		blog(LOG_ERROR, "device not in DevModeUvc or DevModeMtp: %s", CommUtil::logEscaped(cam.sn).constData());
		finish(FlowOutcome::Refused, OutcomeCode::DeviceMode);
		return false;
	}

	const QString path = ConfigPath("KESTRO_Upgrade/");
	if (path.isEmpty()) {
		blog(LOG_ERROR, "device dir path failed");
		finish(FlowOutcome::Failed, OutcomeCode::ConfigFolder);
		return false;
	}
	blog(LOG_INFO, "dir: %s", CommUtil::logEscaped(path).constData());
	dir = path.toStdString();
	return true;
}

bool CameraFlow::cameraStillThere()
{
	// A null device counts as gone, like a handle that left the bus.
	if (cam.device && !HandleGone(*cam.device))
		return true;
	blog(LOG_WARNING, "device %s left during the operation", CommUtil::logEscaped(cam.sn).constData());
	const QString text = LocaleString("DeviceUpgrade.CameraGone").arg(displayName());
	ui.tell(text);
	finish(FlowOutcome::Failed, OutcomeCode::CameraGone, text);
	return false;
}

bool CameraFlow::stopsForClose()
{
	if (!closeRequested())
		return false;
	finish(FlowOutcome::Canceled, OutcomeCode::Closing);
	return true;
}

QString CameraFlow::displayName() const
{
	return cam.name.isEmpty() ? QString::fromStdString(cam.sn) : cam.name;
}

FlowOutcome &CameraFlow::finish(FlowOutcome::Status status, OutcomeCode code, const QString &message)
{
	// The flag is saved across the replacement, so a flow that already changed the camera still
	// reports the change when it fails or is refused.
	const bool changed = result.changed;
	result = FlowOutcome::make(status, code, message);
	result.changed = changed;
	return result;
}

FlowOutcome &CameraFlow::succeedWithChange(const QString &message)
{
	result = FlowOutcome::make(FlowOutcome::Succeeded, OutcomeCode::None, message);
	result.changed = true;
	return result;
}

FlowOutcome &CameraFlow::refuse(OutcomeCode code, const char *textKey)
{
	const QString text = LocaleString(textKey);
	ui.tell(text);
	return finish(FlowOutcome::Refused, code, text);
}
