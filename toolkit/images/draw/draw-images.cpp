// Draws the artwork of the embedded images at their exact pixel sizes and, when given a second
// folder, the application icon for desktop menus in the hicolor theme layout.
// Usage: draw-images <toolkit/images folder> [<data/icons folder>]

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// Set by main from the first argument before any image is drawn; save prefixes every name with it.
QString outDir;

bool saveImage(const QString &path, int w, int h, const std::function<void(QPainter &)> &draw)
{
	// Creates any missing folders along the path, so the hicolor size folders need not already
	// exist.
	QDir().mkpath(QFileInfo(path).path());
	QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
	// A new QImage's pixels are uninitialised, so the image is cleared first; anything draw leaves
	// untouched stays transparent.
	image.fill(Qt::transparent);
	QPainter p(&image);
	p.setRenderHint(QPainter::Antialiasing);
	draw(p);
	p.end();
	// QImage picks the file type from the path's suffix, which is .png for every call here.
	if (!image.save(path)) {
		std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
		return false;
	}
	return true;
}

bool save(const QString &name, int w, int h, const std::function<void(QPainter &)> &draw)
{
	return saveImage(outDir + "/" + name, w, h, draw);
}

bool writeFile(const QString &path, const char *text)
{
	QDir().mkpath(QFileInfo(path).path());
	QFile file(path);
	// Truncate overwrites an earlier file; write returns -1 on failure.
	if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) >= 0)
		return true;
	std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
	return false;
}

QPen glyphPen(const QColor &color, qreal width)
{
	return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// macOS-style traffic light: a filled disc with a slightly darker rim, glyph drawn by the caller.
void trafficLight(QPainter &p, const QColor &fill, const QColor &rim)
{
	// The 1-pixel rim is centred on a circle spanning 0.5 to 27.5, so the stroke fits inside the
	// 28-pixel square.
	p.setPen(QPen(rim, 1.0));
	// The gradient centre (14, 10) sits above the middle, lightening the upper part of the disc by
	// 8% and fading to the plain fill at radius 16.
	QRadialGradient shade(QPointF(14, 10), 16);
	shade.setColorAt(0, fill.lighter(108));
	shade.setColorAt(1, fill);
	p.setBrush(shade);
	p.drawEllipse(QRectF(0.5, 0.5, 27, 27));
}

void triangle(QPainter &p, QPointF a, QPointF b, QPointF c)
{
	QPainterPath path;
	path.moveTo(a);
	path.lineTo(b);
	path.lineTo(c);
	// The path is closed, so the current brush fills it as a solid triangle.
	path.closeSubpath();
	p.drawPath(path);
}

// Window-style title glyphs: thin light strokes on a transparent square.
const QColor winGlyph(232, 232, 234);

void checkMark(QPainter &p, const QColor &color, qreal width)
{
	p.setPen(glyphPen(color, width));
	p.setBrush(Qt::NoBrush);
	QPainterPath path;
	// Coordinates are in the 36-pixel square of the success icons: a short stroke down and to the
	// right, then a long one up and to the right.
	path.moveTo(10.5, 18.5);
	path.lineTo(15.5, 23.5);
	path.lineTo(25.5, 12.5);
	p.drawPath(path);
}

void switchTrack(QPainter &p, const QColor &track, const QColor &knob, bool on)
{
	p.setPen(Qt::NoPen);
	p.setBrush(track);
	// A corner radius of 24, half the 48-pixel height, turns the track into a pill.
	p.drawRoundedRect(QRectF(0, 0, 96, 48), 24, 24);
	// The knob's centre is 24 pixels in from either end, so the knob sits concentric with the
	// track's rounded end.
	const QPointF centre(on ? 72 : 24, 24);
	QRadialGradient shadow(centre + QPointF(0, 1.5), 22);
	// The gradient has no colour inside 0.8 of its radius, so it pads with its first stop there.
	// Of the shadow, only the band from the knob's radius of 20 out to 22, offset 1.5 downward,
	// stays uncovered by the knob.
	shadow.setColorAt(0.80, QColor(0, 0, 0, 70));
	shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
	p.setBrush(shadow);
	p.drawEllipse(centre + QPointF(0, 1.5), 22, 22);
	p.setBrush(knob);
	p.drawEllipse(centre, 20, 20);
}

// The application icon in a 32-unit square: blue rounded tile, a webcam, a green upgrade badge.
// The SVG below draws the same shapes.
void appIcon(QPainter &p, int size)
{
	// Scales the 32-unit drawing to the requested size: 48 gives a factor of 1.5 and 16 gives 0.5.
	p.scale(size / 32.0, size / 32.0);
	QLinearGradient tile(0, 0, 0, 32);
	tile.setColorAt(0, QColor(0x2E, 0x9B, 0xFF));
	tile.setColorAt(1, QColor(0x00, 0x57, 0xC8));
	p.setPen(Qt::NoPen);
	p.setBrush(tile);
	p.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);

	p.setBrush(QColor(0xF5, 0xF7, 0xFA));
	QPainterPath stand;
	stand.moveTo(12, 25);
	stand.lineTo(20, 25);
	stand.lineTo(18, 21);
	stand.lineTo(14, 21);
	stand.closeSubpath();
	p.drawPath(stand);
	// The stand is drawn first, so the lens disc covers its upper edge.
	p.drawEllipse(QPointF(16, 13), 9, 9);

	p.setBrush(QColor(0x12, 0x2A, 0x4A));
	p.drawEllipse(QPointF(16, 13), 5, 5);
	p.setBrush(QColor(0x3D, 0x7B, 0xD9));
	p.drawEllipse(QPointF(16, 13), 2.6, 2.6);
	p.setBrush(QColor(255, 255, 255, 220));
	p.drawEllipse(QPointF(14.6, 11.6), 1.1, 1.1);

	// The badge at the lower right has a tile-blue outline that separates it from the tile; the
	// three white strokes form an upward arrow.
	p.setBrush(QColor(0x30, 0xD1, 0x58));
	p.setPen(QPen(QColor(0x00, 0x4F, 0xB8), 1.2));
	p.drawEllipse(QPointF(25, 25), 5.5, 5.5);
	p.setPen(glyphPen(Qt::white, 1.6));
	p.drawLine(QPointF(25, 28), QPointF(25, 22.3));
	p.drawLine(QPointF(22.6, 24.6), QPointF(25, 22.2));
	p.drawLine(QPointF(27.4, 24.6), QPointF(25, 22.2));
}

