/*
 * Copies a camera's logs into a folder. run lets the camera checks pick the base directory, then
 * takes one of two transports: an MTP download for a ZorinAir, or the library's log task for the
 * others. Each transport opens a log-export view, waits until the view ends, and makes sure no
 * report can reach the view before closing it. judge then turns the view's end into the flow's
 * result.
 */
#include "flows/log-export-flow.hpp"

#include "app/ks-app-base.hpp"
#include "service/product-type.hpp"

#include <QDir>

#include <atomic>

#include <devlib.hpp>

namespace {

// Any thread. Every report of the export is its last one.
void PostResult(void *view, bool exported, const char *textKey)
{
	const QString text = LocaleString(textKey);
	PostProgress(static_cast<ProgressView *>(view), exported ? ProgressReport::done(text) : ProgressReport::failed(text));
}

} // namespace

FlowOutcome LogExportFlow::run(const QString &folder)
{
	std::string dir;
	// When the checks fail, result is returned as they left it.
	if (!upgradeConditionCheck(dir, false))
		return result;
	// A chosen folder is made absolute and given a trailing slash, as the "deviceLogs/" path has.
	// For example, "logs" with /home/u as the working directory becomes "/home/u/logs/".
	dir = folder.isEmpty() ? dir + "deviceLogs/" : QDir(folder).absolutePath().toLocal8Bit().toStdString() + "/";

	emit cameraOperationStarting(cam.sn);
	if (cam.device->productType() == ProductZorinAir)
		logExportForMtpDevice(dir);
	else
		logExportForUvcDevice(dir);
	return result;
}

void LogExportFlow::logExportForMtpDevice(const std::string &dir)
{
	ProgressView &view = openView(FlowUi::LogExportView);
	view.show(LocaleString("Main.LogExport"), LocaleString("Main.LogExportTips"));
	cam.device->setFileDownloadCallback(
		[](void *context, unsigned int, int result) {
			// Zero is success and any other value is failure; the unsigned argument is not used.
			PostResult(context, result == 0, result == 0 ? "Main.LogExportSuccess" : "Main.LogExportFailed");
		},
		&view);
	// A download that cannot start never reports: without this the view would never end.
	if (cam.device->downloadLogFromDevice(dir) != 0)
		view.report(ProgressReport::failed(LocaleString("Main.LogExportFailed")));
	// Blocks on the view until it is done, failed or closed.
	const ProgressView::End end = view.waitForEnd();

	// Once this returns no report can reach the view any more.
	cam.device->setFileDownloadCallback(nullptr, nullptr);
	closeView();
	judge(end, false);
}

void LogExportFlow::logExportForUvcDevice(const std::string &dir)
{
	ProgressView &view = openView(FlowUi::LogExportView);
	view.show(LocaleString("Main.LogExport"), LocaleString("Main.LogExportTips"));

	// The callback may run on another thread, so the flag is atomic; it is read here once the task
	// is gone.
	std::atomic<bool> occupied{false};
	ProgressView::End end;
	{
		// Gone before the view: no report can reach a view that is gone.
		DevUpgrade task(cam.sn, DevUpgrade::DevUgTaskLog, std::string());
		task.setLogDir(dir);
		task.setUgProgressCallback(
			[&occupied](void *context, int progress, DevUpgrade::DevUgErrType err) {
				// Only progress 100 counts as success. Every other report ends the view as failed,
				// with the occupied text once the camera has said another task holds it.
				if (progress == 100) {
					PostResult(context, true, "Main.LogExportSuccess");
					return;
				}
				if (err == DevUpgrade::DevUgErrOccupied)
					occupied = true;
				PostResult(context, false, occupied ? "DeviceUpgrade.Occupied" : "Main.LogExportFailed");
			},
			&view);
		task.start();
		end = view.waitForEnd();
	}
	closeView();
	// Set after every run of the log task, whatever its end.
	relist = true;
	judge(end, occupied);
}

void LogExportFlow::judge(ProgressView::End end, bool occupied)
{
	switch (end) {
	case ProgressView::Done:
		// Success is assigned directly and carries the success text shown in the view.
		result = FlowOutcome::make(FlowOutcome::Succeeded, OutcomeCode::None, LocaleString("Main.LogExportSuccess"));
		break;
	case ProgressView::Failed:
		if (occupied)
			finish(FlowOutcome::Failed, OutcomeCode::Occupied, LocaleString("DeviceUpgrade.Occupied"));
		else
			finish(FlowOutcome::Failed, OutcomeCode::LogExportFailed, LocaleString("Main.LogExportFailed"));
		break;
	// A view closed because the program is closing counts as Canceled, with the Closing code.
	case ProgressView::Closed:
		finish(FlowOutcome::Canceled, OutcomeCode::Closing);
		break;
	}
}
