#include "toolkit/panel-frame.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

#include <algorithm>
#include <vector>

namespace {

const QColor shadowColor(130, 130, 130, 150);
// Three box blurs of width 5 come close to a blur radius of 5; the shadow reaches this far out.
const int blurPasses = 3;
const int boxRadius = 2;
const int spread = blurPasses * boxRadius;

QPainterPath PanelShape(const QRectF &rect, int radius)
{
	QPainterPath path;
	path.addRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
	return path;
}

// One box blur of an 8-bit alpha image, along its rows and then its columns.
void BoxBlur(QImage &alpha, int r)
{
	const int w = alpha.width();
	const int h = alpha.height();
	std::vector<int> line(std::max(w, h));
	auto blurLine = [&](int n, const auto &at) {
		for (int i = 0; i < n; i++)
			line[i] = at(i);
		int sum = 0;
		for (int i = 0; i <= r && i < n; i++)
			sum += line[i];
		for (int i = 0; i < n; i++) {
			at(i) = uchar(sum / (2 * r + 1));
			if (i + r + 1 < n)
				sum += line[i + r + 1];
			if (i - r >= 0)
				sum -= line[i - r];
		}
	};
	for (int y = 0; y < h; y++)
		blurLine(w, [&](int i) -> uchar & { return alpha.scanLine(y)[i]; });
	for (int x = 0; x < w; x++)
		blurLine(h, [&](int i) -> uchar & { return alpha.scanLine(i)[x]; });
}

// The shadow of a panel just big enough to hold its four corners and one straight pixel between
// them, without the panel itself. Its middle row and column stretch to any panel size.
QPixmap ShadowTile(int radius)
{
	const int side = 2 * (radius + spread) + 1;
	const int size = side + 2 * spread;
	const QPainterPath shape = PanelShape(QRectF(spread, spread, side, side), radius);

	QImage alpha(size, size, QImage::Format_Alpha8);
	alpha.fill(0);
	{
		QPainter painter(&alpha);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.fillPath(shape, Qt::black);
	}
	for (int pass = 0; pass < blurPasses; pass++)
		BoxBlur(alpha, boxRadius);

	QImage tile(size, size, QImage::Format_ARGB32_Premultiplied);
	tile.fill(shadowColor);
	QPainter painter(&tile);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
	painter.drawImage(0, 0, alpha);
	// Only the shadow: the panel paints itself.
	painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
	painter.fillPath(shape, Qt::black);
	painter.end();
	return QPixmap::fromImage(tile);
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
	if (shadow.isNull())
		shadow = ShadowTile(radius);
	const QRect area = panel->geometry();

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
	const int half = shadow.width() / 2;
	qDrawBorderPixmap(&painter, area.adjusted(-spread, -spread, spread, spread), QMargins(half, half, half, half),
			  shadow);
}