// The SVG draws the same shapes as appIcon; the highlight's fill-opacity of 0.86 matches the alpha
// of 220 out of 255.
const char *appIconSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="32" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#2E9BFF"/>
      <stop offset="1" stop-color="#0057C8"/>
    </linearGradient>
  </defs>
  <rect x="1" y="1" width="30" height="30" rx="7" ry="7" fill="url(#tile)"/>
  <path d="M12 25 L20 25 L18 21 L14 21 Z" fill="#F5F7FA"/>
  <circle cx="16" cy="13" r="9" fill="#F5F7FA"/>
  <circle cx="16" cy="13" r="5" fill="#122A4A"/>
  <circle cx="16" cy="13" r="2.6" fill="#3D7BD9"/>
  <circle cx="14.6" cy="11.6" r="1.1" fill="#FFFFFF" fill-opacity="0.86"/>
  <circle cx="25" cy="25" r="5.5" fill="#30D158" stroke="#004FB8" stroke-width="1.2"/>
  <path d="M25 28 L25 22.3 M22.6 24.6 L25 22.2 L27.4 24.6" fill="none" stroke="#FFFFFF"
        stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
)svg";

} // namespace

int main(int argc, char **argv)
{
	QGuiApplication app(argc, argv);
	if (argc < 2) {
		std::fprintf(stderr, "usage: draw-images <images folder> [<desktop icons folder>]\n");
		return 1;
	}
	outDir = QString::fromLocal8Bit(argv[1]);
	// ok collects failures with &=, so every image is still attempted, and the exit code is 1 if
	// any write failed.
	bool ok = true;

	// Title bar, mac style (shown at 14x14, drawn at twice that for sharp glyphs).
	ok &= save("btn_close_mac_28x28.png", 28, 28, [](QPainter &p) {
		trafficLight(p, QColor(255, 95, 87), QColor(224, 68, 62));
		p.setPen(glyphPen(QColor(77, 0, 0, 220), 2.4));
		p.drawLine(QPointF(9.5, 9.5), QPointF(18.5, 18.5));
		p.drawLine(QPointF(18.5, 9.5), QPointF(9.5, 18.5));
	});
	ok &= save("btn_min_mac_28x28.png", 28, 28, [](QPainter &p) {
		trafficLight(p, QColor(254, 188, 46), QColor(222, 161, 35));
		p.setPen(glyphPen(QColor(153, 87, 0, 230), 2.6));
		p.drawLine(QPointF(8, 14), QPointF(20, 14));
	});
	ok &= save("btn_max_mac_28x28.png", 28, 28, [](QPainter &p) {
		trafficLight(p, QColor(41, 202, 61), QColor(26, 171, 41));
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0, 101, 0, 230));
		// The two triangles point out toward opposite corners; in the normal button below they
		// point in toward the centre.
		triangle(p, {8.5, 8.5}, {16.5, 8.5}, {8.5, 16.5});
		triangle(p, {19.5, 19.5}, {11.5, 19.5}, {19.5, 11.5});
	});
	ok &= save("btn_normal_mac_28x28.png", 28, 28, [](QPainter &p) {
		trafficLight(p, QColor(41, 202, 61), QColor(26, 171, 41));
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0, 101, 0, 230));
		triangle(p, {13, 13}, {5.5, 13}, {13, 5.5});
		triangle(p, {15, 15}, {22.5, 15}, {15, 22.5});
	});

	// Title bar, Windows style.
	ok &= save("btn_close_win_100x100.png", 100, 100, [](QPainter &p) {
		p.setPen(glyphPen(winGlyph, 5));
		// The cross spans 32 to 68 on both axes, the same box that the maximise square fills.
		p.drawLine(QPointF(32, 32), QPointF(68, 68));
		p.drawLine(QPointF(68, 32), QPointF(32, 68));
	});
	ok &= save("btn_min_win_100x100.png", 100, 100, [](QPainter &p) {
		p.setPen(glyphPen(winGlyph, 5));
		p.drawLine(QPointF(30, 50), QPointF(70, 50));
	});
	ok &= save("btn_max_win_100x100.png", 100, 100, [](QPainter &p) {
		p.setPen(glyphPen(winGlyph, 5));
		p.setBrush(Qt::NoBrush);
		p.drawRoundedRect(QRectF(32, 32, 36, 36), 3, 3);
	});

	// Switches.
	ok &= save("btn_switch_on_96x48.png", 96, 48,
		   [](QPainter &p) { switchTrack(p, QColor(10, 132, 255), QColor(255, 255, 255), true); });
	ok &= save("btn_switch_off_96x48.png", 96, 48,
		   [](QPainter &p) { switchTrack(p, QColor(72, 72, 76), QColor(236, 236, 240), false); });
	ok &= save("btn_switch_dis_96x48.png", 96, 48,
		   [](QPainter &p) { switchTrack(p, QColor(44, 44, 46), QColor(99, 99, 102), false); });

	// Icons.
	ok &= save("icon_arrow_down_on_36x36.png", 36, 36, [](QPainter &p) {
		p.setPen(glyphPen(QColor(230, 230, 232), 3));
		QPainterPath path;
		path.moveTo(11, 15);
		path.lineTo(18, 22);
		path.lineTo(25, 15);
		p.drawPath(path);
	});
	ok &= save("icon_success_red_36x36.png", 36, 36, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(255, 69, 58));
		p.drawEllipse(QPointF(18, 18), 15, 15);
		checkMark(p, Qt::white, 3.2);
	});
	ok &= save("icon_success_white_36x36.png", 36, 36, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(245, 245, 247));
		p.drawEllipse(QPointF(18, 18), 15, 15);
		checkMark(p, QColor(21, 22, 23), 3.2);
	});
	ok &= save("icon_success_empty_36x36.png", 36, 36, [](QPainter &p) {
		// The 2.4-pixel pen on a radius of 13.8 reaches 15 at its outer edge, the same radius as
		// the filled success discs.
		p.setPen(QPen(QColor(142, 142, 147), 2.4));
		p.setBrush(QColor(255, 255, 255, 12));
		p.drawEllipse(QPointF(18, 18), 13.8, 13.8);
	});
	ok &= save("icon_delete_32x32.png", 32, 32, [](QPainter &p) {
		const QColor color(255, 105, 97);
		p.setPen(glyphPen(color, 2));
		p.setBrush(Qt::NoBrush);
		// The lid line runs at y 9, with the handle rising to y 6 between 13 and 19. Below it the
		// body tapers from 9–23 to 10.5–21.5, with its lower corners rounded by quadTo.
		p.drawLine(QPointF(7, 9), QPointF(25, 9));
		p.drawLine(QPointF(13, 9), QPointF(13.8, 6));
		p.drawLine(QPointF(13.8, 6), QPointF(18.2, 6));
		p.drawLine(QPointF(18.2, 6), QPointF(19, 9));
		QPainterPath body;
		body.moveTo(9, 9);
		body.lineTo(10.5, 25.5);
		body.quadTo(10.7, 27, 12.2, 27);
		body.lineTo(19.8, 27);
		body.quadTo(21.3, 27, 21.5, 25.5);
		body.lineTo(23, 9);
		p.drawPath(body);
		p.setPen(glyphPen(color, 1.6));
		p.drawLine(QPointF(14, 13), QPointF(14.4, 23));
		p.drawLine(QPointF(18, 13), QPointF(17.6, 23));
	});
	// The same drawing is rendered at 32 and at 48 pixels.
	ok &= save("icon_app_on_32x32.png", 32, 32, [](QPainter &p) { appIcon(p, 32); });
	ok &= save("icon_app_on_48x48.png", 48, 48, [](QPainter &p) { appIcon(p, 48); });

	ok &= writeFile(outDir + "/icon_app_on_mac_32x32.svg", appIconSvg);

	// The same icon for desktop menus and launchers, at the sizes they ask the theme for.
	if (argc > 2) {
		const QString hicolor = QString::fromLocal8Bit(argv[2]) + "/hicolor";
		for (int size : {16, 32, 48, 64, 128, 256}) {
			// %2 appears twice, so the second arg fills both: a size of 48 gives
			// "<folder>/hicolor/48x48/apps/". The lambda captures size by value for each pass.
			const QString path = QString("%1/%2x%2/apps/kestro-upgrade.png").arg(hicolor).arg(size);
			ok &= saveImage(path, size, size, [size](QPainter &p) { appIcon(p, size); });
		}
		ok &= writeFile(hicolor + "/scalable/apps/kestro-upgrade.svg", appIconSvg);
	}

	// Background picture: a dark tile with a faint accent wave.
	ok &= save("pic_bg_74x25.png", 74, 25, [](QPainter &p) {
		QLinearGradient bg(0, 0, 74, 25);
		bg.setColorAt(0, QColor(44, 46, 50));
		bg.setColorAt(1, QColor(28, 29, 31));
		p.setPen(QPen(QColor(255, 255, 255, 24), 1));
		p.setBrush(bg);
		// The rectangle is inset by 0.5, so the 1-pixel outline falls on whole pixels inside the
		// 74x25 image.
		p.drawRoundedRect(QRectF(0.5, 0.5, 73, 24), 6, 6);
		QPainterPath wave;
		wave.moveTo(6, 17);
		wave.cubicTo(20, 7, 30, 23, 44, 13);
		wave.cubicTo(54, 6, 62, 12, 68, 9);
		p.setPen(glyphPen(QColor(10, 132, 255, 150), 1.6));
		p.setBrush(Qt::NoBrush);
		p.drawPath(wave);
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(10, 132, 255, 200));
		// The dot sits on the wave's end point at (68, 9).
		p.drawEllipse(QPointF(68, 9), 1.8, 1.8);
	});

	return ok ? 0 : 1;
}
