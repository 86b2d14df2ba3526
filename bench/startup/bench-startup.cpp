// Start-up until the main window is exposed and painted: the real kestro-upgrade (private HOME,
// the simulated cameras' default scenario) against a bare Qt window linked with libobs, the floor
// any program loading the same libraries pays, on the platform QT_QPA_PLATFORM names. Every side
// is timed from just before its process starts to the marks the preloaded probe writes; runs
// alternate, and each figure is the median of its runs.
// The rows after the first say where the time goes: loading libobs (the bare window with and
// without it), everything up to the application object, the program's own steps from there to its
// event loop (with the scopes its profiler reports in the log), and the first frame.
// KS_BENCH_PROGRAM names another build of kestro-upgrade to time, such as an earlier one.
#include "bench-table.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <ctime>
#include <map>

namespace {

const int runs = 9;
const int timeoutMs = 30000;

// The profiler scopes of the program's start-up, outermost first, with their depth in the report.
const std::pair<const char *, int> profilerScopes[] = {
	{"run_program_init", 0}, {"KESTRO::AppInit", 1}, {"KESTRO::camInit", 1}, {"WindowMain::init", 2}};

qint64 MonotonicNs()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds after the process was started.
struct Marks {
	double app = -1;   // the application object exists
	double loop = -1;  // its event loop delivers posted events
	double shown = -1; // the first window is exposed and painted
};

class Side {
public:
	Side(const QString &program, const QString &folder) : program(program), folder(folder)
	{
		env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", folder + "/home");
		env.insert("XDG_CONFIG_HOME", folder + "/home/.config");
		env.insert("KESTRO_DEVSIM_SCENARIO", KS_BENCH_SCENARIO);
		env.insert("KESTRO_DEVSIM_SOCKET", folder + "/devsim.sock");
		env.insert("KS_BENCH_EXPOSED_FILE", stampPath());
		env.insert("LD_PRELOAD", KS_BENCH_PROBE);
	}

	// One start; false when no window showed within the time limit.
	bool run(Marks &marks)
	{
		QFile::remove(stampPath());
		QProcess process;
		process.setProcessEnvironment(env);
		process.setWorkingDirectory(folder);
		process.setStandardOutputFile(QProcess::nullDevice());
		process.setStandardErrorFile(folder + "/stderr.txt");
		const qint64 start = MonotonicNs();
		process.start(program, QStringList());
		QByteArray stamps;
		while (stamps.isEmpty() && MonotonicNs() - start < timeoutMs * 1000000LL &&
		       process.state() != QProcess::NotRunning) {
			QFile stamp(stampPath());
			if (stamp.open(QIODevice::ReadOnly))
				stamps = stamp.readAll();
			else
				QThread::usleep(500);
		}
		// SIGINT closes kestro-upgrade's window the way a user's Ctrl+C does.
		if (process.state() != QProcess::NotRunning)
			kill(pid_t(process.processId()), SIGINT);
		if (!process.waitForFinished(timeoutMs)) {
			process.kill();
			process.waitForFinished();
		}

		for (const QByteArray &line : stamps.split('\n')) {
			const QList<QByteArray> field = line.split(' ');
			if (field.size() != 2)
				continue;
			const double ms = (field[1].toLongLong() - start) / 1e6;
			if (field[0] == "app")
				marks.app = ms;
			else if (field[0] == "loop")
				marks.loop = ms;
			else if (field[0] == "shown")
				marks.shown = ms;
		}
		return marks.shown > 0;
	}

	// The scope times (ms by name) of the profiler report that kestro-upgrade writes into its log
	// file as it ends; the log files are removed, so the next run's report is read next. Empty for
	// a program without such a log.
	std::map<QString, double> takeProfile()
	{
		std::map<QString, double> scopes;
		QDir logs(folder + "/home/.config/KESTRO_Upgrade/upgradeLogs");
		const QStringList files = logs.entryList({"*.txt"}, QDir::Files, QDir::Name);
		if (files.isEmpty())
			return scopes;
		QFile log(logs.filePath(files.last()));
		if (log.open(QIODevice::ReadOnly)) {
			// "name: 4.103 ms", with a no-break space before the unit.
			static const QRegularExpression scope(R"(([\w:]+): ([0-9.]+)\W+ms$)");
			for (const QByteArray &line : log.readAll().split('\n')) {
				QRegularExpressionMatch match = scope.match(QString::fromUtf8(line));
				if (match.hasMatch())
					scopes[match.captured(1)] = match.captured(2).toDouble();
			}
		}
		for (const QString &file : files)
			logs.remove(file);
		return scopes;
	}

