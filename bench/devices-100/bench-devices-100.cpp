// 100 plugged simulated cameras are reported at once to a new device-change callback (the device
// library replays every plugged camera to it). Measured: until the main window has all 100 in its
// list with a display name, as a fresh user would see them (no remembered names), against the
// same reports reaching a handler that only counts them. The window logs into a log file as in
// the program. Runs alternate; each side's median is reported.
#include "bench-table.hpp"

#include "window/ks-app.hpp"
#include "app/ks-app-log.hpp"
#include "window/window-main.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <devlib.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

const int cameraCount = 100;
const int runs = 9;
const int timeoutMs = 10000;

QString Serial(int i)
{
	return QString("BENCH%1").arg(i, 3, 10, QChar('0'));
}

QByteArray Scenario()
{
	const char *products[] = {"Zorin", "Zorin4K", "Zorin2", "ZorinAir", "Pavo", "Pavo4K", "Ilo", "Quillbox"};
	QJsonArray cameras;
	for (int i = 0; i < cameraCount; i++) {
		QString product = products[i % 8];
		cameras.append(QJsonObject{{"sn", Serial(i)},
					   {"product", product},
					   {"mode", product == "ZorinAir" ? "mtp" : "uvc"}});
	}
	return QJsonDocument(QJsonObject{{"timing", QJsonObject{{"plugMs", 0}}}, {"cameras", cameras}}).toJson();
}

// The reference: a handler that does nothing but notice the last report.
double EmptyHandlerMs()
{
	struct Count {
		std::mutex mutex;
		std::condition_variable done;
		int reports = 0;
	} count;
	QElapsedTimer timer;
	timer.start();
	Devices::get().setDevChangedCallback(
		[](const std::string &, bool, void *context) {
			auto *count = static_cast<Count *>(context);
			std::lock_guard<std::mutex> lock(count->mutex);
			if (++count->reports == cameraCount)
				count->done.notify_all();
		},
		&count);
	std::unique_lock<std::mutex> lock(count.mutex);
	count.done.wait(lock, [&] { return count.reports == cameraCount; });
	const double ms = timer.nsecsElapsed() / 1e6;
	lock.unlock();
	Devices::get().setDevChangedCallback(nullptr, nullptr);
	return ms;
}

bool AllListedAndNamed(const WindowMain &window)
{
	if (window.devList().size() != cameraCount)
		return false;
	for (const auto &dev : window.devList()) {
		if (dev->name.isEmpty())
			return false;
	}
	return true;
}

// Ours: a shown main window, its callback registered as WindowMain::init registers it.
double WindowMs()
{
	// Every run meets the cameras for the first time: no names are remembered.
	config_t *config = App()->globalConfig;
	for (int i = 0; i < cameraCount; i++)
		config_remove_value(config, "Devices", Serial(i).toUtf8().constData());
	config_save_safe(config, "tmp", nullptr);

	auto *window = new WindowMain();
	App()->mainWindow = window;
	window->show();
	while (!window->windowHandle()->isExposed())
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

	// Wakes the wait below now and then, so a report that never comes ends the run.
	QTimer tick;
	tick.start(100);
	QElapsedTimer timer;
	timer.start();
	Devices::get().setDevChangedCallback(&WindowMain::deviceChanged, window);
	while (!AllListedAndNamed(*window) && timer.elapsed() < timeoutMs)
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
	const double ms = AllListedAndNamed(*window) ? timer.nsecsElapsed() / 1e6 : -1;
	// Deleting (not closing) the window leaves the library open for the next run.
	delete window;
	return ms;
}

} // namespace

int main(int argc, char **argv)
{
	QTemporaryDir dir;
	qputenv("HOME", dir.filePath("home").toUtf8());
	qputenv("XDG_CONFIG_HOME", dir.filePath("home/.config").toUtf8());
	qputenv("KESTRO_DEVSIM_SOCKET", dir.filePath("devsim.sock").toUtf8());
	const QString scenario = dir.filePath("scenario.json");
	std::ofstream(scenario.toStdString()) << Scenario().toStdString();
	qputenv("KESTRO_DEVSIM_SCENARIO", scenario.toUtf8());

	KSApp app(argc, argv, nullptr);
	std::fstream logFile;
	try {
		app.appInit();
	} catch (const char *error) {
		fprintf(stderr, "%s\n", error);
		return 1;
	}
	create_log_file(logFile);

	QElapsedTimer waited;
	waited.start();
	while (Devices::get().getDevList().size() != cameraCount) {
		if (waited.elapsed() > timeoutMs) {
			fprintf(stderr, "the %d simulated cameras were not plugged\n", cameraCount);
			return 1;
		}
		QThread::msleep(10);
	}

	// The first round of each warms up and is not counted.
	std::vector<double> emptyMs, windowMs;
	for (int i = 0; i <= runs; i++) {
		const double empty = EmptyHandlerMs(), listed = WindowMs();
		if (listed < 0) {
			fprintf(stderr, "the window did not list all %d cameras within %d ms\n", cameraCount, timeoutMs);
			return 1;
		}
		if (i > 0) {
			emptyMs.push_back(empty);
			windowMs.push_back(listed);
		}
	}
	Devices::get().close();

	const double ours = Median(windowMs), reference = Median(emptyMs);
	PrintRow("100 cameras plugged at once", (QByteArray::number(ours, 'f', 1) + " ms listed and named").constData(),
		 (QByteArray::number(reference, 'f', 1) + " ms empty handler").constData(), ours / reference, "-");
	base_set_log_handler(nullptr, nullptr);
	dev_set_log_handler(nullptr, nullptr);
	return 0;
}
