#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

// Keeps a dialog on screen until its operation allows it to go: the window manager's close and
// Escape are ignored until then.
class CloseGuard : public QObject {
public:
	explicit CloseGuard(QWidget *dialog) { dialog->installEventFilter(this); }

	void allow() { allowed = true; }

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (allowed)
			return false;
		const bool escape = event->type() == QEvent::KeyPress &&
				    static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
		if (event->type() != QEvent::Close && !escape)
			return false;
		event->ignore();
		return true;
	}

private:
	bool allowed = false;
};
