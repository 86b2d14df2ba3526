/*
 * Gives each OutcomeCode its published name: the string that the history and the command line's
 * results carry. None has an empty name, and every other code has a fixed name spelled in
 * lowercase words joined by hyphens.
 */
#include "flows/flow-outcome.hpp"

QString OutcomeCodeName(OutcomeCode code)
{
	switch (code) {
	// An empty name is how codeName marks a flow that succeeded.
	case OutcomeCode::None:
		return QString();
	case OutcomeCode::Declined:
		return "declined";
	case OutcomeCode::Closing:
		return "closing";
	case OutcomeCode::Download:
		return "download";
	case OutcomeCode::NoPackage:
		return "no-package";
	case OutcomeCode::ConfigFolder:
		return "config-folder";
	case OutcomeCode::CameraGone:
		return "camera-gone";
	case OutcomeCode::DeviceMode:
		return "device-mode";
	case OutcomeCode::ConnectionMode:
		return "connection-mode";
	case OutcomeCode::Portrait:
		return "portrait";
	case OutcomeCode::SdMissing:
		return "sd-missing";
	case OutcomeCode::SdFull:
		return "sd-full";
	case OutcomeCode::SdFullBatteryLow:
		return "sd-full-battery-low";
	case OutcomeCode::BatteryLow:
		return "battery-low";
	case OutcomeCode::SdNotWritable:
		return "sd-not-writable";
	case OutcomeCode::Occupied:
		return "occupied";
	case OutcomeCode::PackageOld:
		return "package-old";
	case OutcomeCode::PackageInvalid:
		return "package-invalid";
	case OutcomeCode::UpgradeFailed:
		return "upgrade-failed";
	case OutcomeCode::LogExportFailed:
		return "log-export-failed";
	case OutcomeCode::DownloadRefused:
		return "download-refused";
	case OutcomeCode::PackageCorrupt:
		return "package-corrupt";
	case OutcomeCode::DiskFull:
		return "disk-full";
	case OutcomeCode::NotWritable:
		return "not-writable";
	case OutcomeCode::ModeSwitch:
		return "mode-switch";
	case OutcomeCode::Unsigned:
		return "unsigned";
	case OutcomeCode::BadSignature:
		return "bad-signature";
	case OutcomeCode::UntrustedKey:
		return "untrusted-key";
	// SignatureMismatch leaves the switch and takes the name after it. Every enumerator still has
	// a case, and the function always reaches a return.
	case OutcomeCode::SignatureMismatch:
		break;
	}
	return "signature-mismatch";
}
