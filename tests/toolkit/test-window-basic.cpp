/*
 * Drives WindowBasic, a window that handles its own title bar, edge resizing and title-bar moves,
 * by sending hover, mouse and double-click events straight to it with QCoreApplication::sendEvent.
 * It then checks the cursor shape, geometry, maximised state, layout margins, title-button style
 * sheets and child tree that result. setUpWindow gives most tests the same shown 400x300 window at
 * (100, 100), with size limits picked by Resizable, so the points in the data rows are
 * window-local pixels of that window. Each test builds its own window on the stack, so no row sees
 * state left by another, and most slots take their rows from a matching _data slot.
 */
#include "toolkit-test.hpp"
#include "toolkit/window-basic.hpp"

#include <QBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

// Lets QTest::addColumn and QFETCH carry a Qt::CursorShape in the rows of zoneCursor_data.
Q_DECLARE_METATYPE(Qt::CursorShape)

namespace {

// Chooses which dimensions setUpWindow pins by giving them equal minimum and maximum; the rows
// store it as an int and cast it back.
enum Resizable { Both, FixedWidth, FixedHeight, FixedSize };

// A shown 400x300 shell at (100, 100) with the given size limits.
void setUpWindow(WindowBasic &window, Resizable resizable)
{
	// With Both the limits are 300..600 by 200..500; with FixedWidth they are 400..400 by
	// 200..500. The 400x300 geometry set below lies inside every combination.
	const QSize minimum(resizable == FixedWidth || resizable == FixedSize ? 400 : 300,
			    resizable == FixedHeight || resizable == FixedSize ? 300 : 200);
	const QSize maximum(resizable == FixedWidth || resizable == FixedSize ? 400 : 600,
			    resizable == FixedHeight || resizable == FixedSize ? 300 : 500);
	window.setMinimumSize(minimum);
	window.setMaximumSize(maximum);
	window.setGeometry(100, 100, 400, 300);
	window.show();
	// The window has to be exposed before hover and mouse events give meaningful cursor and
	// geometry results.
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	QCOMPARE(window.geometry(), QRect(100, 100, 400, 300));
}

void hover(WindowBasic &window, const QPoint &pos)
{
	// Hover carries scene, global and old positions; the old one equals pos, so each event stands
	// alone rather than describing a step from somewhere else.
	QHoverEvent event(QEvent::HoverMove, pos, window.mapToGlobal(pos), pos);
	QCoreApplication::sendEvent(&window, &event);
}

void mouse(QWidget &window, QEvent::Type type, const QPoint &pos, const QPoint &global,
	   Qt::MouseButton button = Qt::LeftButton)
{
	// A release reports no button held, while press, double-click and move report the given button
	// as held.
	const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
	// A move carries NoButton as its triggering button but still lists the held buttons, so a
	// MouseMove with the default Left is a left-button drag.
	QMouseEvent event(type, pos, global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
	QCoreApplication::sendEvent(&window, &event);
}

// Draws nothing and only counts paint events, so repaints of the content area can be compared
// before and after.
class PaintCounter : public QWidget {
public:
	int paints = 0;

protected:
	void paintEvent(QPaintEvent *) override { paints++; }
};

// Returns null when no QPushButton has that object name.
QPushButton *titleButton(WindowBasic &window, const char *name)
{
	return window.findChild<QPushButton *>(name);
}

} // namespace

// QTest runs the private slots in declaration order, and feeds each slot with a matching name_data
// slot one row at a time.
class TestWindowBasic : public QObject {
	Q_OBJECT

private slots:
	void formTree_data();
	void formTree();
	void zoneCursor_data();
	void zoneCursor();
	void resizeDrag_data();
	void resizeDrag();
	void moveByTitleBar_data();
	void moveByTitleBar();
	void doubleClickMaximises_data();
	void doubleClickMaximises();
	void restoreOnDrag_data();
	void restoreOnDrag();
	void titleButtonHover_data();
	void titleButtonHover();
	void adjustBasicSize_data();
	void adjustBasicSize();
	void centralWidget();
	void titleHeightTheme_data();
	void titleHeightTheme();
	void hoverDoesNotRepaint();
};

void TestWindowBasic::formTree_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("themeID");
	QTest::addColumn<QSize>("minimum");
	QTest::addColumn<QSize>("maximum");

