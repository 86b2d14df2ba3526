// Preloaded into a program under test (LD_PRELOAD): writes three CLOCK_MONOTONIC times, in
// nanoseconds, into the file named by KS_BENCH_EXPOSED_FILE once the first window has been exposed
// and painted: "app" when the application object was created, "loop" when its event loop first
// delivered posted events, "shown" as soon as the expose has been handled, that is the window
// painted and its frame handed to the screen. The program itself is not changed.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

const QEvent::Type stampEvent = QEvent::User;

long long MonotonicNs()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

class FirstExpose : public QObject {
public:
	explicit FirstExpose(QObject *parent) : QObject(parent), app(MonotonicNs())
	{
		QTimer::singleShot(0, this, [this] { loop = MonotonicNs(); });
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		auto *window = qobject_cast<QWindow *>(watched);
		if (!seen && event->type() == QEvent::Expose && window && window->isExposed()) {
			seen = true;
			// Widgets paint while the expose event is handled. The stamp comes first among the
			// events posted by then: what the program queued for after its first frame does not
			// delay the frame, so it is not counted.
			QCoreApplication::postEvent(this, new QEvent(stampEvent), Qt::HighEventPriority);
		}
		return false;
	}

	bool event(QEvent *event) override
	{
		if (event->type() != stampEvent)
			return QObject::event(event);
		stamp();
		return true;
	}

private:
	bool seen = false;
	long long app;
	long long loop = 0;

	void stamp()
	{
		const long long shown = MonotonicNs();
		const char *path = getenv("KS_BENCH_EXPOSED_FILE");
		if (!path)
			return;
		// Written aside and renamed, so the watcher never reads half a record.
		std::string partial = std::string(path) + ".part";
		if (FILE *file = fopen(partial.c_str(), "w")) {
			fprintf(file, "app %lld\nloop %lld\nshown %lld\n", app, loop, shown);
			if (fclose(file) == 0)
				rename(partial.c_str(), path);
		}
	}
};

void install()
{
	QCoreApplication::instance()->installEventFilter(new FirstExpose(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
