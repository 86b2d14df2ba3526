/*
 * Implements one simulated camera: its state behind a mutex, the connection and plugging number
 * set by attach and detach, one claim owner at a time, and history lines that later become the
 * downloaded system log. Calls forwarded from Device read or change the state under the mutex and
 * save changes with memory.keep. The long tasks, MTP copy and log download, claim the camera,
 * sleep through durations taken from the Simulator's timing, check that they still hold the claim,
 * and then release it. A finished copy installs the newest fitting package from the SD folder and
 * restarts the camera through the Simulator. The Simulator calls isConnected while holding its own
 * mutex, so code here releases the camera mutex before calling into the Simulator.
 */
#include "sim-camera.hpp"
#include "devlib-log.hpp"
#include "fw-package.hpp"
#include "simulator.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

// Once the history passes 1000 lines, the oldest line is dropped first.
const size_t maxHistoryLines = 1000;
const char *const hardwareRevision = "A1";
const char *const vendorName = "KESTRO";
const uint16_t zoomNone = 100;            // x100
const int16_t sensorTemperature = 415;    // tenths of a degree Celsius
// SD sizes count hundredths of a GB.
uint64_t sdUnits(uint64_t bytes)
{
	// One unit is 10^7 bytes, and the result rounds up. For example, 1 byte gives 1 unit, 10000000
	// bytes give 1 unit, 10000001 bytes give 2 units, and 0 bytes give 0 units.
	const uint64_t bytesPerUnit = 10000000;
	return (bytes + bytesPerUnit - 1) / bytesPerUnit;
}

std::string timestamp(const char *format)
{
	// 32 characters is enough for the two formats used here, which produce 9 and 15 characters.
	char text[32];
	time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	strftime(text, sizeof(text), format, &local);
	return text;
}

// Targets on the SD card are relative folders; nothing may climb out of the card.
bool sdPath(const std::string &dir, const std::string &name, std::string &path)
{
	// Normalizing first folds "fw/../up" into "up", which is accepted. "../x" keeps its ".." and
	// is refused. An empty dir normalizes to an empty path, and the result is then just the name.
	std::filesystem::path target = std::filesystem::path(dir).lexically_normal();
	if (target.is_absolute() || name.empty())
		return false;
	for (const auto &part : target)
		if (part == "..")
			return false;
	path = (target / name).lexically_normal().string();
	return true;
}

} // namespace

// The serial is fixed here. The camera stays disconnected until the Simulator attaches it.
SimCamera::SimCamera(const CameraState &state, std::weak_ptr<Simulator> simulator_, CameraMemory memory_)
	: serial(state.sn), simulator(std::move(simulator_)), current(state), memory(std::move(memory_))
{
}

CameraState SimCamera::state() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return current;
}

bool SimCamera::isConnected() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return connected;
}

// History lines are added only after every setting has been applied, one line per setting, and the
// new state is then saved.
bool SimCamera::applySettings(const CameraSettings &settings, bool fault, std::string &error)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (!applyCameraSettings(current, settings, fault, error))
		return false;
	for (const auto &setting : settings)
		remember((fault ? "fault " : "set ") + setting.first + "=" + setting.second);
	memory.keep(current);
	return true;
}

// Each attach gets a new plugging number, which the Simulator builds a Device handle from. Uptime
// counts from this moment. lastStatus is seeded so that a status can be read before reports are
// switched on.
uint64_t SimCamera::attach()
{
	std::lock_guard<std::mutex> lock(mutex);
	connected = true;
	plugging++;
	bootTime = std::chrono::steady_clock::now();
	lastStatus = currentStatus();
	remember("boot: firmware " + current.version + ", usb mode " + deviceModeName(current.mode));
	return plugging;
}

// Clearing the owner makes holds() fail for a running task, which then stops with "device lost".
// SD write permission has to be asked for again after each plugging.
void SimCamera::detach()
{
	std::lock_guard<std::mutex> lock(mutex);
	connected = false;
	busyOwner = 0;
	sdWritable = false;
	remember("usb disconnected");
}

