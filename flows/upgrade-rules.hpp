#pragma once

// Rules of the firmware upgrade that need no widget: what an MTP camera must have before the copy,
// and the texts of the upgrade reports.

#include "flows/flow-outcome.hpp"

#include <devlib.hpp>
#include <fw-package.hpp>

#include <optional>

// What an MTP camera needs for the copy: this much battery (percent) and free SD space (GB).
constexpr int MinimumMtpBattery = 25;
constexpr double MinimumMtpSdGb = 1.0;

struct MtpRefusal {
	OutcomeCode code;
	const char *textKey; // the locale key of what the user is told
};
// Why an MTP camera may not be upgraded now, or nothing: it needs an SD card with at least
// MinimumMtpSdGb free (sdFree / 100.0) and MinimumMtpBattery.
std::optional<MtpRefusal> MtpRefusalOf(const Device::CameraStatus &status);

// Why an upgrade of this camera would be refused before anything is written, or nothing: the
// conditions the upgrade flow checks (orientation, connection and device mode, and for an MTP
// camera SD card and battery). switchesMode: a ZorinAir in UVC mode would be switched to MTP
// mode first, as the flow does when the user agrees.
std::optional<OutcomeCode> UpgradeRefusalOf(Device &device, bool switchesMode);

// The firmware line the camera runs, as packages name it.
FwPackage::FirmwareLine FirmwareLineOf(Device &device);

// The camera stands in portrait orientation, where a Zorin4K may not be upgraded.
bool RefusesForPortrait(Device &device);

// The locale key shown with a report of the library's upgrade task; null for none (the dialog
// shows only the percentage then).
const char *UpgradeReportKey(int progress, DevUpgrade::DevUgErrType err);

// The same for a report of the MTP copy.
const char *MtpCopyReportKey(int progress);
