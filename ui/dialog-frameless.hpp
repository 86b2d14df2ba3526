#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>

class QVBoxLayout;

// Base of the application's dialogs: frameless and translucent, it paints its own dark rounded
// panel with a border, can be dragged by any point no child accepts, and ignores Escape.
// Subclasses set up their form on `content`.
class DialogFrameless : public QDialog {
	Q_OBJECT

public:
	explicit DialogFrameless(QWidget *parent = nullptr);
	~DialogFrameless() override;

protected:
	bool eventFilter(QObject *obj, QEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

	QWidget *content;

private:
	void paintPanel();

	bool dragging;
	QVBoxLayout *vblDialogFrameless;
	QPoint pressPos;
	QPoint pressOrigin;
	int radius;
	QColor backgroundColor;
	QColor borderColor;
};