	// QWIDGETSIZE_MAX is the maximum of an unconstrained dimension. The "title bar" row therefore
	// means a fixed height of 30 and a width of at least 360 with no upper bound.
	const int big = QWIDGETSIZE_MAX;
	QTest::newRow("title bar") << "TitleMac" << "w_title" << QSize(360, 30) << QSize(big, 30);
	QTest::newRow("title controls") << "wTitleCtrl" << "w_title" << QSize(64, 0) << QSize(64, big);
	// An empty themeID also matches a widget with no such property, because an invalid QVariant
	// converts to an empty string.
	QTest::newRow("close") << "pbTitleClose" << "" << QSize(14, 14) << QSize(14, 14);
	QTest::newRow("minimum") << "pbTitleMinimum" << "" << QSize(14, 14) << QSize(14, 14);
	QTest::newRow("maximum") << "pbTitleMaximum" << "" << QSize(14, 14) << QSize(14, 14);
	QTest::newRow("title") << "lbTitle" << "label_14" << QSize(140, 0) << QSize(big, big);
	QTest::newRow("record") << "wRecord" << "" << QSize(64, 0) << QSize(64, big);
	QTest::newRow("record icon") << "lbRecordIcon" << "" << QSize(12, 12) << QSize(12, 12);
	QTest::newRow("record time") << "lbRecordTime" << "label_12" << QSize(42, 0) << QSize(42, big);
}

void TestWindowBasic::formTree()
{
	QFETCH(QString, name);
	QFETCH(QString, themeID);
	QFETCH(QSize, minimum);
	QFETCH(QSize, maximum);

	// The window is never shown here, so the sizes compared below are the widgets' own limits and
	// not laid-out sizes.
	WindowBasic window;
	QCOMPARE(window.objectName(), QString("WindowBasic"));
	QWidget *widget = window.findChild<QWidget *>(name);
	QVERIFY(widget);
	QCOMPARE(widget->property("themeID").toString(), themeID);
	QCOMPARE(widget->minimumSize(), minimum);
	QCOMPARE(widget->maximumSize(), maximum);

	// The title bar is the first item of the panel, above the content area.
	auto *vblBasic = window.findChild<QVBoxLayout *>("vblBasic");
	QVERIFY(vblBasic);
	QCOMPARE(vblBasic->itemAt(0)->widget(), window.findChild<QWidget *>("TitleMac"));
	QCOMPARE(vblBasic->itemAt(1)->widget(), window.findChild<QWidget *>("wCentralWidget"));
	// Stretch 1 on the content item gives it all spare height, while the title bar keeps its fixed
	// 30.
	QCOMPARE(vblBasic->stretch(1), 1);
}

