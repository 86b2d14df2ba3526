/*
 * Turns a widget into a frameless, translucent top-level window that draws its own title bar and
 * moves and resizes itself. It filters its own events before its handlers run. doResizeEvent keeps
 * eight edge and corner zones and sets the resize cursor over them. On a press it starts a
 * platform resize, or a manual one measured from the press geometry. mousePressEvent sees the same
 * press afterwards and starts a title-bar move only while the cursor is an arrow, so the cursor
 * shape decides between resizing and moving. onWindowMaximum switches the outer margins with the
 * state and remembers the size that restore-on-drag uses.
 */
#include "toolkit/window-basic.hpp"

#include "app/ks-app-base.hpp"
#include "toolkit/focus-ring.hpp"
#include "toolkit/panel-frame.hpp"
#include "toolkit/platform-window.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "ui_TitleMac.h"
#include "ui_WindowBasic.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// Corner radius handed to PanelFrame for the rounded panel.
const int panelRadius = 9;
const int fallbackScreenWidth = 1920;

// Rest styles are plain coloured circles and hover styles show a glyph image; updateTitleBtnStyle
// applies one set to all three buttons.
const char *closeStyleRest = "background-color: rgb(255, 95, 87);border-radius: 7px;";
const char *closeStyleHover = "border-image: url(:/btn/images/btn_close_mac_28x28.png);border-radius: 7px;";
const char *minStyleRest = "background-color: rgb(254, 188, 46);border-radius: 7px;";
const char *minStyleHover = "border-image: url(:/btn/images/btn_min_mac_28x28.png);border-radius: 7px;";
const char *maxStyleRest = "background-color: rgb(41, 202, 61);border-radius: 7px;";
const char *maxStyleHover = "border-image: url(:/btn/images/btn_max_mac_28x28.png);border-radius: 7px;";
const char *normalStyleHover = "border-image: url(:/btn/images/btn_normal_mac_28x28.png);border-radius: 7px;";

// Rectangle from inclusive pixel ranges; an inverted range gives a rectangle that contains nothing.
QRect zoneRect(int x1, int x2, int y1, int y2)
{
	// Both corners are inclusive: zoneRect(0, 11, 12, 287) is 12 pixels wide and 276 high.
	return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

} // namespace

WindowBasic::WindowBasic(QWidget *parent)
	: QWidget(parent),
	  ui(new Ui_WindowBasic),
	  // Value-initialised: the event filter sees the title's widgets before setupUi makes them.
	  uiTitle(new Ui_TitleMac()),
	  resizeMargin(12),
	  resizing(false),
	  maximumAllowed(true),
	  titleBar(nullptr),
	  moving(false),
	  customCentralWidget(nullptr)
{
	setWindowFlags((windowFlags() & ~Qt::WindowSystemMenuHint) | Qt::FramelessWindowHint);
	// Translucent so the area outside the rounded panel shows what lies behind the window.
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_StyledBackground);

	ui->setupUi(this);

	// One flag and one rectangle per Zone, indexed by the enum; they are filled before the filter
	// below can route a Resize to updateResizeZones.
	for (int i = 0; i < ZoneCount; i++) {
		zoneFlags.append(false);
		zoneRects.append(QRect());
	}

	// The window filters its own events, so doResizeEvent sees each press before mousePressEvent
	// does.
	installEventFilter(this);
	// Hover is on so HoverMove events arrive without a pressed button, letting the resize cursor
	// follow the pointer.
	setAttribute(Qt::WA_Hover);

	titleBar = new QWidget(this);
	titleBar->setProperty("themeID", "w_title");
	uiTitle->setupUi(titleBar);
	titleBar->setFixedHeight(30);
	uiTitle->wRecord->setStyleSheet("background-color: transparent;");
	// Index 0 puts the title bar above the content area in the panel's layout.
	ui->vblBasic->insertWidget(0, titleBar);

	// The window filters the buttons' hover events to swap their styles.
	for (QPushButton *button : {uiTitle->pbTitleMaximum, uiTitle->pbTitleMinimum, uiTitle->pbTitleClose}) {
		button->installEventFilter(this);
		button->setAttribute(Qt::WA_Hover);
	}
	// Out of the Tab order (the desktop's own shortcuts close and minimise), but named.
	uiTitle->pbTitleClose->setAccessibleName(LocaleString("Title.Close"));
	uiTitle->pbTitleMinimum->setAccessibleName(LocaleString("Title.Minimise"));
	uiTitle->pbTitleMaximum->setAccessibleName(LocaleString("Title.Maximise"));
	new FocusRing(this);
	new PanelFrame(this, ui->wBasic, panelRadius);

	updateTitleBtnStyle(false);

	uiTitle->lbTitle->setProperty("themeID", "label_14");
}

