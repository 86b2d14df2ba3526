/*
 * Keeps one table of named settings and faults, each parsing text into a CameraState, and builds
 * every change on it. applyCameraSetting applies one entry to a copy. applyCameraSettings applies
 * a list to another copy and checks consistentCameraState before the caller's state changes. Help
 * text and fault names come from the same table.
 */
#include "camera-state.hpp"
#include "devlib.hpp"
#include "fw-package.hpp"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <strings.h>

namespace {

bool parseInt(const std::string &text, int min, int max, int &value)
{
	// strtol reads an empty text as 0 with end at the terminator, so without this check it would
	// pass as zero.
	if (text.empty())
		return false;
	char *end = nullptr;
	errno = 0;
	long v = strtol(text.c_str(), &end, 10);
	// The whole text must be a number: "12x" leaves end at 'x'. Then the range applies, so battery
	// "150" fails; value is written only on success.
	if (*end || errno || v < min || v > max)
		return false;
	value = int(v);
	return true;
}

bool parseBool(const std::string &text, bool &value)
{
	// Matched in any case. "0" must be here because clearing faults sends "0" to every fault, the
	// on/off ones included.
	static const std::pair<const char *, bool> words[] = {
		{"true", true},   {"on", true},   {"yes", true}, {"1", true},
		{"false", false}, {"off", false}, {"no", false}, {"0", false},
	};
	for (const auto &word : words) {
		if (strcasecmp(text.c_str(), word.first) == 0) {
			value = word.second;
			return true;
		}
	}
	return false;
}

// values is the text shown in help and in errors; apply returns false for text it cannot take.
struct Setting {
	const char *name;
	bool fault;
	const char *values;
	std::function<bool(CameraState &, const std::string &)> apply;
};

bool setMode(CameraState &state, const std::string &value)
{
	// Takes the mode's name in any case, or its number as decimal text.
	for (int mode : {Device::DevModeUvc, Device::DevModeBoot, Device::DevModeMtp}) {
		if (strcasecmp(value.c_str(), deviceModeName(mode).c_str()) == 0 || value == std::to_string(mode)) {
			state.mode = mode;
			return true;
		}
	}
	return false;
}

const std::vector<Setting> &settings()
{
	// Built on first call; its order is the order of help lines and of fault names.
	static const std::vector<Setting> table = {
		{"mode", false, "uvc|boot|mtp", setMode},
		{"version", false, "A.B.C.D",
		 [](CameraState &s, const std::string &v) {
			 if (FwPackage::versionNumber(v) == 0)
				 return false;
			 s.version = v;
			 return true;
		 }},
		{"orientation", false, "landscape|portrait",
		 [](CameraState &s, const std::string &v) {
			 // Orientation, unlike the on/off words, must be exact lower case.
			 if (v != "landscape" && v != "portrait")
				 return false;
			 s.portrait = v == "portrait";
			 return true;
		 }},
		{"battery", false, "0-100", [](CameraState &s, const std::string &v) { return parseInt(v, 0, 100, s.battery); }},
		{"charging", false, "on|off", [](CameraState &s, const std::string &v) { return parseBool(v, s.charging); }},
		{"sd", false, "on|off", [](CameraState &s, const std::string &v) { return parseBool(v, s.sdPresent); }},
		{"sdTotal", false, "0-65535 (hundredths of a GB)",
		 [](CameraState &s, const std::string &v) { return parseInt(v, 0, 65535, s.sdTotal); }},
		{"sdFree", false, "0-65535 (hundredths of a GB)",
		 [](CameraState &s, const std::string &v) { return parseInt(v, 0, 65535, s.sdFree); }},
		{"upgradeFailAt", true, "1-99, 0 = off",
		 [](CameraState &s, const std::string &v) { return parseInt(v, 0, 99, s.faults.upgradeFailAt); }},
		{"occupied", true, "on|off", [](CameraState &s, const std::string &v) { return parseBool(v, s.faults.occupied); }},
		{"sdNotWritable", true, "on|off",
		 [](CameraState &s, const std::string &v) { return parseBool(v, s.faults.sdNotWritable); }},
		{"logDownloadFails", true, "on|off",
		 [](CameraState &s, const std::string &v) { return parseBool(v, s.faults.logDownloadFails); }},
		{"staysAwayAfterRestart", true, "on|off",
		 [](CameraState &s, const std::string &v) { return parseBool(v, s.faults.staysAwayAfterRestart); }},
		{"keepsOldVersion", true, "on|off",
		 [](CameraState &s, const std::string &v) { return parseBool(v, s.faults.keepsOldVersion); }},
	};
	return table;
}

} // namespace

