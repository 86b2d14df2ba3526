#pragma once

// The platform layer's window-level calls. They take widgets, so they sit with the toolkit; a
// build for another platform replaces the platform-window-*.cpp source behind this header.

#include <Qt>

class QWidget;

bool IsAlwaysOnTop(QWidget *window);
void SetAlwaysOnTop(QWidget *window, bool enable);
void disableColorSpaceConversion(QWidget *window);

// Hands a drag that has just been pressed to the window system: moving the window, or resizing it
// by the given edges. True when the program must not move or resize the window itself: the window
// system took the drag, or it places windows alone (Wayland). False without a window manager.
bool StartSystemMove(QWidget *window);
bool StartSystemResize(QWidget *window, Qt::Edges edges);
