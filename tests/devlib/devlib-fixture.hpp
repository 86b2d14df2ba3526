#pragma once

// Helpers for the device library's tests: a scenario in a temporary folder, and thread-safe
// recorders of what the library reports on its own threads.

#include "devlib.hpp"
#include "fw-package.hpp"
#include "sim/simulator.hpp"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <mutex>
#include <string>
#include <vector>

// Timing short enough for tests; the order of events is what tests look at, never durations.
inline QJsonObject fastTiming()
{
	return QJsonObject{{"plugMs", 5},  {"restartMs", 30}, {"upgradeMs", 200},
			   {"logMs", 10},  {"copyMs", 100},   {"modeSwitchMs", 30}};
}

inline QJsonObject camera(const char *sn, const char *product, const char *version = "1.2.0.0",
			  QJsonObject extra = QJsonObject())
{
	extra.insert("sn", sn);
	extra.insert("product", product);
	extra.insert("version", version);
	return extra;
}

// Log lines of the library, formatted.
class LogCapture {
public:
	LogCapture() { dev_set_log_handler(&LogCapture::handle, this); }
	~LogCapture() { dev_set_log_handler(nullptr, nullptr); }

	QStringList lines()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return captured;
	}
	bool contains(const QString &text)
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (const QString &line : captured)
			if (line.contains(text))
				return true;
		return false;
	}

private:
	static void handle(int level, const char *format, va_list args, void *param)
	{
		char text[1024];
		vsnprintf(text, sizeof(text), format, args);
		auto *self = static_cast<LogCapture *>(param);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->captured.append(QString::number(level) + " " + QString::fromUtf8(text));
	}
	std::mutex mutex;
	QStringList captured;
};

// Plug and unplug reports, and whether any came on the test's own thread.
class PlugRecorder {
public:
	struct Event {
		std::string sn;
		bool added;
		bool operator==(const Event &o) const { return sn == o.sn && added == o.added; }
	};

	// Reports stop when the recorder goes: the library promises no call after replacing it.
	~PlugRecorder() { Devices::get().setDevChangedCallback(nullptr, nullptr); }

	void listen() { Devices::get().setDevChangedCallback(&PlugRecorder::onChange, this); }
	std::vector<Event> events()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return recorded;
	}
	int count()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return int(recorded.size());
	}
	bool onCallerThread()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return calledOnCaller;
	}

private:
	static void onChange(const std::string &sn, bool added, void *context)
	{
		auto *self = static_cast<PlugRecorder *>(context);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->recorded.push_back({sn, added});
		self->calledOnCaller = self->calledOnCaller || QThread::currentThread() == self->caller;
	}
	std::mutex mutex;
	std::vector<Event> recorded;
	bool calledOnCaller = false;
	QThread *caller = QThread::currentThread();
};

// Reports of one DevUpgrade task; declare it before the task, so the task (which stops its
// reports when destroyed) goes first.
class TaskRecorder {
public:
	struct Report {
		int progress;
		DevUpgrade::DevUgErrType err;
	};
	void attach(DevUpgrade &task) { task.setUgProgressCallback(&TaskRecorder::onReport, this); }
	std::vector<Report> reports()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return recorded;
	}
	int count()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return int(recorded.size());
	}
	// The last report ends the task: 100, or a failure.
	bool finished()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return !recorded.empty() && (recorded.back().progress == 100 || recorded.back().progress < 0);
	}
	Report last()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return recorded.back();
	}

private:
	static void onReport(void *context, int progress, DevUpgrade::DevUgErrType err)
	{
		auto *self = static_cast<TaskRecorder *>(context);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->recorded.push_back({progress, err});
	}
	std::mutex mutex;
	std::vector<Report> recorded;
};

// Opens the library on a scenario written into a temporary folder; closes it when destroyed.
class ScenarioFixture {
public:
	explicit ScenarioFixture(const QJsonArray &cameras, QJsonObject timing = fastTiming())
	{
		writeScenario(QJsonDocument(QJsonObject{{"timing", timing}, {"cameras", cameras}}).toJson());
	}
	explicit ScenarioFixture(const QByteArray &scenarioText) { writeScenario(scenarioText); }
	~ScenarioFixture() { Devices::get().close(); }

	QString path(const QString &name) const { return dir.filePath(name); }
	QString socketPath() const { return dir.filePath("devsim.sock"); }

private:
	void writeScenario(const QByteArray &text)
	{
		QFile file(dir.filePath("scenario.json"));
		file.open(QIODevice::WriteOnly);
		file.write(text);
		file.close();
		qputenv("KESTRO_DEVSIM_SCENARIO", file.fileName().toLocal8Bit());
		qputenv("KESTRO_DEVSIM_SOCKET", socketPath().toLocal8Bit());
		devsim_reopen();
	}
	QTemporaryDir dir;
};

// A package file for a camera's firmware line (product type number), written into dir.
inline QString writePackage(const QString &path, int productType, const std::string &version,
			    const std::string &payload = std::string(1000, 'x'))
{
	std::string error;
	std::string bytes = FwPackage::build(FwPackage::productTypes()[productType].line, version, payload, error);
	FwPackage::writeFile(path.toStdString(), bytes, error);
	return path;
}
