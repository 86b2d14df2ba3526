#include "devlib.hpp"
#include "devlib-log.hpp"

#include <cstdio>
#include <mutex>

namespace {
std::mutex logMutex;
dev_log_handler_t logHandler = nullptr;
void *logParam = nullptr;
}

void dev_set_log_handler(dev_log_handler_t handler, void *param)
{
	std::lock_guard<std::mutex> lock(logMutex);
	logHandler = handler;
	logParam = param;
}

void dev_log(int level, const char *format, ...)
{
	// Held while the handler runs, so that resetting the handler waits for lines in flight.
	std::lock_guard<std::mutex> lock(logMutex);
	va_list args;
	va_start(args, format);
	if (logHandler) {
		logHandler(level, format, args, logParam);
	} else {
		fputs("devlib: ", stderr);
		vfprintf(stderr, format, args);
		fputc('\n', stderr);
	}
	va_end(args);
}
