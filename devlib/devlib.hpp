#pragma once

#include <cstdarg>

// Receives every log line of the device library; (nullptr, nullptr) removes the handler.
typedef void (*dev_log_handler_t)(int level, const char *format, va_list args, void *param);
void dev_set_log_handler(dev_log_handler_t handler, void *param);
