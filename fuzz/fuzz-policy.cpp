// kestroctl's policy files, as read from disk: the bytes of a regular file of at most 1 MiB.
#include "fuzz-common.hpp"
#include "cli/policy.hpp"
#include "service/common-util.hpp"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	static const std::string path = Fuzz::scratchFolder() + "/policy.json";
	std::ofstream(path, std::ios::binary | std::ios::trunc) << Fuzz::text(data, size);

	Policy policy;
	QString error;
	const bool loaded = Policy::load(QString::fromStdString(path), policy, error);

	// A policy taken holds only what apply can act on; one refused always says why.
	if (loaded != error.isEmpty())
		abort();
	for (const QString &want : policy.products) {
		if (want != "newest" && !CommUtil::isVersionString(want))
			abort();
	}
	return 0;
}