WindowBasic::~WindowBasic()
{
	// The form classes are plain objects deleted here; the widgets they made are children of the
	// window and go with it.
	delete uiTitle;
	delete ui;
}

QWidget *WindowBasic::centralWidget() const
{
	// "Not hidden" rather than "mapped", so the content area is found before the window is shown.
	return ui->wCentralWidget->isHidden() ? customCentralWidget : ui->wCentralWidget;
}

void WindowBasic::setCentralWidget(QWidget *w)
{
	if (!w)
		return;

	// Once the form's content area is hidden, centralWidget returns the custom widget instead.
	if (!ui->wCentralWidget->isHidden())
		ui->wCentralWidget->hide();

	if (customCentralWidget) {
		ui->vblBasic->removeWidget(customCentralWidget);
		// Out of the layout it would stay painted over the panel.
		customCentralWidget->hide();
	}

	// The earlier custom widget is hidden and detached, never deleted; the caller keeps it.
	customCentralWidget = w;
	ui->vblBasic->addWidget(w);
	w->show();
}

void WindowBasic::setBasicTitle(const QString &title)
{
	uiTitle->lbTitle->setText(title);
	setWindowTitle(title);
}

void WindowBasic::setTitleWidth(int width)
{
	uiTitle->lbTitle->setFixedWidth(width);
}

void WindowBasic::setTitleHeight(int height)
{
	titleBar->setFixedHeight(height);
	uiTitle->lbTitle->setProperty("themeID", height < 40 ? "label_14" : "label_16");
}

void WindowBasic::setTitleThemeID(const QString &id)
{
	for (QWidget *w : {titleBar, uiTitle->wTitleCtrl}) {
		w->setProperty("themeID", id);
		// Unpolish then polish makes the style sheet re-match the new themeID, which Qt does not
		// do by itself when a property changes.
		w->style()->unpolish(w);
		w->style()->polish(w);
	}
}

void WindowBasic::adjustBasicSize()
{
	QWidget *panel = ui->wBasic;
	QWidget *content = ui->wCentralWidget;

	panel->setMaximumWidth(content->maximumWidth());
	panel->setMinimumWidth(content->minimumWidth());
	// Capped at Qt's limit: an unbounded content height of QWIDGETSIZE_MAX plus a 30-pixel title
	// would pass it.
	panel->setMaximumHeight(std::min(content->maximumHeight() + titleBar->maximumHeight(), QWIDGETSIZE_MAX));
	panel->setMinimumHeight(content->minimumHeight() + titleBar->minimumHeight());

	// 16 and 8: the left+right and the bottom margins of vblWindowBasic, kept below Qt's size limit.
	setMaximumWidth(std::min(panel->maximumWidth(), QWIDGETSIZE_MAX - 16) + 16);
	setMinimumWidth(panel->minimumWidth() + 16);
	setMaximumHeight(std::min(panel->maximumHeight(), QWIDGETSIZE_MAX - 8) + 8);
	setMinimumHeight(panel->minimumHeight() + 8);

	// Content of 400 by 300 under a 30-pixel title gives a 416 by 338 window.
	resize(content->width() + 16, content->height() + titleBar->height() + 8);
}

void WindowBasic::showWindowBtn(Qt::WindowType flags)
{
	if (flags & Qt::WindowMaximizeButtonHint) {
		uiTitle->pbTitleMaximum->show();
		maximumAllowed = true;
	}
	if (flags & Qt::WindowMinimizeButtonHint)
		uiTitle->pbTitleMinimum->show();
	if (flags & Qt::WindowCloseButtonHint)
		uiTitle->pbTitleClose->show();
}

void WindowBasic::hideWindowBtn(Qt::WindowType flags)
{
	if (flags & Qt::WindowMaximizeButtonHint) {
		uiTitle->pbTitleMaximum->hide();
		maximumAllowed = false;
	}
	if (flags & Qt::WindowMinimizeButtonHint)
		uiTitle->pbTitleMinimum->hide();
	if (flags & Qt::WindowCloseButtonHint)
		uiTitle->pbTitleClose->hide();
}

void WindowBasic::updateTitleBtnStyle(bool hover)
{
	uiTitle->pbTitleClose->setStyleSheet(hover ? closeStyleHover : closeStyleRest);
	uiTitle->pbTitleMinimum->setStyleSheet(hover ? minStyleHover : minStyleRest);
	updateMaximumBtnStyle(hover);
}

