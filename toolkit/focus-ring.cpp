/*
 * Implements the focus ring. One FocusRing per window filters the window's events and, on each
 * Show, those of its tab-focusable buttons. The filter records in keyboard whether the latest
 * focus move came from the keyboard (a Tab press or a shortcut) or from the mouse. On a
 * keyboard-driven FocusIn it moves a single Ring widget into the focused button, sizes it to the
 * button and shows it; a click, or losing focus other than to a popup, hides it. The Ring is
 * reparented rather than recreated, and the QPointer lets a new one be built if the button holding
 * it was destroyed.
 */
#include "toolkit/focus-ring.hpp"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

const qreal ringWidth = 2.0;
const qreal ringRadius = 6.0;

class Ring : public QWidget {
public:
	explicit Ring(QWidget *button) : QWidget(button)
	{
		// Clicks pass through the ring to the button beneath it.
		setAttribute(Qt::WA_TransparentForMouseEvents);
		setFocusPolicy(Qt::NoFocus);
	}

protected:
	void paintEvent(QPaintEvent *) override
	{
		QPainter painter(this);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.setBrush(Qt::NoBrush);

		// The corner radius is capped at half the height, so a 10-pixel-high button gets a radius
		// of 5 rather than 6.
		const qreal radius = std::min(ringRadius, height() / 2.0);
		// The rectangle is inset by half the pen width, so the 2-pixel stroke lies wholly inside
		// the widget and is not clipped.
		const qreal half = ringWidth / 2;
		painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
		painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);

		// A thin inner line keeps the ring visible on a button filled with the accent colour.
		const qreal inner = ringWidth + 0.5;
		painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1.0));
		// The inner line's radius is smaller by the ring width, so it follows the outer curve: 6
		// becomes 4.
		painter.drawRoundedRect(QRectF(rect()).adjusted(inner, inner, -inner, -inner), radius - ringWidth,
					radius - ringWidth);
	}
};

bool IsTabKey(QEvent *event)
{
	if (event->type() != QEvent::KeyPress)
		return false;
	const int key = static_cast<QKeyEvent *>(event)->key();
	// Backtab is Shift+Tab, which moves focus backwards.
	return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

FocusRing::FocusRing(QWidget *window) : QObject(window), window(window)
{
	// The window's Show event triggers watchButtons; the buttons' own events are filtered from
	// then on.
	window->installEventFilter(this);
}

void FocusRing::watchButtons()
{
	// Only buttons that accept Tab focus are watched. Buttons created after a show are not watched
	// until the window is shown again.
	for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
		if (button->focusPolicy() & Qt::TabFocus)
			button->installEventFilter(this);
	}
}

void FocusRing::showOn(QWidget *button)
{
	// The ring is created on first use and afterwards only moved into the newly focused button.
	if (!ring)
		ring = new Ring(button);
	else if (ring->parentWidget() != button)
		ring->setParent(button);
	// The ring is sized to cover the whole button and raised above the button's own children.
	ring->setGeometry(button->rect());
	ring->show();
	ring->raise();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
	// The Tab key itself, not the focus reason: a dialog that opens gives its first button the
	// focus "by Tab" as well.
	if (IsTabKey(event))
		keyboard = true;

	if (watched == window) {
		if (event->type() == QEvent::Show)
			watchButtons();
		// Window events only start the watching and are never filtered out.
		return false;
	}

	auto *button = static_cast<QWidget *>(watched);
	switch (event->type()) {
	case QEvent::FocusIn: {
		const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
		// Other reasons, such as Tab or window activation, leave the previous keyboard state in
		// place.
		if (reason == Qt::ShortcutFocusReason)
			keyboard = true;
		else if (reason == Qt::MouseFocusReason)
			keyboard = false;
		if (keyboard)
			showOn(button);
		break;
	}
	case QEvent::FocusOut:
		// A menu opened from the button leaves it marked.
		if (ring && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
			ring->hide();
		break;
	case QEvent::MouseButtonPress:
		keyboard = false;
		if (ring)
			ring->hide();
		break;
	case QEvent::Resize:
		// Only a resize of the button that holds the ring moves the ring.
		if (ring && ring->parentWidget() == button)
			ring->setGeometry(button->rect());
		break;
	default:
		break;
	}
	// Events are never consumed, so the buttons behave as they would without the ring.
	return false;
}
