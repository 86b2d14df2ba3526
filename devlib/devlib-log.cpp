#include "devlib.hpp"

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
