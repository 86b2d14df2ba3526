// Start-up until the main window is exposed and painted: the real kestro-upgrade (private HOME,
// the simulated cameras' default scenario) against a bare Qt program showing an empty window, on
// the platform QT_QPA_PLATFORM names. Both sides are timed from just before the process starts to
// the stamp the preloaded probe writes; runs alternate, and each side's median is reported.
// A second row times the bare program linked with libobs too, against the same reference: the
// share of the start-up that loading libobs and its libraries takes.
#include "bench-table.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <ctime>

namespace {

const int runs = 9;
const int timeoutMs = 30000;

qint64 MonotonicNs()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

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

	// Milliseconds from start to the first painted window; negative when it never came.
	double run()
	{
		QFile::remove(stampPath());
		QProcess process;
		process.setProcessEnvironment(env);
		process.setWorkingDirectory(folder);
		process.setStandardOutputFile(QProcess::nullDevice());
		process.setStandardErrorFile(folder + "/stderr.txt");
		const qint64 start = MonotonicNs();
		process.start(program, QStringList());
		qint64 shown = -1;
		while (shown < 0 && MonotonicNs() - start < timeoutMs * 1000000LL &&
		       process.state() != QProcess::NotRunning) {
			QFile stamp(stampPath());
			if (stamp.open(QIODevice::ReadOnly))
				shown = stamp.readAll().trimmed().toLongLong();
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
		return shown > 0 ? (shown - start) / 1e6 : -1;
	}

private:
	QString stampPath() const { return folder + "/exposed"; }

	QString program;
	QString folder;
	QProcessEnvironment env;
};

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", "xcb");
	QTemporaryDir bareDir, libobsDir, programDir;
	Side bare(KS_BENCH_BARE, bareDir.path()), libobs(KS_BENCH_BARE_LIBOBS, libobsDir.path()),
		program(KS_BENCH_PROGRAM, programDir.path());
	Side *sides[] = {&bare, &libobs, &program};

	// The first run of each fills caches and creates the user folders; it is not counted.
	std::vector<double> ms[3];
	for (int i = 0; i <= runs; i++) {
		for (int side = 0; side < 3; side++) {
			const double taken = sides[side]->run();
			if (taken < 0) {
				fprintf(stderr, "a window did not show within %d ms (see %s/stderr.txt)\n", timeoutMs,
					qPrintable(programDir.path()));
				return 1;
			}
			if (i > 0)
				ms[side].push_back(taken);
		}
	}
	const double reference = Median(ms[0]), withLibobs = Median(ms[1]), ours = Median(ms[2]);
	const QByteArray where = " (" + platform.toUtf8() + ")";
	const QByteArray referenceText = QByteArray::number(reference, 'f', 0) + " ms bare Qt window";
	PrintRow("start-up to shown window" + where, QByteArray::number(ours, 'f', 0) + " ms kestro-upgrade",
		 referenceText, ours / reference, "<= 1.5");
	PrintRow("  of which: linking libobs" + where,
		 QByteArray::number(withLibobs, 'f', 0) + " ms bare window + libobs", referenceText,
		 withLibobs / reference, "-");
	return 0;
}
