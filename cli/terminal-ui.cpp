/*
 * Routes kestroctl's terminal output: human lines and questions go to stderr, data lines to
 * stdout, each passed through the terminal escaping of unprintable characters. SetTerminalOutput
 * sets the quiet and JSON flags that SayLine, SayData and the bar read. TerminalUi answers a
 * question from --yes, from stdin, or by refusing it. It hands each flow a TerminalProgress that
 * draws a bar and blocks in its own event loop until an end is reported or the view is abandoned.
 */
#include "cli/terminal-ui.hpp"

#include "service/common-util.hpp"
#include "service/progress-view.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

const int barWidth = 30;

bool quietTerminal = false;
bool jsonOutput = false;

// Text that may hold the service's words (versions, notes, messages): nothing in it may command
// the terminal.
QByteArray ForTerminal(const QString &text)
{
	return CommUtil::escapeUnprintable(text, CommUtil::Unprintable::Terminal).toLocal8Bit();
}

QString Duration(qint64 seconds)
{
	// Example: 125 seconds gives "2:05"; the seconds are padded to two digits.
	return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

QString Rate(double bytesPerSecond)
{
	// Example: 1572864 bytes per second gives "1.5 MB/s"; any rate under 1 MiB per second is shown
	// in kB/s.
	if (bytesPerSecond >= 1024 * 1024)
		return QString::number(bytesPerSecond / (1024 * 1024), 'f', 1) + " MB/s";
	return QString::number(bytesPerSecond / 1024, 'f', 1) + " kB/s";
}

// A bar redrawn in place when stderr is a terminal; otherwise only the texts, one line each.
class TerminalProgress : public ProgressView {
public:
	// percentSeen, when given, follows the reported percentages.
	TerminalProgress(bool bar, qint64 bytes, int *percentSeen) : bar(bar), bytes(bytes), percentSeen(percentSeen) {}
	~TerminalProgress() override { endBar(); }

	void show(const QString &title, const QString &text) override
	{
		say(title + (text.isEmpty() ? QString() : ": " + text));
		elapsed.start();
	}

	void report(const ProgressReport &report) override
	{
		if (report.isEnd()) {
			if (report.kind == ProgressReport::Done)
				draw(100);
			endBar();
			if (!report.text.isEmpty() && report.text != lastText)
				say(report.text);
			// Once ending is set, waitForEnd returns without running the loop, so an end reported
			// before the wait is not lost.
			ending = report.kind == ProgressReport::Done ? Done : Failed;
			loop.quit();
			return;
		}
		// A new text goes above the bar, which goes on below it.
		if (!report.text.isEmpty() && report.text != lastText) {
			endBar();
			say(report.text);
		}
		if (report.kind == ProgressReport::Progress) {
			if (percentSeen)
				*percentSeen = report.percent;
			// The first progress value and its time are the baseline for rate and remaining time,
			// so the time before the first report does not count.
			if (firstValue < 0) {
				firstValue = report.percent;
				firstAt = elapsed.elapsed();
			}
			draw(report.percent);
		}
	}

	End waitForEnd() override
	{
		if (!ending && !abandoned)
			loop.exec();
		return ending.value_or(Closed);
	}

	void abandon() override
	{
		abandoned = true;
		loop.quit();
	}

	bool finishUnattended(const QString &note) override
	{
		// Returns false when the operation has already ended; otherwise it only prints the note.
		if (ending)
			return false;
		say(note);
		return true;
	}
	QObject *receiver() override { return &object; }

private:
	void say(const QString &text)
	{
		lastText = text;
		SayLine(text);
	}

	void draw(int percent)
	{
		if (!bar || quietTerminal)
			return;
		// Example: 50 percent fills 15 of the 30 cells.
		const int filled = percent * barWidth / 100;
		QString line = QString("\r[%1%2] %3%").arg(QString(filled, '#'), QString(barWidth - filled, ' ')).arg(percent, 3);
		const qint64 ms = elapsed.elapsed() - firstAt;
		const int done = percent - firstValue;
		if (ms > 0 && done > 0) {
			if (bytes > 0)
				line += "  " + Rate(double(bytes) * done / 100 / (ms / 1000.0));
			// Example: 20 s after a first report of 10 percent, at 30 percent, done is 20, so 70 s
			// are left, shown as "1:10"; a 100 MiB package shows 1.0 MB/s.
			line += "  " + Duration(qint64(double(ms) * (100 - percent) / done / 1000)) + " left";
		}
		// The carriage return and the erase-to-end-of-line sequence redraw the bar in place over
		// the previous one.
		fprintf(stderr, "%s\033[K", line.toLocal8Bit().constData());
		fflush(stderr);
		drawn = true;
	}

	void endBar()
	{
		if (drawn)
			fputc('\n', stderr);
		drawn = false;
	}

	const bool bar;
	const qint64 bytes;
	int *const percentSeen;
	QObject object;
	QEventLoop loop;
	QElapsedTimer elapsed;
	QString lastText;
	qint64 firstAt = 0;
	int firstValue = -1;
	std::optional<End> ending; // how the operation ended, once it has
	bool abandoned = false;
	bool drawn = false;
};

} // namespace

void SetTerminalOutput(bool quiet, bool json)
{
	quietTerminal = quiet;
	jsonOutput = json;
}

void SayLine(const QString &text)
{
	if (!quietTerminal)
		SayError(text);
}

void SayError(const QString &text)
{
	fprintf(stderr, "%s\n", ForTerminal(text).constData());
	fflush(stderr);
}

void SayData(const QString &text)
{
	if (jsonOutput)
		return;
	printf("%s\n", ForTerminal(text).constData());
	fflush(stdout);
}

TerminalUi::TerminalUi(bool yes, bool mayAsk) : yes(yes), mayAsk(mayAsk) {}

void TerminalUi::tell(const QString &text)
{
	SayLine(text);
}

bool TerminalUi::ask(const QString &title, const QString &text)
{
	const QString question = title + ": " + text.trimmed();
	if (yes) {
		SayLine(question + "\n-> yes (--yes)");
		return true;
	}
	// Without --yes and with no terminal to ask, the question is refused and its text is kept for
	// refusedQuestion.
	if (!mayAsk) {
		refused = text.trimmed();
		SayLine(question + "\n-> refused: this needs --yes");
		return false;
	}
	fprintf(stderr, "%s\n[y/N] ", ForTerminal(question).constData());
	fflush(stderr);
	std::string answer;
	// End of input on stdin counts as no.
	if (!std::getline(std::cin, answer))
		return false;
	return answer == "y" || answer == "Y" || answer == "yes";
}

std::unique_ptr<ProgressView> TerminalUi::progress(ViewKind kind)
{
	return std::make_unique<TerminalProgress>(isatty(STDERR_FILENO) == 1, packageBytes,
						  kind == UpgradeView ? &upgradePercent : nullptr);
}