// After a re-enumeration the plugging number has grown, so a handle from the earlier plugging gets
// false here.
bool SimCamera::pluggedAs(uint64_t asPlugging) const
{
	std::lock_guard<std::mutex> lock(mutex);
	return connected && plugging == asPlugging;
}

// A plugging number of 0 accepts any plugging. Owners are counted up from lastOwner, so no owner
// is ever 0, and 0 means the camera is free. The occupied fault refuses claims even when the
// camera is free.
SimCamera::Claim SimCamera::claim(uint64_t &owner, uint64_t asPlugging)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (!connected || (asPlugging && asPlugging != plugging))
		return Claim::NotConnected;
	if (busyOwner || current.faults.occupied)
		return Claim::Occupied;
	owner = busyOwner = ++lastOwner;
	return Claim::Granted;
}

// A stale owner, after a detach or after another task has claimed the camera, changes nothing
// here.
void SimCamera::release(uint64_t owner)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (busyOwner == owner)
		busyOwner = 0;
}

bool SimCamera::holds(uint64_t owner) const
{
	std::lock_guard<std::mutex> lock(mutex);
	return connected && busyOwner == owner;
}

void SimCamera::installFirmware(const std::string &version)
{
	std::lock_guard<std::mutex> lock(mutex);
	install(version, "upgrade: ");
}

// Requires the mutex to be held. With the keepsOldVersion fault the attempt is still recorded but
// the version stays the same. The state is saved either way.
void SimCamera::install(const std::string &version, const std::string &what)
{
	if (current.faults.keepsOldVersion) {
		remember(what + current.version + " -> " + version + " did not take (simulated)");
		dev_log(DEV_LOG_WARNING, "device %s keeps firmware %s (simulated fault)", serial.c_str(),
			current.version.c_str());
	} else {
		remember(what + current.version + " -> " + version);
		current.version = version;
	}
	memory.keep(current);
}

// Must be called without the camera mutex: state() takes the mutex on its own, and the Simulator
// calls that follow lock the Simulator mutex.
void SimCamera::restartAfterInstall(Simulator &sim)
{
	if (state().faults.staysAwayAfterRestart) {
		dev_log(DEV_LOG_WARNING, "device %s restarts and stays away (simulated fault)", serial.c_str());
		sim.unplug(serial);
		return;
	}
	sim.reenumerate(serial, sim.timing().restartMs);
}

void SimCamera::note(const std::string &line)
{
	std::lock_guard<std::mutex> lock(mutex);
	remember(line);
}

// Requires the mutex to be held. Each line is prefixed with the local time as HH:MM:SS.
void SimCamera::remember(const std::string &line)
{
	history.push_back(timestamp("%H:%M:%S ") + line);
	if (history.size() > maxHistoryLines)
		history.erase(history.begin());
}

// The history and status are copied under the lock, then the files are written without it, so disk
// work does not hold up other calls. The folder is named serial_YYYYMMDD-HHMMSS. fileCount counts
// only the files written so far, so after a failure it shows how many were made.
bool SimCamera::writeLogFiles(const std::string &directory, unsigned &fileCount, std::string &error)
{
	std::vector<std::string> lines;
	std::string status;
	{
		std::lock_guard<std::mutex> lock(mutex);
		lines = history;
		const FwPackage::ProductType &type = FwPackage::productTypes()[current.productType];
		status = "serial: " + serial + "\nproduct: " + type.name + "\nfirmware line: " + type.line.toString() +
			 "\nfirmware: " + current.version + "\nusb mode: " + deviceModeName(current.mode) +
			 "\norientation: " + (current.portrait ? "portrait" : "landscape") +
			 "\nbattery: " + std::to_string(current.battery) + "%" + (current.charging ? " charging" : "") +
			 "\nsd card: " +
			 (current.sdPresent ? std::to_string(current.sdFree) + "/" + std::to_string(current.sdTotal)
					    : std::string("absent")) +
			 "\n";
	}

	std::error_code ec;
	std::filesystem::path folder = std::filesystem::path(directory) / (serial + "_" + timestamp("%Y%m%d-%H%M%S"));
	std::filesystem::create_directories(folder, ec);
	if (ec) {
		error = "cannot create " + folder.string() + ": " + ec.message();
		return false;
	}
	std::string systemLog;
	for (const std::string &line : lines)
		systemLog += line + "\n";
	const std::pair<const char *, const std::string *> files[] = {{"system.log", &systemLog},
								       {"status.txt", &status}};
	fileCount = 0;
	for (const auto &file : files) {
		if (!FwPackage::writeFile((folder / file.first).string(), *file.second, error))
			return false;
		fileCount++;
	}
	return true;
}

