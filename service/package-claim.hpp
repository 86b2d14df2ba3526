#pragma once

// What a release signature vouches for, carried as the signature's trusted comment:
//
//   kestro-release product=P branch=B platform=PL version=V status=S size=N sha256=HEX
//
// product, branch and platform name the line (a camera's firmware line, or the application's
// Kestro_Upgrade/OA_E/MacOS); V is a four-part version a.b.c.d (0-255, no leading zeros); N the
// package's size in bytes (decimal, no leading zeros); HEX its SHA-256 in 64 lower-case hex
// digits. Values are 1-128 characters of A-Z a-z 0-9 . _ + -. The keys come in this order, each
// once, separated by single spaces. A signature of 2.1.0.5 therefore cannot pass for 2.3.0.0,
// for another line, or for other bytes.

#include <cstdint>
#include <string>
#include <string_view>

struct PackageClaim {
	std::string product;
	std::string branch;
	std::string platform;
	std::string version;
	std::string status;
	uint64_t size = 0;
	std::string sha256; // lower-case hex

	// False with `error` when a field cannot be written in the format above.
	bool toComment(std::string &comment, std::string &error) const;
	// Strict: anything but the format above is refused with `error`.
	static bool parse(std::string_view comment, PackageClaim &claim, std::string &error);

	bool operator==(const PackageClaim &other) const;
	bool operator!=(const PackageClaim &other) const { return !(*this == other); }
};
