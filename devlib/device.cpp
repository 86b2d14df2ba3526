#include "devlib.hpp"
#include "fw-package.hpp"
#include "sim/sim-camera.hpp"

Device::Device(std::shared_ptr<SimCamera> camera_) : camera(std::move(camera_)) {}

Device::~Device() = default;

int Device::productType() const
{
	return camera->productType();
}

int Device::devMode() const
{
	return camera->devMode();
}

std::string Device::devVersion() const
{
	return camera->devVersion();
}

Device::DevInfo Device::devInfo() const
{
	return camera->devInfo();
}

bool Device::isValidDevInfo(const std::string &product, const std::string &branch, const std::string &platform)
{
	return FwPackage::findProductType(FwPackage::FirmwareLine{product, branch, platform}) != nullptr;
}

void Device::setNewFwVer(const std::string &version)
{
	camera->setNewFwVer(version);
}

int Device::isUpgradeNeeded() const
{
	return camera->isUpgradeNeeded();
}

Device::CameraStatus Device::cameraStatus() const
{
	return camera->cameraStatus();
}

int Device::cameraGetCameraStatusU(CameraStatus &status)
{
	return camera->cameraGetCameraStatusU(status);
}

void Device::enableDevStatusCallback(bool enable)
{
	camera->enableDevStatusCallback(enable);
}

int Device::cameraSetUSBModeR(DevUSBModeType type)
{
	return camera->cameraSetUSBModeR(type);
}

int Device::mtpOpenSdWritePermission()
{
	return camera->mtpOpenSdWritePermission();
}

int Device::mtpCopyFileToDir(const std::string &sourcePath, const std::string &targetDir,
			     const CopyProgressCallback &progress)
{
	return camera->mtpCopyFileToDir(sourcePath, targetDir, progress);
}

void Device::setFileDownloadCallback(FileDownloadCallback callback, void *context)
{
	camera->setFileDownloadCallback(std::move(callback), context);
}

int Device::downloadLogFromDevice(const std::string &directory)
{
	return camera->downloadLogFromDevice(directory);
}
