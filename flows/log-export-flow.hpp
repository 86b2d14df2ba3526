#pragma once

#include "flows/camera-flow.hpp"

#include <string>

// Copies a camera's own log files into the data directory's "deviceLogs": over MTP for a
// ZorinAir, through the library's log-download task for the others.
class LogExportFlow : public CameraFlow {
	Q_OBJECT

public:
	using CameraFlow::CameraFlow;

	// The logs go into folder, or into "deviceLogs" when folder is empty.
	FlowOutcome run(const QString &folder = QString());

private:
	void logExportForMtpDevice(const std::string &dir);
	void logExportForUvcDevice(const std::string &dir);
	// The outcome once the view has ended; occupied: the camera refused because another task
	// holds it.
	void judge(ProgressView::End end, bool occupied);
};
