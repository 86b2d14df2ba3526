#pragma once

#include "flows/camera-flow.hpp"

// Switches a ZorinAir that is not in MTP mode over to it, once the user agrees. The camera then
// re-enumerates in the other mode; the operation that needed MTP is started again afterwards.
class ModeSwitchFlow : public CameraFlow {
	Q_OBJECT

public:
	using CameraFlow::CameraFlow;

	// Succeeded once the switch was asked of the camera; Canceled when the user said no.
	FlowOutcome run();
};
