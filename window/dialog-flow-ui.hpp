#pragma once

#include "flows/flow-ui.hpp"

#include <QPointer>
#include <QWidget>

// The window's side of a flow: its questions and tips as MsgInfo boxes, the package choice as a
// file dialog, and its progress as the program's progress dialogs, each over the window. UI thread.
class DialogFlowUi : public FlowUi {
public:
	explicit DialogFlowUi(QWidget *window) : window(window) {}

	void tell(const QString &text) override;
	bool ask(const QString &title, const QString &text) override;
	QString choosePackage() override;
	std::unique_ptr<ProgressView> progress(ViewKind kind) override;
	void abandon() override;

private:
	QWidget *window;
	// The question or file dialog on screen, if any.
	QPointer<QWidget> open;
};
