/*
 * The style draws only the groove; the chunk is drawn here as a rounded rectangle whose width is
 * the value's share of the widget's width, and never less than its height.
 */
#include "toolkit/progress-bar.hpp"

#include <QPainter>
#include <QStyleOptionProgressBar>

#include <algorithm>

ProgressBar::ProgressBar(QWidget *parent) : QProgressBar(parent) {}

QRectF ProgressBar::chunkRect() const
{
	// Widened to 64 bits so maximum minus minimum cannot overflow. For example, range 0..200 at 50
	// on a bar 100 wide and 12 high gives 25, which stays 25.
	const qint64 span = qint64(maximum()) - minimum();
	const qint64 done = qint64(value()) - minimum();
	if (span <= 0 || done <= 0)
		return QRectF();

	const qreal full = width();
	const qreal filled = std::min(full, full * qreal(done) / qreal(span));
	return QRectF(0, 0, std::max(filled, qreal(height())), height());
}

void ProgressBar::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	QStyleOptionProgressBar option;
	initStyleOption(&option);
	style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);

	const QRectF chunk = chunkRect();
	if (chunk.isEmpty())
		return;
	const qreal radius = chunk.height() / 2;
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	painter.setBrush(palette().color(QPalette::Highlight));
	painter.drawRoundedRect(chunk, radius, radius);
}
