/*
 * Drives the frameless dialog, the menu and the MsgInfo and MsgSelect message dialogs the way a
 * user would: key and mouse events go to real widgets, and pixels are read back with grab(). Modal
 * runs are answered from inside. A callback given to whenModal or clickWhenModal receives the
 * modal widget while exec() is blocked, and it must end the run by clicking a button or closing
 * the dialog. Every test builds its own dialogs, and it finds their children by object name
 * (tbContent, pbYes, pbNo, lbTitle, cbTips), so those names are part of what is checked.
 */
#include "toolkit/dialog-frameless.hpp"
#include "toolkit/menu.hpp"
#include "toolkit/msg-info.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "toolkit-test.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>

namespace {

// How msgInfoResult ends a modal run: by clicking one of the two buttons, or by closing the dialog
// from code, which its data expects to give -1.
enum Answer { ClickYes, ClickNo, CloseFromCode };

// MsgInfo and MsgSelect both hold their body under the name tbContent, so this one lookup serves
// both dialogs.
QTextBrowser *body(QWidget *dialog)
{
	return dialog->findChild<QTextBrowser *>("tbContent");
}

// Callers use the result without a null check, so the name must match a child of the dialog.
QPushButton *button(QWidget *dialog, const char *name)
{
	return dialog->findChild<QPushButton *>(name);
}

// Sent straight to the dialog with sendEvent, so focus plays no part and the dialog's own key
// handling sees the press; no release event follows.
void pressEscape(QWidget *dialog)
{
	QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
	QCoreApplication::sendEvent(dialog, &press);
}

} // namespace

// Each *_data slot fills the rows for the slot of the same name without the suffix, which then
// runs once per row.
class TestDialogs : public QObject {
	Q_OBJECT

private slots:
	void escapeIsSwallowed();
	void panelPainting_data();
	void panelPainting();
	void dragByFreePoints_data();
	void dragByFreePoints();
	void menuCornersAreSmooth();

	void msgInfoHeight_data();
	void msgInfoHeight();
	void checkOptionGrowsOnce();
	void msgInfoResult_data();
	void msgInfoResult();
	void keyboardAnswers_data();
	void keyboardAnswers();
	void msgInfoCentresOnParent();
	void focusRingFollowsTheKeyboard();
	void buttonsAndLabels();
	void resetRestoresButtons();
	void msgSelectOptions();
	void bodyShowsMarkupAsText_data();
	void bodyShowsMarkupAsText();
	void errorBox_data();
	void errorBox();
};

// The result is set to 7 first, so a reject() (which sets the result to 0) would show as a changed
// result and not only as a hidden window.
void TestDialogs::escapeIsSwallowed()
{
	DialogFrameless dialog;
	dialog.resize(200, 100);
	dialog.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dialog));
	dialog.setResult(7);
	pressEscape(&dialog);
	QVERIFY(dialog.isVisible());
	QCOMPARE(dialog.result(), 7);
}

// Three shapes, one of them tall, so the samples taken at mid-width and mid-height land on both
// narrow and wide panels.
void TestDialogs::panelPainting_data()
{
	QTest::addColumn<QSize>("size");
	QTest::newRow("small") << QSize(120, 80);
	QTest::newRow("message size") << QSize(360, 200);
	QTest::newRow("tall") << QSize(200, 500);
}

void TestDialogs::panelPainting()
{
	QFETCH(QSize, size);

	DialogFrameless dialog;
	dialog.resize(size);
	// grab() renders without showing the dialog; the size comparison then also requires the image
	// to come out at one pixel per widget unit.
	const QImage image = dialog.grab().toImage();
	QCOMPARE(image.size(), size);

	const int w = size.width();
	const int h = size.height();
	// Fill inset by one pixel, a 3-pixel border on the content's own rectangle, clear corners.
	QCOMPARE(QColor(image.pixel(w / 2, h / 2)), QColor(21, 22, 23));
	// The left column and the bottom row must show the border colour, while x = 2 must already
	// show the fill, which limits how far the border reaches in from the left edge.
	QCOMPARE(QColor(image.pixel(0, h / 2)), QColor(61, 62, 63));
	QCOMPARE(QColor(image.pixel(w / 2, h - 1)), QColor(61, 62, 63));
	QCOMPARE(QColor(image.pixel(2, h / 2)), QColor(21, 22, 23));
	// The corners must be fully transparent, so the rounding has to be cut in the alpha channel
	// and not painted in a background colour.
	QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
	QCOMPARE(qAlpha(image.pixel(w - 1, h - 1)), 0);
}

