/*
 * Decides from a camera's reported state whether an upgrade must be refused, and picks the locale
 * key each upgrade report shows. UpgradeRefusalOf applies its checks in a fixed order and returns
 * the first that fails, using MtpRefusalOf for ZorinAir cameras.
 */
#include "flows/upgrade-rules.hpp"

#include "service/product-type.hpp"

std::optional<MtpRefusal> MtpRefusalOf(const Device::CameraStatus &status)
{
	// A missing card is checked first, so capacity is never judged without one.
	if (!(status.flags & Device::StatusFlagSdPresent))
		return MtpRefusal{OutcomeCode::SdMissing, "Main.SdNotExisted"};

	const bool lowCapacity = status.sdFree / 100.0 < MinimumMtpSdGb;
	const bool lowBattery = (status.battery & 0x7f) < MinimumMtpBattery;
	// When both are low, one combined refusal is returned rather than whichever is found first.
	if (lowCapacity && lowBattery)
		return MtpRefusal{OutcomeCode::SdFullBatteryLow, "Main.LowSdCapacityLowBattery"};
	if (lowCapacity)
		return MtpRefusal{OutcomeCode::SdFull, "Main.LowSdCapacity"};
	if (lowBattery)
		return MtpRefusal{OutcomeCode::BatteryLow, "Main.LowBattery"};
	return std::nullopt;
}

const char *UpgradeReportKey(int progress, DevUpgrade::DevUgErrType err)
{
	switch (err) {
	case DevUpgrade::DevUgErrNone:
		// With no error, only progress 0, 100, -1 and -3 get a key; percentages in between show no
		// text.
		if (progress == 0)
			return "DeviceUpgrade.UpgradeStart";
		if (progress == 100)
			return "DeviceUpgrade.UpgradeSuccess";
		if (progress == -1 || progress == -3)
			return "DeviceUpgrade.UpgradeFailed";
		return nullptr;
	case DevUpgrade::DevUgErrOccupied:
		return "DeviceUpgrade.Occupied";
	case DevUpgrade::DevUgErrPackageOld:
		return "DeviceUpgrade.PackageOld";
	case DevUpgrade::DevUgErrPackageInvalid:
		return "DeviceUpgrade.PackageInvalid";
	}
	return nullptr;
}

const char *MtpCopyReportKey(int progress)
{
	// Above 99 means done and a negative value means failed; 0 to 99 shows only the percentage.
	if (progress > 99)
		return "DeviceUpgrade.UploadSuccess";
	if (progress < 0)
		return "DeviceUpgrade.UpgradeFailed";
	return nullptr;
}

FwPackage::FirmwareLine FirmwareLineOf(Device &device)
{
	const Device::DevInfo info = device.devInfo();
	return {info.product, info.branch, info.platform};
}

bool RefusesForPortrait(Device &device)
{
	return device.productType() == ProductZorin4K && device.cameraStatus().orientation != 0;
}

std::optional<OutcomeCode> UpgradeRefusalOf(Device &device, bool switchesMode)
{
	if (RefusesForPortrait(device))
		return OutcomeCode::Portrait;
	const bool mtpCamera = device.productType() == ProductZorinAir;
	const int mode = device.devMode();
	// For example, a ZorinAir in UVC mode with switchesMode false is refused as ConnectionMode;
	// with true it passes this check, and its SD card and battery are judged from its current
	// status.
	if (mtpCamera && mode != Device::DevModeMtp && !switchesMode)
		return OutcomeCode::ConnectionMode;
	if (mode != Device::DevModeUvc && mode != Device::DevModeMtp)
		return OutcomeCode::DeviceMode;
	if (mtpCamera) {
		if (const std::optional<MtpRefusal> refusal = MtpRefusalOf(device.cameraStatus()))
			return refusal->code;
	}
	return std::nullopt;
}
