#pragma once

// Log levels of libobs, which the program's handler expects.
enum { DEV_LOG_ERROR = 100, DEV_LOG_WARNING = 200, DEV_LOG_INFO = 300, DEV_LOG_DEBUG = 400 };

// One line to the installed handler, or to stderr without one.
void dev_log(int level, const char *format, ...)
#ifdef __GNUC__
	__attribute__((format(printf, 2, 3)))
#endif
	;
