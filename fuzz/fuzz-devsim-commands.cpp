// kestro-devsim's requests as the program reads them from its socket: one JSON array of words a
// line, each carried out on a fresh simulator with a camera of each kind of interface.
#include "fuzz-common.hpp"
#include "control-server.hpp"
#include "scenario.hpp"
#include "simulator.hpp"

#include <sstream>

namespace {

const char *const scenarioText = R"({
	"timing": {"plugMs": 0, "restartMs": 0, "upgradeMs": 0, "logMs": 0, "copyMs": 0, "modeSwitchMs": 0},
	"cameras": [
		{"sn": "KZ0A21080001", "product": "Zorin4K", "version": "1.3.2.0"},
		{"sn": "KA0A21080002", "product": "ZorinAir", "mode": "mtp", "sd": true, "plugged": false}
	]
})";

// Requests past this many are ignored: longer inputs add nothing but time.
const int maxRequests = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	static const Scenario scenario = parseScenario(scenarioText, "fuzz");

	std::shared_ptr<Simulator> sim = Simulator::create(scenario, "");
	std::istringstream lines(Fuzz::text(data, size));
	std::string line;
	for (int i = 0; i < maxRequests && std::getline(lines, line); i++) {
		std::vector<std::string> words;
		std::string output;
		if (parseDevsimRequest(line, words))
			runDevsimCommand(*sim, words, output);
	}
	sim->close();
	return 0;
}
