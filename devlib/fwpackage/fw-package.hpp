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
#include <cstdio>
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

// Four-component version "a.b.c.d" (each 0..255, no leading zeros) as one number, one byte per component;
// newer is greater, 0 means invalid.
uint32_t versionNumber(const std::string &version);

struct Header {
	FirmwareLine line;
	std::string version;
	uint64_t payloadSize = 0;
	uint32_t payloadCrc = 0;
};

uint32_t crc32(const std::string &data);
// Goes on from the checksum of the bytes before (0 for none).
uint32_t crc32(uint32_t crc, const char *data, size_t size);

// The header of a package with this payload; empty with error set when a field cannot be written
// (newline, bad version). The payload follows it directly.
std::string headerText(const FirmwareLine &line, const std::string &version, uint64_t payloadSize,
		       uint32_t payloadCrc, std::string &error);

// Whole package bytes; empty with error set when a field cannot be written (newline, bad version).
std::string build(const FirmwareLine &line, const std::string &version, const std::string &payload,
		  std::string &error);
// Splits and checks package bytes (header fields, version, payload size and checksum).
bool parse(const std::string &bytes, Header &header, std::string &payload, std::string &error);

// Package files are read, checked and copied this many bytes at a time, never whole: they can be
// larger than the memory a program should take for them.
const size_t chunkSize = 1 << 20;

// Checks a package file (header fields, version, payload size and checksum); payloadOffset is
// where its payload starts.
bool checkFile(const std::string &path, Header &header, uint64_t &payloadOffset, std::string &error);

enum class Fit { Fits, Invalid, TooOld };
// Whether a package file suits a camera of `line` running `installed`: Invalid when it does not
// check or belongs to another line, TooOld when not newer; `error` then says why.
Fit judgeFile(const std::string &path, const FirmwareLine &line, const std::string &installed, Header &header,
	      uint64_t &payloadOffset, std::string &error);

// Copies `size` bytes from `offset` of one file into a new file, a chunk at a time, in as many
// steps as the caller likes. The target stays where it is; the caller removes it when unwanted.
class ChunkedCopy {
public:
	ChunkedCopy(const std::string &source, uint64_t offset, uint64_t size, const std::string &target);
	~ChunkedCopy();
	ChunkedCopy(const ChunkedCopy &) = delete;
	ChunkedCopy &operator=(const ChunkedCopy &) = delete;

	// Copies until `end` bytes of the range are in the target (all written out at the end).
	bool copyUpTo(uint64_t end, std::string &error);
	uint64_t size() const { return total; }

private:
	const std::string sourcePath;
	const std::string targetPath;
	const uint64_t offset;
	const uint64_t total;
	uint64_t copied = 0;
	FILE *in = nullptr;
	FILE *out = nullptr;
	std::vector<char> buffer;
};

bool readFile(const std::string &path, std::string &bytes, std::string &error);
bool writeFile(const std::string &path, const std::string &bytes, std::string &error);

} // namespace FwPackage
