#include "window/progress-dialog.hpp"

#include <QMessageBox>

ProgressDialog::ProgressDialog(int fixedHeight)
{
	if (fixedHeight > 0)
		dialog.setFixedHeight(fixedHeight);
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
	dialog.onProgressUpdate(value, text);
}

ProgressView::End ProgressDialog::waitForEnd()
{
	switch (dialog.exec()) {
	case QMessageBox::Yes:
		return Done;
	case QMessageBox::No:
		return Failed;
	default:
		return Closed;
	}
}