	QString stderrPath() const { return folder + "/stderr.txt"; }

private:
	QString stampPath() const { return folder + "/exposed"; }

	QString program;
	QString folder;
	QProcessEnvironment env;
};

// Medians of a side's runs.
struct Summary {
	double shown, app, startup, firstFrame;
	std::map<QString, double> scopes;
};

Summary Summarize(const std::vector<Marks> &marks, const std::map<QString, std::vector<double>> &scopes)
{
	std::vector<double> shown, app, startup, firstFrame;
	for (const Marks &m : marks) {
		shown.push_back(m.shown);
		app.push_back(m.app);
		startup.push_back(m.loop - m.app);
		firstFrame.push_back(m.shown - m.loop);
	}
	Summary summary{Median(shown), Median(app), Median(startup), Median(firstFrame), {}};
	for (const auto &[name, times] : scopes)
		summary.scopes[name] = Median(times);
	return summary;
}

QByteArray Ms(double ms, const char *what)
{
	return QByteArray::number(ms, 'f', ms < 10 ? 1 : 0) + " ms " + what;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", "xcb");
	QTemporaryDir bareDir, libobsDir, programDir;
	Side bare(KS_BENCH_BARE, bareDir.path()), libobs(KS_BENCH_BARE_LIBOBS, libobsDir.path()),
		program(qEnvironmentVariable("KS_BENCH_PROGRAM", KS_BENCH_PROGRAM), programDir.path());
	Side *sides[] = {&bare, &libobs, &program};

	// The first run of each fills caches and creates the user folders; it is not counted.
	std::vector<Marks> marks[3];
	std::map<QString, std::vector<double>> scopes[3];
	for (int i = 0; i <= runs; i++) {
		for (int side = 0; side < 3; side++) {
			Marks taken;
			if (!sides[side]->run(taken)) {
				fprintf(stderr, "a window did not show within %d ms (see %s)\n", timeoutMs,
					qPrintable(sides[side]->stderrPath()));
				return 1;
			}
			const std::map<QString, double> profile = sides[side]->takeProfile();
			if (i == 0)
				continue;
			marks[side].push_back(taken);
			for (const auto &[name, ms] : profile)
				scopes[side][name].push_back(ms);
		}
	}
	const Summary reference = Summarize(marks[0], scopes[0]), floor = Summarize(marks[1], scopes[1]),
		      ours = Summarize(marks[2], scopes[2]);

	const QByteArray where = " (" + platform.toUtf8() + ")";
	const char *oursName = "kestro-upgrade", *floorName = "bare window + libobs";
	const QByteArray floorText = Ms(floor.shown, floorName);
	PrintRow("start-up to shown window" + where, Ms(ours.shown, oursName), floorText, ours.shown / floor.shown,
		 "<= 1.15");
	PrintRow("  of which: linking libobs" + where, floorText, Ms(reference.shown, "bare Qt window"),
		 floor.shown / reference.shown, "-");
	PrintRow("  of which: to the application object" + where, Ms(ours.app, oursName), Ms(floor.app, floorName),
		 ours.app / floor.app, "-");
	PrintRow("  of which: application object to event loop" + where, Ms(ours.startup, oursName),
		 Ms(floor.startup, floorName), ours.startup / floor.startup, "-");
	for (const auto &[name, depth] : profilerScopes) {
		const auto scope = ours.scopes.find(name);
		if (scope != ours.scopes.end())
			PrintFigure(QByteArray(4 + 2 * depth, ' ') + "profiler: " + name + where, Ms(scope->second, oursName));
	}
	PrintRow("  of which: event loop to shown window" + where, Ms(ours.firstFrame, oursName),
		 Ms(floor.firstFrame, floorName), ours.firstFrame / floor.firstFrame, "-");
	return 0;
}
