#pragma once

#include <QString>

class QObject;

// Where a long operation shows how far it has come: a dialog in the window, a bar on a terminal.
// Values: 0..99 progress, 100 done, -1 and -3 failure (the end), -2 warning. Called on the UI
// thread; other threads go through PostProgress.
class ProgressView {
public:
	enum End {
		Done,   // seen to the end after 100
		Failed, // seen to the end after a failure
		Closed, // left before the end (Cancel, or a window closed by the user)
	};

	virtual ~ProgressView() = default;

	// Puts the view on screen with its title and first text.
	virtual void show(const QString &title, const QString &text) = 0;
	virtual void update(int value, const QString &text) = 0;
	// Lets the user leave before the end (waitForEnd() then gives Closed); a view without such
	// a control ignores it.
	virtual void offerCancel() {}
	// Runs the event loop until the operation has ended and its end has been seen.
	virtual End waitForEnd() = 0;
	// The program is closing and the operation may stop: waitForEnd returns Closed now.
	virtual void abandon() = 0;
	// The program is closing once the operation has ended: the view shows note, and waitForEnd
	// returns at the end without waiting for anyone to see it. False when the operation has
	// ended already (waitForEnd returns at once, no note shown) or may stop now.
	virtual bool finishUnattended(const QString &note) = 0;
	// Reports from other threads are queued to this object, which lives as long as the view.
	virtual QObject *receiver() = 0;
};

// Any thread: update(value, text) on the view's thread; nothing once the view is gone.
void PostProgress(ProgressView *view, int value, const QString &text);
