#pragma once

class QWidget;

// Shows a blocking error box with a printf-style text (start-up failures).
void KSErrorBox(QWidget *parent, const char *msg, ...);