bool applyCameraSetting(CameraState &state, const std::string &name, const std::string &value, bool fault,
			std::string &error)
{
	for (const Setting &setting : settings()) {
		// A name matches only within its own kind: "occupied" sent as a setting is reported
		// unknown.
		if (name != setting.name || setting.fault != fault)
			continue;
		// Parsing into a copy leaves state alone on a bad value, giving e.g. "invalid value '150'
		// for battery (expected 0-100)".
		CameraState changed = state;
		if (!setting.apply(changed, value)) {
			error = "invalid value '" + value + "' for " + name + " (expected " + setting.values + ")";
			return false;
		}
		state = changed;
		return true;
	}
	error = std::string("unknown ") + (fault ? "fault" : "setting") + " '" + name + "'";
	return false;
}

bool applyCameraSettings(CameraState &state, const CameraSettings &settings, bool fault, std::string &error)
{
	// Consistency is checked only after the last value. With total 100 and free 50, "sdFree=200
	// sdTotal=300" passes, though its first step alone would not; a later duplicate overwrites an
	// earlier one.
	CameraState changed = state;
	for (const auto &setting : settings)
		if (!applyCameraSetting(changed, setting.first, setting.second, fault, error))
			return false;
	if (!consistentCameraState(changed, error))
		return false;
	state = changed;
	return true;
}

bool consistentCameraState(const CameraState &state, std::string &error)
{
	if (state.mode == Device::DevModeMtp && !productHasMtp(state.productType)) {
		error = std::string("a ") + FwPackage::productTypes()[state.productType].name +
			" has no mtp mode (only a ZorinAir has)";
		return false;
	}
	if (state.sdFree > state.sdTotal) {
		error = "sd free space " + std::to_string(state.sdFree) + " is above the total " +
			std::to_string(state.sdTotal);
		return false;
	}
	return true;
}

std::vector<std::string> cameraFaultNames()
{
	std::vector<std::string> names;
	for (const Setting &setting : settings())
		if (setting.fault)
			names.push_back(setting.name);
	return names;
}

std::string cameraSettingsHelp()
{
	std::string settingsText, faultsText;
	for (const Setting &setting : settings())
		(setting.fault ? faultsText : settingsText) += std::string("  ") + setting.name + "=" + setting.values + "\n";
	return "settings:\n" + settingsText + "faults:\n" + faultsText;
}

bool validSerial(const std::string &sn)
{
	// At most 32 characters; the cast keeps isalnum defined for bytes above 127.
	if (sn.empty() || sn.size() > 32)
		return false;
	for (char c : sn)
		if (!isalnum((unsigned char)c) && c != '-' && c != '_')
			return false;
	return true;
}

std::string deviceModeName(int mode)
{
	switch (mode) {
	case Device::DevModeUvc:
		return "uvc";
	case Device::DevModeBoot:
		return "boot";
	case Device::DevModeMtp:
		return "mtp";
	}
	// An unnamed mode shows as its number, which setMode also accepts.
	return std::to_string(mode);
}

bool productHasMtp(int productType)
{
	return productType == 3;
}

std::string faultsSummary(const CameraFaults &faults)
{
	std::string text;
	// Items are joined by commas in a fixed order, e.g. "upgradeFailAt=40,occupied", and the
	// result is "-" when no fault is on.
	auto add = [&text](const std::string &item) { text += (text.empty() ? "" : ",") + item; };
	if (faults.upgradeFailAt)
		add("upgradeFailAt=" + std::to_string(faults.upgradeFailAt));
	if (faults.occupied)
		add("occupied");
	if (faults.sdNotWritable)
		add("sdNotWritable");
	if (faults.logDownloadFails)
		add("logDownloadFails");
	if (faults.staysAwayAfterRestart)
		add("staysAwayAfterRestart");
	if (faults.keepsOldVersion)
		add("keepsOldVersion");
	return text.empty() ? "-" : text;
}
