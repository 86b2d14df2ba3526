#pragma once

#include "service/progress-view.hpp"
#include "toolkit/msg-info.hpp"
#include "window/close-guard.hpp"

// The log export's wait box: on screen before the camera is asked, its only button disabled and
// the box kept open until the result arrives.
class LogExportBox : public ProgressView {
public:
	explicit LogExportBox(QWidget *parent);

	void show(const QString &title, const QString &text) override;
	// Every report is the result: Done the logs arrived, anything else they did not.
	void report(const ProgressReport &report) override;
	End waitForEnd() override;
	void abandon() override;
	bool finishUnattended(const QString &note) override;
	QObject *receiver() override { return &box; }

private:
	MsgInfo box;
	CloseGuard guard;
	End result = Failed; // until a result says otherwise
	bool abandoned = false;
};
