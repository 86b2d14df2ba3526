#pragma once

// Follows the application's message boxes as the window opens them (MsgInfoWatcher), and what
// each showed (BoxState).

#include "ks-test.hpp"
#include "toolkit/msg-info.hpp"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextBrowser>

#include <functional>

// What a message box shows at one moment.
struct BoxState {
	QString title;
	QString text;
	bool yesVisible;
	bool yesEnabled;

	bool operator==(const BoxState &other) const
	{
		return title == other.title && text == other.text && yesVisible == other.yesVisible &&
		       yesEnabled == other.yesEnabled;
	}
};

// Follows the application's message boxes: keeps the state of each at the moment it is shown
// and whenever its Yes button is enabled or disabled, and clicks Yes as soon as it can. A box
// still waiting after 15 s is closed, so a stuck box fails the test instead of hanging it.
class MsgInfoWatcher : public QObject {
	QTimer timer;
	QElapsedTimer clock;
	bool seen = false;

public:
	QList<BoxState> states;
	bool timedOut = false;
	// Runs once, when the event loop first finds a box open.
	std::function<void()> onShown;

	MsgInfoWatcher()
	{
		qApp->installEventFilter(this);
		connect(&timer, &QTimer::timeout, this, &MsgInfoWatcher::poll);
		timer.start(5);
		clock.start();
	}
	~MsgInfoWatcher() override { qApp->removeEventFilter(this); }

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		auto *widget = qobject_cast<QWidget *>(watched);
		auto *box = widget ? qobject_cast<MsgInfo *>(widget->window()) : nullptr;
		const bool shown = event->type() == QEvent::Show && watched == box;
		const bool yesChanged = event->type() == QEvent::EnabledChange && box && box->isVisible() &&
					watched->objectName() == "pbYes";
		if (shown || yesChanged)
			record(box);
		return false;
	}

private:
	void record(MsgInfo *box)
	{
		auto *yes = box->findChild<QPushButton *>("pbYes");
		BoxState state{box->findChild<QLabel *>("lbTitle")->text(),
			       box->findChild<QTextBrowser *>("tbContent")->toPlainText(), yes->isVisible(),
			       yes->isEnabled()};
		if (states.isEmpty() || !(states.last() == state))
			states << state;
	}

	void poll()
	{
		auto *box = qobject_cast<MsgInfo *>(QApplication::activeModalWidget());
		if (!box || !box->isVisible())
			return;
		if (!seen) {
			seen = true;
			if (onShown)
				onShown();
		}
		auto *yes = box->findChild<QPushButton *>("pbYes");
		if (yes->isEnabled()) {
			yes->click();
		} else if (clock.elapsed() > 15000) {
			timedOut = true;
			box->close();
		}
	}
};
