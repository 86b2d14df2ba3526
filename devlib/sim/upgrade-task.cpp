#include "upgrade-task.hpp"
#include "devlib-log.hpp"
#include "fw-package.hpp"
#include "sim-camera.hpp"
#include "simulator.hpp"

#include <filesystem>

namespace {

using Err = DevUpgrade::DevUgErrType;

// Exclusive use of the camera for the task's length; released on every way out.
class CameraClaim {
public:
	CameraClaim(std::shared_ptr<SimCamera> camera_) : camera(std::move(camera_))
	{
		result = camera ? camera->claim(owner) : SimCamera::Claim::NotConnected;
	}
	~CameraClaim() { release(); }
	// Before the final report, so that the caller may start the next task at once.
	void release()
	{
		if (result == SimCamera::Claim::Granted)
			camera->release(owner);
		result = SimCamera::Claim::NotConnected;
	}
	bool granted() const { return result == SimCamera::Claim::Granted; }
	bool occupied() const { return result == SimCamera::Claim::Occupied; }
	bool stillHeld() const { return camera->holds(owner); }

private:
	std::shared_ptr<SimCamera> camera;
	uint64_t owner = 0;
	SimCamera::Claim result;
};

bool fail(const UpgradeReport &report, Err err, const char *format, const std::string &sn, const std::string &detail)
{
	dev_log(DEV_LOG_ERROR, format, sn.c_str(), detail.c_str());
	report(-1, err);
	return false;
}

// Reads and judges the package; reports the failure itself.
bool checkPackage(const UpgradeParams &params, SimCamera &camera, FwPackage::Header &header, std::string &payload,
		  CameraClaim &claim, const UpgradeReport &report)
{
	std::string bytes, error;
	bool valid = FwPackage::readFile(params.file, bytes, error) && FwPackage::parse(bytes, header, payload, error);
	const FwPackage::FirmwareLine &line = FwPackage::productTypes()[camera.productType()].line;
	std::string installed = camera.devVersion();
	bool newer = valid && FwPackage::versionNumber(header.version) > FwPackage::versionNumber(installed);
	if (!valid || header.line != line || !newer)
		claim.release();
	if (!valid)
		return fail(report, DevUpgrade::DevUgErrPackageInvalid, "upgrade of %s: invalid package: %s",
			    params.sn, error);
	if (header.line != line)
		return fail(report, DevUpgrade::DevUgErrPackageInvalid, "upgrade of %s: package is for %s",
			    params.sn, header.line.toString() + ", not " + line.toString());
	if (!newer)
		return fail(report, DevUpgrade::DevUgErrPackageOld, "upgrade of %s: package too old: %s",
			    params.sn, header.version + " is not newer than " + installed);
	return true;
}

// The camera takes the unpacked image from the firmware folder during the transfer.
bool stageImage(const UpgradeParams &params, const std::string &payload, std::string &imagePath, std::string &error)
{
	if (params.fwDir.empty())
		return true;
	std::error_code ec;
	std::filesystem::create_directories(params.fwDir, ec);
	if (ec) {
		error = "cannot create " + params.fwDir + ": " + ec.message();
		return false;
	}
	imagePath = (std::filesystem::path(params.fwDir) / (params.sn + ".img")).string();
	return FwPackage::writeFile(imagePath, payload, error);
}

void runFirmwareUpgrade(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report)
{
	std::shared_ptr<SimCamera> camera = sim.camera(params.sn);
	CameraClaim claim(camera);
	if (!claim.granted()) {
		fail(report, claim.occupied() ? DevUpgrade::DevUgErrOccupied : DevUpgrade::DevUgErrNone,
		     "upgrade of %s refused: %s", params.sn, claim.occupied() ? "device occupied" : "not connected");
		return;
	}
	if (camera->devMode() != Device::DevModeUvc) {
		claim.release();
		fail(report, DevUpgrade::DevUgErrNone, "upgrade of %s refused: %s", params.sn, "not in uvc mode");
		return;
	}
	FwPackage::Header header;
	std::string payload, imagePath, error;
	if (!checkPackage(params, *camera, header, payload, claim, report))
		return;
	if (!stageImage(params, payload, imagePath, error)) {
		claim.release();
		fail(report, DevUpgrade::DevUgErrNone, "upgrade of %s: %s", params.sn, error);
		return;
	}
	struct RemoveImage {
		const std::string &path;
		~RemoveImage()
		{
			if (!path.empty())
				std::filesystem::remove(path);
		}
	} removeImage{imagePath};

	dev_log(DEV_LOG_INFO, "upgrade of %s to %s started (patch folder %s)", params.sn.c_str(),
		header.version.c_str(), params.patchDir.empty() ? "none" : params.patchDir.c_str());
	camera->note("upgrade to " + header.version + " started");
	report(0, DevUpgrade::DevUgErrNone);
	int failAt = camera->state().faults.upgradeFailAt;
	for (int percent = 1; percent < 100; percent++) {
		if (!stop.sleepFor(sim.timing().upgradeMs / 100))
			return;
		if (!claim.stillHeld()) {
			claim.release();
			fail(report, DevUpgrade::DevUgErrNone, "upgrade of %s failed: %s", params.sn, "device lost");
			return;
		}
		if (percent == failAt) {
			camera->note("upgrade failed: flash write error");
			claim.release();
			fail(report, DevUpgrade::DevUgErrNone, "upgrade of %s failed at %s%%", params.sn,
			     std::to_string(percent));
			return;
		}
		report(percent, DevUpgrade::DevUgErrNone);
	}
	camera->installFirmware(header.version);
	dev_log(DEV_LOG_INFO, "upgrade of %s to %s done, device restarts", params.sn.c_str(), header.version.c_str());
	report(100, DevUpgrade::DevUgErrNone);
	sim.reenumerate(params.sn, sim.timing().restartMs);
}

void runLogDownload(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report)
{
	std::shared_ptr<SimCamera> camera = sim.camera(params.sn);
	CameraClaim claim(camera);
	if (!claim.granted()) {
		fail(report, claim.occupied() ? DevUpgrade::DevUgErrOccupied : DevUpgrade::DevUgErrNone,
		     "log download of %s refused: %s", params.sn, claim.occupied() ? "device occupied" : "not connected");
		return;
	}
	if (!stop.sleepFor(sim.timing().logMs))
		return;
	unsigned fileCount = 0;
	std::string error;
	if (!claim.stillHeld())
		error = "device lost";
	else if (camera->devMode() != Device::DevModeUvc)
		error = "not in uvc mode";
	else if (camera->state().faults.logDownloadFails)
		error = "read error (simulated)";
	else if (params.logDir.empty())
		error = "no log folder given";
	else
		camera->writeLogFiles(params.logDir, fileCount, error);
	claim.release();
	if (!error.empty()) {
		fail(report, DevUpgrade::DevUgErrNone, "log download of %s failed: %s", params.sn, error);
		return;
	}
	dev_log(DEV_LOG_INFO, "log download of %s: %u files in %s", params.sn.c_str(), fileCount,
		params.logDir.c_str());
	report(100, DevUpgrade::DevUgErrNone);
}

} // namespace

void runUpgradeTask(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report)
{
	if (params.type == DevUpgrade::DevUgTaskFirmware)
		runFirmwareUpgrade(sim, params, stop, report);
	else if (params.type == DevUpgrade::DevUgTaskLog)
		runLogDownload(sim, params, stop, report);
	else
		fail(report, DevUpgrade::DevUgErrNone, "task for %s: unknown task type %s", params.sn,
		     std::to_string(int(params.type)));
}
