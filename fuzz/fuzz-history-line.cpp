// Lines of the upgrade history (history.jsonl), which a power cut or another program may have
// left in any state, read as kestroctl history reads them.
#include "fuzz-common.hpp"
#include "flows/upgrade-history.hpp"

#include <algorithm>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	static const std::string path = Fuzz::scratchFolder() + "/history.jsonl";
	std::ofstream(path, std::ios::binary | std::ios::trunc) << Fuzz::text(data, size);

	const UpgradeHistory::Reading reading = UpgradeHistory::read(QString::fromStdString(path));

	// Every line is an entry, a verdict or a warning, never more than one of them.
	const qsizetype lines = std::count(data, data + size, '\n') + 1;
	if (reading.entries.size() + reading.warnings.size() > lines)
		abort();
	return 0;
}