int SimCamera::productType() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return current.productType;
}

int SimCamera::devMode() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return current.mode;
}

std::string SimCamera::devVersion() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return current.version;
}

// The chip id is filled from two CRC-32 values, one of the serial and one of the serial plus the
// product name. They are copied in host byte order, so the same camera always gets the same id.
Device::DevInfo SimCamera::devInfo() const
{
	std::lock_guard<std::mutex> lock(mutex);
	const FwPackage::ProductType &type = FwPackage::productTypes()[current.productType];
	Device::DevInfo info{type.line.product, type.line.branch, type.line.platform, hardwareRevision,
			     current.version, vendorName, {}, serial};
	// A stable id per camera, as a real chip would have.
	uint32_t idHigh = FwPackage::crc32(serial), idLow = FwPackage::crc32(serial + type.name);
	memcpy(info.chipId, &idHigh, 4);
	memcpy(info.chipId + 4, &idLow, 4);
	return info;
}

void SimCamera::setNewFwVer(const std::string &version)
{
	std::lock_guard<std::mutex> lock(mutex);
	newFwVersion = version;
}

int SimCamera::isUpgradeNeeded() const
{
	std::lock_guard<std::mutex> lock(mutex);
	uint32_t offered = FwPackage::versionNumber(newFwVersion);
	return offered != 0 && offered > FwPackage::versionNumber(current.version) ? 1 : 0;
}

// Requires the mutex to be held. The high bit of the battery byte marks charging, so 75% while
// charging gives 0x4B | 0x80 = 0xCB. The SD sizes are cut to 16 bits and are zero when no card is
// present.
Device::CameraStatus SimCamera::currentStatus() const
{
	Device::CameraStatus status{};
	status.recordVersion = 1;
	status.uptimeSeconds = uint32_t(
		std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - bootTime).count());
	status.orientation = current.portrait ? 1 : 0;
	status.zoom = zoomNone;
	status.temperature = sensorTemperature;
	status.battery = uint8_t(current.battery | (current.charging ? 0x80 : 0));
	status.flags = uint16_t((current.charging ? Device::StatusFlagCharging : 0) |
				(current.sdPresent ? Device::StatusFlagSdPresent : 0));
	status.sdTotal = current.sdPresent ? uint16_t(current.sdTotal) : 0;
	status.sdFree = current.sdPresent ? uint16_t(current.sdFree) : 0;
	return status;
}

// Gives a live status only while reports are on and the camera is connected; otherwise it gives
// the last snapshot.
Device::CameraStatus SimCamera::cameraStatus() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return statusReports && connected ? currentStatus() : lastStatus;
}

// Refreshes the snapshot on every successful call, so cameraStatus returns this value afterwards.
int SimCamera::cameraGetCameraStatusU(Device::CameraStatus &status)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (!connected) {
		dev_log(DEV_LOG_WARNING, "status of %s: not connected", serial.c_str());
		return -1;
	}
	status = lastStatus = currentStatus();
	return 0;
}

void SimCamera::enableDevStatusCallback(bool enable)
{
	std::lock_guard<std::mutex> lock(mutex);
	// The last report stays readable when reports are switched off.
	if (statusReports && !enable && connected)
		lastStatus = currentStatus();
	statusReports = enable;
}

