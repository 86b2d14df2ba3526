#include "flows/mode-switch-flow.hpp"

#include "app/ks-app-base.hpp"

#include <devlib.hpp>

// Asks the user's consent, then checks again that the camera is still present, since the question
// may have stayed open a while. A nonzero reply to the mode request fails the flow.
FlowOutcome ModeSwitchFlow::run()
{
	if (!ui.ask(LocaleString("Common.MsgTips"), LocaleString("Main.SwitchConnectMode")))
		return finish(FlowOutcome::Canceled, OutcomeCode::Declined);
	if (!cameraStillThere())
		return result;
	if (cam.device->cameraSetUSBModeR(Device::DevUSBModeSwitch) != 0)
		return finish(FlowOutcome::Failed, OutcomeCode::ModeSwitch);
	return succeedWithChange(QString());
}
