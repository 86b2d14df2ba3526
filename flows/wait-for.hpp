#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

// Waits for a task of the thread pool to end while this thread's event loop goes on, so the
// window stays drawn and queued reports arrive meanwhile.
template<typename T> void WaitFor(const QFuture<T> &task)
{
	if (task.isFinished())
		return;
	QEventLoop loop;
	QFutureWatcher<T> watcher;
	QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
	watcher.setFuture(task);
	if (!task.isFinished())
		loop.exec();
}