// Only the switch request is accepted. It is refused in boot mode, while the camera is claimed, or
// for a product without MTP. UVC becomes MTP, and every other mode becomes UVC. The re-enumeration
// is requested after the mutex is released, so the camera leaves the bus and comes back after
// modeSwitchMs.
int SimCamera::cameraSetUSBModeR(Device::DevUSBModeType type)
{
	std::shared_ptr<Simulator> sim = simulator.lock();
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (type != Device::DevUSBModeSwitch || !sim || !connected || !productHasMtp(current.productType) ||
		    current.mode == Device::DevModeBoot || busyOwner) {
			dev_log(DEV_LOG_ERROR, "usb mode switch of %s refused (type %d, mode %d)", serial.c_str(),
				int(type), current.mode);
			return -1;
		}
		current.mode = current.mode == Device::DevModeUvc ? Device::DevModeMtp : Device::DevModeUvc;
		memory.keep(current);
		remember("usb mode switch to " + deviceModeName(current.mode));
		dev_log(DEV_LOG_INFO, "device %s switches to usb mode %s", serial.c_str(),
			deviceModeName(current.mode).c_str());
	}
	sim->reenumerate(serial, sim->timing().modeSwitchMs);
	return 0;
}

int SimCamera::mtpOpenSdWritePermission()
{
	std::lock_guard<std::mutex> lock(mutex);
	// The first failing check in this order is the reason that gets logged.
	const char *refusal = !connected				? "not connected"
			      : current.mode != Device::DevModeMtp	? "not in mtp mode"
			      : !current.sdPresent			? "no sd card"
			      : current.faults.sdNotWritable		? "sd card is write-protected"
								: nullptr;
	if (refusal) {
		dev_log(DEV_LOG_ERROR, "sd write permission of %s refused: %s", serial.c_str(), refusal);
		return -1;
	}
	sdWritable = true;
	return 0;
}

// An owner of 0 means there is no claim to release. A progress value of -1 tells the caller the
// copy failed.
int SimCamera::copyFailed(const std::string &file, const Device::CopyProgressCallback &progress, uint64_t owner,
			  const char *why)
{
	dev_log(DEV_LOG_ERROR, "mtp copy of %s to %s failed: %s", file.c_str(), serial.c_str(), why);
	note(std::string("mtp copy of ") + file + " failed: " + why);
	if (owner)
		release(owner);
	if (progress)
		progress(file, -1);
	return -1;
}

int SimCamera::mtpCopyFileToDir(const std::string &sourcePath, const std::string &targetDir,
				const Device::CopyProgressCallback &progress, uint64_t asPlugging)
{
	std::shared_ptr<Simulator> sim = simulator.lock();
	// Counting this as a blocking call makes close() wait for it before tearing down.
	// leaveBlockingCall balances it on every path that got past enterBlockingCall.
	if (!sim || !sim->enterBlockingCall())
		return copyFailed(std::filesystem::path(sourcePath).filename().string(), progress, 0, "library closed");
	int result = copyToSd(*sim, sourcePath, targetDir, progress, asPlugging);
	sim->leaveBlockingCall();
	return result;
}

