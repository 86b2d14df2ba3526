#pragma once

// The platform layer's window-level calls. They take widgets, so they sit with the toolkit; a
// build for another platform replaces the platform-window-*.cpp source behind this header.

class QWidget;

bool IsAlwaysOnTop(QWidget *window);
void SetAlwaysOnTop(QWidget *window, bool enable);
void disableColorSpaceConversion(QWidget *window);
