#pragma once

// What a simulated camera is: set from the scenario file and changed by kestro-devsim, both
// through the same named settings.

#include <string>
#include <vector>

struct CameraFaults {
	int upgradeFailAt = 0; // 1..99: the upgrade or MTP copy fails at this percentage; 0 off
	bool occupied = false;
	bool sdNotWritable = false;
	bool logDownloadFails = false;
	bool staysAwayAfterRestart = false; // after an upgrade it restarts but never comes back by itself
	bool keepsOldVersion = false;       // after an upgrade it comes back with the firmware it had
};

struct CameraState {
	std::string sn;
	int productType = 0;
	int mode = 0; // Device::DevMode
	std::string version = "1.0.0.0";
	bool portrait = false;
	int battery = 100;
	bool charging = false;
	bool sdPresent = false;
	int sdTotal = 0; // hundredths of a GB
	int sdFree = 0;  // hundredths of a GB
	CameraFaults faults;
};

// Sets one named value ("battery", "mode", ... or, with fault true, "occupied", ...). Unknown
// names and bad values leave the state alone and explain why in error.
bool applyCameraSetting(CameraState &state, const std::string &name, const std::string &value, bool fault,
			std::string &error);

// Whether the settings fit together (MTP only on a camera that has it, free SD space within the
// total); error says what does not.
bool consistentCameraState(const CameraState &state, std::string &error);

// Names of every fault, each switched off by the value "0".
std::vector<std::string> cameraFaultNames();

// Several named values at once, all or none: the state must be consistent after the last.
using CameraSettings = std::vector<std::pair<std::string, std::string>>;
bool applyCameraSettings(CameraState &state, const CameraSettings &settings, bool fault, std::string &error);

// "name=value" lines of help for kestro-devsim.
std::string cameraSettingsHelp();

// 1 to 32 letters, digits, '-' or '_'.
bool validSerial(const std::string &sn);

std::string deviceModeName(int mode);
// Only the ZorinAir has an MTP mode.
bool productHasMtp(int productType);
std::string faultsSummary(const CameraFaults &faults);