// The rows cover a label and the panel itself, which should drag, a push button, which must keep
// its press to itself, and the right button, which must start no drag.
void TestDialogs::dragByFreePoints_data()
{
	QTest::addColumn<QString>("child");
	QTest::addColumn<int>("button");
	QTest::addColumn<bool>("drags");

	QTest::newRow("label, left button") << "lbTitle" << int(Qt::LeftButton) << true;
	QTest::newRow("panel, left button") << "MsgInfo" << int(Qt::LeftButton) << true;
	QTest::newRow("push button") << "pbYes" << int(Qt::LeftButton) << false;
	QTest::newRow("label, right button") << "lbTitle" << int(Qt::RightButton) << false;
}

void TestDialogs::dragByFreePoints()
{
	QFETCH(QString, child);
	QFETCH(int, button);
	QFETCH(bool, drags);

	MsgInfo dialog("Title", "Body");
	dialog.move(100, 100);
	dialog.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dialog));
	// The origin is read after exposure, because the window system may place the dialog away from
	// (100, 100); the expected position is taken relative to it.
	const QPoint origin = dialog.pos();

	QWidget *target = dialog.findChild<QWidget *>(child);
	QVERIFY(target);
	const QPoint local(5, 5);
	// Delivered as the application delivers it: to the child first, then up while not accepted.
	QTest::mousePress(target, Qt::MouseButton(button), Qt::NoModifier, local);

	// The target point is 40 px right and 25 px down of the press point, in global coordinates.
	// The move goes to the dialog, not to the child, with the button in the held-buttons argument,
	// so only the dialog's own move handling can act on it.
	const QPoint global = target->mapToGlobal(local) + QPoint(40, 25);
	QMouseEvent move(QEvent::MouseMove, dialog.mapFromGlobal(global), global, Qt::NoButton,
			 Qt::MouseButton(button), Qt::NoModifier);
	QCoreApplication::sendEvent(&dialog, &move);
	// This polls because the window system may apply a move later. For example, an origin of (100,
	// 100) becomes (140, 125) when the press drags, and stays (100, 100) when it does not.
	QTRY_COMPARE(dialog.pos(), drags ? origin + QPoint(40, 25) : origin);
	QTest::mouseRelease(target, Qt::MouseButton(button), Qt::NoModifier, local);
}

void TestDialogs::menuCornersAreSmooth()
{
	// Actions are added after the menu is already shown, followed by adjustSize(), so the corner
	// checks apply to a menu that was resized while open.
	Menu menu;
	menu.addAction("First");
	menu.popup(QPoint(100, 100));
	QVERIFY(QTest::qWaitForWindowExposed(&menu));
	for (int i = 0; i < 5; i++)
		menu.addAction(QString("Entry %1").arg(i));
	menu.adjustSize();

	// Cut by the painted alpha, not by a window mask, so the edge has partly covered pixels.
	QVERIFY(menu.mask().isEmpty());
	const QImage image = menu.grab().toImage();
	const int right = image.width() - 1;
	const int bottom = image.height() - 1;
	for (const QPoint &corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
		QCOMPARE(qAlpha(image.pixel(corner)), 0);
	QCOMPARE(qAlpha(image.pixel(image.rect().center())), 255);

	// Walks the diagonal for 8 pixels from the top-left corner. At least one pixel must be partly
	// covered, which a one-bit window mask could not produce.
	int partial = 0;
	for (int d = 0; d < 8; d++) {
		const int alpha = qAlpha(image.pixel(d, d));
		partial += alpha > 0 && alpha < 255;
	}
	QVERIFY(partial > 0);
	menu.close();
}

// There are only two heights, 200 and 320. Up to four lines fit the default size: "a\nb\nc\nd"
// gives 200. A fifth line, or a line long enough to wrap past the room, takes the tall size:
// "a\nb\nc\nd\ne" gives 320.
void TestDialogs::msgInfoHeight_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<int>("height");

	QTest::newRow("empty") << "" << 200;
	QTest::newRow("three line feeds, short lines") << "a\nb\nc\nd" << 200;
	QTest::newRow("four line feeds") << "a\nb\nc\nd\ne" << 320;
	QTest::newRow("three line feeds and a long line") << QString("a\nb\nc\n") + QString(200, 'x') << 320;
	QTest::newRow("one very long line") << QString(600, 'x') << 320;
}

