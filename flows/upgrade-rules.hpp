#pragma once

// Rules of the firmware upgrade that need no widget: what an MTP camera must have before the copy,
// and the texts of the upgrade reports.

#include <devlib.hpp>

// The locale key of the refusal for an MTP camera, or null when it may be upgraded: it needs an
// SD card with at least 1.0 free (sdFree / 100.0) and a battery of at least 25 %.
const char *MtpRefusalKey(const Device::CameraStatus &status);

// The locale key shown with a report of the library's upgrade task; null for none (the dialog
// shows only the percentage then).
const char *UpgradeReportKey(int progress, DevUpgrade::DevUgErrType err);

// The same for a report of the MTP copy.
const char *MtpCopyReportKey(int progress);
