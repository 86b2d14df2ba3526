/*
 * Builds, parses and checks firmware packages: key=value header lines closed by an empty line,
 * then a payload whose size and CRC-32 the header records. build() prepends headerText() to the
 * payload. parse() checks bytes held in memory, while checkFile() streams a file one chunk at a
 * time, and judgeFile() adds the firmware-line and version tests on top of it. ChunkedCopy then
 * extracts the payload range into a file of its own in steps.
 */
#include "fw-package.hpp"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <strings.h>

// libobs declares its C functions without C linkage for C++.
extern "C" {
#include <util/crc32.h>
}

namespace FwPackage {

namespace {

const char *const magicLine = "KSFW/1";
const size_t maxHeaderSize = 4096;

// Only digits of the base are accepted, so the sign, spaces and 0x prefix that strtoull would take
// are rejected. The 20-character limit and the errno test stop values beyond 64 bits, and max caps
// the range. Example: "256" with max 255 fails, and "ff" in base 16 gives 255.
bool parseUnsigned(const std::string &text, int base, uint64_t max, uint64_t &value)
{
	if (text.empty() || text.size() > 20)
		return false;
	for (char c : text) {
		bool ok = base == 16 ? isxdigit((unsigned char)c) : isdigit((unsigned char)c);
		if (!ok)
			return false;
	}
	errno = 0;
	unsigned long long v = strtoull(text.c_str(), nullptr, base);
	if (errno != 0 || v > max)
		return false;
	value = v;
	return true;
}

// Keeps each header value on its own line; a newline inside a value would split it into a bogus
// field.
bool validField(const std::string &value)
{
	return !value.empty() && value.find('\n') == std::string::npos && value.find('\r') == std::string::npos;
}

} // namespace

const std::vector<ProductType> &productTypes()
{
	static const std::vector<ProductType> types = {
		{0, "Zorin", {"zorin", "release", "sigma-s1"}},
		{1, "Zorin4K", {"zorin4k", "release", "sigma-s2"}},
		{2, "Zorin2", {"zorin2", "release", "sigma-s1"}},
		{3, "ZorinAir", {"zorinair", "release", "ingenic-t31"}},
		{4, "Pavo", {"pavo", "release", "novatek-n6"}},
		{5, "Pavo4K", {"pavo4k", "release", "novatek-n6"}},
		{6, "Ilo", {"ilo", "release", "sigma-s2"}},
		{7, "Quillbox", {"quillbox", "release", "realtek-r3"}},
	};
	return types;
}

const ProductType *findProductType(const FirmwareLine &line)
{
	for (const ProductType &type : productTypes())
		if (type.line == line)
			return &type;
	return nullptr;
}

const ProductType *findProductType(const std::string &numberOrName)
{
	uint64_t number = 0;
	// A decimal within 0..size-1 picks the type by index, so "3" finds the fourth entry; "8" is
	// out of range and falls through to the name match.
	if (parseUnsigned(numberOrName, 10, productTypes().size() - 1, number))
		return &productTypes()[number];
	for (const ProductType &type : productTypes())
		if (strcasecmp(type.name, numberOrName.c_str()) == 0)
			return &type;
	return nullptr;
}

uint32_t versionNumber(const std::string &version)
{
	uint32_t number = 0;
	size_t start = 0;
	for (int i = 0; i < 4; i++) {
		size_t end = i < 3 ? version.find('.', start) : version.size();
		if (end == std::string::npos)
			return 0;
		uint64_t component = 0;
		std::string text = version.substr(start, end - start);
		// "01" is not a way to write 1: every version has one spelling.
		bool leadingZero = text.size() > 1 && text[0] == '0';
		if (text.size() > 3 || leadingZero || !parseUnsigned(text, 10, 255, component))
			return 0;
		number = (number << 8) | uint32_t(component);
		start = end + 1;
	}
	return number;
}

uint32_t crc32(const std::string &data)
{
	return calc_crc32(0, data.data(), data.size());
}

uint32_t crc32(uint32_t crc, const char *data, size_t size)
{
	return calc_crc32(crc, data, size);
}

std::string headerText(const FirmwareLine &line, const std::string &version, uint64_t payloadSize,
		       uint32_t payloadCrc, std::string &error)
{
	if (!validField(line.product) || !validField(line.branch) || !validField(line.platform)) {
		error = "product, branch and platform must be non-empty single-line texts";
		return std::string();
	}
	if (versionNumber(version) == 0) {
		error = "invalid version '" + version + "' (expected four numbers 0-255, e.g. 1.4.0.2)";
		return std::string();
	}
	char crc[16];
	// Always eight lowercase hex digits, the only length parseHeader accepts for payload-crc32.
	snprintf(crc, sizeof(crc), "%08x", payloadCrc);
	return std::string(magicLine) + "\nproduct=" + line.product + "\nbranch=" + line.branch +
	       "\nplatform=" + line.platform + "\nversion=" + version + "\npayload-size=" + std::to_string(payloadSize) +
	       "\npayload-crc32=" + crc + "\n\n";
}

std::string build(const FirmwareLine &line, const std::string &version, const std::string &payload,
		  std::string &error)
{
	std::string bytes = headerText(line, version, payload.size(), crc32(payload), error);
	return bytes.empty() ? bytes : bytes + payload;
}

namespace {

// Reads the header at the start of a package; headerSize counts the bytes up to the payload.
bool parseHeader(const std::string &start, Header &header, size_t &headerSize, std::string &error)
{
	size_t headerEnd = start.find("\n\n");
	// The magic line and its newline must come first. The pair of newlines that closes the header
	// must start within the first maxHeaderSize bytes.
	if (start.compare(0, strlen(magicLine) + 1, std::string(magicLine) + "\n") != 0) {
		error = "not a firmware package (no KSFW/1 header)";
		return false;
	}
	if (headerEnd == std::string::npos || headerEnd > maxHeaderSize) {
		error = "package header is not terminated";
		return false;
	}

	Header h;
	bool sizeSeen = false, crcSeen = false;
	// The field text ends just before the closing pair, so the empty line yields no getline entry.
	std::istringstream lines(start.substr(strlen(magicLine) + 1, headerEnd - strlen(magicLine) - 1));
	std::string fieldLine;
	while (std::getline(lines, fieldLine)) {
		size_t eq = fieldLine.find('=');
		std::string key = fieldLine.substr(0, eq);
		std::string value = eq == std::string::npos ? std::string() : fieldLine.substr(eq + 1);
		uint64_t number = 0;
		// A repeated key overwrites the earlier value. A line without '=' or with an empty value
		// fails at once.
		if (eq == std::string::npos || value.empty()) {
			error = "malformed header line '" + fieldLine + "'";
			return false;
		} else if (key == "product") {
			h.line.product = value;
		} else if (key == "branch") {
			h.line.branch = value;
		} else if (key == "platform") {
			h.line.platform = value;
		} else if (key == "version") {
			h.version = value;
		} else if (key == "payload-size" && parseUnsigned(value, 10, UINT64_MAX, number)) {
			h.payloadSize = number;
			sizeSeen = true;
		} else if (key == "payload-crc32" && value.size() == 8 && parseUnsigned(value, 16, UINT32_MAX, number)) {
			h.payloadCrc = uint32_t(number);
			crcSeen = true;
		} else {
			error = "unknown or malformed header field '" + fieldLine + "'";
			return false;
		}
	}
	// Fields may come in any order, but all six must appear.
	if (h.line.product.empty() || h.line.branch.empty() || h.line.platform.empty() || h.version.empty() ||
	    !sizeSeen || !crcSeen) {
		error = "package header lacks product, branch, platform, version, payload-size or payload-crc32";
		return false;
	}
	if (versionNumber(h.version) == 0) {
		error = "invalid package version '" + h.version + "'";
		return false;
	}
	header = h;
	// Counts both newlines of the closing pair, so the payload starts right after the empty line.
	headerSize = headerEnd + 2;
	return true;
}

bool checkPayload(const Header &header, uint64_t size, uint32_t crc, std::string &error)
{
	if (size != header.payloadSize) {
		error = "payload is " + std::to_string(size) + " bytes, header says " + std::to_string(header.payloadSize);
		return false;
	}
	if (crc != header.payloadCrc) {
		error = "payload checksum mismatch";
		return false;
	}
	return true;
}

struct FileCloser {
	void operator()(FILE *file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const std::string &path, const char *mode, std::string &error)
{
	File file(fopen(path.c_str(), mode));
	if (!file)
		error = std::string("cannot ") + (mode[0] == 'r' ? "open " : "create ") + path + ": " + strerror(errno);
	return file;
}

} // namespace

bool parse(const std::string &bytes, Header &header, std::string &payload, std::string &error)
{
	Header h;
	size_t headerSize = 0;
	if (!parseHeader(bytes, h, headerSize, error))
		return false;
	std::string body = bytes.substr(headerSize);
	if (!checkPayload(h, body.size(), crc32(body), error))
		return false;
	header = h;
	payload.swap(body);
	return true;
}

bool checkFile(const std::string &path, Header &header, uint64_t &payloadOffset, std::string &error)
{
	File file = openFile(path, "rb", error);
	if (!file)
		return false;
	std::vector<char> chunk(chunkSize);
	// maxHeaderSize + 2 bytes are enough to reach the end of a closing pair that starts at
	// maxHeaderSize, the latest position parseHeader accepts.
	size_t got = fread(chunk.data(), 1, maxHeaderSize + 2, file.get());
	Header h;
	size_t headerSize = 0;
	if (!parseHeader(std::string(chunk.data(), got), h, headerSize, error))
		return false;
	// The bytes read past the header are the payload's first.
	uint64_t size = got - headerSize;
	uint32_t crc = crc32(0, chunk.data() + headerSize, got - headerSize);
	// The rest is read one chunk at a time, extending crc and size, so memory use stays at one
	// chunk however large the package is.
	while ((got = fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
		crc = crc32(crc, chunk.data(), got);
		size += got;
	}
	if (ferror(file.get())) {
		error = "cannot read " + path;
		return false;
	}
	if (!checkPayload(h, size, crc, error))
		return false;
	header = h;
	payloadOffset = headerSize;
	return true;
}

bool readFile(const std::string &path, std::string &bytes, std::string &error)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		error = "cannot open " + path + ": " + strerror(errno);
		return false;
	}
	std::ostringstream content;
	content << in.rdbuf();
	if (in.bad()) {
		error = "cannot read " + path;
		return false;
	}
	bytes = content.str();
	return true;
}

bool writeFile(const std::string &path, const std::string &bytes, std::string &error)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	if (!out) {
		error = "cannot create " + path + ": " + strerror(errno);
		return false;
	}
	out.write(bytes.data(), std::streamsize(bytes.size()));
	out.close();
	if (!out) {
		error = "cannot write " + path;
		return false;
	}
	return true;
}

