/*
 * Linux versions of the platform window calls: the stay-on-top state lives in the widget's window
 * flags, colour-space conversion needs nothing, and system moves and resizes go to the widget's
 * QWindow, counting as handled on Wayland even when it declines.
 */
#include "toolkit/platform-window.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

bool IsAlwaysOnTop(QWidget *window)
{
	return (window->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
}

void SetAlwaysOnTop(QWidget *window, bool enable)
{
	Qt::WindowFlags flags = window->windowFlags();
	if (enable)
		flags |= Qt::WindowStaysOnTopHint;
	else
		flags &= ~Qt::WindowStaysOnTopHint;
	window->setWindowFlags(flags);
	// Changing window flags hides a widget, so it has to be shown again.
	window->show();
}

void disableColorSpaceConversion(QWidget *) {}

namespace {

// A Wayland client cannot place its windows: only the compositor moves them.
bool ClientPlacesWindows()
{
	return !QGuiApplication::platformName().startsWith("wayland");
}

} // namespace

bool StartSystemMove(QWidget *window)
{
	QWindow *handle = window->windowHandle();
	return (handle && handle->startSystemMove()) || !ClientPlacesWindows();
}

bool StartSystemResize(QWidget *window, Qt::Edges edges)
{
	QWindow *handle = window->windowHandle();
	return (handle && handle->startSystemResize(edges)) || !ClientPlacesWindows();
}