void TestWindowBasic::zoneCursor_data()
{
	QTest::addColumn<int>("resizable");
	QTest::addColumn<QPoint>("pos");
	QTest::addColumn<Qt::CursorShape>("cursor");

	// Each border band is 12 pixels wide: x = 11 still resizes while x = 12 gives the arrow. On
	// the right the band starts at 400 - 12 = 388.
	QTest::newRow("left edge, outer pixel") << int(Both) << QPoint(0, 150) << Qt::SizeHorCursor;
	QTest::newRow("left edge, inner pixel") << int(Both) << QPoint(11, 150) << Qt::SizeHorCursor;
	QTest::newRow("just inside the left edge") << int(Both) << QPoint(12, 150) << Qt::ArrowCursor;
	QTest::newRow("right edge") << int(Both) << QPoint(388, 150) << Qt::SizeHorCursor;
	QTest::newRow("top edge") << int(Both) << QPoint(200, 0) << Qt::SizeVerCursor;
	QTest::newRow("bottom edge") << int(Both) << QPoint(200, 299) << Qt::SizeVerCursor;
	// Where both bands meet the diagonal cursors apply, FDiag for top-left and bottom-right and
	// BDiag for the other two corners.
	QTest::newRow("top-left corner") << int(Both) << QPoint(11, 11) << Qt::SizeFDiagCursor;
	QTest::newRow("top-right corner") << int(Both) << QPoint(399, 0) << Qt::SizeBDiagCursor;
	QTest::newRow("bottom-left corner") << int(Both) << QPoint(0, 299) << Qt::SizeBDiagCursor;
	QTest::newRow("bottom-right corner") << int(Both) << QPoint(388, 288) << Qt::SizeFDiagCursor;
	QTest::newRow("centre") << int(Both) << QPoint(200, 150) << Qt::ArrowCursor;

	// A pinned width turns the left and right edges and every corner into plain arrows, while the
	// top edge keeps SizeVer. A corner does not fall back to its one still-free dimension.
	QTest::newRow("fixed width: left edge") << int(FixedWidth) << QPoint(0, 150) << Qt::ArrowCursor;
	QTest::newRow("fixed width: corner") << int(FixedWidth) << QPoint(0, 0) << Qt::ArrowCursor;
	QTest::newRow("fixed width: top edge") << int(FixedWidth) << QPoint(200, 0) << Qt::SizeVerCursor;
	QTest::newRow("fixed height: top edge") << int(FixedHeight) << QPoint(200, 0) << Qt::ArrowCursor;
	QTest::newRow("fixed height: corner") << int(FixedHeight) << QPoint(399, 299) << Qt::ArrowCursor;
	QTest::newRow("fixed height: right edge") << int(FixedHeight) << QPoint(399, 150) << Qt::SizeHorCursor;
	QTest::newRow("fixed size: corner") << int(FixedSize) << QPoint(0, 0) << Qt::ArrowCursor;
	QTest::newRow("fixed size: edge") << int(FixedSize) << QPoint(0, 150) << Qt::ArrowCursor;
}

void TestWindowBasic::zoneCursor()
{
	QFETCH(int, resizable);
	QFETCH(QPoint, pos);
	QFETCH(Qt::CursorShape, cursor);

	WindowBasic window;
	setUpWindow(window, Resizable(resizable));
	// Start from a resize cursor, so an arrow result is really set by the hover.
	window.setCursor(Qt::WaitCursor);
	hover(window, pos);
	QCOMPARE(window.cursor().shape(), cursor);
}

void TestWindowBasic::resizeDrag_data()
{
	QTest::addColumn<QPoint>("press");
	QTest::addColumn<QList<QPoint>>("moves");
	QTest::addColumn<QRect>("geometry");

	// Limits: width 300..600, height 200..500; the window starts at (100, 100, 400, 300).
	QTest::newRow("left edge grows") << QPoint(2, 150) << QList<QPoint>{{-50, 0}} << QRect(50, 100, 450, 300);
	// The second delta, +150, is again measured from the press. Width 400 - 150 = 250 is below the
	// 300 minimum, so the last accepted geometry stays rather than clamping to 300.
	QTest::newRow("left edge past the minimum freezes")
		<< QPoint(2, 150) << QList<QPoint>{{-50, 0}, {150, 0}} << QRect(50, 100, 450, 300);
	// The first move, +150, is rejected; the second, +50 from the press, gives x 150 and width
	// 350, so no earlier step affects it.
	QTest::newRow("back in range resumes from the press geometry")
		<< QPoint(2, 150) << QList<QPoint>{{150, 0}, {50, 0}} << QRect(150, 100, 350, 300);
	// +100 gives width 500. +250 would give 650, above the 600 maximum, so the geometry stays at
	// width 500.
	QTest::newRow("right edge past the maximum freezes")
		<< QPoint(397, 150) << QList<QPoint>{{100, 0}, {250, 0}} << QRect(100, 100, 500, 300);
	QTest::newRow("top edge shrinks") << QPoint(200, 1) << QList<QPoint>{{0, 60}} << QRect(100, 160, 400, 240);
	// Height 300 - 150 = 150 is under the 200 minimum, and since this is the only move the
	// starting geometry stays.
	QTest::newRow("top edge past the minimum freezes")
		<< QPoint(200, 1) << QList<QPoint>{{0, 150}} << QRect(100, 100, 400, 300);
	// Width 400 + 40 = 440 is accepted while height 300 + 300 = 600 exceeds 500, so each dimension
	// is limited on its own.
	QTest::newRow("corner: width moves, height frozen")
		<< QPoint(398, 298) << QList<QPoint>{{40, 300}} << QRect(100, 100, 440, 300);
	// (2, 2) is in both the title bar and the corner band; the corner wins, and -20,-20 gives (80,
	// 80, 420, 320).
	QTest::newRow("top-left corner of the title bar resizes")
		<< QPoint(2, 2) << QList<QPoint>{{-20, -20}} << QRect(80, 80, 420, 320);
}

