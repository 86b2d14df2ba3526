#include "toolkit/msg-progress.hpp"

#include "app/ks-app-base.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "ui_MsgProgress.h"

#include <QMessageBox>

#include <util/base.h>

namespace {

// The message styles of progress, done, failed and warning, in the order of MsgProgress::Status.
// Each colour reads at 4.5:1 or better on the dialog's dark panel; plain "green" (#008000)
// reaches only 3.5:1, so success takes the same hue lighter.
const char *const onDarkPanel[] = {"color:white;", "color:#00a000;", "color:red;", "color:yellow;"};
// White and yellow cannot be read on a light panel (a light desktop's System theme): progress
// keeps the palette's text colour, the others take darker hues.
const char *const onLightPanel[] = {"", "color:#007a00;", "color:#c00000;", "color:#8a5a00;"};

} // namespace

MsgProgress::MsgProgress(QWidget *parent) : DialogFrameless(parent), ui(new Ui_MsgProgress), result(-1), failed(false)
{
	ui->setupUi(content);
	QMetaObject::connectSlotsByName(this);

	setTitle(LocaleString("Main.ProgressInfo"));
	setProgressName(LocaleString("Main.ProgressInfo"));
	ui->teInfo->clear();
	adjustSize();
	setProgress(0);
	ui->pbOk->setEnabled(false);
	ui->pbOk->show();
	ui->pbCancel->hide();

	// OK is the way out once the work has ended; before that only Cancel, where offered.
	setEscapeButtons({ui->pbCancel, ui->pbOk});

	setFixedSize(360, 240);
	setWindowModality(Qt::ApplicationModal);
}

MsgProgress::~MsgProgress()
{
	delete ui;
}

void MsgProgress::setTitle(const QString &title)
{
	ui->lbTitle->setText(title);
	setWindowTitle(title);
}

void MsgProgress::setProgressName(const QString &name)
{
	ui->pbProgress->setAccessibleName(name);
}

void MsgProgress::setText(const QString &text)
{
	ui->teInfo->setPlainText(text);
	adjustSize();
}

void MsgProgress::setProgress(int value)
{
	if (value < 0)
		return;
	ui->pbProgress->setValue(value);
	ui->lbProgress->setText(QString::number(value) + "%");
}

void MsgProgress::setMaxProg(int maximum)
{
	const QSignalBlocker blocker(ui->pbProgress);
	ui->pbProgress->setMaximum(maximum);
}

void MsgProgress::setOkBtnState(bool visible, bool enabled)
{
	ui->pbOk->setEnabled(enabled);
	ui->pbOk->setVisible(visible);
}

int MsgProgress::exec()
{
	show();
	result = -1;
	CenterOnParent(this);
	QDialog::exec();
	return result;
}

void MsgProgress::showMessage(Status status, const QString &text)
{
	const char *const *styles = panelColor().lightness() > 127 ? onLightPanel : onDarkPanel;
	ui->teInfo->setStyleSheet(styles[int(status)]);
	ui->teInfo->setPlainText(text);
}

void MsgProgress::showCancel()
{
	ui->pbCancel->show();
}

void MsgProgress::enableOk()
{
	ui->pbOk->setEnabled(true);
	ui->pbOk->show();
	ui->pbCancel->hide();
	// The way out takes the focus from Cancel, so Space and Return reach it.
	ui->pbOk->setFocus();
}

void MsgProgress::onProgressUpdate(int value, const QString &text)
{
	if (value >= 0 && value <= 99)
		setProgress(value);

	if (value == 0) {
		failed = false;
		if (!text.isEmpty())
			showMessage(Status::Progress, text);
	} else if (value >= 1 && value <= 99) {
		// After a failure the bar may still move, but the error message stays.
		if (!failed && !text.isEmpty())
			showMessage(Status::Progress, text);
	} else if (value == 100) {
		setProgress(100);
		showMessage(Status::Done, text);
		enableOk();
	} else if (value == -1) {
		showMessage(Status::Failed, text);
		failed = true;
		enableOk();
	} else if (value == -2) {
		showMessage(Status::Warning, text);
		failed = false;
	} else if (value == -3) {
		showMessage(Status::Warning, text);
		failed = true;
		enableOk();
	} else {
		blog(LOG_WARNING, "unknown value = %d", value);
		enableOk();
	}
}

void MsgProgress::on_pbOk_clicked()
{
	result = failed ? QMessageBox::No : QMessageBox::Yes;
	done(result);
}

void MsgProgress::on_pbCancel_clicked()
{
	result = QMessageBox::Cancel;
	done(result);
}

void MsgProgress::changeEvent(QEvent *event)
{
	if (event->type() == QEvent::LanguageChange) {
		ui->retranslateUi(content);
		return;
	}
	QWidget::changeEvent(event);
}
