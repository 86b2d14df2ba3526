#include "fw-package.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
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
		if (end - start > 3 || !parseUnsigned(version.substr(start, end - start), 10, 255, component))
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

std::string build(const FirmwareLine &line, const std::string &version, const std::string &payload,
		  std::string &error)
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
	snprintf(crc, sizeof(crc), "%08x", crc32(payload));
	std::string bytes = std::string(magicLine) + "\nproduct=" + line.product + "\nbranch=" + line.branch +
			    "\nplatform=" + line.platform + "\nversion=" + version +
			    "\npayload-size=" + std::to_string(payload.size()) + "\npayload-crc32=" + crc + "\n\n";
	bytes += payload;
	return bytes;
}

bool parse(const std::string &bytes, Header &header, std::string &payload, std::string &error)
{
	size_t headerEnd = bytes.find("\n\n");
	if (bytes.compare(0, strlen(magicLine) + 1, std::string(magicLine) + "\n") != 0) {
		error = "not a firmware package (no KSFW/1 header)";
		return false;
	}
	if (headerEnd == std::string::npos || headerEnd > maxHeaderSize) {
		error = "package header is not terminated";
		return false;
	}

	Header h;
	bool sizeSeen = false, crcSeen = false;
	std::istringstream lines(bytes.substr(strlen(magicLine) + 1, headerEnd - strlen(magicLine) - 1));
	std::string fieldLine;
	while (std::getline(lines, fieldLine)) {
		size_t eq = fieldLine.find('=');
		std::string key = fieldLine.substr(0, eq);
		std::string value = eq == std::string::npos ? std::string() : fieldLine.substr(eq + 1);
		uint64_t number = 0;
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
	if (h.line.product.empty() || h.line.branch.empty() || h.line.platform.empty() || h.version.empty() ||
	    !sizeSeen || !crcSeen) {
		error = "package header lacks product, branch, platform, version, payload-size or payload-crc32";
		return false;
	}
	if (versionNumber(h.version) == 0) {
		error = "invalid package version '" + h.version + "'";
		return false;
	}
	std::string body = bytes.substr(headerEnd + 2);
	if (body.size() != h.payloadSize) {
		error = "payload is " + std::to_string(body.size()) + " bytes, header says " +
			std::to_string(h.payloadSize);
		return false;
	}
	if (crc32(body) != h.payloadCrc) {
		error = "payload checksum mismatch";
		return false;
	}
	header = h;
	payload.swap(body);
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

Fit judge(const std::string &bytes, const FirmwareLine &line, const std::string &installed, Header &header,
	  std::string &payload, std::string &error)
{
	if (!parse(bytes, header, payload, error)) {
		error = "invalid package: " + error;
		return Fit::Invalid;
	}
	if (header.line != line) {
		error = "package is for " + header.line.toString() + ", not " + line.toString();
		return Fit::Invalid;
	}
	if (versionNumber(header.version) <= versionNumber(installed)) {
		error = "package too old: " + header.version + " is not newer than " + installed;
		return Fit::TooOld;
	}
	return Fit::Fits;
}

} // namespace FwPackage
