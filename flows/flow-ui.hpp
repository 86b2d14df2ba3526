#pragma once

#include "service/progress-view.hpp"

#include <QString>

#include <memory>

// How a flow asks the person in front of it and shows how far it has come: the window's dialogs,
// or a terminal. Every call is made on the UI thread and returns once it has been answered.
class FlowUi {
public:
	enum ViewKind {
		DownloadView, // a package coming from the release service
		UpgradeView,  // the package going to the camera; it cannot be cancelled
		LogExportView // the camera's logs coming: one report, done or failed, ends it
	};

	virtual ~FlowUi() = default;

	// A tip the user only acknowledges.
	virtual void tell(const QString &text) = 0;
	// A No/Yes question; true only for an explicit Yes.
	virtual bool ask(const QString &title, const QString &text) = 0;
	// The package file the user picks; empty when none is picked.
	virtual QString choosePackage() = 0;
	virtual std::unique_ptr<ProgressView> progress(ViewKind kind) = 0;
	// The program is closing: an open question or file choice ends unanswered at once.
	virtual void abandon() = 0;
};
