/*
 * Formats a printf-style message into a 4096-byte buffer, truncating longer text, and shows it in
 * a critical message box.
 */
#include "qt-wrappers.hpp"

#include <QMessageBox>

#include <cstdarg>
#include <cstdio>

void KSErrorBox(QWidget *parent, const char *msg, ...)
{
	va_list args;
	char full_message[4096];

	va_start(args, msg);
	vsnprintf(full_message, sizeof(full_message), msg, args);
	va_end(args);

	QMessageBox::critical(parent, "Error", QString::fromUtf8(full_message));
}
