// Throughput of the program's log file handler: lines logged with blog through do_log into a log
// file, against writing and flushing the very lines do_log wrote (time stamps included) with
// stdio, one fflush per line as do_log flushes each line. The messages cycle through a few
// formats, so none is held back as a repeat. Runs alternate; each side's median is reported.
#include "bench-table.hpp"

#include "app/ks-app-log.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <util/base.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

const int lineCount = 50000;
const int runs = 7;

// Logs lineCount lines; returns the seconds taken.
double LogThroughHandler(const std::string &path)
{
	std::fstream stream(path, std::ios_base::in | std::ios_base::out | std::ios_base::trunc);
	base_set_log_handler(do_log, &stream);
	QElapsedTimer timer;
	timer.start();
	for (int i = 0; i < lineCount; i++) {
		switch (i % 4) {
		case 0:
			blog(LOG_INFO, "device added: KZR2211%04d", i % 10000);
			break;
		case 1:
			blog(LOG_INFO, "select device: Zorin-%d", i % 10 + 1);
			break;
		case 2:
			blog(LOG_DEBUG, "upgrade progress: %d %%", i % 100);
			break;
		default:
			blog(LOG_WARNING, "firmware request failed, error = %s", "Connection refused");
			break;
		}
	}
	const double seconds = timer.nsecsElapsed() / 1e9;
	base_set_log_handler(nullptr, nullptr);
	return seconds;
}

double WriteWithStdio(const std::string &path, const std::vector<std::string> &lines)
{
	QElapsedTimer timer;
	timer.start();
	FILE *file = fopen(path.c_str(), "w");
	if (!file)
		return -1;
	for (const std::string &line : lines) {
		fputs(line.c_str(), file);
		fputc('\n', file);
		fflush(file);
	}
	fclose(file);
	return timer.nsecsElapsed() / 1e9;
}

std::vector<std::string> ReadLines(const std::string &path)
{
	std::ifstream in(path);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

} // namespace

int main()
{
	QTemporaryDir dir;
	const std::string handlerPath = dir.filePath("handler.txt").toStdString();
	const std::string stdioPath = dir.filePath("stdio.txt").toStdString();

	// The first run gives the lines the reference writes; it is not counted.
	LogThroughHandler(handlerPath);
	const std::vector<std::string> lines = ReadLines(handlerPath);
	if (lines.size() != size_t(lineCount)) {
		fprintf(stderr, "the handler wrote %zu lines of %d\n", lines.size(), lineCount);
		return 1;
	}

	std::vector<double> handlerRate, stdioRate;
	for (int i = 0; i < runs; i++) {
		handlerRate.push_back(lineCount / LogThroughHandler(handlerPath));
		const double seconds = WriteWithStdio(stdioPath, lines);
		if (seconds <= 0) {
			fprintf(stderr, "cannot write %s\n", stdioPath.c_str());
			return 1;
		}
		stdioRate.push_back(lineCount / seconds);
	}
	const double ours = Median(handlerRate), reference = Median(stdioRate);
	PrintRow("log handler throughput", (QByteArray::number(ours / 1000, 'f', 0) + "k lines/s do_log").constData(),
		 (QByteArray::number(reference / 1000, 'f', 0) + "k lines/s stdio").constData(), ours / reference,
		 ">= 0.5");
	return 0;
}
