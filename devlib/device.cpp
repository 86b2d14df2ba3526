/*
 * Answers for one plugging of a simulated camera by forwarding each call to the shared SimCamera,
 * after checking with gone() that the plugging number given at construction is still the camera's
 * current one. Queries on a gone handle return neutral values (-1, empty, zero), and refused
 * requests log and return -1. A few setters forward without the check. The copy and log download
 * pass the plugging number on instead.
 */
#include "devlib.hpp"
#include "devlib-log.hpp"
#include "fw-package.hpp"
#include "sim/sim-camera.hpp"

Device::Device(std::shared_ptr<SimCamera> camera_, uint64_t plugging_) : camera(std::move(camera_)), plugging(plugging_)
{
}

Device::~Device() = default;

bool Device::gone() const
{
	// Every neutral answer rests on this test: the handle stays gone once its plugging ends, even
	// after the camera is plugged again under a new number.
	return !camera->pluggedAs(plugging);
}

int Device::productType() const
{
	return gone() ? -1 : camera->productType();
}

int Device::devMode() const
{
	return gone() ? -1 : camera->devMode();
}

std::string Device::devVersion() const
{
	return gone() ? std::string() : camera->devVersion();
}

Device::DevInfo Device::devInfo() const
{
	return gone() ? DevInfo{} : camera->devInfo();
}

bool Device::isValidDevInfo(const std::string &product, const std::string &branch, const std::string &platform)
{
	return FwPackage::findProductType(FwPackage::FirmwareLine{product, branch, platform}) != nullptr;
}

void Device::setNewFwVer(const std::string &version)
{
	// Forwarded with no gone() test, so the value reaches the camera even through a handle that is
	// gone.
	camera->setNewFwVer(version);
}

int Device::isUpgradeNeeded() const
{
	return gone() ? 0 : camera->isUpgradeNeeded();
}

Device::CameraStatus Device::cameraStatus() const
{
	return gone() ? CameraStatus{} : camera->cameraStatus();
}

int Device::cameraGetCameraStatusU(CameraStatus &status)
{
	// Refused before the camera is asked, so the caller's record is left untouched.
	if (gone()) {
		dev_log(DEV_LOG_WARNING, "status of %s: not connected", camera->sn().c_str());
		return -1;
	}
	return camera->cameraGetCameraStatusU(status);
}

void Device::enableDevStatusCallback(bool enable)
{
	camera->enableDevStatusCallback(enable);
}

int Device::cameraSetUSBModeR(DevUSBModeType type)
{
	if (gone()) {
		dev_log(DEV_LOG_ERROR, "usb mode switch of %s refused: not connected", camera->sn().c_str());
		return -1;
	}
	return camera->cameraSetUSBModeR(type);
}

int Device::mtpOpenSdWritePermission()
{
	if (gone()) {
		dev_log(DEV_LOG_ERROR, "sd write permission of %s refused: not connected", camera->sn().c_str());
		return -1;
	}
	return camera->mtpOpenSdWritePermission();
}

int Device::mtpCopyFileToDir(const std::string &sourcePath, const std::string &targetDir,
			     const CopyProgressCallback &progress)
{
	// No gone() test here: the plugging number goes along, so the camera can match it against its
	// current plugging.
	return camera->mtpCopyFileToDir(sourcePath, targetDir, progress, plugging);
}

void Device::setFileDownloadCallback(FileDownloadCallback callback, void *context)
{
	camera->setFileDownloadCallback(std::move(callback), context);
}

int Device::downloadLogFromDevice(const std::string &directory)
{
	return camera->downloadLogFromDevice(directory, plugging);
}
