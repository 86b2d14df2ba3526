/*
 * Implements the frameless dialog base. The constructor puts one content widget in a zero-margin
 * layout, filters that widget's events and attaches a focus ring. The rounded panel is painted
 * onto content by paintPanel, called from the event filter just before content paints itself, in
 * the fixed dark colours or, when the theme sets paletteColors, the palette's. A left-button press
 * is handed to the window system's move, and when that is refused the mouse handlers move the
 * window themselves. keyPressEvent routes Escape to the escape buttons.
 */
#include "toolkit/dialog-frameless.hpp"

#include "toolkit/focus-ring.hpp"
#include "toolkit/platform-window.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const int borderLightening = 40;

// Adds the same amount to each channel and caps it at 255; the result is always opaque. The border
// colour (21, 22, 23) plus 40 becomes (61, 62, 63).
QColor lighter(const QColor &color, int amount)
{
	return QColor(std::min(color.red() + amount, 255), std::min(color.green() + amount, 255),
		      std::min(color.blue() + amount, 255));
}

} // namespace

// borderColor is built from backgroundColor in this list, which works only because backgroundColor
// is declared before it in the class.
DialogFrameless::DialogFrameless(QWidget *parent)
	: QDialog(parent),
	  content(nullptr),
	  dragging(false),
	  vblDialogFrameless(new QVBoxLayout(this)),
	  radius(8),
	  backgroundColor(21, 22, 23),
	  borderColor(lighter(backgroundColor, borderLightening))
{
	vblDialogFrameless->setObjectName("vblDialogFrameless");
	vblDialogFrameless->setSpacing(0);
	vblDialogFrameless->setContentsMargins(0, 0, 0, 0);

	content = new QWidget(this);
	vblDialogFrameless->addWidget(content);
	content->installEventFilter(this);

	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	// Both the dialog and content are translucent, so the area outside the rounded panel's corners
	// stays see-through.
	setAttribute(Qt::WA_TranslucentBackground);
	content->setAttribute(Qt::WA_TranslucentBackground);

	// The ring is parented to the dialog and deleted with it, so no pointer to it is kept.
	new FocusRing(this);
}

DialogFrameless::~DialogFrameless() {}

bool DialogFrameless::eventFilter(QObject *obj, QEvent *event)
{
	// Drawn before the content widget's own painting, so the form's children draw on top.
	if (obj == content && event->type() == QEvent::Paint)
		paintPanel();
	// The base result is returned unchanged, so content still receives and handles its paint
	// event.
	return QDialog::eventFilter(obj, event);
}

QColor DialogFrameless::panelColor()
{
	// The theme's properties arrive with polishing.
	ensurePolished();
	return paletteColors ? palette().color(QPalette::Window) : backgroundColor;
}

void DialogFrameless::paintPanel()
{
	const qreal w = content->width();
	const qreal h = content->height();

	QPainter painter(content);
	painter.setRenderHint(QPainter::Antialiasing);

	painter.save();
	// The 3-pixel pen is centred on the widget's edge, so only its inner 1.5 pixels are drawn. The
	// fill below, inset by 1, covers most of that, leaving a border about one pixel wide.
	const QColor border = paletteColors ? palette().color(QPalette::Mid) : borderColor;
	painter.setPen(QPen(QBrush(border), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
	painter.setBrush(Qt::NoBrush);
	painter.drawRoundedRect(QRectF(0, 0, w, h), radius + 4, radius + 4, Qt::AbsoluteSize);
	painter.restore();

	painter.setPen(Qt::NoPen);
	painter.setBrush(QBrush(panelColor()));
	painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), radius, radius, Qt::AbsoluteSize);
	painter.end();
}

void DialogFrameless::mousePressEvent(QMouseEvent *event)
{
	// StartSystemMove returns false when the window system does not take the move; only then is
	// the drag tracked here, from the press's global position and the frame's origin.
	if (event->button() == Qt::LeftButton && !StartSystemMove(this)) {
		dragging = true;
		pressPos = event->globalPosition().toPoint();
		pressOrigin = frameGeometry().topLeft();
	}
	QWidget::mousePressEvent(event);
}

void DialogFrameless::mouseMoveEvent(QMouseEvent *event)
{
	// Worked case: pressed at (500, 300) with the frame at (400, 200), the mouse at (520, 310)
	// moves the frame to (420, 210).
	if (dragging)
		move(pressOrigin + (event->globalPosition().toPoint() - pressPos));
	QWidget::mouseMoveEvent(event);
}

void DialogFrameless::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton)
		dragging = false;
	QWidget::mouseReleaseEvent(event);
}

void DialogFrameless::setEscapeButtons(const QList<QAbstractButton *> &buttons)
{
	escapeButtons = buttons;
}

void DialogFrameless::keyPressEvent(QKeyEvent *event)
{
	// These dialogs end only through their own buttons, so Escape never just rejects them.
	if (event->key() == Qt::Key_Escape) {
		// Only the first visible button counts: if it is disabled, Escape does nothing, and later
		// buttons in the list are not tried.
		for (QAbstractButton *button : escapeButtons) {
			if (!button->isVisible())
				continue;
			if (button->isEnabled())
				button->click();
			break;
		}
		// Escape is consumed here and never reaches QDialog, which would otherwise reject the
		// dialog.
		return;
	}
	QDialog::keyPressEvent(event);
}

void DialogFrameless::paintEvent(QPaintEvent *event)
{
	// Painting is left to QWidget; the panel is drawn on content through the event filter instead.
	QWidget::paintEvent(event);
}

void DialogFrameless::resizeEvent(QResizeEvent *event)
{
	QDialog::resizeEvent(event);
}
