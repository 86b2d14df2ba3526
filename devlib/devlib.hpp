#pragma once

// The device library: the one header the program includes.
//
// Cameras come and go on the library's own threads; every callback below is called on a library
// thread, never on the caller's (two exceptions: the MTP copy blocks its caller and reports on
// the caller's thread, and DevUpgrade::start() on a closed library reports its refusal there).
// No callback runs after Devices::close() returns, but for that refusal.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

// Receives every log line of the device library (libobs levels: 100 error, 200 warning, 300 info,
// 400 debug); (nullptr, nullptr) removes the handler, lines then go to stderr.
typedef void (*dev_log_handler_t)(int level, const char *format, va_list args, void *param);
void dev_set_log_handler(dev_log_handler_t handler, void *param);

class SimCamera;

class Device {
public:
	enum DevMode {
		DevModeUvc = 0,
		DevModeBoot = 1, // boot loader: enumerates, but takes no upgrade or log task
		DevModeMtp = 2,
	};

	// Argument of cameraSetUSBModeR; the switch toggles between UVC and MTP.
	enum DevUSBModeType {
		DevUSBModeSwitch = 0,
	};

	struct DevInfo {
		std::string product;
		std::string branch;
		std::string platform;
		std::string hwVersion; // hardware revision
		std::string version;   // installed firmware
		std::string vendor;
		uint8_t chipId[8];
		std::string sn;
	};

	struct AiStatus {
		int32_t mode;     // 0 off, 1 auto framing, 2 tracking
		int32_t target;   // tracked target id, -1 none
		int32_t gestures; // non-zero: gesture control on
	};

	// Raw status record as the camera sends it; the program reads fields by offset.
	struct CameraStatus {
		uint32_t recordVersion;  // 0
		uint32_t uptimeSeconds;  // 4
		int16_t pan;             // 8
		int16_t tilt;            // 10
		uint8_t orientation;     // 12: non-zero = not landscape
		uint8_t aiMode;          // 13
		uint16_t zoom;           // 14: x100
		int16_t temperature;     // 16: tenths of a degree Celsius
		uint8_t reserved[11];    // 18
		uint8_t battery;         // 29: low 7 bits percent, bit 7 charging
		uint16_t flags;          // 30: see StatusFlag
		uint16_t sdTotal;        // 32: hundredths of a GB
		uint16_t sdFree;         // 34: hundredths of a GB
		uint8_t reserved2[4];    // 36
	};
	enum StatusFlag : uint16_t {
		StatusFlagCharging = 0x001,
		StatusFlagSdPresent = 0x400,
	};

	// file count, result (0 = success)
	typedef std::function<void(void *context, unsigned int fileCount, int result)> FileDownloadCallback;
	// file name, percent 0..100 or negative on failure
	typedef std::function<void(const std::string &file, int percent)> CopyProgressCallback;

	// A handle stands for one plugging of the camera. Once the camera is unplugged it answers as
	// a camera that is gone, also after the camera is plugged again (that plugging has a handle of
	// its own): productType() and devMode() -1, empty version and info, a zero status, 0 from
	// isUpgradeNeeded(), and every request fails (a download reports its failure).
	Device(std::shared_ptr<SimCamera> camera, uint64_t plugging);
	~Device();
	Device(const Device &) = delete;
	Device &operator=(const Device &) = delete;

	int productType() const;
	int devMode() const;
	std::string devVersion() const;
	DevInfo devInfo() const;

	// True when the triple is the firmware line of one of the library's product types.
	static bool isValidDevInfo(const std::string &product, const std::string &branch, const std::string &platform);

	// Remembers the newest firmware known for this camera; isUpgradeNeeded() is 1 when it is a
	// valid four-component version newer than the installed one, else 0.
	void setNewFwVer(const std::string &version);
	int isUpgradeNeeded() const;

	// The last status the camera sent: fetched by cameraGetCameraStatusU, kept current while
	// status reports are enabled.
	CameraStatus cameraStatus() const;
	// Asks the camera for its status now; 0 = success, the record and cameraStatus() updated.
	int cameraGetCameraStatusU(CameraStatus &status);
	void enableDevStatusCallback(bool enable);

	// Asks the camera to re-enumerate in its other USB mode (UVC <-> MTP): it is reported
	// unplugged, then plugged again. 0 = accepted; cameras without MTP refuse.
	int cameraSetUSBModeR(DevUSBModeType type);

