// kestroctl's command line: the words of argv, split here at NUL bytes.
#include "fuzz-common.hpp"
#include "cli/cli-options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	QStringList arguments{"kestroctl"};
	for (const QByteArray &word : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0'))
		arguments << QString::fromLocal8Bit(word);

	const CliOptions options = CliOptions::parse(arguments);

	// A command line taken runs something, with timeouts it can wait for; a wrong one says why
	// and is used for nothing else.
	if (!options.error.isEmpty())
		return 0;
	if (options.command.isEmpty() && !options.help && !options.version)
		abort();
	if (options.serviceTimeoutMs <= 0 || options.restartTimeoutMs <= 0)
		abort();
	return 0;
}
