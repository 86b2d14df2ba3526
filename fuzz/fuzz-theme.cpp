// The KSTheme palette blocks of a theme style sheet.
#include "fuzz-common.hpp"
#include "window/ks-app.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	// Theme files are read as C text: the parser sees the input up to its first NUL.
	const std::string sheet = Fuzz::text(data, size);
	QPalette palette;
	KSApp::ParseThemePalette(sheet.c_str(), "fuzz.qss", palette);
	return 0;
}
