#pragma once

#include <QPixmap>
#include <QWidget>

// Draws what a compositor shows of a frameless window's panel: its antialiased rounded corners,
// cut out of whatever the panel's children painted there, and a soft shadow around it. It lies over
// the window, transparent for the mouse, and covers only the corners and the margin around the
// panel, so the panel's own repaints do not involve it. The shadow is made once, from a small tile
// whose edges stretch to the panel's size.
class PanelFrame : public QWidget {
	Q_OBJECT

public:
	PanelFrame(QWidget *window, QWidget *panel, int radius);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	void follow();

	QWidget *panel;
	int radius;
	QPixmap shadow;
};
