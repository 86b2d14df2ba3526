#pragma once

#include "toolkit/dialog-frameless.hpp"

#include <QMessageBox>

class QCheckBox;
class QEventLoop;
class Ui_MsgInfo;

// The application's message and question box. Fill it, run exec() and compare the result with
// QMessageBox::Yes or QMessageBox::No (-1 when it was closed without a button).
// Yes is shown and No hidden until addButton; both can be relabelled, disabled or removed.
class MsgInfo : public DialogFrameless {
	Q_OBJECT

public:
	explicit MsgInfo(QWidget *parent = nullptr);
	MsgInfo(const QString &title, const QString &text, QWidget *parent = nullptr);
	~MsgInfo() override;

	// Also the dialog's window title, which names it for assistive technology.
	void setTitle(const QString &title);
	void hideTitle();
	// Body text, shown as it is (markup included: it may come from the release service); sets
	// the dialog's height: 200, or 320 for long texts.
	virtual void setText(const QString &text);
	// As setText, but the caller's own rich text, with clickable links that open in the system's
	// browser. Never for text from outside.
	virtual void setLinkText(const QString &text);

	// The button arguments may name Yes, No or both (bitwise or).
	void addButton(QMessageBox::StandardButton buttons, const QString &text);
	void removeButton(QMessageBox::StandardButton buttons);
	void setButtonState(QMessageBox::StandardButton buttons, bool enabled);
	void setButtonText(QMessageBox::StandardButton buttons, const QString &text);
	// Empties title and body and restores the buttons; height and check option stay.
	void reset();

	// Shows or hides the do-not-show-again check box (the dialog grows or shrinks by 48).
	void setCheckOptionsVisible(bool visible, const QString &text);
	bool getCheckOptions() const;

	// Application-modal; returns QMessageBox::Yes, QMessageBox::No or -1.
	int exec() override;

public slots:
	void on_pbYes_clicked();
	void on_pbNo_clicked();

protected:
	void paintEvent(QPaintEvent *event) override;
	void closeEvent(QCloseEvent *event) override;

	Ui_MsgInfo *ui;

private:
	void init(const QString &title, const QString &text);
	void showBody(const QString &text, Qt::TextFormat format);
	QList<QPushButton *> buttonsOf(QMessageBox::StandardButton buttons) const;

	QEventLoop *loop;
	int result;
};

// MsgInfo with two mutually exclusive options between title and body.
class MsgSelect : public MsgInfo {
	Q_OBJECT

public:
	explicit MsgSelect(QWidget *parent = nullptr);

	// index 0 names the first option, any other value the second.
	void setOptionText(const QString &text, int index);
	void setOptionEnabled(bool enabled, int index);
	void setOptionSelected(int index);
	// 0 for the first option, 1 for the second.
	int selectedOption() const;

	void setText(const QString &text) override;

private:
	QCheckBox *option(int index) const;

	int selected;
	QCheckBox *cbSelectType1;
	QCheckBox *cbSelectType2;
};