void WindowBasic::updateMaximumBtnStyle(bool hover)
{
	const char *style = maxStyleRest;
	if (hover)
		style = windowState() == Qt::WindowMaximized ? normalStyleHover : maxStyleHover;
	uiTitle->pbTitleMaximum->setStyleSheet(style);
}

void WindowBasic::onWindowMaximum()
{
	// On restore the 8-pixel side and bottom margins come back, matching the 16 and 8 that
	// adjustBasicSize adds.
	if (isMaximized() && maximumAllowed) {
		ui->vblWindowBasic->setContentsMargins(8, 0, 8, 8);
		showNormal();
		resize(normalGeometry().width() + 1, normalGeometry().height() + 1);
	} else {
		// Saved before maximising; restoreFromMaximizedForDrag scales the pointer position by this
		// width.
		normalSize = size();
		ui->vblWindowBasic->setContentsMargins(0, 0, 0, 0);
		showMaximized();
	}
	updateMaximumBtnStyle(false);
}

void WindowBasic::onWindowMinimum()
{
	// The window keeps its native window, so the desktop restores it where it was.
	showMinimized();
	updateTitleBtnStyle(false);
}

void WindowBasic::onWindowClose()
{
	close();
}

void WindowBasic::setRecordInfoVisible(bool visible)
{
	uiTitle->lbRecordIcon->setVisible(visible);
	uiTitle->lbRecordTime->setVisible(visible);
}

bool WindowBasic::getRecordInfoVisible() const
{
	// isHidden rather than isVisible, so the setting is reported even while the window is not
	// shown; only the time label is checked.
	return !uiTitle->lbRecordTime->isHidden();
}

void WindowBasic::setRecordIcon(const QIcon &icon)
{
	// Drawn at 12 by 12 pixels from the icon's normal, off image.
	uiTitle->lbRecordIcon->setPixmap(icon.pixmap(12, 12, QIcon::Normal, QIcon::Off));
}

void WindowBasic::setRecordInfo(const QString &text)
{
	uiTitle->lbRecordTime->setText(text);
}

bool WindowBasic::eventFilter(QObject *obj, QEvent *event)
{
	// Entering any one button shows the hover glyphs on all three. Returning false lets the
	// buttons still handle the events.
	if (obj == uiTitle->pbTitleClose || obj == uiTitle->pbTitleMinimum || obj == uiTitle->pbTitleMaximum) {
		if (event->type() == QEvent::HoverEnter)
			updateTitleBtnStyle(true);
		else if (event->type() == QEvent::HoverLeave)
			updateTitleBtnStyle(false);
		return false;
	}

	if (obj == this) {
		doResizeEvent(event);
		return false;
	}

	return QWidget::eventFilter(obj, event);
}

bool WindowBasic::event(QEvent *event)
{
	// Hover is on for the resize cursor. The base class would repaint the whole window, shadow and
	// all, each time the pointer enters or leaves it, though the window draws no hover state.
	if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
		return true;
	return QWidget::event(event);
}

void WindowBasic::doResizeEvent(QEvent *event)
{
	switch (event->type()) {
	case QEvent::Resize:
		updateResizeZones();
		break;
	case QEvent::HoverMove:
		// During a manual resize each move recomputes the geometry; otherwise only the cursor
		// shape follows the pointer.
		if (resizing)
			resizeByCursor();
		else
			updateHoverCursor(static_cast<QHoverEvent *>(event)->position().toPoint());
		break;
	case QEvent::MouseButtonPress:
		startResize(static_cast<QMouseEvent *>(event)->position().toPoint());
		break;
	case QEvent::MouseButtonRelease:
		// Ends a manual resize, so the next press is a move unless hovering sets a resize cursor
		// again.
		setCursor(Qt::ArrowCursor);
		resizing = false;
		std::fill(zoneFlags.begin(), zoneFlags.end(), false);
		break;
	default:
		break;
	}
}

