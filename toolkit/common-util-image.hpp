#pragma once

// The toolkit's share of CommUtil: image helpers and a validator, which need Qt Gui.

#include <QImage>
#include <QIntValidator>
#include <QString>

namespace CommUtil {

// Nine-grid scaling: stretches source to width x height, keeping the corner pieces
// (left/top/right/bottom wide) unscaled and stretching the edges and centre between them.
// A null source, or bands wider than the source or the target, give a null image.
QImage imageScale9Grid(QImage *source, int left, int top, int right, int bottom, int width, int height);

// Scales the image file at source to width x height (aspect ignored) and saves it at target,
// format from target's suffix. False, with a log line, for a missing source, a missing target
// folder or an unreadable image.
bool resizeImage(const QString &source, const QString &target, int width, int height);

} // namespace CommUtil

// Integer validator whose correction of any input is its minimum.
class KSIntValidator : public QIntValidator {
	Q_OBJECT

public:
	explicit KSIntValidator(QObject *parent = nullptr);
	KSIntValidator(int bottom, int top, QObject *parent = nullptr);

	void fixup(QString &input) const override;
};
