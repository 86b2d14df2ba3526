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
	void abandon() override {}

	// The size of the package the next views move, for their speed; 0 when unknown.
	void setPackageSize(qint64 bytes) { packageBytes = bytes; }
	// The text of the last question refused for want of --yes; empty when none was.
	const QString &refusedQuestion() const { return refused; }
	void clearRefusal() { refused.clear(); }

private:
	bool yes;
	bool mayAsk;
	qint64 packageBytes = 0;
	QString refused;
};

// Writes a line of human text to stderr.
void SayLine(const QString &text);
