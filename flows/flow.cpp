/*
 * Base of the operations the user starts. It holds the FlowUi, at most one open progress view with
 * its kind, and the closing flag that requestClose sets and that subclasses read through
 * closeRequested().
 */
#include "flows/flow.hpp"

#include "app/ks-app-base.hpp"

#include <util/base.h>

Flow::Flow(FlowUi &ui) : ui(ui) {}

Flow::~Flow() = default;

bool Flow::requestClose()
{
	closing = true;
	// Stopping the camera half way through its firmware could leave it unusable.
	if (view && viewKind == FlowUi::UpgradeView) {
		if (view->finishUnattended(LocaleString("DeviceUpgrade.ClosingAfterUpgrade"))) {
			blog(LOG_INFO, "close requested during an upgrade: the program closes when the upgrade ends");
			return true;
		}
		blog(LOG_INFO, "close requested after the upgrade ended");
		return false;
	}
	blog(LOG_INFO, "close requested: the running operation is abandoned");
	if (view)
		view->abandon();
	ui.abandon();
	return false;
}

ProgressView &Flow::openView(FlowUi::ViewKind kind)
{
	// Assigning to view destroys any view still open, so a flow shows one view at a time.
	view = ui.progress(kind);
	viewKind = kind;
	return *view;
}

void Flow::closeView()
{
	view.reset();
}
