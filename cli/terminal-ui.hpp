#pragma once

#include "flows/flow-ui.hpp"

#include <QtGlobal>

// A flow's questions and progress on a terminal, all on stderr. A question is answered by --yes,
// asked only when stdin is a terminal and no JSON is wanted, and refused otherwise.
class TerminalUi : public FlowUi {
public:
	TerminalUi(bool yes, bool mayAsk);

	void tell(const QString &text) override;
	bool ask(const QString &title, const QString &text) override;
	// kestroctl names its package on the command line, so none is picked here.
	QString choosePackage() override { return QString(); }
	std::unique_ptr<ProgressView> progress(ViewKind kind) override;
	// The last percentage the camera reported of its upgrade; -1 before any.
	int lastUpgradePercent() const { return upgradePercent; }
	void abandon() override {}

	// The size of the package the next views move, for their speed; 0 when unknown.
	void setPackageSize(qint64 bytes) { packageBytes = bytes; }
	// The text of the last question refused for want of --yes; empty when none was.
	const QString &refusedQuestion() const { return refused; }
	void clearRefusal()
	{
		refused.clear();
		upgradePercent = -1;
	}

private:
	bool yes;
	bool mayAsk;
	qint64 packageBytes = 0;
	QString refused;
	int upgradePercent = -1;
};

// Writes a line of human text (progress, a question, a notice) to stderr; nothing when quiet.
void SayLine(const QString &text);
// Writes an error to stderr, also when quiet.
void SayError(const QString &text);
// Writes a line of data (a table row, a summary line) to stdout; nothing when stdout carries JSON.
void SayData(const QString &text);
// --quiet: SayLine stays silent; --json: SayData does.
void SetTerminalOutput(bool quiet, bool json);
