#pragma once

#include "service/progress-view.hpp"
#include "toolkit/msg-progress.hpp"

// The window's progress view: a modal MsgProgress that the user leaves with OK once the
// operation has ended.
class ProgressDialog : public ProgressView {
public:
	// fixedHeight 0 keeps the dialog's own height.
	explicit ProgressDialog(int fixedHeight = 0);

	void show(const QString &title, const QString &text) override;
	void update(int value, const QString &text) override;
	void offerCancel() override { dialog.showCancel(); }
	End waitForEnd() override;
	QObject *receiver() override { return &dialog; }

private:
	MsgProgress dialog;
};
