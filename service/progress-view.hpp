#pragma once

#include <QString>

class QObject;

// One report of a long operation: how far it has come, or how it ended.
struct ProgressReport {
	enum Kind {
		Progress, // percent 0..99, the operation goes on
		Warning,  // something went wrong, the operation goes on
		Done,     // the end: it succeeded
		Failed,   // the end: it failed
		Stopped,  // the end: it failed before anything was changed (a download), shown as a warning
	};

	Kind kind = Progress;
	int percent = 0; // with Progress
	QString text;    // may be empty: the view keeps what it shows

	bool isEnd() const { return kind == Done || kind == Failed || kind == Stopped; }

	static ProgressReport progress(int percent, const QString &text = QString()) { return {Progress, percent, text}; }
	static ProgressReport warning(const QString &text) { return {Warning, 0, text}; }
	static ProgressReport done(const QString &text) { return {Done, 100, text}; }
	static ProgressReport failed(const QString &text) { return {Failed, 0, text}; }
	static ProgressReport stopped(const QString &text) { return {Stopped, 0, text}; }
	// A report of the device library's tasks: 0..99, 100 done, below 0 failed.
	static ProgressReport fromTask(int value, const QString &text);
};

// Where a long operation shows how far it has come: a dialog in the window, a bar on a terminal.
// Called on the UI thread; other threads go through PostProgress.
class ProgressView {
public:
	enum End {
		Done,   // seen to the end after a Done report
		Failed, // seen to the end after a failure
		Closed, // left before the end (Cancel, or a window closed by the user)
	};

	virtual ~ProgressView() = default;

	// Puts the view on screen with its title and first text.
	virtual void show(const QString &title, const QString &text) = 0;
	virtual void report(const ProgressReport &report) = 0;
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

// Any thread: report on the view's thread; nothing once the view is gone.
void PostProgress(ProgressView *view, const ProgressReport &report);
