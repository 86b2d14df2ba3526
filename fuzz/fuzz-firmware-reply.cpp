// The firmware release reply: the service's answer for the selected camera, to both the latest
// and the current-firmware query.
#include "fuzz-window.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	static WindowMain *window = Fuzz::openWindow();

	const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
	window->onDevInfoFromServer(reply, false);
	window->onDevInfoFromServer(reply, true);
	Fuzz::settle();
	return 0;
}