void WindowBasic::updateResizeZones()
{
	const int w = width();
	const int h = height();
	const int m = resizeMargin;
	// Equal minimum and maximum sizes fix that direction and leave its edge zones empty; the
	// corners need both directions free.
	const bool widthResizable = minimumWidth() != maximumWidth();
	const bool heightResizable = minimumHeight() != maximumHeight();
	const bool bothResizable = widthResizable && heightResizable;

	// With w 400, h 300 and m 12, Left spans x 0 to 11 and y 12 to 287, and Right spans x 388 to
	// 399. The corners are the 12 by 12 squares left over.
	zoneRects[Left] = widthResizable ? zoneRect(0, m - 1, m, h - m - 1) : QRect();
	zoneRects[Right] = widthResizable ? zoneRect(w - m, w - 1, m, h - m - 1) : QRect();
	zoneRects[Top] = heightResizable ? zoneRect(m, w - m - 1, 0, m - 1) : QRect();
	zoneRects[Bottom] = heightResizable ? zoneRect(m, w - m - 1, h - m, h - 1) : QRect();
	zoneRects[TopLeft] = bothResizable ? zoneRect(0, m - 1, 0, m - 1) : QRect();
	zoneRects[TopRight] = bothResizable ? zoneRect(w - m, w - 1, 0, m - 1) : QRect();
	zoneRects[BottomLeft] = bothResizable ? zoneRect(0, m - 1, h - m, h - 1) : QRect();
	zoneRects[BottomRight] = bothResizable ? zoneRect(w - m, w - 1, h - m, h - 1) : QRect();
}

void WindowBasic::updateHoverCursor(const QPoint &pos)
{
	auto in = [&](Zone a, Zone b) { return zoneRects[a].contains(pos) || zoneRects[b].contains(pos); };

	// The zones do not overlap, so at most one test matches; startResize and mousePressEvent read
	// the shape set here.
	if (in(Left, Right))
		setCursor(Qt::SizeHorCursor);
	else if (in(Top, Bottom))
		setCursor(Qt::SizeVerCursor);
	else if (in(TopLeft, BottomRight))
		setCursor(Qt::SizeFDiagCursor);
	else if (in(TopRight, BottomLeft))
		setCursor(Qt::SizeBDiagCursor);
	else
		setCursor(Qt::ArrowCursor);
}

void WindowBasic::startResize(const QPoint &pos)
{
	// An arrow cursor leaves the press to the title-bar move.
	if (cursor().shape() == Qt::ArrowCursor)
		return;

	// In Zone order, so zoneEdges[zone] is the edge set of zoneRects[zone]; reordering the enum
	// needs the same change here.
	static const Qt::Edges zoneEdges[ZoneCount] = {
		Qt::LeftEdge,
		Qt::RightEdge,
		Qt::TopEdge,
		Qt::BottomEdge,
		Qt::TopEdge | Qt::LeftEdge,
		Qt::TopEdge | Qt::RightEdge,
		Qt::BottomEdge | Qt::LeftEdge,
		Qt::BottomEdge | Qt::RightEdge,
	};
	int zone = 0;
	// The first zone holding the press wins. If none does, the pointer has left the zones since
	// the cursor was set.
	while (zone < ZoneCount && !zoneRects[zone].contains(pos))
		zone++;
	if (zone == ZoneCount)
		return;
	// True means the platform runs the resize itself, so no manual state is kept.
	if (StartSystemResize(this, zoneEdges[zone]))
		return;

	// Only this zone's flag is set, and release clears them all. The press position is global
	// because resizeByCursor compares it with QCursor::pos.
	zoneFlags[zone] = true;
	resizePressPos = QCursor::pos();
	resizePressGeometry = geometry();
	resizing = true;
}

namespace {

struct Span {
	int origin;
	int length;
};

// One axis of a resize drag. `edge` is -1 when the left or top edge is dragged (the origin follows
// the pointer), 1 for the right or bottom edge, 0 when this axis does not take part. A drag beyond
// the size limits freezes the axis where it is instead of clamping it. True when the span changed.
bool DragSpan(int edge, int delta, Span press, Span current, int minLength, int maxLength, Span &span)
{
	// For a press origin of 100 and length of 400: edge -1 with delta -30 gives origin 70 and
	// length 430. Edge 1 with delta -30 gives length 370 at origin 100.
	span = press;
	if (edge == 0)
		return false;

	const int length = press.length + edge * delta;
	// Out of range, for example length 370 under a minimum of 380: the span stays at the current
	// geometry and false is returned.
	if (length < minLength || length > maxLength) {
		span.length = current.length;
		if (edge < 0)
			span.origin = current.origin;
		return false;
	}
	span.length = length;
	if (edge < 0)
		span.origin = press.origin + delta;
	return true;
}

} // namespace