Fit judgeFile(const std::string &path, const FirmwareLine &line, const std::string &installed, Header &header,
	      uint64_t &payloadOffset, std::string &error)
{
	if (!checkFile(path, header, payloadOffset, error)) {
		error = "invalid package: " + error;
		return Fit::Invalid;
	}
	if (header.line != line) {
		error = "package is for " + header.line.toString() + ", not " + line.toString();
		return Fit::Invalid;
	}
	// Equal versions count as too old. An installed version that does not parse gives 0, so any
	// package that passed the checks counts as newer.
	if (versionNumber(header.version) <= versionNumber(installed)) {
		error = "package too old: " + header.version + " is not newer than " + installed;
		return Fit::TooOld;
	}
	return Fit::Fits;
}

ChunkedCopy::ChunkedCopy(const std::string &source, uint64_t offset_, uint64_t size_, const std::string &target_)
	: sourcePath(source), targetPath(target_), offset(offset_), total(size_)
{
}

bool ChunkedCopy::copyUpTo(uint64_t end, std::string &error)
{
	// Both files are opened on the first call only and stay open between calls. If anything fails
	// before both are open, in stays unset and the files close, so the next call starts over and
	// truncates the target again.
	if (!in) {
		File source = openFile(sourcePath, "rb", error);
		File target = source ? openFile(targetPath, "wb", error) : nullptr;
		if (!target)
			return false;
		if (fseeko(source.get(), off_t(offset), SEEK_SET) != 0) {
			error = "cannot read " + sourcePath;
			return false;
		}
		in = source.release();
		out = target.release();
		buffer.resize(chunkSize);
	}
	// Asking beyond the range copies only the rest; an end at or below copied writes nothing.
	end = std::min(end, total);
	while (copied < end) {
		// Each read takes at most one chunk and never passes end. Example: with total 2.5 MiB,
		// copyUpTo(total) reads 1 MiB, 1 MiB and 0.5 MiB.
		size_t want = size_t(std::min<uint64_t>(buffer.size(), end - copied));
		size_t got = fread(buffer.data(), 1, want, in);
		// A zero read means the source ended before offset + total or failed; feof tells the two
		// apart in the message.
		if (got == 0) {
			error = "cannot read " + sourcePath + (feof(in) ? ": file ends early" : "");
			return false;
		}
		if (fwrite(buffer.data(), 1, got, out) != got) {
			error = "cannot write " + targetPath + ": " + strerror(errno);
			return false;
		}
		copied += got;
	}
	// Only a call that completes the range flushes, so earlier calls may leave bytes in the stdio
	// buffer.
	if (copied == total && fflush(out) != 0) {
		error = "cannot write " + targetPath + ": " + strerror(errno);
		return false;
	}
	return true;
}

ChunkedCopy::~ChunkedCopy()
{
	// Only the handles close here; the target file is left on disk.
	if (in)
		fclose(in);
	if (out)
		fclose(out);
}

} // namespace FwPackage
