/*
 * Waits for one ReleaseLookup answer in a local event loop, which runs only if ask did not already
 * answer before returning.
 */
#include "cli/newest-release.hpp"

#include <QEventLoop>

#include <optional>

ReleaseLookup::Result NewestRelease(const std::string &sn)
{
	ReleaseLookup lookup;
	QEventLoop loop;
	std::optional<ReleaseLookup::Result> answer;
	QObject::connect(&lookup, &ReleaseLookup::answered, &loop, [&](const ReleaseLookup::Result &result) {
		answer = result;
		loop.quit();
	});
	lookup.ask(sn);
	if (!answer)
		loop.exec();
	return *answer;
}
