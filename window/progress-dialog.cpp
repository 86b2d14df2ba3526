#include "window/progress-dialog.hpp"

#include <QMessageBox>

namespace {

bool IsEnd(int value)
{
	return value == 100 || value == -1 || value == -3;
}

} // namespace

ProgressDialog::ProgressDialog(QWidget *parent, const QString &measures, int fixedHeight, bool closableEarly)
	: dialog(parent),
	  guard(&dialog)
{
	dialog.setProgressName(measures);
	if (fixedHeight > 0)
		dialog.setFixedHeight(fixedHeight);
	if (closableEarly)
		guard.allow();
}

void ProgressDialog::show(const QString &title, const QString &text)
{
	dialog.setTitle(title);
	if (!text.isEmpty())
		dialog.setText(text);
	dialog.show();
}

void ProgressDialog::update(int value, const QString &text)
{
	// Once the program waits to close, that note stays until the end.
	const bool keepNote = unattended && value >= 0 && value <= 99;
	dialog.onProgressUpdate(value, keepNote ? QString() : text);
	if (!IsEnd(value))
		return;
	endValue = value;
	guard.allow();
	if (unattended)
		dialog.on_pbOk_clicked();
}

ProgressView::End ProgressDialog::waitForEnd()
{
	if (abandoned)
		return Closed;
	if (unattended && endValue != 0)
		return endValue == 100 ? Done : Failed;
	switch (dialog.exec()) {
	case QMessageBox::Yes:
		return Done;
	case QMessageBox::No:
		return Failed;
	default:
		return Closed;
	}
}

void ProgressDialog::abandon()
{
	abandoned = true;
	guard.allow();
	dialog.reject();
}

void ProgressDialog::finishUnattended(const QString &note)
{
	unattended = true;
	if (endValue != 0) {
		dialog.on_pbOk_clicked();
		return;
	}
	dialog.onProgressUpdate(-2, note);
}
