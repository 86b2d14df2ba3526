#pragma once

// Firmware packages: a short text header naming the firmware line and version, then the payload.
//
//   KSFW/1
//   product=zorin
//   branch=release
//   platform=sigma-s1
//   version=1.4.0.2
//   payload-size=262144
//   payload-crc32=1c291ca3
//   <empty line>
//   <payload bytes>
//
// Shared by the simulated cameras (which install packages) and the stand-in release service.

#include <cstdint>
#include <string>
#include <vector>

namespace FwPackage {

struct FirmwareLine {
	std::string product;
	std::string branch;
	std::string platform;

	bool operator==(const FirmwareLine &other) const
	{
		return product == other.product && branch == other.branch && platform == other.platform;
	}
	bool operator!=(const FirmwareLine &other) const { return !(*this == other); }
	std::string toString() const { return product + "/" + branch + "/" + platform; }
};

// One camera model: its product type number (0..7), its name and its firmware line.
struct ProductType {
	int type;
	const char *name;
	FirmwareLine line;
};

// All product types, indexed by type number.
const std::vector<ProductType> &productTypes();
// The product type whose firmware line this is, or nullptr.
const ProductType *findProductType(const FirmwareLine &line);
// Type by number (0..7) or by name (any case), or nullptr.
const ProductType *findProductType(const std::string &numberOrName);

// Four-component version "a.b.c.d" (each 0..255) as one number, one byte per component;
// newer is greater, 0 means invalid.
uint32_t versionNumber(const std::string &version);

struct Header {
	FirmwareLine line;
	std::string version;
	uint64_t payloadSize = 0;
	uint32_t payloadCrc = 0;
};

uint32_t crc32(const std::string &data);

// Whole package bytes; empty with error set when a field cannot be written (newline, bad version).
std::string build(const FirmwareLine &line, const std::string &version, const std::string &payload,
		  std::string &error);
// Splits and checks package bytes (header fields, version, payload size and checksum).
bool parse(const std::string &bytes, Header &header, std::string &payload, std::string &error);

enum class Fit { Fits, Invalid, TooOld };
// Whether package bytes suit a camera of `line` running `installed`: Invalid when they do not
// parse or belong to another line, TooOld when not newer; `error` then says why.
Fit judge(const std::string &bytes, const FirmwareLine &line, const std::string &installed, Header &header,
	  std::string &payload, std::string &error);

bool readFile(const std::string &path, std::string &bytes, std::string &error);
bool writeFile(const std::string &path, const std::string &bytes, std::string &error);

} // namespace FwPackage
