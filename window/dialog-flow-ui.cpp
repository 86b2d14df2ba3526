/*
 * Shows the flow's dialogs as modal children of window. Each method that runs a dialog records it
 * in open before exec, so abandon can end whichever one is waiting and let the caller's exec
 * return. progress builds a separate view for each kind, and any other value gets the download
 * dialog.
 */
#include "window/dialog-flow-ui.hpp"

#include "app/ks-app-base.hpp"
#include "toolkit/msg-info.hpp"
#include "window/log-export-box.hpp"
#include "window/progress-dialog.hpp"

#include <QFileDialog>
#include <QStandardPaths>

namespace {

const int upgradeDialogHeight = 350;

} // namespace

void DialogFlowUi::tell(const QString &text)
{
	MsgInfo box(LocaleString("Common.MsgTips"), text, window);
	open = &box;
	box.exec();
}

bool DialogFlowUi::ask(const QString &title, const QString &text)
{
	MsgInfo question(window);
	question.setTitle(title);
	question.setText(text);
	question.addButton(QMessageBox::No, QString());
	question.addButton(QMessageBox::Yes, QString());
	open = &question;
	// Only the Yes button gives true.
	return question.exec() == QMessageBox::Yes;
}

QString DialogFlowUi::choosePackage()
{
	QFileDialog dialog(window, LocaleString("Main.ChooseFirmware"),
			   QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), "*.bin");
	dialog.setFileMode(QFileDialog::ExistingFile);
	open = &dialog;
	if (dialog.exec() != QDialog::Accepted)
		return QString();
	// Empty when nothing was selected.
	return dialog.selectedFiles().value(0);
}

std::unique_ptr<ProgressView> DialogFlowUi::progress(ViewKind kind)
{
	switch (kind) {
	case UpgradeView:
		return std::make_unique<ProgressDialog>(window, LocaleString("Progress.Upgrade"), upgradeDialogHeight, false);
	case LogExportView:
		return std::make_unique<LogExportBox>(window);
	case DownloadView:
		// Falls through to the download dialog below, as does any value outside the enum.
		break;
	}
	return std::make_unique<ProgressDialog>(window, LocaleString("Progress.Download"));
}

void DialogFlowUi::abandon()
{
	// A box ends its own loop as it closes; a file dialog ends as it is rejected.
	if (auto *box = qobject_cast<MsgInfo *>(open.data()))
		box->close();
	else if (auto *dialog = qobject_cast<QDialog *>(open.data()))
		dialog->reject();
}
