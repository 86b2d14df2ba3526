#pragma once

#include <QString>

// How a flow ended, for whoever drives it: the window logs it, the command line reports it.
struct FlowOutcome {
	enum Status {
		Succeeded,
		Canceled, // the user said no, or the program is closing
		Refused,  // a condition of the camera stops it (battery, SD card, orientation, mode)
		Failed,
	};

	Status status = Canceled;
	// Stable name of what stopped the flow, e.g. "battery-low"; empty when it succeeded.
	QString code;
	// What the user was shown about it, in the active language.
	QString message;
	// The camera's firmware or mode was changed (an upgrade written, a mode switched).
	bool changed = false;

	static FlowOutcome make(Status status, const QString &code, const QString &message = QString())
	{
		FlowOutcome outcome;
		outcome.status = status;
		outcome.code = code;
		outcome.message = message;
		return outcome;
	}
};
