// Scenario files of the simulated cameras.
#include "fuzz-common.hpp"
#include "scenario.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	const Scenario scenario = parseScenario(Fuzz::text(data, size), "fuzz.json");
	// Whatever the file says, the cameras it yields are ones the simulator can run.
	for (const ScenarioCamera &camera : scenario.cameras) {
		std::string error;
		if (!validSerial(camera.state.sn) || !consistentCameraState(camera.state, error))
			abort();
	}
	return 0;
}
