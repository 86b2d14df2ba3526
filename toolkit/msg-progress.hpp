#pragma once

#include "toolkit/dialog-frameless.hpp"

class Ui_MsgProgress;

// Modal progress dialog of a long operation. Workers report only by invoking the slot
// "onProgressUpdate" by name (queued); UI-thread handlers may call it directly. Texts are shown
// as they are, never as markup. Values: 0..99 progress, 100 done, -1 and -3 failure, -2 warning.
// exec() returns QMessageBox::No when a failure was latched at the time OK was clicked,
// QMessageBox::Yes otherwise, QMessageBox::Cancel when Cancel was clicked, or -1 when the dialog
// was closed without a button.
class MsgProgress : public DialogFrameless {
	Q_OBJECT

public:
	explicit MsgProgress(QWidget *parent = nullptr);
	~MsgProgress() override;

	// Also the dialog's window title.
	void setTitle(const QString &title);
	// What the bar measures, for assistive technology.
	void setProgressName(const QString &name);
	void setText(const QString &text);
	// Negative values are ignored.
	void setProgress(int value);
	void setMaxProg(int maximum);
	void setOkBtnState(bool visible, bool enabled);
	// Offers Cancel until the operation ends (100 or a failure); operations that must not be
	// left halfway never call it.
	void showCancel();

	int exec() override;

public slots:
	void onProgressUpdate(int value, const QString &text);
	void on_pbOk_clicked();
	void on_pbCancel_clicked();

protected:
	void changeEvent(QEvent *event) override;

private:
	enum class Status { Progress, Done, Failed, Warning };

	void showMessage(Status status, const QString &text);
	void enableOk();

	Ui_MsgProgress *ui;
	int result;
	bool failed;
};