int SimCamera::copyToSd(Simulator &sim, const std::string &sourcePath, const std::string &targetDir,
			const Device::CopyProgressCallback &progress, uint64_t asPlugging)
{
	std::string name = std::filesystem::path(sourcePath).filename().string();
	std::string target;
	// The path is checked before claiming, so a bad target never needs a release.
	if (!sdPath(targetDir, name, target))
		return copyFailed(name, progress, 0, "target outside the sd card");
	uint64_t owner = 0;
	SimCamera::Claim claimed = claim(owner, asPlugging);
	if (claimed != Claim::Granted)
		return copyFailed(name, progress, 0, claimed == Claim::Occupied ? "device occupied" : "not connected");

	std::error_code ec;
	uint64_t size = std::filesystem::file_size(sourcePath, ec);
	if (ec)
		return copyFailed(name, progress, owner, ("cannot read " + sourcePath + ": " + ec.message()).c_str());
	// Computed outside the camera lock because it calls into the Simulator.
	std::string card = sdFolder(sim);
	int failAt = 0;
	const char *refusal = nullptr;
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (current.mode != Device::DevModeMtp || !current.sdPresent || !sdWritable)
			refusal = "sd card not opened for writing";
		else if (uint64_t(current.sdFree) < sdUnits(size))
			refusal = "sd card full";
		else if (card.empty())
			refusal = "no folder for the sd card";
		// The upgradeFailAt fault also breaks copies at that percent. A value of 0 turns it off,
		// because percent 0 never fails. With 40, progress 0 to 39 is reported and then the write
		// error follows.
		failAt = current.faults.upgradeFailAt;
	}
	if (refusal)
		return copyFailed(name, progress, owner, refusal);

	// Written beside its place and moved there whole, so the card never holds half a file.
	std::filesystem::path finalPath = std::filesystem::path(card) / target;
	std::string partPath = finalPath.string() + ".part";
	std::filesystem::create_directories(finalPath.parent_path(), ec);
	std::string error;
	{
		FwPackage::ChunkedCopy copy(sourcePath, 0, size, partPath);
		// Each step sleeps copyMs/100 (50 ms by default, about 5 s for the whole copy), then
		// checks for closing and for the claim, then copies up to (percent+1)% of the bytes. For
		// example, a 1000-byte file is copied up to 10 bytes at percent 0. The ChunkedCopy ends
		// with this block, before the rename.
		for (int percent = 0; percent < 100 && error.empty(); percent++) {
			if (percent == failAt && percent > 0) {
				error = "write error (simulated)";
				break;
			}
			if (progress)
				progress(name, percent);
			if (!sim.sleepUnlessClosing(sim.timing().copyMs / 100))
				error = "library closing";
			else if (!holds(owner))
				error = "device lost";
			else
				copy.copyUpTo(size * uint64_t(percent + 1) / 100, error);
		}
	}
	if (error.empty()) {
		std::filesystem::rename(partPath, finalPath, ec);
		if (ec)
			error = "cannot write " + target + ": " + ec.message();
	}
	if (!error.empty()) {
		// On any error the part file is removed, so nothing partial stays on the card.
		std::filesystem::remove(partPath, ec);
		return copyFailed(name, progress, owner, error.c_str());
	}

	{
		std::lock_guard<std::mutex> lock(mutex);
		// The space is rounded up with sdUnits and floored at 0.
		current.sdFree = std::max(0, current.sdFree - int(sdUnits(size)));
		memory.keep(current);
		remember("mtp: wrote " + target + " (" + std::to_string(size) + " bytes)");
	}
	// The camera restarts to install what it finds on the card.
	installFromSd(card);
	release(owner);
	dev_log(DEV_LOG_INFO, "mtp copy of %s to %s done, device restarts", name.c_str(), serial.c_str());
	if (progress)
		progress(name, 100);
	restartAfterInstall(sim);
	return 0;
}

std::string SimCamera::sdFolder(const Simulator &sim) const
{
	std::string folder = sim.cameraFolder(serial);
	// Empty when the Simulator has no folder for cameras. A copy then fails with "no folder for
	// the sd card".
	return folder.empty() ? folder : (std::filesystem::path(folder) / "sd").string();
}

