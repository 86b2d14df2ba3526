#include "toolkit/panel-frame.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor shadowColor(130, 130, 130, 150);
const qreal shadowBlur = 5.0;

QPainterPath PanelShape(const QRectF &rect, int radius)
{
	QPainterPath path;
	path.addRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
	return path;
}

// The drop shadow of a panel of this size, without the panel, made by the toolkit's own shadow
// effect; offset receives where its corner lies relative to the panel's.
QImage RenderShadow(const QSize &size, int radius, QPoint &offset)
{
	QPixmap shape(size);
	shape.fill(Qt::transparent);
	{
		QPainter painter(&shape);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.fillPath(PanelShape(QRectF(shape.rect()), radius), Qt::black);
	}

	QGraphicsScene scene;
	QGraphicsPixmapItem *item = scene.addPixmap(shape);
	auto *effect = new QGraphicsDropShadowEffect;
	effect->setOffset(0, 0);
	effect->setColor(shadowColor);
	effect->setBlurRadius(shadowBlur);
	item->setGraphicsEffect(effect);

	const QRect bounds = effect->boundingRect().toAlignedRect();
	offset = bounds.topLeft();
	QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::transparent);
	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	scene.render(&painter, QRectF(image.rect()), QRectF(bounds));
	// Only the shadow: the panel paints itself.
	painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
	painter.fillPath(PanelShape(QRectF(-offset, QSizeF(size)), radius), Qt::black);
	return image;
}

} // namespace

PanelFrame::PanelFrame(QWidget *window, QWidget *panel, int radius) : QWidget(window), panel(panel), radius(radius)
{
	setAttribute(Qt::WA_TransparentForMouseEvents);
	setFocusPolicy(Qt::NoFocus);
	window->installEventFilter(this);
	panel->installEventFilter(this);
	follow();
}

bool PanelFrame::eventFilter(QObject *watched, QEvent *event)
{
	if (event->type() == QEvent::Resize || (watched == panel && event->type() == QEvent::Move))
		follow();
	return false;
}

void PanelFrame::follow()
{
	setGeometry(parentWidget()->rect());
	const QRect area = panel->geometry();
	QRegion inside = QRegion(area.adjusted(radius, 0, -radius, 0)) + QRegion(area.adjusted(0, radius, 0, -radius));
	setMask(QRegion(rect()) - inside);
	raise();
}

void PanelFrame::paintEvent(QPaintEvent *)
{
	const QRect area = panel->geometry();
	if (shadowFor != area.size()) {
		shadow = RenderShadow(area.size(), radius, shadowOffset);
		shadowFor = area.size();
	}

	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);

	// The corners the panel's children painted square, cut round.
	QPainterPath outside;
	outside.addRect(QRectF(area));
	outside = outside.subtracted(PanelShape(QRectF(area), radius));
	painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
	painter.fillPath(outside, Qt::black);

	// Behind everything painted so far, the cut corners included.
	painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
	painter.drawImage(area.topLeft() + shadowOffset, shadow);
}
