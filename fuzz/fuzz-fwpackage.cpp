// Firmware packages: the whole-buffer reader, the chunked file reader and the payload copy.
#include "fuzz-common.hpp"
#include "fw-package.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	static const std::string packagePath = Fuzz::scratchFolder() + "/package.bin";
	static const std::string payloadPath = Fuzz::scratchFolder() + "/payload.bin";

	const std::string bytes = Fuzz::text(data, size);
	FwPackage::Header parsed;
	std::string payload, error;
	// The whole-buffer reader, whose header and payload the file readers must match.
	const bool parsedOk = FwPackage::parse(bytes, parsed, payload, error);

	// The file readers need these bytes on disk; an unwritable scratch folder stops the run.
	if (!FwPackage::writeFile(packagePath, bytes, error))
		abort();
	FwPackage::Header checked;
	uint64_t offset = 0;
	const bool checkedOk = FwPackage::checkFile(packagePath, checked, offset, error);

	// Both readers take the same packages and read the same header from them.
	if (parsedOk != checkedOk)
		abort();
	if (!checkedOk)
		return 0;
	// Besides the header, the payload must run from the reported offset to the file's end.
	if (parsed.line != checked.line || parsed.version != checked.version ||
	    parsed.payloadSize != checked.payloadSize || offset + payload.size() != bytes.size())
		abort();

	FwPackage::Header judged;
	uint64_t judgedOffset = 0;
	// Result ignored: judging only has to finish on any package that checked.
	FwPackage::judgeFile(packagePath, FwPackage::productTypes()[0].line, "1.0.0.0", judged, judgedOffset, error);

	FwPackage::ChunkedCopy copy(packagePath, offset, checked.payloadSize, payloadPath);
	std::string copied;
	// A limit of UINT64_MAX copies the whole payload in one call; the copy must equal parse's
	// payload.
	if (!copy.copyUpTo(UINT64_MAX, error) || !FwPackage::readFile(payloadPath, copied, error) || copied != payload)
		abort();
	return 0;
}