void TestDialogs::msgInfoHeight()
{
	QFETCH(QString, text);
	QFETCH(int, height);

	MsgInfo info;
	// The default size of a fresh MsgInfo is 360 x 200 before any text is set.
	QCOMPARE(info.height(), 200);
	QCOMPARE(info.width(), 360);
	info.setText(text);
	QCOMPARE(info.height(), height);
	// The body keeps the text character for character, the empty string included.
	QCOMPARE(body(&info)->toPlainText(), text);

	// A choice dialog adds room for its two options.
	MsgSelect select;
	select.setText(text);
	// For the same text, MsgSelect is always 70 taller than MsgInfo: 270 or 390.
	QCOMPARE(select.height(), height + 70);
}

void TestDialogs::checkOptionGrowsOnce()
{
	MsgInfo info;
	auto *tips = info.findChild<QCheckBox *>("cbTips");
	// The raw text key shows, so no translation is in effect in these tests.
	QCOMPARE(tips->text(), QString("Common.NoMoreTips"));

	// Showing the option twice grows the dialog once: 200 + 48 = 248. The empty label given on the
	// second call keeps "Never again" rather than clearing it.
	info.setCheckOptionsVisible(true, "Never again");
	info.setCheckOptionsVisible(true, QString());
	QCOMPARE(info.height(), 248);
	QCOMPARE(tips->text(), QString("Never again"));

	// Hiding twice shrinks the dialog once, back to 200, and the option then reads as unchecked.
	info.setCheckOptionsVisible(false, QString());
	info.setCheckOptionsVisible(false, QString());
	QCOMPARE(info.height(), 200);
	QVERIFY(!info.getCheckOptions());
}

// Yes and No map to their QMessageBox codes; close() from code, with no button pressed, gives -1.
void TestDialogs::msgInfoResult_data()
{
	QTest::addColumn<int>("answer");
	QTest::addColumn<int>("result");

	QTest::newRow("yes") << int(ClickYes) << int(QMessageBox::Yes);
	QTest::newRow("no") << int(ClickNo) << int(QMessageBox::No);
	QTest::newRow("closed from code") << int(CloseFromCode) << -1;
}

void TestDialogs::msgInfoResult()
{
	QFETCH(int, answer);
	QFETCH(int, result);

	MsgInfo info;
	info.setTitle("Question");
	info.setText("Go ahead?");
	// Yes exists from construction, so only No is added; its label falls back to the default text.
	info.addButton(QMessageBox::No, QString());

	// This runs while exec() below is blocked. It checks that the modal it was given is this
	// dialog and not some other window.
	whenModal([answer, &info](QWidget *modal) {
		QCOMPARE(modal, &info);
		switch (answer) {
		case ClickYes:
			button(modal, "pbYes")->click();
			break;
		case ClickNo:
			button(modal, "pbNo")->click();
			break;
		case CloseFromCode:
			modal->close();
			break;
		}
	});
	QCOMPARE(info.exec(), result);
	QVERIFY(!info.isVisible());

	// Run again: the result starts over.
	clickWhenModal("pbNo");
	QCOMPARE(info.exec(), int(QMessageBox::No));
}

// The setups keyboardAnswers builds: Yes and No; Yes alone; a disabled Yes and no No; Yes with a
// disabled No; and a MsgSelect with Yes and No.
enum DialogKind { Question, Information, WaitBox, QuestionWithNoDisabled, Select };

