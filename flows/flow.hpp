#pragma once

#include "flows/flow-outcome.hpp"
#include "flows/flow-ui.hpp"

#include <QObject>

#include <memory>

// One operation the user started, driven through a FlowUi: the window's dialogs or a terminal.
// It owns the views it opens, its tasks and its callbacks; none of them outlives it. UI thread.
class Flow : public QObject {
	Q_OBJECT

public:
	explicit Flow(FlowUi &ui);
	~Flow() override;

	// The program wants to close. A question, a file choice, a download or a log export stops at
	// once; a camera being written finishes first. True when the close has to wait for that.
	bool requestClose();
	bool closeRequested() const { return closing; }

protected:
	// Makes the flow's view, which its caller shows; it stays until closeView().
	ProgressView &openView(FlowUi::ViewKind kind);
	void closeView();

	FlowUi &ui;

private:
	std::unique_ptr<ProgressView> view;
	FlowUi::ViewKind viewKind = FlowUi::DownloadView;
	bool closing = false;
};
