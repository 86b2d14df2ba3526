/*
 * Implements the image helpers and the integer validator declared in the matching header.
 * imageScale9Grid cuts a source into a 3x3 grid by four band widths, stretches the edge and centre
 * pieces and paints all nine into a transparent target. resizeImage loads a file, stretches it and
 * writes it to a new path. KSIntValidator replaces any input it is asked to correct with its lower
 * bound. The functions share no state; bad band sizes and file problems are logged and come back
 * as a null image or false.
 */
#include "toolkit/common-util-image.hpp"

#include "service/common-util.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <util/base.h>

namespace CommUtil {

QImage imageScale9Grid(QImage *source, int left, int top, int right, int bottom, int width, int height)
{
	if (!source || source->isNull())
		return QImage();

	const int sw = source->width();
	const int sh = source->height();
	// Each pair of bands must fit in both the source and the target; otherwise the middle sizes
	// computed below would go negative.
	if (left + right > sw || top + bottom > sh || left + right > width || top + bottom > height) {
		blog(LOG_ERROR, "error param in image scale: %d %d, %d %d, %d %d, %d %d", sw, sh, left, top, right, bottom,
		     width, height);
		return QImage();
	}

	// Worked case: a 30x30 source with 10-pixel bands scaled to 100x60 gives a 10x10 source middle
	// stretched to 80x40.
	const int midSrcW = sw - left - right;
	const int midSrcH = sh - top - bottom;
	const int midW = width - left - right;
	const int midH = height - top - bottom;

	auto piece = [source](int x, int y, int w, int h) { return source->copy(x, y, w, h); };
	// A band of width zero (left + right == sw) gives an empty piece, which stays empty.
	auto scaled = [](const QImage &image, int w, int h) {
		return image.isNull() ? image : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
	};

	// The four corners are copied at their source size; only the edges and the centre are
	// stretched, each along the axis that grows.
	const QImage topLeft = piece(0, 0, left, top);
	const QImage topMid = scaled(piece(left, 0, midSrcW, top), midW, top);
	const QImage topRight = piece(sw - right, 0, right, top);
	const QImage midLeft = scaled(piece(0, top, left, midSrcH), left, midH);
	const QImage centre = scaled(piece(left, top, midSrcW, midSrcH), midW, midH);
	const QImage midRight = scaled(piece(sw - right, top, right, midSrcH), right, midH);
	const QImage bottomLeft = piece(0, sh - bottom, left, bottom);
	const QImage bottomMid = scaled(piece(left, sh - bottom, midSrcW, bottom), midW, bottom);
	const QImage bottomRight = piece(sw - right, sh - bottom, right, bottom);

	// Premultiplied ARGB keeps the transparent corners of the pieces transparent in the result.
	QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
	if (result.isNull())
		return QImage();

	QPainter painter(&result);
	painter.setRenderHint(QPainter::Antialiasing);
	// Source mode writes the transparent fill outright; under SourceOver a transparent fill would
	// leave the new image's uninitialised pixels in place.
	painter.setCompositionMode(QPainter::CompositionMode_Source);
	painter.fillRect(result.rect(), Qt::transparent);
	// Back to SourceOver, so each piece's alpha blends onto the cleared target.
	painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

	painter.drawImage(0, 0, topLeft);
	painter.drawImage(left, 0, topMid);
	painter.drawImage(width - right, 0, topRight);
	painter.drawImage(0, top, midLeft);
	painter.drawImage(left, top, centre);
	painter.drawImage(width - right, top, midRight);
	painter.drawImage(0, height - bottom, bottomLeft);
	painter.drawImage(left, height - bottom, bottomMid);
	painter.drawImage(width - right, height - bottom, bottomRight);
	painter.end();

	return result;
}

bool resizeImage(const QString &source, const QString &target, int width, int height)
{
	if (!QFileInfo::exists(source)) {
		blog(LOG_ERROR, "Source image not exist: %s", logEscaped(source).constData());
		return false;
	}

	const QDir targetDir = QFileInfo(target).dir();
	if (!targetDir.exists()) {
		blog(LOG_ERROR, "directory not exist: %s", logEscaped(targetDir.path()).constData());
		return false;
	}

	const QImage image(source);
	// QImage reports Format_Invalid when the file could not be read or decoded.
	if (image.format() == QImage::Format_Invalid) {
		blog(LOG_ERROR, "Image format invalid");
		return false;
	}

	// A null format lets QImage pick the file type from target's suffix; 100 asks for the highest
	// quality.
	if (!image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(target, nullptr, 100)) {
		blog(LOG_ERROR, "failed to save image: %s", logEscaped(target).constData());
		return false;
	}
	return true;
}

} // namespace CommUtil

KSIntValidator::KSIntValidator(QObject *parent) : QIntValidator(parent) {}

KSIntValidator::KSIntValidator(int bottom, int top, QObject *parent) : QIntValidator(bottom, top, parent) {}

void KSIntValidator::fixup(QString &input) const
{
	// QLineEdit calls this when editing ends with input that is not Acceptable. With a range of 1
	// to 100, "250" becomes "1".
	input = QString::number(bottom());
}