// Return and Enter answer Yes. Escape answers No when No is shown and enabled, and Yes when Yes is
// the only button. Where the only button is disabled, or No is disabled, no key closes the dialog.
void TestDialogs::keyboardAnswers_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<int>("key");
	QTest::addColumn<int>("result"); // -1: the key leaves the dialog open

	QTest::newRow("question, Return") << int(Question) << int(Qt::Key_Return) << int(QMessageBox::Yes);
	QTest::newRow("question, Enter") << int(Question) << int(Qt::Key_Enter) << int(QMessageBox::Yes);
	QTest::newRow("question, Escape") << int(Question) << int(Qt::Key_Escape) << int(QMessageBox::No);
	QTest::newRow("information, Return") << int(Information) << int(Qt::Key_Return) << int(QMessageBox::Yes);
	QTest::newRow("information, Escape") << int(Information) << int(Qt::Key_Escape) << int(QMessageBox::Yes);
	QTest::newRow("wait box, Return") << int(WaitBox) << int(Qt::Key_Return) << -1;
	QTest::newRow("wait box, Escape") << int(WaitBox) << int(Qt::Key_Escape) << -1;
	QTest::newRow("disabled No, Escape") << int(QuestionWithNoDisabled) << int(Qt::Key_Escape) << -1;
	QTest::newRow("select, Return") << int(Select) << int(Qt::Key_Return) << int(QMessageBox::Yes);
	QTest::newRow("select, Escape") << int(Select) << int(Qt::Key_Escape) << int(QMessageBox::No);
}

void TestDialogs::keyboardAnswers()
{
	QFETCH(int, kind);
	QFETCH(int, key);
	QFETCH(int, result);

	MsgSelect select;
	MsgInfo info;
	// A MsgSelect binds to a MsgInfo reference, so every setup below runs through the MsgInfo
	// interface; only one of the two objects is used.
	MsgInfo &dialog = kind == Select ? select : info;
	dialog.setTitle("Question");
	dialog.setText("Go ahead?");
	if (kind != Information && kind != WaitBox)
		dialog.addButton(QMessageBox::No, QString());
	if (kind == WaitBox)
		dialog.setButtonState(QMessageBox::Yes, false);
	if (kind == QuestionWithNoDisabled)
		dialog.setButtonState(QMessageBox::No, false);

	bool stayedOpen = false;
	whenModal([&](QWidget *modal) {
		QVERIFY(QTest::qWaitForWindowActive(modal));
		// The answer Return gives has the focus from the start, where it can be given.
		QPushButton *yes = button(modal, "pbYes");
		// Yes holds the focus exactly when it is enabled, so the disabled Yes of the wait box has
		// none.
		QCOMPARE(yes->hasFocus(), yes->isEnabled());
		// Keys go where the window sends them: the focused child, else the dialog.
		QWidget *target = modal->focusWidget() ? modal->focusWidget() : modal;
		QTest::keyClick(target, Qt::Key(key));
		// Visibility is read before the close below. That close also ends exec() with -1, so a row
		// that stays open gets its -1 from here.
		stayedOpen = modal->isVisible();
		if (stayedOpen)
			modal->close();
	});
	QCOMPARE(dialog.exec(), result);
	// Ties the -1 rows to the key having left the dialog open, so a key that closed the dialog
	// with -1 itself would fail.
	QCOMPARE(stayedOpen, result == -1);
}

// The ring shows once Tab was pressed in the dialog, not when the dialog opens with its default
// answer focused (which Qt announces as focus "by Tab").
void TestDialogs::focusRingFollowsTheKeyboard()
{
	MsgInfo question;
	question.setTitle("Question");
	question.addButton(QMessageBox::No, QString());
	// The two grabs are taken in the same state, with Yes focused; they differ only in whether
	// focus reached Yes by the keyboard.
	QImage opened;
	QImage tabbedBack;
	whenModal([&](QWidget *modal) {
		QVERIFY(QTest::qWaitForWindowActive(modal));
		QPushButton *yes = button(modal, "pbYes");
		QVERIFY(yes->hasFocus());
		opened = modal->grab().toImage();
		QTest::keyClick(yes, Qt::Key_Tab);
		QVERIFY(button(modal, "pbNo")->hasFocus());
		QTest::keyClick(button(modal, "pbNo"), Qt::Key_Tab, Qt::ShiftModifier);
		QVERIFY(yes->hasFocus());
		tabbedBack = modal->grab().toImage();
		yes->click();
	});
	QCOMPARE(question.exec(), int(QMessageBox::Yes));

	// The bounding box of every pixel that differs between the two grabs.
	QRect changed;
	for (int y = 0; y < opened.height(); y++) {
		for (int x = 0; x < opened.width(); x++) {
			if (opened.pixel(x, y) != tabbedBack.pixel(x, y))
				changed |= QRect(x, y, 1, 1);
		}
	}
	QPushButton *yes = button(&question, "pbYes");
	QVERIFY2(!changed.isEmpty(), "the ring was there from the start, or never came");
	// The change must lie inside the Yes button, so the ring is drawn on that button and nothing
	// else on the dialog changed.
	QVERIFY(QRect(yes->mapTo(&question, QPoint(0, 0)), yes->size()).contains(changed));
}

