#pragma once

#include <QString>

// What stopped a flow. The names (OutcomeCodeName) are published: the history and kestroctl's
// JSON carry them, so a name never changes.
enum class OutcomeCode {
	None, // the flow succeeded
	Declined,
	Closing,
	Download,
	NoPackage,
	ConfigFolder,
	CameraGone,
	DeviceMode,
	ConnectionMode,
	Portrait,
	SdMissing,
	SdFull,
	SdFullBatteryLow,
	BatteryLow,
	SdNotWritable,
	Occupied,
	PackageOld,
	PackageInvalid,
	UpgradeFailed,
	LogExportFailed,
	ModeSwitch,
	DownloadRefused,
	PackageCorrupt,
	DiskFull,
	NotWritable,
	// A package refused for its signature (service/package-trust.hpp).
	Unsigned,
	BadSignature,
	UntrustedKey,
	SignatureMismatch,
};

// "declined", "battery-low", ...; empty for None.
QString OutcomeCodeName(OutcomeCode code);

// How a flow ended, for whoever drives it: the window logs it, the command line reports it.
struct FlowOutcome {
	enum Status {
		Succeeded,
		Canceled, // the user said no, or the program is closing
		Refused,  // a condition of the camera stops it (battery, SD card, orientation, mode)
		Failed,
	};

	Status status = Canceled;
	// What stopped the flow; None when it succeeded.
	OutcomeCode code = OutcomeCode::None;
	// What the user was shown about it, in the active language.
	QString message;
	// The failure in detail, in the system's or the service's words, as logged; may be empty.
	QString reason;
	// The camera's firmware or mode was changed (an upgrade written, a mode switched).
	bool changed = false;

	QString codeName() const { return OutcomeCodeName(code); }

	static FlowOutcome make(Status status, OutcomeCode code, const QString &message = QString())
	{
		FlowOutcome outcome;
		outcome.status = status;
		outcome.code = code;
		outcome.message = message;
		return outcome;
	}
};
