// Version strings of release records ("2.0.12.0") and their numbers.
#include "fuzz-common.hpp"
#include "service/common-util.hpp"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	// Release records carry versions as JSON strings, so as UTF-8 text.
	const unsigned int number = CommUtil::verStrToUint(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));

	// Every number has a spelling that reads back as itself.
	if (CommUtil::verStrToUint(CommUtil::verUintToStr(number)) != number)
		abort();
	return 0;
}
