/*
 * Adapts MsgProgress to ProgressView. Reports become the dialog's values, the end of the operation
 * unlocks the close guard, and in unattended mode the dialog presses its own OK so that nothing
 * waits for the user.
 */
#include "window/progress-dialog.hpp"

#include <QMessageBox>

namespace {

// The dialog's values: 0..99 progress, 100 done, -1 and -3 failure, -2 warning.
int DialogValue(const ProgressReport &report)
{
	switch (report.kind) {
	case ProgressReport::Progress:
		return report.percent;
	case ProgressReport::Warning:
		return -2;
	case ProgressReport::Done:
		return 100;
	case ProgressReport::Failed:
		return -1;
	case ProgressReport::Stopped:
		break;
	}
	return -3;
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

void ProgressDialog::report(const ProgressReport &report)
{
	// Once the program waits to close, that note stays until the end.
	const bool keepNote = unattended && report.kind == ProgressReport::Progress;
	dialog.onProgressUpdate(DialogValue(report), keepNote ? QString() : report.text);
	if (!report.isEnd())
		return;
	ending = report.kind == ProgressReport::Done ? Done : Failed;
	guard.allow();
	if (unattended)
		dialog.on_pbOk_clicked();
}

ProgressView::End ProgressDialog::waitForEnd()
{
	if (abandoned)
		return Closed;
	// Unattended and already ended: the recorded end is returned without running the dialog
	// modally.
	if (unattended && ending)
		return *ending;
	// Yes from the dialog means the operation succeeded and No that it failed; any other result,
	// such as a rejected dialog, counts as closed.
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

bool ProgressDialog::finishUnattended(const QString &note)
{
	unattended = true;
	// Already ended: OK is pressed at once, and false tells the caller there is nothing to wait
	// for. Otherwise the note is shown as a warning (value -2) until the end arrives.
	if (ending) {
		dialog.on_pbOk_clicked();
		return false;
	}
	dialog.onProgressUpdate(DialogValue(ProgressReport::warning(note)), note);
	return true;
}
