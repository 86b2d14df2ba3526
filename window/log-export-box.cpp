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

void LogExportBox::update(int value, const QString &text)
{
	result = value == 100 ? 100 : -1;
	box.setText(text);
	box.setButtonState(QMessageBox::Yes, true);
	guard.allow();
}

ProgressView::End LogExportBox::waitForEnd()
{
	if (!abandoned)
		box.exec();
	if (abandoned)
		return Closed;
	return result == 100 ? Done : Failed;
}

void LogExportBox::abandon()
{
	abandoned = true;
	guard.allow();
	box.close();
}

void LogExportBox::finishUnattended(const QString &)
{
	// Nothing of the camera is written: the export may go at once.
	abandon();
}
