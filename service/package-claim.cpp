/*
 * Writes and reads the trusted comment of a release signature: a tag followed by seven key=value
 * fields in the fixed order of keys. Both directions pass each value through takeValue(), so
 * toComment() writes only what parse() will accept. parse() splits on single spaces, checks the
 * tag and the field count, then each key in its place, and fills the caller's claim only once all
 * seven values are valid.
 */
#include "package-claim.hpp"

#include <array>
#include <tuple>
#include <vector>

namespace {

const std::string_view tag = "kestro-release";
// The order here is the order in the comment, and takeValue() picks each field's check by its
// index in this array.
const std::array<std::string_view, 7> keys = {"product", "branch", "platform", "version",
					      "status",	 "size",   "sha256"};
constexpr size_t maxValueLength = 128;

bool isDigit(char c)
{
	return c >= '0' && c <= '9';
}

bool isToken(std::string_view value)
{
	if (value.empty() || value.size() > maxValueLength)
		return false;
	for (const char c : value) {
		if (!isDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '.' && c != '_' &&
		    c != '+' && c != '-')
			return false;
	}
	return true;
}

// Decimal without leading zeros (a lone 0 aside), at most `max`.
bool parseNumber(std::string_view text, uint64_t max, uint64_t &value)
{
	// More than 20 digits cannot fit in 64 bits, and only a lone "0" may start with 0, so "007"
	// fails while "0" gives 0.
	if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
		return false;
	value = 0;
	for (const char c : text) {
		// Checked before multiplying: value*10+d stays within max exactly when value <=
		// (max-d)/10. With max 255 and value 25, a digit 6 gives (255-6)/10 = 24 < 25 and fails,
		// while a 5 gives 25 and passes.
		if (!isDigit(c) || value > (max - uint64_t(c - '0')) / 10)
			return false;
		value = value * 10 + uint64_t(c - '0');
	}
	return true;
}

bool isVersion(std::string_view text)
{
	size_t parts = 0;
	size_t start = 0;
	for (;;) {
		const size_t dot = text.find('.', start);
		uint64_t component = 0;
		// Each dot-separated part must be a number from 0 to 255; an empty part, as in "1..2.3" or
		// after a trailing dot, fails here.
		if (!parseNumber(text.substr(start, dot == std::string_view::npos ? dot : dot - start), 255, component))
			return false;
		parts++;
		if (dot == std::string_view::npos)
			return parts == 4;
		start = dot + 1;
	}
}

bool isSha256(std::string_view text)
{
	// Upper-case hex is refused, so each digest has only one accepted spelling.
	if (text.size() != 64)
		return false;
	for (const char c : text) {
		if (!isDigit(c) && !(c >= 'a' && c <= 'f'))
			return false;
	}
	return true;
}

// Checks one value by its key; `claim` receives it.
bool takeValue(size_t index, std::string_view value, PackageClaim &claim, std::string &error)
{
	const std::string key(keys[index]);
	// Every value must first be a token of allowed characters within maxValueLength; version, size
	// and sha256 then get their own check. Other fields are stored even when invalid, in a claim
	// that both callers discard on failure.
	bool valid = isToken(value);
	switch (index) {
	case 0:
		claim.product = value;
		break;
	case 1:
		claim.branch = value;
		break;
	case 2:
		claim.platform = value;
		break;
	case 3:
		claim.version = value;
		valid = valid && isVersion(value);
		break;
	case 4:
		claim.status = value;
		break;
	case 5:
		valid = valid && parseNumber(value, UINT64_MAX, claim.size);
		break;
	default:
		claim.sha256 = value;
		valid = valid && isSha256(value);
		break;
	}
	if (!valid)
		error = "the release signature's " + key + " \"" + std::string(value.substr(0, maxValueLength)) +
			"\" is not valid";
	return valid;
}

} // namespace

bool PackageClaim::toComment(std::string &comment, std::string &error) const
{
	// size is written as its decimal text, which always passes the number check.
	const std::string values[] = {product, branch, platform, version, status, std::to_string(size), sha256};
	// Used only for validation: each value goes through takeValue() and the filled copy is
	// discarded.
	PackageClaim checked;
	comment = std::string(tag);
	// On failure, comment is left holding the tag and the fields before the invalid one.
	for (size_t i = 0; i < keys.size(); i++) {
		if (!takeValue(i, values[i], checked, error))
			return false;
		comment += " " + std::string(keys[i]) + "=" + values[i];
	}
	return true;
}

bool PackageClaim::parse(std::string_view comment, PackageClaim &claim, std::string &error)
{
	std::vector<std::string_view> words;
	size_t start = 0;
	for (;;) {
		const size_t space = comment.find(' ', start);
		// Every single space splits, so a doubled or trailing space yields an empty word that
		// fails the count or field checks; there is always at least one word.
		words.push_back(comment.substr(start, space == std::string_view::npos ? space : space - start));
		if (space == std::string_view::npos)
			break;
		start = space + 1;
	}
	// An empty comment gives one empty word and fails here.
	if (words[0] != tag) {
		error = "the trusted comment is not a release's (\"" + std::string(tag) + " ...\")";
		return false;
	}
	if (words.size() != keys.size() + 1) {
		error = "the trusted comment has " + std::to_string(words.size() - 1) + " fields, not " +
			std::to_string(keys.size());
		return false;
	}
	PackageClaim parsed;
	for (size_t i = 0; i < keys.size(); i++) {
		const std::string_view word = words[i + 1];
		const size_t equals = word.find('=');
		// Only the first '=' splits, and the key must be the one this position expects, so fields
		// out of order are refused.
		if (equals == std::string_view::npos || word.substr(0, equals) != keys[i]) {
			error = "field " + std::to_string(i + 1) + " of the trusted comment is not " +
				std::string(keys[i]) + "=...";
			return false;
		}
		if (!takeValue(i, word.substr(equals + 1), parsed, error))
			return false;
	}
	// claim is written only on success, so a failed parse leaves the caller's claim as it was.
	claim = parsed;
	return true;
}

bool PackageClaim::operator==(const PackageClaim &other) const
{
	// All seven fields are compared, so two claims that differ only in status are unequal.
	return std::tie(product, branch, platform, version, status, size, sha256) ==
	       std::tie(other.product, other.branch, other.platform, other.version, other.status, other.size,
			other.sha256);
}