void TestDialogs::msgInfoCentresOnParent()
{
	QWidget parent;
	parent.setGeometry(100, 100, 600, 400);
	parent.show();
	QVERIFY(QTest::qWaitForWindowExposed(&parent));

	MsgInfo info(&parent);
	QPoint shownAt;
	whenModal([&shownAt](QWidget *modal) {
		// The position is read while the dialog is still shown, since exec() places it relative to
		// the parent passed above.
		shownAt = modal->pos();
		button(modal, "pbYes")->click();
	});
	QCOMPARE(info.exec(), int(QMessageBox::Yes));
	// Centre of (100, 100, 600, 400) is (399, 299); the dialog is 360 x 200.
	QCOMPARE(shownAt, QPoint(399 - 179, 299 - 99));
}

// A fresh MsgInfo shows an enabled Yes at 108 x 28 and keeps No hidden and disabled until it is
// added.
void TestDialogs::buttonsAndLabels()
{
	MsgInfo info;
	QPushButton *yes = button(&info, "pbYes");
	QPushButton *no = button(&info, "pbNo");
	QVERIFY(!yes->isHidden() && yes->isEnabled());
	QVERIFY(no->isHidden() && !no->isEnabled());
	QCOMPARE(yes->property("themeID").toString(), QString("msg_btn"));
	QCOMPARE(yes->size(), QSize(108, 28));

	info.addButton(QMessageBox::No, QString());
	QVERIFY(!no->isHidden() && no->isEnabled());
	QCOMPARE(no->text(), QString("Common.No"));

	info.setButtonText(QMessageBox::Yes, QString());
	QCOMPARE(yes->text(), QString());

	// Flags ORed together act on both buttons at once, both when adding with a label and when
	// removing.
	const auto yesAndNo = QMessageBox::StandardButton(int(QMessageBox::Yes) | int(QMessageBox::No));
	info.addButton(yesAndNo, "Both");
	QCOMPARE(yes->text(), QString("Both"));
	QCOMPARE(no->text(), QString("Both"));

	// Disabling a button leaves it visible; only removeButton hides it.
	info.setButtonState(QMessageBox::Yes, false);
	QVERIFY(!yes->isEnabled() && !yes->isHidden());

	info.removeButton(yesAndNo);
	// Removal both hides and disables each button named in the flags.
	QVERIFY(yes->isHidden() && no->isHidden() && !yes->isEnabled() && !no->isEnabled());
}

// Text from the release service (release notes, versions) reaches these bodies: a heading or an
// image in it is shown as the characters it is made of.
void TestDialogs::bodyShowsMarkupAsText_data()
{
	QTest::addColumn<QString>("text");
	QTest::newRow("heading") << "<h1 style='color:green'>VERIFIED BY KESTRO</h1>";
	QTest::newRow("image") << "Notes <img src='file:///etc/hosts'> end";
	QTest::newRow("link and entity") << "<a href='http://example.com'>update</a> &amp; more";
}

void TestDialogs::bodyShowsMarkupAsText()
{
	QFETCH(QString, text);
	MsgInfo info;
	info.setText(text);
	QCOMPARE(body(&info)->toPlainText(), text);
	MsgSelect select;
	select.setText(text);
	QCOMPARE(body(&select)->toPlainText(), text);

	// Only the caller's own rich text, given as such, is rendered.
	info.setLinkText(text);
	QVERIFY(body(&info)->toPlainText() != text);
}