void TestWindowBasic::resizeDrag()
{
	QFETCH(QPoint, press);
	QFETCH(QList<QPoint>, moves);
	QFETCH(QRect, geometry);

	WindowBasic window;
	setUpWindow(window, Both);
	const QPoint pressGlobal = window.mapToGlobal(press);

	// Hovering first lets the window pick the resize zone, which the non-arrow cursor confirms
	// before the press.
	hover(window, press);
	QVERIFY(window.cursor().shape() != Qt::ArrowCursor);
	QCursor::setPos(pressGlobal);
	mouse(window, QEvent::MouseButtonPress, press, pressGlobal);

	for (const QPoint &delta : moves) {
		// Each step moves the system pointer and also sends a hover event, so the window sees the
		// new position through either source.
		QCursor::setPos(pressGlobal + delta);
		hover(window, window.mapFromGlobal(pressGlobal + delta));
	}
	QCOMPARE(window.geometry(), geometry);

	mouse(window, QEvent::MouseButtonRelease, press, pressGlobal);
	// The release returns the cursor to an arrow even though the pointer stayed on the border.
	QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
	// After the release, moving the cursor no longer resizes.
	QCursor::setPos(pressGlobal + QPoint(-30, -30));
	hover(window, QPoint(200, 150));
	QCOMPARE(window.geometry(), geometry);
}

void TestWindowBasic::moveByTitleBar_data()
{
	QTest::addColumn<QPoint>("press");
	QTest::addColumn<int>("button");
	QTest::addColumn<bool>("moves");

	// y = 15 is inside the 30-pixel title bar.
	QTest::newRow("left press on the title") << QPoint(200, 15) << int(Qt::LeftButton) << true;
	// x = 390 would be in the right resize band, but the FixedSize window below has no resize
	// zones, so the press reaches the title bar.
	QTest::newRow("left press at the title's right end") << QPoint(390, 15) << int(Qt::LeftButton) << true;
	QTest::newRow("right press on the title") << QPoint(200, 15) << int(Qt::RightButton) << false;
	QTest::newRow("press below the title") << QPoint(200, 100) << int(Qt::LeftButton) << false;
	// x = 3 falls in the 8-pixel left margin of the outer layout, outside the title bar, so
	// nothing moves.
	QTest::newRow("press in the shadow margin") << QPoint(3, 15) << int(Qt::LeftButton) << false;
}

void TestWindowBasic::moveByTitleBar()
{
	QFETCH(QPoint, press);
	QFETCH(int, button);
	QFETCH(bool, moves);

	WindowBasic window;
	setUpWindow(window, FixedSize);
	const QPoint pressGlobal = window.mapToGlobal(press);
	// A successful drag moves the window from (100, 100) to (130, 140).
	const QPoint delta(30, 40);

	mouse(window, QEvent::MouseButtonPress, press, pressGlobal, Qt::MouseButton(button));
	mouse(window, QEvent::MouseMove, press + delta, pressGlobal + delta, Qt::MouseButton(button));
	mouse(window, QEvent::MouseButtonRelease, press + delta, pressGlobal + delta, Qt::MouseButton(button));
	QCOMPARE(window.pos(), moves ? QPoint(130, 140) : QPoint(100, 100));

	// Released: further moves do nothing.
	mouse(window, QEvent::MouseMove, press, pressGlobal + QPoint(90, 90));
	QCOMPARE(window.pos(), moves ? QPoint(130, 140) : QPoint(100, 100));
}

