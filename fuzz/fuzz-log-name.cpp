// The dated names of log files ("2024-03-07 09-05-41.txt").
#include "fuzz-common.hpp"
#include "app/ks-app-log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	// File names come from the folder listing as C text.
	const std::string name = Fuzz::text(data, size);
	convert_log_name(name.c_str());
	return 0;
}