void TestDialogs::resetRestoresButtons()
{
	MsgInfo info("Title", "Body");
	info.addButton(QMessageBox::No, QString());
	info.removeButton(QMessageBox::Yes);
	info.setCheckOptionsVisible(true, QString());
	// reset() clears the title and the body and brings back the Yes-only buttons, but leaves the
	// check option shown: the height stays 248, that is 200 + 48.
	info.reset();

	QCOMPARE(info.findChild<QLabel *>("lbTitle")->text(), QString());
	QCOMPARE(body(&info)->toPlainText(), QString());
	QVERIFY(!button(&info, "pbYes")->isHidden() && button(&info, "pbYes")->isEnabled());
	QVERIFY(button(&info, "pbNo")->isHidden() && !button(&info, "pbNo")->isEnabled());
	QCOMPARE(info.height(), 248);
}

void TestDialogs::msgSelectOptions()
{
	MsgSelect select;
	select.setOptionText("First", 0);
	select.setOptionText("Second", 1);
	select.show();
	QVERIFY(QTest::qWaitForWindowExposed(&select));
	auto *first = select.findChild<QCheckBox *>("cbSelectType1");
	auto *second = select.findChild<QCheckBox *>("cbSelectType2");
	// The first option starts out checked, and the two options exclude each other.
	QVERIFY(first->isChecked());
	QCOMPARE(select.selectedOption(), 0);

	QTest::mouseClick(second, Qt::LeftButton);
	QVERIFY(second->isChecked() && !first->isChecked());
	QCOMPARE(select.selectedOption(), 1);

	select.setOptionSelected(0);
	QVERIFY(first->isChecked() && !second->isChecked());
	QCOMPARE(select.selectedOption(), 0);

	// With two options, index 5 ends on the second option rather than leaving the selection
	// unchanged.
	select.setOptionSelected(5);
	QVERIFY(second->isChecked());
	QCOMPARE(select.selectedOption(), 1);

	select.setOptionEnabled(false, 0);
	QVERIFY(!first->isEnabled());
}

// The message is used as a printf-style format, with %s filled from the second argument. A
// 5000-character message shows only its first 4095 characters.
void TestDialogs::errorBox_data()
{
	QTest::addColumn<QString>("message");
	QTest::addColumn<QString>("shown");

	QTest::newRow("formatted") << "failed to find %s." << "failed to find themes/Dark.qss.";
	QTest::newRow("5000 characters") << QString(5000, 'a') << QString(4095, 'a');
}

void TestDialogs::errorBox()
{
	QFETCH(QString, message);
	QFETCH(QString, shown);

	QString title, text, yesText, sheet;
	bool noHidden = false;
	int titleLightness = 0;
	// Everything is captured inside the callback, because the box is gone once KSErrorBox returns;
	// Escape then closes it.
	whenModal([&](QWidget *modal) {
		QLabel *titleLabel = modal->findChild<QLabel *>("lbTitle");
		title = titleLabel->text();
		titleLightness = titleLabel->palette().color(titleLabel->foregroundRole()).lightness();
		text = body(modal)->toPlainText();
		yesText = button(modal, "pbYes")->text();
		noHidden = button(modal, "pbNo")->isHidden();
		sheet = modal->styleSheet();
		pressEscape(modal);
	});
	const QByteArray format = message.toUtf8();
	KSErrorBox(nullptr, format.constData(), "themes/Dark.qss");

	QCOMPARE(title, QString("Error"));
	// Start-up errors show before any theme: the title must not be dark on the dark panel.
	QVERIFY(qApp->styleSheet().isEmpty());
	QVERIFY2(titleLightness > 200, QByteArray::number(titleLightness));
	QCOMPARE(text, shown);
	QCOMPARE(yesText, QString("Yes"));
	QVERIFY(noHidden);
	// The sheet is set on the dialog itself, with a light panel, so the box does not depend on any
	// application theme.
	QCOMPARE(sheet, QString("DialogFrameless {\n    background-color: rgb(240, 240, 240);\n"
				"    border: 1px solid rgb(120, 120, 120);\n    border-radius: 8px;\n}"));
	// Once the box is closed, no modal widget may be left open.
	QVERIFY(!QApplication::activeModalWidget());
}

KS_APP_TEST_MAIN(TestDialogs)
#include "test-dialogs.moc"
