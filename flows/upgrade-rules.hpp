#pragma once

// Rules of the firmware upgrade that need no widget: what an MTP camera must have before the copy,
// and the texts of the upgrade reports.

#include "flows/flow-outcome.hpp"

#include <devlib.hpp>

#include <optional>

struct MtpRefusal {
	OutcomeCode code;
	const char *textKey; // the locale key of what the user is told
};
// Why an MTP camera may not be upgraded now, or nothing: it needs an SD card with at least 1.0
// free (sdFree / 100.0) and a battery of at least 25 %.
std::optional<MtpRefusal> MtpRefusalOf(const Device::CameraStatus &status);

// The locale key shown with a report of the library's upgrade task; null for none (the dialog
// shows only the percentage then).
const char *UpgradeReportKey(int progress, DevUpgrade::DevUgErrType err);

// The same for a report of the MTP copy.
const char *MtpCopyReportKey(int progress);
