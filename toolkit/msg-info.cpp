/*
 * Implements MsgInfo, a modal message box built on the frameless dialog, and MsgSelect, which adds
 * a pair of exclusive choices. The form comes from the generated Ui_MsgInfo set up on content; Yes
 * and No are wired by name to slots that record QMessageBox::Yes or No and close the dialog. exec
 * shows the box and runs its own QEventLoop until closeEvent ends it, then returns the recorded
 * answer, or -1 if the box was closed some other way. The box's height is chosen from an estimate
 * of the text's length, then grown or shrunk as the options row and the choices are shown.
 */
#include "toolkit/msg-info.hpp"

#include "toolkit/qt-wrappers.hpp"
#include "ui_MsgInfo.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const int dialogWidth = 360;
const int shortHeight = 200;
const int tallHeight = 320;
// Each line feed counts as a full line of this width when estimating the text's length.
const int lineWidth = 320;
// An estimate at or above this value selects the tall height.
const int tallThreshold = 1280;
// Added or removed when the options row is shown or hidden.
const int optionsHeight = 48;
// Extra height MsgSelect adds for its two choices.
const int selectTypeHeight = 70;

} // namespace

MsgInfo::MsgInfo(QWidget *parent) : MsgInfo(QString(), QString(), parent) {}

MsgInfo::MsgInfo(const QString &title, const QString &text, QWidget *parent)
	: DialogFrameless(parent),
	  ui(new Ui_MsgInfo),
	  loop(nullptr),
	  result(-1)
{
	init(title, text);
}

MsgInfo::~MsgInfo()
{
	// Neither the loop nor ui has a Qt parent, so both are deleted here.
	delete loop;
	delete ui;
}

void MsgInfo::init(const QString &title, const QString &text)
{
	ui->setupUi(content);
	// Connects on_pbYes_clicked and on_pbNo_clicked by the objects' names.
	QMetaObject::connectSlotsByName(this);

	loop = new QEventLoop;
	result = -1;

	ui->tbContent->setFocusPolicy(Qt::NoFocus);
	setTitle(title);
	// The call is qualified, so MsgInfo's own sizing runs here.
	MsgInfo::setText(text);

	// A new box starts with Yes alone.
	ui->pbYes->setEnabled(true);
	ui->pbYes->show();
	ui->pbNo->setEnabled(false);
	ui->pbNo->hide();

	// Escape answers No where the question has it; a box with Yes alone is dismissed by it.
	setEscapeButtons({ui->pbNo, ui->pbYes});

	setFixedWidth(dialogWidth);
	ui->wOptions->hide();
	ui->cbTips->setChecked(false);

	setWindowFlags(windowFlags() | Qt::Dialog);
	setWindowModality(Qt::ApplicationModal);
}

void MsgInfo::setTitle(const QString &title)
{
	ui->lbTitle->setText(title);
	setWindowTitle(title);
}

void MsgInfo::hideTitle()
{
	ui->lbTitle->hide();
}

void MsgInfo::setText(const QString &text)
{
	showBody(text, Qt::PlainText);
}

void MsgInfo::showBody(const QString &text, Qt::TextFormat format)
{
	if (format == Qt::PlainText)
		ui->tbContent->setPlainText(text);
	else
		ui->tbContent->setHtml(text);

	// Worked case: text with two line feeds and a measured width of 700 gives 2 x 320 + 700 =
	// 1340, which is at least 1280, so the box is 320 high.
	const int length = lineWidth * int(text.count('\n')) + getWidgetTextSize(ui->tbContent->font(), text).width();
	setFixedHeight(length < tallThreshold ? shortHeight : tallHeight);
}

void MsgInfo::setLinkText(const QString &text)
{
	// Links become clickable and open in the system's browser.
	ui->tbContent->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
	ui->tbContent->setOpenExternalLinks(true);
	ui->tbContent->setEnabled(true);
	showBody(text, Qt::RichText);
}

QList<QPushButton *> MsgInfo::buttonsOf(QMessageBox::StandardButton buttons) const
{
	QList<QPushButton *> list;
	// Yes|No selects both buttons; any other standard button selects none, so the methods that use
	// this list then do nothing.
	if (buttons & QMessageBox::Yes)
		list.append(ui->pbYes);
	if (buttons & QMessageBox::No)
		list.append(ui->pbNo);
	return list;
}

void MsgInfo::addButton(QMessageBox::StandardButton buttons, const QString &text)
{
	for (QPushButton *button : buttonsOf(buttons)) {
		button->setEnabled(true);
		button->show();
		// An empty text keeps the button's current label.
		if (!text.isEmpty())
			button->setText(text);
	}
}

