#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard focus mark of one window: a ring in the accent colour drawn inside the focused
// button. As on Linux desktops it shows once the keyboard has moved the focus in that window, and a
// click hides it again. Drawn inside the button, it never changes the layout.
class FocusRing : public QObject {
public:
	// Owned by window; watches the buttons of the window that take focus, as they are when it shows.
	explicit FocusRing(QWidget *window);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void watchButtons();
	void showOn(QWidget *button);

	QWidget *window;
	QPointer<QWidget> ring;
	bool keyboard = false;
};