// The firmware line and the installed version are read under the lock, the folder is scanned
// without it, and the lock is taken again only for the update. If the folder cannot be opened, the
// scan sees no entries.
void SimCamera::installFromSd(const std::string &card)
{
	FwPackage::FirmwareLine line;
	std::string installed;
	{
		std::lock_guard<std::mutex> lock(mutex);
		line = FwPackage::productTypes()[current.productType].line;
		installed = current.version;
	}
	// The newest package for this camera is installed and leaves the card; other files stay.
	std::filesystem::path newest;
	FwPackage::Header newestHeader;
	std::error_code ec;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(card, ec)) {
		FwPackage::Header header;
		uint64_t payloadOffset = 0;
		std::string error;
		if (!entry.is_regular_file())
			continue;
		if (FwPackage::judgeFile(entry.path().string(), line, installed, header, payloadOffset, error) !=
		    FwPackage::Fit::Fits) {
			dev_log(DEV_LOG_WARNING, "device %s does not install %s: %s", serial.c_str(),
				entry.path().filename().c_str(), error.c_str());
			continue;
		}
		// Only files that judgeFile reports as Fits are candidates. On equal version numbers the
		// first one found stays.
		if (newest.empty() || FwPackage::versionNumber(header.version) > FwPackage::versionNumber(newestHeader.version)) {
			newest = entry.path();
			newestHeader = header;
		}
	}
	if (newest.empty())
		return;
	uint64_t size = std::filesystem::file_size(newest, ec);
	std::filesystem::remove(newest, ec);
	std::lock_guard<std::mutex> lock(mutex);
	// The removed package's space is given back, capped at sdTotal.
	current.sdFree = std::min(current.sdTotal, current.sdFree + int(sdUnits(size)));
	dev_log(DEV_LOG_INFO, "device %s installs %s from the sd card", serial.c_str(), newestHeader.version.c_str());
	install(newestHeader.version, "install from sd: " + newest.filename().string() + ", ");
}

// A recursive mutex lets a download callback replace itself from inside its own report without
// deadlock. Replacing it from another thread waits until that report ends.
void SimCamera::setFileDownloadCallback(Device::FileDownloadCallback callback, void *context)
{
	std::lock_guard<std::recursive_mutex> lock(downloadMutex);
	downloadCallback = std::move(callback);
	downloadContext = context;
}

void SimCamera::reportDownload(unsigned fileCount, int result)
{
	std::lock_guard<std::recursive_mutex> lock(downloadMutex);
	if (downloadCallback)
		downloadCallback(downloadContext, fileCount, result);
}

// Returns at once; the work runs on a worker thread. The lambda's shared pointer keeps this camera
// alive for the whole task. -1 means the library is closed, or this serial is no longer registered
// with the Simulator.
int SimCamera::downloadLogFromDevice(const std::string &directory, uint64_t asPlugging)
{
	std::shared_ptr<Simulator> sim = simulator.lock();
	std::shared_ptr<SimCamera> self = sim ? sim->camera(serial) : nullptr;
	// The Simulator joins its workers before it goes, so the worker may hold it by pointer.
	Simulator *library = sim.get();
	std::shared_ptr<Worker> worker;
	if (self)
		worker = sim->startWorker([self, library, directory, asPlugging](StopSignal &stop) {
			self->downloadLogs(*library, stop, directory, asPlugging);
		});
	if (!worker) {
		dev_log(DEV_LOG_ERROR, "log download of %s refused: library closed", serial.c_str());
		return -1;
	}
	return 0;
}

// A claim refusal takes priority over the mode check when choosing the error message. If the wait
// is cut short by a stop, the claim is released and nothing is reported.
void SimCamera::downloadLogs(Simulator &sim, StopSignal &stop, const std::string &directory, uint64_t asPlugging)
{
	uint64_t owner = 0;
	Claim claimed = claim(owner, asPlugging);
	bool mtp = devMode() == Device::DevModeMtp;
	unsigned count = 0;
	std::string error;
	if (claimed != Claim::Granted || !mtp) {
		error = claimed == Claim::Occupied ? "device occupied" : !mtp ? "not in mtp mode" : "not connected";
	} else if (!stop.sleepFor(sim.timing().logMs)) {
		release(owner);
		return;
	} else if (!holds(owner)) {
		error = "device lost";
	} else if (state().faults.logDownloadFails) {
		error = "read error (simulated)";
	} else {
		// On a write failure, count still tells how many files were made before it.
		writeLogFiles(directory, count, error);
	}
	// Released only when the claim was granted, because otherwise owner was never set.
	if (claimed == Claim::Granted)
		release(owner);
	if (error.empty())
		dev_log(DEV_LOG_INFO, "log download of %s: %u files in %s", serial.c_str(), count, directory.c_str());
	else
		dev_log(DEV_LOG_ERROR, "log download of %s failed: %s", serial.c_str(), error.c_str());
	reportDownload(count, error.empty() ? 0 : -1);
}
