/*
 * Runs firmware upgrades and log downloads on a simulated camera as blocking work on a library
 * thread, and reports through the given callback. A TaskRun claims the camera when it is built and
 * turns each ending into one report: 100 for success, -1 with an error kind for failure. It lets
 * go of its claim before that final report and again in its destructor. A firmware upgrade checks
 * the USB mode and the package, stages the image, then advances one percent per slice of
 * timing().upgradeMs. At each step it checks that the camera is still held and whether a
 * configured fault fires. When the stop signal fires, a task returns at once without any report.
 */
#include "upgrade-task.hpp"
#include "devlib-log.hpp"
#include "fw-package.hpp"
#include "sim-camera.hpp"
#include "simulator.hpp"

#include <filesystem>

namespace {

using Err = DevUpgrade::DevUgErrType;

// One run of a task: the camera, the task's hold on it, and the reports. The hold is let go
// before the final report, so that the caller may start the next task at once.
class TaskRun {
public:
	// A serial number the simulator does not know leaves camera null and counts as not connected;
	// only a known camera is asked for a claim.
	TaskRun(Simulator &sim, const UpgradeParams &params, const UpgradeReport &report_, const char *what_)
		: camera(sim.camera(params.sn)), sn(params.sn), report(report_), what(what_)
	{
		claim = camera ? camera->claim(owner) : SimCamera::Claim::NotConnected;
	}
	~TaskRun() { letGo(); }

	// False, after the failure report, when the camera is gone or busy.
	bool holdsCamera()
	{
		// Any claim other than Granted or Occupied is reported as not connected with DevUgErrNone.
		if (claim == SimCamera::Claim::Granted)
			return true;
		bool occupied = claim == SimCamera::Claim::Occupied;
		fail(occupied ? DevUpgrade::DevUgErrOccupied : DevUpgrade::DevUgErrNone,
		     occupied ? "device occupied" : "not connected");
		return false;
	}
	// The hold ends when the camera leaves the bus.
	bool stillHoldsCamera() const { return camera->holds(owner); }
	// Dereferences camera, so it is only called after holdsCamera() returned true, which cannot
	// happen with a null camera.
	SimCamera &device() { return *camera; }

	void progress(int percent) { report(percent, DevUpgrade::DevUgErrNone); }
	// The claim goes before the report, so a callback that starts the next task on this camera
	// finds it free.
	void succeed()
	{
		letGo();
		report(100, DevUpgrade::DevUgErrNone);
	}
	void fail(Err err, const std::string &why)
	{
		letGo();
		dev_log(DEV_LOG_ERROR, "%s of %s failed: %s", what, sn.c_str(), why.c_str());
		report(-1, err);
	}

private:
	// Resetting claim makes a second call, as from the destructor after succeed() or fail(),
	// release nothing.
	void letGo()
	{
		if (claim == SimCamera::Claim::Granted)
			camera->release(owner);
		claim = SimCamera::Claim::NotConnected;
	}

