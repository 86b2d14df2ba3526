#pragma once

// One simulated camera: its state, what it answers, and the work it does on request. The
// Simulator decides when it is plugged; tasks claim it while they use it.

#include "camera-memory.hpp"
#include "camera-state.hpp"
#include "devlib.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Simulator;
class StopSignal;

class SimCamera {
public:
	// memory keeps the version, USB mode and SD card free space whenever they change.
	SimCamera(const CameraState &state, std::weak_ptr<Simulator> simulator, CameraMemory memory);

	const std::string &sn() const { return serial; }
	CameraState state() const;
	bool isConnected() const;
	// All or none (see applyCameraSettings). Only the mode needs a re-enumeration; the caller
	// asks the Simulator for it.
	bool applySettings(const CameraSettings &settings, bool fault, std::string &error);

	// Called by the Simulator when the camera appears on or leaves the bus; attach numbers the
	// plugging, so that handles of earlier ones can tell they are gone.
	uint64_t attach();
	void detach();
	bool pluggedAs(uint64_t plugging) const;

	// Exclusive use of the camera by one task, for as long as it stays on the bus; with a plugging
	// number, only while that plugging lasts.
	enum class Claim { Granted, NotConnected, Occupied };
	Claim claim(uint64_t &owner, uint64_t plugging = 0);
	void release(uint64_t owner);
	bool holds(uint64_t owner) const;

	// Steps of the tasks.
	void installFirmware(const std::string &version);
	// After an install the camera restarts: it leaves the bus and comes back after the restart
	// time, unless a fault keeps it away.
	void restartAfterInstall(Simulator &sim);
	bool writeLogFiles(const std::string &directory, unsigned &fileCount, std::string &error);
	void note(const std::string &line);

	// What Device forwards.
	int productType() const;
	int devMode() const;
	std::string devVersion() const;
	Device::DevInfo devInfo() const;
	void setNewFwVer(const std::string &version);
	int isUpgradeNeeded() const;
	Device::CameraStatus cameraStatus() const;
	int cameraGetCameraStatusU(Device::CameraStatus &status);
	void enableDevStatusCallback(bool enable);
	int cameraSetUSBModeR(Device::DevUSBModeType type);
	int mtpOpenSdWritePermission();
	int mtpCopyFileToDir(const std::string &sourcePath, const std::string &targetDir,
			     const Device::CopyProgressCallback &progress, uint64_t plugging);
	void setFileDownloadCallback(Device::FileDownloadCallback callback, void *context);
	int downloadLogFromDevice(const std::string &directory, uint64_t plugging);

private:
	Device::CameraStatus currentStatus() const; // mutex held
	void install(const std::string &version, const std::string &what); // mutex held
	void installFromSd(const std::string &card);
	std::string sdFolder(const Simulator &sim) const;
	void remember(const std::string &line);     // mutex held
	int copyToSd(Simulator &sim, const std::string &sourcePath, const std::string &targetDir,
		     const Device::CopyProgressCallback &progress, uint64_t plugging);
	void downloadLogs(Simulator &sim, StopSignal &stop, const std::string &directory, uint64_t plugging);
	void reportDownload(unsigned fileCount, int result);
	int copyFailed(const std::string &file, const Device::CopyProgressCallback &progress, uint64_t owner,
		       const char *why);

	const std::string serial;
	const std::weak_ptr<Simulator> simulator;

	mutable std::mutex mutex;
	CameraState current;
	CameraMemory memory;
	bool connected = false;
	uint64_t plugging = 0; // of the latest attach
	uint64_t busyOwner = 0;
	uint64_t lastOwner = 0;
	bool sdWritable = false;
	bool statusReports = false;
	Device::CameraStatus lastStatus{};
	std::string newFwVersion;
	std::vector<std::string> history;
	std::chrono::steady_clock::time_point bootTime;

	// Held while the download result is reported, so replacing the function waits for it.
	std::recursive_mutex downloadMutex;
	Device::FileDownloadCallback downloadCallback;
	void *downloadContext = nullptr;
};
