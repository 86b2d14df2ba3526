// Writes or inspects firmware packages.
#include "fw-package.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const usage =
	"usage: kestro-fwpack --type TYPE --version A.B.C.D [--size BYTES | --payload FILE] OUTPUT\n"
	"       kestro-fwpack --product P --branch B --platform X --version A.B.C.D [...] OUTPUT\n"
	"       kestro-fwpack --show PACKAGE\n"
	"TYPE is a product type number (0-7) or name (Zorin, Zorin4K, Zorin2, ZorinAir, Pavo,\n"
	"Pavo4K, Ilo, Quillbox). Without --payload the payload is SIZE (default 262144) bytes\n"
	"derived from the firmware line and version, so the same arguments give the same file.\n";

// Every failure exits with status 1.
int fail(const std::string &message)
{
	fprintf(stderr, "kestro-fwpack: %s\n", message.c_str());
	return 1;
}

// Seeds a 64-bit xorshift from the CRC-32 of the seed text and keeps the low byte of each state,
// so equal seed text and size always give the same bytes.
std::string generatedPayload(const std::string &seedText, size_t size)
{
	uint64_t state = 0x9E3779B97F4A7C15ull ^ FwPackage::crc32(seedText);
	std::string payload(size, '\0');
	for (size_t i = 0; i < size; i++) {
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		payload[i] = char(state & 0xFF);
	}
	return payload;
}

int show(const std::string &path)
{
	std::string error;
	FwPackage::Header header;
	uint64_t payloadOffset = 0;
	if (!FwPackage::checkFile(path, header, payloadOffset, error))
		return fail(path + ": " + error);
	const FwPackage::ProductType *type = FwPackage::findProductType(header.line);
	printf("product=%s\nbranch=%s\nplatform=%s\nversion=%s\npayload-size=%llu\nproduct-type=%s\n",
	       header.line.product.c_str(), header.line.branch.c_str(), header.line.platform.c_str(),
	       header.version.c_str(), (unsigned long long)header.payloadSize,
	       type ? (std::to_string(type->type) + " " + type->name).c_str() : "unknown");
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	FwPackage::FirmwareLine line;
	std::string version, payloadFile, output;
	unsigned long long size = 262144;

	// An option given as the last argument has no value and falls through to the
	// unexpected-argument error.
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		bool hasValue = i + 1 < argc;
		if (arg == "-h" || arg == "--help") {
			fputs(usage, stdout);
			return 0;
		} else if (arg == "--show" && hasValue) {
			// --show ends parsing at once; every argument after it is ignored.
			return show(argv[i + 1]);
		} else if (arg == "--type" && hasValue) {
			const FwPackage::ProductType *type = FwPackage::findProductType(std::string(argv[++i]));
			if (!type)
				return fail(std::string("unknown product type '") + argv[i] + "'");
			// --type replaces the whole firmware line, so a --product, --branch or --platform
			// before it is lost and one after it overrides that part.
			line = type->line;
		} else if (arg == "--product" && hasValue) {
			line.product = argv[++i];
		} else if (arg == "--branch" && hasValue) {
			line.branch = argv[++i];
		} else if (arg == "--platform" && hasValue) {
			line.platform = argv[++i];
		} else if (arg == "--version" && hasValue) {
			version = argv[++i];
		} else if (arg == "--payload" && hasValue) {
			payloadFile = argv[++i];
		} else if (arg == "--size" && hasValue) {
			char *end = nullptr;
			size = strtoull(argv[++i], &end, 10);
			// Rejects an empty value, trailing characters and sizes over 1 GiB; "-1" wraps in
			// strtoull to a huge value and is rejected too.
			if (!*argv[i] || *end || size > (1ull << 30))
				return fail(std::string("invalid size '") + argv[i] + "'");
		} else if (arg[0] != '-' && output.empty()) {
			output = arg;
		} else {
			fputs(usage, stderr);
			return fail("unexpected argument '" + arg + "'");
		}
	}
	if (output.empty() || version.empty()) {
		fputs(usage, stderr);
		return fail("an output file and --version are required");
	}

	std::string error, payload;
	if (!payloadFile.empty()) {
		if (!FwPackage::readFile(payloadFile, payload, error))
			return fail(error);
	} else {
		// The seed text is the line's text, a slash and the version, so changing either changes
		// the whole payload.
		payload = generatedPayload(line.toString() + "/" + version, size_t(size));
	}
	std::string bytes = FwPackage::build(line, version, payload, error);
	if (bytes.empty() || !FwPackage::writeFile(output, bytes, error))
		return fail(error);
	// An unmatched line only warns: the package is already written and the exit status stays 0.
	if (!FwPackage::findProductType(line))
		fprintf(stderr, "kestro-fwpack: warning: %s is not the firmware line of any camera\n",
			line.toString().c_str());
	return 0;
}
