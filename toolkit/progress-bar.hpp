#pragma once

#include <QProgressBar>

// Progress bar drawn as a rounded groove holding a rounded chunk. The chunk is never narrower than
// it is tall, so its ends stay round at small values, where a style-sheet chunk with a radius
// breaks apart. The groove comes from the style; the chunk takes the palette's highlight colour.
class ProgressBar : public QProgressBar {
	Q_OBJECT

public:
	explicit ProgressBar(QWidget *parent = nullptr);

	// The chunk's rectangle for the current value; empty at the minimum.
	QRectF chunkRect() const;

protected:
	void paintEvent(QPaintEvent *event) override;
};