	std::shared_ptr<SimCamera> camera;
	// References into the caller's params and report, so both must outlive the run; each TaskRun
	// below is a local or a temporary inside the call that gets them.
	const std::string &sn;
	const UpgradeReport &report;
	const char *what;
	uint64_t owner = 0;
	SimCamera::Claim claim;
};

// Checks the package for the camera; reports the failure itself.
bool checkPackage(TaskRun &run, const std::string &path, FwPackage::Header &header, uint64_t &payloadOffset)
{
	std::string error;
	// The camera's product type picks its firmware line, and judgeFile compares the package
	// against that line and the camera's current version.
	const FwPackage::FirmwareLine &line = FwPackage::productTypes()[run.device().productType()].line;
	switch (FwPackage::judgeFile(path, line, run.device().devVersion(), header, payloadOffset, error)) {
	case FwPackage::Fit::Fits:
		return true;
	case FwPackage::Fit::TooOld:
		run.fail(DevUpgrade::DevUgErrPackageOld, error);
		return false;
	case FwPackage::Fit::Invalid:
		// Invalid falls out of the switch, as would any other value, and is reported as an invalid
		// package.
		break;
	}
	run.fail(DevUpgrade::DevUgErrPackageInvalid, error);
	return false;
}

// The camera takes the unpacked image from the firmware folder, a part with each percent of the
// transfer; the image is removed when the transfer ends, however it ends. Without a firmware
// folder the camera takes the payload straight from the package.
class StagedImage {
public:
	// The copy goes first, then the staged file; with an empty path no firmware folder was used
	// and nothing is removed.
	~StagedImage()
	{
		copy.reset();
		if (!path.empty())
			std::filesystem::remove(path);
	}
	bool begin(const UpgradeParams &params, const FwPackage::Header &header, uint64_t payloadOffset,
		   std::string &error)
	{
		// Without a firmware folder copy stays null and reach() always succeeds.
		if (params.fwDir.empty())
			return true;
		std::error_code ec;
		std::filesystem::create_directories(params.fwDir, ec);
		if (ec) {
			error = "cannot create " + params.fwDir + ": " + ec.message();
			return false;
		}
		path = (std::filesystem::path(params.fwDir) / (params.sn + ".img")).string();
		copy.reset(new FwPackage::ChunkedCopy(params.file, payloadOffset, header.payloadSize, path));
		// Copying up to 0 starts the staged image before the first percent, so an unwritable
		// target fails the task before any progress is reported.
		return copy->copyUpTo(0, error);
	}
	// The transfer has reached percent (0..100).
	bool reach(int percent, std::string &error)
	{
		// Bytes due are size × percent / 100 in 64 bits, e.g. a 262144-byte payload at 50% copies
		// up to 131072 and at 100% the whole payload.
		return !copy || copy->copyUpTo(copy->size() * uint64_t(percent) / 100, error);
	}

private:
	std::string path;
	std::unique_ptr<FwPackage::ChunkedCopy> copy;
};

void runFirmwareUpgrade(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report)
{
	TaskRun run(sim, params, report, "upgrade");
	// holdsCamera() has already sent the failure report.
	if (!run.holdsCamera())
		return;
	// The mode is checked before the package, so a camera in the wrong mode fails with
	// DevUgErrNone even when the package is bad.
	if (run.device().devMode() != Device::DevModeUvc) {
		run.fail(DevUpgrade::DevUgErrNone, "not in uvc mode");
		return;
	}
	FwPackage::Header header;
	uint64_t payloadOffset = 0;
	std::string error;
	if (!checkPackage(run, params.file, header, payloadOffset))
		return;
	StagedImage image;
	if (!image.begin(params, header, payloadOffset, error)) {
		run.fail(DevUpgrade::DevUgErrNone, error);
		return;
	}

	dev_log(DEV_LOG_INFO, "upgrade of %s to %s started (patch folder %s)", params.sn.c_str(),
		header.version.c_str(), params.patchDir.empty() ? "none" : params.patchDir.c_str());
	run.device().note("upgrade to " + header.version + " started");
	// Reports run 0, then 1 to 99 in the loop; 100 comes only from succeed(), after the new
	// version is installed.
	run.progress(0);
	// The percent at which a simulated flash fault fires; a value outside 1..100 never fires.
	int failAt = run.device().state().faults.upgradeFailAt;
	for (int percent = 1; percent <= 100; percent++) {
		// Each step sleeps upgradeMs / 100 in whole milliseconds, e.g. 10000 gives 100 ms steps
		// and anything under 100 gives none; on a stop the StagedImage destructor removes the
		// partial image.
		if (!stop.sleepFor(sim.timing().upgradeMs / 100))
			return;
		if (!run.stillHoldsCamera()) {
			run.fail(DevUpgrade::DevUgErrNone, "device lost");
			return;
		}
		if (percent == failAt) {
			run.device().note("upgrade failed: flash write error");
			run.fail(DevUpgrade::DevUgErrNone, "flash write error at " + std::to_string(percent) + "%");
			return;
		}
		if (!image.reach(percent, error)) {
			run.fail(DevUpgrade::DevUgErrNone, error);
			return;
		}
		if (percent < 100)
			run.progress(percent);
	}
	run.device().installFirmware(header.version);
	dev_log(DEV_LOG_INFO, "upgrade of %s to %s done, device restarts", params.sn.c_str(), header.version.c_str());
	run.succeed();
	// The restart comes after the final report and after the claim is gone, so the caller hears of
	// success before the camera leaves the bus.
	run.device().restartAfterInstall(sim);
}

void runLogDownload(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report)
{
	TaskRun run(sim, params, report, "log download");
	// One wait of timing().logMs for the whole download; a stop during it returns without a
	// report.
	if (!run.holdsCamera() || !stop.sleepFor(sim.timing().logMs))
		return;
	unsigned fileCount = 0;
	std::string error;
	// The first failing check names the error, in this order; writeLogFiles fills error itself
	// when it fails.
	if (!run.stillHoldsCamera())
		error = "device lost";
	else if (run.device().devMode() != Device::DevModeUvc)
		error = "not in uvc mode";
	else if (run.device().state().faults.logDownloadFails)
		error = "read error (simulated)";
	else if (params.logDir.empty())
		error = "no log folder given";
	else
		run.device().writeLogFiles(params.logDir, fileCount, error);
	if (!error.empty()) {
		run.fail(DevUpgrade::DevUgErrNone, error);
		return;
	}
	dev_log(DEV_LOG_INFO, "log download of %s: %u files in %s", params.sn.c_str(), fileCount,
		params.logDir.c_str());
	run.succeed();
}

} // namespace

// For an unknown type a temporary TaskRun still claims the camera, then fail() releases it and
// reports -1.
void runUpgradeTask(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report)
{
	if (params.type == DevUpgrade::DevUgTaskFirmware)
		runFirmwareUpgrade(sim, params, stop, report);
	else if (params.type == DevUpgrade::DevUgTaskLog)
		runLogDownload(sim, params, stop, report);
	else
		TaskRun(sim, params, report, "task").fail(DevUpgrade::DevUgErrNone,
							    "unknown task type " + std::to_string(int(params.type)));
}
