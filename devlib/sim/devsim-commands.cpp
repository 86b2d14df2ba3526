// The commands kestro-devsim sends, carried out inside the program's device library.
#include "control-server.hpp"
#include "fw-package.hpp"
#include "sim-camera.hpp"
#include "simulator.hpp"

#include <cstdio>

namespace {

// Lets callers return the refusal and its reason in one statement.
bool refuse(std::string &output, const std::string &why)
{
	output = why;
	return false;
}

std::string listCameras(Simulator &sim)
{
	char line[256];
	// Header and rows share one format, so the columns line up while each value fits its width.
	snprintf(line, sizeof(line), "%-20s %-9s %-5s %-12s %-10s %-8s %-12s %-11s %s\n", "SERIAL", "PRODUCT", "MODE",
		 "FIRMWARE", "STATE", "BATTERY", "SD", "ORIENTATION", "FAULTS");
	std::string text = line;
	for (const std::shared_ptr<SimCamera> &camera : sim.cameras()) {
		CameraState s = camera->state();
		// Battery shows as "80%", with "+" while charging. SD shows as free/total in hundredths of
		// a GB, e.g. "1200/3200", or as "absent".
		std::string battery = std::to_string(s.battery) + "%" + (s.charging ? "+" : "");
		std::string sd = s.sdPresent ? std::to_string(s.sdFree) + "/" + std::to_string(s.sdTotal) : "absent";
		snprintf(line, sizeof(line), "%-20s %-9s %-5s %-12s %-10s %-8s %-12s %-11s %s\n", s.sn.c_str(),
			 FwPackage::productTypes()[s.productType].name, deviceModeName(s.mode).c_str(), s.version.c_str(),
			 camera->isConnected() ? "plugged" : "unplugged", battery.c_str(), sd.c_str(),
			 s.portrait ? "portrait" : "landscape", faultsSummary(s.faults).c_str());
		text += line;
	}
	return text;
}

// name=value words.
bool parseAssignments(const std::vector<std::string> &words, size_t first, CameraSettings &settings,
		      std::string &error)
{
	for (size_t i = first; i < words.size(); i++) {
		size_t eq = words[i].find('=');
		// Split at the first '=', so a value may hold '=' or be empty; an empty name is refused.
		if (eq == std::string::npos || eq == 0) {
			error = "expected name=value, got '" + words[i] + "'";
			return false;
		}
		settings.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
	}
	// A command with no assignments is refused rather than reported as changed.
	if (settings.empty()) {
		error = "nothing to change";
		return false;
	}
	return true;
}

bool changeCamera(Simulator &sim, SimCamera &camera, const std::vector<std::string> &words, bool fault,
		  std::string &output)
{
	CameraSettings settings;
	// "clear" counts only as the sole word after the serial. It sets every fault to "0", which
	// each fault's parser reads as off.
	if (fault && words.size() == 3 && words[2] == "clear") {
		for (const std::string &name : cameraFaultNames())
			settings.emplace_back(name, "0");
	} else if (!parseAssignments(words, 2, settings, output)) {
		return false;
	}
	// Taken before applying, since applySettings may change the mode.
	int modeBefore = camera.state().mode;
	if (!camera.applySettings(settings, fault, output))
		return false;
	// A camera changes its USB mode only by enumerating again.
	if (camera.state().mode != modeBefore && camera.isConnected())
		sim.reenumerate(camera.sn(), sim.timing().plugMs);
	// On success output is replaced; on failure it keeps the reason from parsing or applying.
	output = camera.sn() + " changed";
	return true;
}

} // namespace

std::string devsimCommandsHelp()
{
	return "commands:\n"
	       "  list                          all simulated cameras and their state\n"
	       "  plug SERIAL                   plug a camera in (reported after the plug delay)\n"
	       "  unplug SERIAL                 pull a camera out\n"
	       "  add SERIAL PRODUCT [NAME=VALUE...]\n"
	       "                                a new camera (product 0-7 or name), plugged in\n"
	       "  set SERIAL NAME=VALUE...      change settings (a mode change re-enumerates)\n"
	       "  fault SERIAL NAME=VALUE...    switch faults on or off\n"
	       "  fault SERIAL clear            switch every fault off\n" +
	       cameraSettingsHelp();
}

bool runDevsimCommand(Simulator &sim, const std::vector<std::string> &words, std::string &output)
{
	if (words.empty())
		return refuse(output, "no command");
	const std::string &command = words[0];
	if (command == "list") {
		if (words.size() != 1)
			return refuse(output, "usage: list");
		output = listCameras(sim);
		return true;
	}
	if (command == "add") {
		if (words.size() < 3)
			return refuse(output, "usage: add SERIAL PRODUCT [NAME=VALUE...]");
		// words[2] names the product; settings given with add are never faults.
		const FwPackage::ProductType *type = FwPackage::findProductType(words[2]);
		if (!type)
			return refuse(output, "unknown product '" + words[2] + "'");
		CameraState state;
		state.sn = words[1];
		state.productType = type->type;
		CameraSettings settings;
		if (words.size() > 3 && !parseAssignments(words, 3, settings, output))
			return false;
		// The camera is added only once its settings are valid together.
		if (!applyCameraSettings(state, settings, false, output) || !sim.addCamera(state, true, output))
			return false;
		output = state.sn + " added";
		return true;
	}

	bool known = command == "plug" || command == "unplug" || command == "set" || command == "fault";
	if (!known)
		return refuse(output, "unknown command '" + command + "' (try --help)");
	// plug and unplug take exactly one serial; set and fault need at least the serial, and their
	// assignments are checked later.
	if (words.size() < 2 || ((command == "plug" || command == "unplug") && words.size() != 2))
		return refuse(output, "usage: " + command + " SERIAL" + (words.size() < 2 ? "" : " (one serial only)"));
	std::shared_ptr<SimCamera> camera = sim.camera(words[1]);
	if (!camera)
		return refuse(output, "no camera with serial '" + words[1] + "'");

	if (command == "plug" || command == "unplug") {
		bool plug = command == "plug";
		if (plug && camera->isConnected())
			return refuse(output, words[1] + " is plugged in already");
		// Unplug is refused only when pluggedOrComing is false, whereas plug is refused only when
		// isConnected is true.
		if (!plug && !sim.pluggedOrComing(words[1]))
			return refuse(output, words[1] + " is unplugged already");
		// Plugging goes through the simulator with its plug delay, so the output says "plugging
		// in" rather than "plugged".
		if (plug)
			sim.plug(words[1], sim.timing().plugMs);
		else
			sim.unplug(words[1]);
		output = words[1] + (plug ? " plugging in" : " unplugged");
		return true;
	}
	// set and fault share changeCamera; only the kind of name differs.
	return changeCamera(sim, *camera, words, command == "fault", output);
}
