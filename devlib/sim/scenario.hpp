#pragma once

// The scenario file: which simulated cameras exist, how they start, and how long things take.
//
// {
//   "timing": { "plugMs": 400, "restartMs": 4000, ... },
//   "cameras": [
//     { "sn": "KZ0A21080001", "product": "Zorin4K", "version": "1.3.2.0", "mode": "uvc",
//       "orientation": "landscape", "battery": 100, "sd": false, "plugged": true,
//       "faults": { "upgradeFailAt": 40 } }
//   ]
// }

#include "camera-state.hpp"

#include <string>
#include <vector>

struct Timing {
	int plugMs = 500;        // enumeration after plugging
	int restartMs = 4000;    // away while restarting after an upgrade
	int upgradeMs = 8000;    // an upgrade task from 0 to 100
	int logMs = 1500;        // a log download
	int copyMs = 5000;       // an MTP copy from 0 to 100
	int modeSwitchMs = 3000; // away while switching USB mode
};

struct ScenarioCamera {
	CameraState state;
	bool plugged = true;
};

struct Scenario {
	Timing timing;
	std::vector<ScenarioCamera> cameras;
};

// Reads a scenario; every problem is logged. A file that cannot be read or parsed gives no
// cameras; a bad camera entry is skipped, the others stay.
Scenario loadScenario(const std::string &path);
Scenario parseScenario(const std::string &json, const std::string &origin);
