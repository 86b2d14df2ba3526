/*
 * Drives the log export's wait box. The Yes button starts disabled; each report records the
 * result, shows its text, enables Yes and lets the box close. waitForEnd runs the box modally
 * unless it was abandoned, in which case it returns Closed.
 */
#include "window/log-export-box.hpp"

LogExportBox::LogExportBox(QWidget *parent) : box(parent), guard(&box) {}

void LogExportBox::show(const QString &title, const QString &text)
{
	box.setTitle(title);
	box.setText(text);
	box.addButton(QMessageBox::Yes, QString());
	box.setButtonState(QMessageBox::Yes, false);
	box.show();
}

void LogExportBox::report(const ProgressReport &report)
{
	result = report.kind == ProgressReport::Done ? Done : Failed;
	box.setText(report.text);
	box.setButtonState(QMessageBox::Yes, true);
	guard.allow();
}

ProgressView::End LogExportBox::waitForEnd()
{
	if (!abandoned)
		box.exec();
	if (abandoned)
		return Closed;
	return result;
}

void LogExportBox::abandon()
{
	abandoned = true;
	guard.allow();
	box.close();
}

bool LogExportBox::finishUnattended(const QString &)
{
	// Nothing of the camera is written: the export may go at once.
	abandon();
	return false;
}
