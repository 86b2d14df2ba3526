#include "service/progress-view.hpp"

#include <QMetaObject>
#include <QObject>

void PostProgress(ProgressView *view, int value, const QString &text)
{
	QMetaObject::invokeMethod(
		view->receiver(), [view, value, text]() { view->update(value, text); }, Qt::QueuedConnection);
}