void TestWindowBasic::doubleClickMaximises_data()
{
	QTest::addColumn<bool>("maximumShown");
	QTest::addColumn<QPoint>("pos");
	QTest::addColumn<bool>("maximises");

	QTest::newRow("on the title") << true << QPoint(200, 15) << true;
	QTest::newRow("below the title") << true << QPoint(200, 100) << false;
	QTest::newRow("maximise button hidden") << false << QPoint(200, 15) << false;
}

void TestWindowBasic::doubleClickMaximises()
{
	QFETCH(bool, maximumShown);
	QFETCH(QPoint, pos);
	QFETCH(bool, maximises);

	WindowBasic window;
	// The button is hidden before the window is shown, and that alone stops a double-click from
	// maximising.
	if (!maximumShown)
		window.hideWindowBtn(Qt::WindowMaximizeButtonHint);
	setUpWindow(window, Both);
	auto *outer = window.findChild<QVBoxLayout *>("vblWindowBasic");

	mouse(window, QEvent::MouseButtonDblClick, pos, window.mapToGlobal(pos));
	// QTRY_ is needed because the maximised state settles through the window system after the
	// event returns.
	QTRY_COMPARE(window.isMaximized(), maximises);
	// The outer layout keeps 8-pixel left, right and bottom margins while normal and drops all of
	// them while maximised.
	QCOMPARE(outer->contentsMargins(), maximises ? QMargins(0, 0, 0, 0) : QMargins(8, 0, 8, 8));
	if (!maximises)
		return;

	mouse(window, QEvent::MouseButtonDblClick, pos, window.mapToGlobal(pos));
	QTRY_VERIFY(!window.isMaximized());
	QCOMPARE(outer->contentsMargins(), QMargins(8, 0, 8, 8));
	// The restored size is pinned at 401x301, one pixel more in each dimension than the 400x300
	// set by setUpWindow.
	QTRY_COMPARE(window.size(), QSize(401, 301));
}

void TestWindowBasic::restoreOnDrag_data()
{
	QTest::addColumn<bool>("maximumAllowed");
	QTest::addColumn<QPoint>("cursor");

	QTest::newRow("pointer on the screen") << true << QPoint(400, 15);
	// The expected position is still computed for a point outside every screen; the test then
	// assumes a 1920-pixel-wide screen.
	QTest::newRow("pointer on no screen") << true << QPoint(2000, 15);
	QTest::newRow("maximise not allowed") << false << QPoint(400, 15);
}

void TestWindowBasic::restoreOnDrag()
{
	QFETCH(bool, maximumAllowed);
	QFETCH(QPoint, cursor);

	WindowBasic window;
	setUpWindow(window, Both);
	if (maximumAllowed) {
		// With the maximise button hidden, showMaximized is used to reach the maximised state
		// instead of onWindowMaximum.
		window.onWindowMaximum();
	} else {
		window.hideWindowBtn(Qt::WindowMaximizeButtonHint);
		window.showMaximized();
	}
	QTRY_VERIFY(window.isMaximized());

	const QPoint press(200, 15);
	const QPoint pressGlobal = window.mapToGlobal(press);
	const QPoint origin = window.frameGeometry().topLeft();
	mouse(window, QEvent::MouseButtonPress, press, pressGlobal);
	// A left-button drag from the title bar to the given global point.
	mouse(window, QEvent::MouseMove, window.mapFromGlobal(cursor), cursor);

	if (!maximumAllowed) {
		// Without maximise allowed the drag only moves the frame by the pointer delta.
		QTRY_COMPARE(window.frameGeometry().topLeft(), origin + (cursor - pressGlobal));
		return;
	}

	// The pointer keeps its fraction of the screen's width across the restored window.
	QTRY_VERIFY(!window.isMaximized());
	QScreen *screen = QGuiApplication::screenAt(cursor);
	const int screenWidth = screen ? screen->geometry().width() : 1920;
	// With a 1920-wide screen and x = 400: 400 - 400 * 400 / 1920 = 400 - 83 = 317. For x = 2000
	// on the fallback width: 2000 - 80 * 400 / 1920 = 2000 - 16 = 1984.
	const int x = cursor.x() - (cursor.x() % screenWidth) * 400 / screenWidth;
	// The restored window is placed 10 pixels above the pointer.
	QTRY_COMPARE(window.pos(), QPoint(x, cursor.y() - 10));
}

