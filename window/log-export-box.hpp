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
	// Every report is the result: 100 the logs arrived, anything else they did not.
	void update(int value, const QString &text) override;
	End waitForEnd() override;
	void abandon() override;
	void finishUnattended(const QString &note) override;
	QObject *receiver() override { return &box; }

private:
	MsgInfo box;
	CloseGuard guard;
	int result = 0; // 0 until the result has arrived
	bool abandoned = false;
};
