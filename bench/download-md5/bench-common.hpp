#pragma once

// Shared parts of the download and MD5 benchmarks: a large file, a timer that keeps the best of
// several runs, and the resident-memory high-water mark.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

inline constexpr qint64 BenchFileSize = 512LL * 1024 * 1024;
inline constexpr int BenchRuns = 5;

// Writes size bytes of varied content (so nothing compresses or dedups) to path.
inline bool WriteBenchFile(const QString &path, qint64 size)
{
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly))
		return false;
	QByteArray block(1024 * 1024, Qt::Uninitialized);
	quint32 state = 2463534242u;
	for (qint64 written = 0; written < size; written += block.size()) {
		for (char &byte : block) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			byte = char(state);
		}
		if (file.write(block) != block.size())
			return false;
	}
	return true;
}

struct BestTimes {
	double reference = -1;
	double ours = -1;
	bool ok() const { return reference > 0 && ours > 0; }
};

// Best wall times in seconds of BenchRuns alternating runs of each side, so a load that comes and
// goes on a shared machine hits all alike. A run that returns false ends it (no times).
inline std::vector<double> RaceAll(const std::vector<std::function<bool()>> &sides)
{
	std::vector<double> best(sides.size(), -1);
	for (int i = 0; i < BenchRuns; ++i) {
		for (size_t side = 0; side < sides.size(); ++side) {
			QElapsedTimer timer;
			timer.start();
			if (!sides[side]())
				return {};
			const double seconds = timer.nsecsElapsed() / 1e9;
			if (best[side] < 0 || seconds < best[side])
				best[side] = seconds;
		}
	}
	return best;
}

inline BestTimes Race(const std::function<bool()> &reference, const std::function<bool()> &ours)
{
	const std::vector<double> best = RaceAll({reference, ours});
	return best.empty() ? BestTimes() : BestTimes{best[0], best[1]};
}

// Runs a program to its end; true when it exited with 0.
inline bool RunProgram(const QString &program, const QStringList &arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	process.setStandardOutputFile(QProcess::nullDevice());
	process.start(program, arguments);
	return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Peak resident memory of this process in KiB (VmHWM), 0 when unknown.
inline qint64 PeakResidentKiB()
{
	QFile status("/proc/self/status");
	if (!status.open(QIODevice::ReadOnly))
		return 0;
	for (const QByteArray &line : status.readAll().split('\n')) {
		if (line.startsWith("VmHWM:"))
			return line.mid(6).trimmed().split(' ').first().toLongLong();
	}
	return 0;
}

inline double MiBPerSecond(double seconds)
{
	return BenchFileSize / (1024.0 * 1024.0) / seconds;
}