void TestWindowBasic::titleButtonHover_data()
{
	QTest::addColumn<QString>("button");
	QTest::newRow("close") << "pbTitleClose";
	QTest::newRow("minimum") << "pbTitleMinimum";
	QTest::newRow("maximum") << "pbTitleMaximum";
}

void TestWindowBasic::titleButtonHover()
{
	QFETCH(QString, button);

	WindowBasic window;
	QWidget *hovered = window.findChild<QWidget *>(button);
	QPushButton *close = titleButton(window, "pbTitleClose");
	QPushButton *minimum = titleButton(window, "pbTitleMinimum");
	QPushButton *maximum = titleButton(window, "pbTitleMaximum");

	QEvent enter(QEvent::HoverEnter);
	// Entering any one of the three buttons switches all three to their image style sheets.
	QCoreApplication::sendEvent(hovered, &enter);
	QVERIFY(close->styleSheet().contains("btn_close_mac_28x28.png"));
	QVERIFY(minimum->styleSheet().contains("btn_min_mac_28x28.png"));
	QVERIFY(maximum->styleSheet().contains("btn_max_mac_28x28.png"));

	QEvent leave(QEvent::HoverLeave);
	QCoreApplication::sendEvent(hovered, &leave);
	// On leave each button goes back to a plain coloured fill; a 7-pixel radius on a 14x14 button
	// makes it a circle.
	QCOMPARE(close->styleSheet(), QString("background-color: rgb(255, 95, 87);border-radius: 7px;"));
	QCOMPARE(minimum->styleSheet(), QString("background-color: rgb(254, 188, 46);border-radius: 7px;"));
	QCOMPARE(maximum->styleSheet(), QString("background-color: rgb(41, 202, 61);border-radius: 7px;"));

	// A maximised window offers "restore" on the green button.
	setUpWindow(window, Both);
	window.onWindowMaximum();
	QTRY_VERIFY(window.isMaximized());
	QCoreApplication::sendEvent(hovered, &enter);
	QVERIFY(maximum->styleSheet().contains("btn_normal_mac_28x28.png"));
}

void TestWindowBasic::adjustBasicSize_data()
{
	QTest::addColumn<QSize>("contentMin");
	QTest::addColumn<QSize>("contentMax");
	QTest::addColumn<QSize>("windowMin");
	QTest::addColumn<QSize>("windowMax");
	QTest::addColumn<QSize>("windowSize");

	const int big = QWIDGETSIZE_MAX;
	// The window adds 16 to the width (two 8-pixel margins) and 38 to the height (the 30-pixel
	// title bar plus the 8-pixel bottom margin): 440x314 becomes 456x352.
	QTest::newRow("fixed content") << QSize(440, 314) << QSize(440, 314) << QSize(456, 352) << QSize(456, 352)
				       << QSize(456, 352);
	// An unbounded content maximum stays QWIDGETSIZE_MAX rather than growing by the margins.
	QTest::newRow("unbounded content") << QSize(400, 100) << QSize(big, big) << QSize(416, 138)
					   << QSize(big, big) << QSize(416, 138);
}

