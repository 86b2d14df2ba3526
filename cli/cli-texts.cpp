/*
 * Turns flow outcome codes into the one-line texts kestroctl prints and stores in results.
 * RefusalText reads the camera's current status for the refusals about SD space and battery, so it
 * needs the device still at hand. FailureText works from the outcome alone and appends the
 * outcome's reason where one was given. Codes with no case of their own fall back to the code's
 * name, or to the outcome's message. UseCommandLineWording loads the English file first and then
 * the locale's, each only when it is found.
 */
#include "cli/cli-texts.hpp"

#include "app/platform.hpp"
#include "flows/upgrade-rules.hpp"

#include <devlib.hpp>

namespace {

// The top bit of the battery byte is masked off before printing, so 0x8c prints as 12; the needed
// percent comes from MinimumMtpBattery.
QString Battery(const Device::CameraStatus &status)
{
	return QString("battery %1 %, needs %2 %").arg(status.battery & 0x7f).arg(MinimumMtpBattery);
}

// sdFree is divided by 100.0, so a value of 1250 prints as 12.5 GB; the needed size comes from
// MinimumMtpSdGb.
QString SdSpace(const Device::CameraStatus &status)
{
	return QString("SD card %1 GB free, needs %2 GB").arg(status.sdFree / 100.0).arg(MinimumMtpSdGb);
}

// An empty reason leaves the text unchanged, so no dangling colon appears.
QString WithReason(const QString &text, const QString &reason)
{
	return reason.isEmpty() ? text : text + ": " + reason;
}

} // namespace

QString RefusalText(OutcomeCode code, Device &device)
{
	switch (code) {
	case OutcomeCode::Portrait:
		return "the camera is in portrait orientation: turn it to landscape";
	case OutcomeCode::ConnectionMode:
		return "the camera is in UVC mode and is upgraded in MTP mode (--yes switches it)";
	case OutcomeCode::DeviceMode:
		return "the camera is neither in UVC nor in MTP mode";
	case OutcomeCode::SdMissing:
		return "no SD card in the camera";
	case OutcomeCode::SdFull:
		return SdSpace(device.cameraStatus());
	case OutcomeCode::BatteryLow:
		return Battery(device.cameraStatus());
	case OutcomeCode::SdFullBatteryLow:
		// Both limits are missed: the two texts are joined with a semicolon, and each reads the
		// camera's status again.
		return SdSpace(device.cameraStatus()) + "; " + Battery(device.cameraStatus());
	// Any other refusal code is shown by its name.
	default:
		return OutcomeCodeName(code);
	}
}

QString FailureText(const FlowOutcome &outcome)
{
	switch (outcome.code) {
	case OutcomeCode::UpgradeFailed:
		return "the camera's upgrade failed and it keeps its firmware; run the upgrade again";
	case OutcomeCode::Download:
		return WithReason("the package could not be downloaded", outcome.reason);
	case OutcomeCode::DownloadRefused:
		return WithReason("the release service did not send the package", outcome.reason);
	case OutcomeCode::PackageCorrupt:
		return WithReason("the downloaded package is not the release's package and was deleted", outcome.reason);
	case OutcomeCode::DiskFull:
		return WithReason("no room to save the package", outcome.reason);
	case OutcomeCode::NotWritable:
		return WithReason("the package cannot be saved", outcome.reason);
	case OutcomeCode::CameraGone:
		return "the camera was disconnected before its upgrade";
	case OutcomeCode::SdNotWritable:
		return "the camera's SD card cannot be written";
	case OutcomeCode::Occupied:
		return "the camera is in use by another program";
	case OutcomeCode::PackageOld:
		return "the package is not newer than the camera's firmware";
	case OutcomeCode::PackageInvalid:
		return "the package is invalid or not meant for this camera";
	case OutcomeCode::Unsigned:
		return WithReason("the package is not signed and a trusted signature is required", outcome.reason);
	case OutcomeCode::BadSignature:
		return WithReason("the package's signature is not valid", outcome.reason);
	case OutcomeCode::UntrustedKey:
		return WithReason("the package is signed by a key that is not trusted here", outcome.reason);
	case OutcomeCode::SignatureMismatch:
		return WithReason("the package's signature vouches for another release", outcome.reason);
	default:
		// Outcomes with no wording of their own show the flow's message, or the code's name when
		// that message is empty.
		return outcome.message.isEmpty() ? outcome.codeName() : outcome.message;
	}
}

void UseCommandLineWording(lookup_t *lookup, const std::string &localeCode)
{
	// English goes in before the locale's file; an empty code, or a file GetDataFilePath cannot
	// find under the data folder, is skipped without an error.
	for (const std::string &code : {std::string("en-US"), localeCode}) {
		std::string path;
		const std::string file = "locale/kestroctl/" + code + ".ini";
		if (!code.empty() && GetDataFilePath(file.c_str(), path))
			text_lookup_add(lookup, path.c_str());
	}
}
