#pragma once

#include "service/progress-view.hpp"
#include "toolkit/msg-progress.hpp"
#include "window/close-guard.hpp"

#include <optional>

// The window's progress view: a modal MsgProgress that the user leaves with OK once the
// operation has ended.
class ProgressDialog : public ProgressView {
public:
	// Centred over parent; measures names what the bar counts for assistive technology.
	// fixedHeight 0 keeps the dialog's own height. A dialog that is not closableEarly stays on
	// screen until the operation has ended (a camera being written).
	ProgressDialog(QWidget *parent, const QString &measures, int fixedHeight = 0, bool closableEarly = true);

	void show(const QString &title, const QString &text) override;
	void report(const ProgressReport &report) override;
	void offerCancel() override { dialog.showCancel(); }
	End waitForEnd() override;
	void abandon() override;
	bool finishUnattended(const QString &note) override;
	QObject *receiver() override { return &dialog; }

private:
	MsgProgress dialog;
	CloseGuard guard;
	std::optional<End> ending; // how the operation ended, once it has
	bool abandoned = false;
	bool unattended = false;
};
