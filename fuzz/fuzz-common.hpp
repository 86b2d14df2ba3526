#pragma once

// Shared by the fuzz targets: log handlers that format every line (so bad format arguments
// still show) and write nothing, and a scratch folder of the run.

#include <devlib.hpp>

#include <QtGlobal>

#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace Fuzz {

inline void discardLine(int, const char *format, va_list args, void *)
{
	char line[4096];
	vsnprintf(line, sizeof(line), format, args);
}

inline void discardQtMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Call once, first thing; true so it can initialise a static.
inline bool quietLogs()
{
	base_set_log_handler(discardLine, nullptr);
	dev_set_log_handler(discardLine, nullptr);
	qInstallMessageHandler(discardQtMessage);
	return true;
}

// A folder of this process, removed at exit. Never freed, so the exit handler can still read it.
inline const std::string &scratchFolder()
{
	static const std::string *folder = [] {
		std::string pattern = (std::filesystem::temp_directory_path() / "ks-fuzz-XXXXXX").string();
		if (!mkdtemp(&pattern[0]))
			abort();
		atexit([] {
			std::error_code ignored;
			std::filesystem::remove_all(scratchFolder(), ignored);
		});
		return new std::string(pattern);
	}();
	return *folder;
}

inline std::string text(const uint8_t *data, size_t size)
{
	return std::string(reinterpret_cast<const char *>(data), size);
}

} // namespace Fuzz