void WindowBasic::resizeByCursor()
{
	// Measured from the press, not from the last move, so each step is absolute and depends only
	// on where the pointer is now.
	const QPoint delta = QCursor::pos() - resizePressPos;
	const QRect now = geometry();

	int horizontal = 0;
	if (zoneFlags[Left] || zoneFlags[TopLeft] || zoneFlags[BottomLeft])
		horizontal = -1;
	else if (zoneFlags[Right] || zoneFlags[TopRight] || zoneFlags[BottomRight])
		horizontal = 1;
	int vertical = 0;
	if (zoneFlags[Top] || zoneFlags[TopLeft] || zoneFlags[TopRight])
		vertical = -1;
	else if (zoneFlags[Bottom] || zoneFlags[BottomLeft] || zoneFlags[BottomRight])
		vertical = 1;

	Span x, y;
	bool changedX = DragSpan(horizontal, delta.x(), {resizePressGeometry.x(), resizePressGeometry.width()},
				 {now.x(), now.width()}, minimumWidth(), maximumWidth(), x);
	bool changedY = DragSpan(vertical, delta.y(), {resizePressGeometry.y(), resizePressGeometry.height()},
				 {now.y(), now.height()}, minimumHeight(), maximumHeight(), y);

	// An axis that is not dragged keeps its press span; nothing is set when neither axis is within
	// its limits.
	if (changedX || changedY)
		setGeometry(x.origin, y.origin, x.length, y.length);
}

// The title bar sits inside the panel; compare in window coordinates.
static bool titleBarContains(const QWidget *window, const QWidget *titleBar, const QPoint &pos)
{
	return QRect(titleBar->mapTo(window, QPoint(0, 0)), titleBar->size()).contains(pos);
}

void WindowBasic::mousePressEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton && titleBarContains(this, titleBar, event->position().toPoint()) &&
	    cursor().shape() == Qt::ArrowCursor) {
		// A maximised window is restored under the pointer first, by the drag below.
		const bool restoreFirst = isMaximized() && maximumAllowed;
		// When maximised with maximise allowed, no system move is started, so the first move event
		// restores the window under the pointer. Otherwise the platform move is tried, and the
		// manual move runs only if it is refused.
		moving = restoreFirst || !StartSystemMove(this);
		movePressPos = event->globalPosition().toPoint();
		movePressOrigin = frameGeometry().topLeft();
	}
	QWidget::mousePressEvent(event);
}

void WindowBasic::keyPressEvent(QKeyEvent *event)
{
	// Return presses the focused button as Space does, as it would in a dialog.
	auto *button = qobject_cast<QAbstractButton *>(focusWidget());
	if (button && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
		button->click();
		return;
	}
	QWidget::keyPressEvent(event);
}

void WindowBasic::mouseMoveEvent(QMouseEvent *event)
{
	if (moving) {
		if (isMaximized() && maximumAllowed) {
			movePressPos = event->globalPosition().toPoint();
			restoreFromMaximizedForDrag();
		} else {
			move(movePressOrigin + (event->globalPosition().toPoint() - movePressPos));
		}
	}
	QWidget::mouseMoveEvent(event);
}

// Restores a maximised window under the pointer, keeping the pointer at the same fraction of the
// window's width as it had of the screen's, 10 pixels below the top.
void WindowBasic::restoreFromMaximizedForDrag()
{
	onWindowMaximum();

	// Example: pointer x 960 on a 1920-wide screen with a normal width of 800 gives r = 960, and
	// the window goes to x 960 minus 400, putting the pointer at its middle.
	int screenWidth = fallbackScreenWidth;
	for (QScreen *screen : QGuiApplication::screens()) {
		if (screen->geometry().contains(movePressPos)) {
			screenWidth = screen->geometry().width();
			break;
		}
	}
	// Wrapped into 0 to screenWidth - 1 for negative coordinates, since % keeps the sign in C++.
	int r = movePressPos.x() % screenWidth;
	if (r < 0)
		r += screenWidth;

	move(movePressPos.x() - r * normalSize.width() / screenWidth, movePressPos.y() - 10);
	movePressOrigin = frameGeometry().topLeft();
}

void WindowBasic::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton)
		moving = false;
	QWidget::mouseReleaseEvent(event);
}

void WindowBasic::mouseDoubleClickEvent(QMouseEvent *event)
{
	if (titleBarContains(this, titleBar, event->position().toPoint()) && uiTitle->pbTitleMaximum->isVisible()) {
		onWindowMaximum();
		event->accept();
		return;
	}
	QWidget::mouseDoubleClickEvent(event);
}

void WindowBasic::paintEvent(QPaintEvent *event)
{
	QWidget::paintEvent(event);
}

void WindowBasic::resizeEvent(QResizeEvent *event)
{
	// Zones are recomputed by the event filter, which sees the Resize event before this handler.
	QWidget::resizeEvent(event);
}

void WindowBasic::showEvent(QShowEvent *event)
{
	setAttribute(Qt::WA_Mapped);
	QWidget::showEvent(event);
}

bool WindowBasic::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
	Q_UNUSED(eventType);
	Q_UNUSED(message);
	Q_UNUSED(result);
	return false;
}
