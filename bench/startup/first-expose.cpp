// Preloaded into a program under test (LD_PRELOAD): writes the CLOCK_MONOTONIC time, in
// nanoseconds, at which the first window had been exposed and painted into the file named by
// KS_BENCH_EXPOSED_FILE. The program itself is not changed.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class FirstExpose : public QObject {
public:
	using QObject::QObject;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		auto *window = qobject_cast<QWindow *>(watched);
		if (!seen && event->type() == QEvent::Expose && window && window->isExposed()) {
			seen = true;
			// Widgets paint while the expose event is handled; the stamp is taken right after.
			QTimer::singleShot(0, this, &FirstExpose::stamp);
		}
		return false;
	}

private:
	bool seen = false;

	static void stamp()
	{
		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		const char *path = getenv("KS_BENCH_EXPOSED_FILE");
		if (!path)
			return;
		// Written aside and renamed, so the watcher never reads half a number.
		std::string partial = std::string(path) + ".part";
		if (FILE *file = fopen(partial.c_str(), "w")) {
			fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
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
