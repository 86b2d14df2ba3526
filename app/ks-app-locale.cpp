#include "app/ks-app-base.hpp"
#include "app/platform.hpp"

#include <util/base.h>
#include <util/config-file.h>
#include <util/util.hpp>

#include <algorithm>

namespace {

// The available code that a preferred tag asks for: the first whose text begins the tag, else
// the first sharing its two-letter language; empty when none fits.
std::string LocaleCodeForTag(const std::string &tag,
			     const std::vector<std::pair<std::string, std::string>> &available)
{
	for (const auto &locale : available) {
		const std::string &code = locale.first;
		if (tag.compare(0, code.size(), code) == 0)
			return code;
	}
	for (const auto &locale : available) {
		const std::string &code = locale.first;
		if (code.size() >= 2 && tag.size() >= 2 && code.compare(0, 2, tag, 0, 2) == 0)
			return code;
	}
	return std::string();
}

} // namespace

namespace {

// Written once at start-up, before any other thread asks for a text.
lookup_t *activeLookup = nullptr;

} // namespace

void SetLocaleLookup(lookup_t *lookup)
{
	activeLookup = lookup;
}

const char *LocaleText(const char *key)
{
	// Widgets may show text under a plain QApplication (tests, tools): then there is no lookup.
	const char *out = nullptr;
	if (activeLookup && text_lookup_getstr(activeLookup, key, &out))
		return out;
	return key;
}

QString LocaleString(const char *key)
{
	return QString::fromUtf8(LocaleText(key));
}

std::vector<std::pair<std::string, std::string>> GetLocaleNames()
{
	std::string path;
	if (!GetDataFilePath("locale.ini", path))
		throw "could not find locale.ini path";

	ConfigFile ini;
	if (ini.Open(path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		throw "could not open locale.ini";

	std::vector<std::pair<std::string, std::string>> names;
	size_t sections = config_num_sections(ini);
	names.reserve(sections);
	for (size_t i = 0; i < sections; i++) {
		const char *code = config_get_section(ini, i);
		const char *name = config_get_string(ini, code, "Name");
		names.emplace_back(code, name ? name : "");
	}
	return names;
}

std::vector<std::string> GetPreferredLocales()
{
	std::vector<std::string> tags = GetSystemPreferredLanguages();
	auto available = GetLocaleNames();

	std::vector<std::string> result;
	for (const std::string &tag : tags) {
		std::string code = LocaleCodeForTag(tag, available);
		if (!code.empty() && std::find(result.begin(), result.end(), code) == result.end())
			result.push_back(code);
	}
	return result;
}
