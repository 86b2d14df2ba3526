/*
 * Gives Menu smooth rounded corners. init, run by both constructors after radius is set, makes the
 * pop-up frameless, shadowless and translucent and installs a RoundedCorners graphics effect. On
 * each paint the effect takes the menu's rendering as a pixmap, cuts it with an antialiased
 * rounded rectangle and draws the result in Source mode, so the pixels outside the rounded shape
 * come out transparent.
 */
#include "toolkit/menu.hpp"

#include <QGraphicsEffect>
#include <QPainter>

namespace {

// Lays the menu's painting through an antialiased rounded shape: QMenu paints a square panel,
// and a window mask could only cut whole pixels, leaving jagged corners.
class RoundedCorners : public QGraphicsEffect {
public:
	RoundedCorners(int radius, QObject *parent) : QGraphicsEffect(parent), radius(radius) {}

protected:
	void draw(QPainter *painter) override
	{
		QPoint offset;
		// NoPad keeps the pixmap the size of the menu itself; offset receives the point at which
		// it must be drawn.
		const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
		if (content.isNull())
			return;
		const qreal ratio = content.devicePixelRatio();
		// The shape is drawn in logical units: a 400x200 device-pixel pixmap at ratio 2 gives a
		// 200x100 area.
		const QRectF area(QPointF(0, 0), QSizeF(content.size()) / ratio);

		QImage rounded(content.size(), QImage::Format_ARGB32_Premultiplied);
		rounded.setDevicePixelRatio(ratio);
		rounded.fill(Qt::transparent);
		QPainter shape(&rounded);
		shape.setRenderHint(QPainter::Antialiasing);
		shape.setPen(Qt::NoPen);
		shape.setBrush(Qt::black);
		shape.drawRoundedRect(area, radius, radius, Qt::AbsoluteSize);
		// SourceIn keeps the content only where the black shape has alpha, so the corner edges
		// take the shape's partial antialiased alpha.
		shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
		shape.drawPixmap(QPointF(0, 0), content);
		shape.end();

		painter->save();
		// Source replaces what lies beneath instead of blending over it, so the cut-off corners
		// become transparent.
		painter->setCompositionMode(QPainter::CompositionMode_Source);
		painter->drawImage(offset, rounded);
		painter->restore();
	}

private:
	int radius;
};

} // namespace

// radius is set before init because init hands it to the effect, which keeps its own copy;
// changing radius later would not reach the effect.
Menu::Menu(QWidget *parent) : QMenu(parent), radius(8)
{
	init();
}

Menu::Menu(const QString &title, QWidget *parent) : QMenu(title, parent), radius(8)
{
	init();
}

Menu::~Menu() {}

void Menu::init()
{
	// Besides removing the frame, the hint asks the window system not to add its own shadow to the
	// pop-up.
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
	setAttribute(Qt::WA_StyledBackground);
	setAttribute(Qt::WA_TranslucentBackground);
	// The effect is parented to the menu, which also owns it once it is set.
	setGraphicsEffect(new RoundedCorners(radius, this));
}