void MsgInfo::removeButton(QMessageBox::StandardButton buttons)
{
	for (QPushButton *button : buttonsOf(buttons)) {
		button->setEnabled(false);
		button->hide();
	}
}

void MsgInfo::setButtonState(QMessageBox::StandardButton buttons, bool enabled)
{
	for (QPushButton *button : buttonsOf(buttons))
		button->setEnabled(enabled);
}

void MsgInfo::setButtonText(QMessageBox::StandardButton buttons, const QString &text)
{
	for (QPushButton *button : buttonsOf(buttons))
		button->setText(text);
}

void MsgInfo::reset()
{
	setTitle(QString());
	// reset leaves the options row, its check state and the box's height as they are.
	ui->tbContent->clear();
	ui->pbYes->setEnabled(true);
	ui->pbYes->show();
	ui->pbNo->setEnabled(false);
	ui->pbNo->hide();
}

void MsgInfo::setCheckOptionsVisible(bool visible, const QString &text)
{
	// isVisibleTo works before the dialog is shown. The height changes only when visibility
	// actually flips, so repeated calls do not stack: 200 becomes 248 once.
	if (ui->wOptions->isVisibleTo(this) != visible) {
		ui->wOptions->setVisible(visible);
		setFixedHeight(height() + (visible ? optionsHeight : -optionsHeight));
	}
	if (!text.isEmpty())
		ui->cbTips->setText(text);
}

bool MsgInfo::getCheckOptions() const
{
	return ui->cbTips->isChecked();
}

int MsgInfo::exec()
{
	// Cleared so the answer from an earlier exec does not carry over.
	result = -1;
	// The answer Return gives takes the focus first.
	if (ui->pbYes->isVisibleTo(this) && ui->pbYes->isEnabled())
		ui->pbYes->setFocus();
	show();
	CenterOnParent(this);
	// Blocks here until closeEvent exits the loop.
	loop->exec();
	return result;
}

void MsgInfo::on_pbYes_clicked()
{
	result = QMessageBox::Yes;
	close();
}

void MsgInfo::on_pbNo_clicked()
{
	result = QMessageBox::No;
	close();
}

void MsgInfo::paintEvent(QPaintEvent *event)
{
	DialogFrameless::paintEvent(event);
}

void MsgInfo::closeEvent(QCloseEvent *event)
{
	// Ends the loop running in exec, which then returns result.
	loop->exit(0);
	DialogFrameless::closeEvent(event);
}

MsgSelect::MsgSelect(QWidget *parent) : MsgInfo(parent), selected(0)
{
	auto *hblSelectType = new QHBoxLayout;
	hblSelectType->setObjectName("hblSelectType");
	hblSelectType->setContentsMargins(0, 5, -1, 5);

	auto *vblType = new QVBoxLayout;
	vblType->setObjectName("vblType");
	vblType->setSpacing(20);

	cbSelectType1 = new QCheckBox(content);
	cbSelectType2 = new QCheckBox(content);
	cbSelectType1->setObjectName("cbSelectType1");
	cbSelectType2->setObjectName("cbSelectType2");
	for (QCheckBox *box : {cbSelectType1, cbSelectType2}) {
		box->setMinimumHeight(20);
		box->setMaximumHeight(20);
		// With autoExclusive set, the two sibling check boxes behave like radio buttons.
		box->setAutoExclusive(true);
		vblType->addWidget(box);
	}

	hblSelectType->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	hblSelectType->addLayout(vblType);
	hblSelectType->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	// Placed second in the form's content layout.
	ui->vblContent->insertLayout(1, hblSelectType);

	// clicked fires only on user clicks, not on setChecked, so setOptionSelected updates selected
	// itself.
	connect(cbSelectType1, &QCheckBox::clicked, this, [this]() { selected = 0; });
	connect(cbSelectType2, &QCheckBox::clicked, this, [this]() { selected = 1; });

	cbSelectType1->setChecked(true);
	selected = 0;
}

QCheckBox *MsgSelect::option(int index) const
{
	// Any index other than 0 means the second choice.
	return index == 0 ? cbSelectType1 : cbSelectType2;
}

void MsgSelect::setOptionText(const QString &text, int index)
{
	option(index)->setText(text);
}

void MsgSelect::setOptionEnabled(bool enabled, int index)
{
	option(index)->setEnabled(enabled);
}

void MsgSelect::setOptionSelected(int index)
{
	option(index)->setChecked(true);
	selected = index == 0 ? 0 : 1;
}

int MsgSelect::selectedOption() const
{
	return selected;
}

void MsgSelect::setText(const QString &text)
{
	MsgInfo::setText(text);
	// Applied after showBody has set the height, so a short box becomes 200 + 70 = 270.
	setFixedHeight(height() + selectTypeHeight);
}
