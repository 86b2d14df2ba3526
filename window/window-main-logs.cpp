// Export of the selected camera's own log files into deviceLogs, and opening that folder.

#include "window/window-main.hpp"

#include "service/common-util.hpp"
#include "window/ks-app.hpp"
#include "flows/log-export-flow.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <util/base.h>

void WindowMain::on_pbLogExport_clicked()
{
	const std::optional<CameraFlow::Camera> camera = cameraForFlow();
	if (!camera)
		return;
	LogExportFlow flow(*camera, m_flowUi);
	runCameraFlow(flow, [&]() { flow.run(); });
}

void WindowMain::on_pbLogOpenDir_clicked()
{
	const QString folder = ConfigPath("KESTRO_Upgrade/deviceLogs");
	if (folder.isEmpty())
		return;

	// A file manager cannot open a folder that is not there; the user expects the (empty) folder.
	if (!QDir().mkpath(folder))
		blog(LOG_WARNING, "cannot create the log folder: %s", CommUtil::logEscaped(folder).constData());
	if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
		blog(LOG_WARNING, "cannot open the log folder: %s", CommUtil::logEscaped(folder).constData());
}
