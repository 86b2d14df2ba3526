/*
 * Maps device-library task values to report kinds and queues reports onto a view's thread.
 */
#include "service/progress-view.hpp"

#include <QMetaObject>
#include <QObject>

ProgressReport ProgressReport::fromTask(int value, const QString &text)
{
	if (value >= 100)
		return done(text);
	if (value < 0)
		return failed(text);
	return progress(value, text);
}

void PostProgress(ProgressView *view, const ProgressReport &report)
{
	// Queued on the receiver's thread; a pending call is dropped with the receiver.
	QMetaObject::invokeMethod(
		view->receiver(), [view, report]() { view->report(report); }, Qt::QueuedConnection);
}