void TestWindowBasic::adjustBasicSize()
{
	QFETCH(QSize, contentMin);
	QFETCH(QSize, contentMax);
	QFETCH(QSize, windowMin);
	QFETCH(QSize, windowMax);
	QFETCH(QSize, windowSize);

	WindowBasic window;
	QWidget *content = window.findChild<QWidget *>("wCentralWidget");
	content->setMinimumSize(contentMin);
	content->setMaximumSize(contentMax);
	// The content is resized to its minimum first, and the window's size is then derived from it.
	content->resize(contentMin);
	window.adjustBasicSize();

	QCOMPARE(window.minimumSize(), windowMin);
	QCOMPARE(window.maximumSize(), windowMax);
	QCOMPARE(window.size(), windowSize);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	// After layout the content still gets exactly its minimum, so the added sizes match the
	// layout's real margins and title bar.
	QCOMPARE(content->size(), contentMin);
}

void TestWindowBasic::centralWidget()
{
	WindowBasic window;
	QWidget *builtIn = window.findChild<QWidget *>("wCentralWidget");
	QCOMPARE(window.centralWidget(), builtIn);

	// A null widget is ignored and the built-in content stays.
	window.setCentralWidget(nullptr);
	QCOMPARE(window.centralWidget(), builtIn);

	auto *first = new QLabel("first");
	auto *second = new QLabel("second");
	window.setCentralWidget(first);
	QCOMPARE(window.centralWidget(), first);
	// The built-in content is hidden rather than removed.
	QVERIFY(builtIn->isHidden());

	window.setCentralWidget(second);
	QCOMPARE(window.centralWidget(), second);
	auto *vblBasic = window.findChild<QVBoxLayout *>("vblBasic");
	// A replaced custom widget leaves the layout and is hidden. The new one sits after the title
	// bar at index 0, hence an index above 0.
	QCOMPARE(vblBasic->indexOf(first), -1);
	QVERIFY(vblBasic->indexOf(second) > 0);
	QVERIFY(first->isHidden());
}

void TestWindowBasic::titleHeightTheme_data()
{
	QTest::addColumn<int>("height");
	QTest::addColumn<QString>("themeID");
	// Heights below 40 use label_14 and 40 uses label_16; only these two rows pin that boundary.
	QTest::newRow("39") << 39 << "label_14";
	QTest::newRow("40") << 40 << "label_16";
}

void TestWindowBasic::titleHeightTheme()
{
	QFETCH(int, height);
	QFETCH(QString, themeID);

	WindowBasic window;
	window.setTitleHeight(height);
	QCOMPARE(window.findChild<QWidget *>("TitleMac")->height(), height);
	QCOMPARE(window.findChild<QLabel *>("lbTitle")->property("themeID").toString(), themeID);
}

// Hover is on for the resize cursor only: the pointer entering or leaving the window does not
// repaint it whole.
void TestWindowBasic::hoverDoesNotRepaint()
{
	WindowBasic window;
	auto *content = new PaintCounter;
	window.setCentralWidget(content);
	// Plain resize, with no size limits; only the content's paints matter.
	window.resize(400, 300);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	QTRY_VERIFY(content->paints > 0);
	// The wait lets pending paints land before the baseline count is taken.
	QTest::qWait(50);
	const int painted = content->paints;

	const QPoint inside(200, 150);
	// Enter, leave and enter again; none of these should repaint the content.
	for (QEvent::Type type : {QEvent::HoverEnter, QEvent::HoverLeave, QEvent::HoverEnter}) {
		QHoverEvent event(type, inside, window.mapToGlobal(inside), inside);
		QCoreApplication::sendEvent(&window, &event);
	}
	QTest::qWait(50);
	QCOMPARE(content->paints, painted);

	// One explicit update must give exactly one paint, which shows the counter still works and the
	// unchanged count above is meaningful.
	content->update();
	QTRY_COMPARE(content->paints, painted + 1);
}

KS_APP_TEST_MAIN(TestWindowBasic)
#include "test-window-basic.moc"