	// MTP only. 0 = the SD card may be written until the camera re-enumerates.
	int mtpOpenSdWritePermission();
	// MTP only. Copies a file onto the SD card, blocking; progress on the caller's thread.
	// 0 = copied; the camera then restarts to install the package it finds there.
	int mtpCopyFileToDir(const std::string &sourcePath, const std::string &targetDir,
			     const CopyProgressCallback &progress);

	// MTP only. The result of downloadLogFromDevice arrives through this function, on a library
	// thread; once this returns, the previous function is not called any more.
	void setFileDownloadCallback(FileDownloadCallback callback, void *context);
	// Writes the camera's log files into the directory; 0 = started. The result comes through
	// the download callback, also when the camera refuses (busy, wrong mode); -1 = closed library.
	int downloadLogFromDevice(const std::string &directory);

private:
	bool gone() const;

	std::shared_ptr<SimCamera> camera;
	const uint64_t plugging;
};

static_assert(offsetof(Device::CameraStatus, orientation) == 12, "orientation byte at 12");
static_assert(offsetof(Device::CameraStatus, battery) == 29, "battery byte at 29");
static_assert(offsetof(Device::CameraStatus, flags) == 30, "flags at 30");
static_assert(offsetof(Device::CameraStatus, sdFree) == 34, "SD free space at 34");
static_assert(sizeof(Device::DevInfo::chipId) == 8, "8-byte chip id");

class Devices {
public:
	typedef std::function<void(const std::string &sn, bool added, void *context)> DevChangedCallback;

	// The registry; the first call opens the library (cameras from the scenario file named by
	// KESTRO_DEVSIM_SCENARIO, none without it; with KESTRO_DEVSIM_STATE they keep their firmware,
	// USB mode and SD card in that folder across runs).
	static Devices &get();

	// Stops every library thread; no callback runs after it returns. Further calls find no camera.
	void close();

	// Called on every plug (true) and unplug (false), one report at a time, in order. Cameras
	// already connected are reported as plugged right after registration. Once this returns the
	// previous callback is not called any more; it waits for a report under way, never for the
	// ones that follow it. The callback may replace itself from its own report.
	void setDevChangedCallback(DevChangedCallback callback, void *context);

	// The connected camera with this serial, null when none.
	std::shared_ptr<Device> getDevBySn(const std::string &sn);
	// Connected cameras in plugging order.
	std::list<std::shared_ptr<Device>> getDevList();

private:
	Devices() = default;
};

class UpgradeTask;

class DevUpgrade {
public:
	enum DevUgTaskType {
		DevUgTaskFirmware = 0, // file: the package path
		DevUgTaskLog = 1,      // file: empty
	};
	enum DevUgErrType {
		DevUgErrNone = 0,
		DevUgErrOccupied = 1,
		DevUgErrPackageOld = 2,
		DevUgErrPackageInvalid = 3,
	};
	// Firmware task: 0 started, 1..99 percent, 100 done (the camera then restarts: reported
	// unplugged, then plugged with the new version), or -1 failed. Log task: one report, 100
	// done or -1 failed. A refused task (camera gone or busy, bad package) reports -1 with the
	// reason in err.
	typedef std::function<void(void *context, int progress, DevUgErrType err)> ProgressCallback;

	DevUpgrade(const std::string &sn, DevUgTaskType type, const std::string &file);
	// Stops the task if it still runs; no report arrives after it returns.
	~DevUpgrade();
	DevUpgrade(const DevUpgrade &) = delete;
	DevUpgrade &operator=(const DevUpgrade &) = delete;

	void setFwDir(const std::string &dir);
	void setUgPatchDir(const std::string &dir);
	void setLogDir(const std::string &dir);
	void setUgProgressCallback(ProgressCallback callback, void *context);

	// Returns at once. 0 = started: reports follow on a library thread and end with 100 or -1.
	// -1 = not started, in two cases: the library is closed (the task then reports -1 before
	// start() returns, on the caller's thread, as no library thread is left), or this task was
	// started before (no report: the first start's reports go on). Either way a caller that waits
	// for the last report is never left waiting.
	int start();

private:
	std::unique_ptr<UpgradeTask> task;
};
