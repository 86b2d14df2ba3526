// How much memory the device library takes, and how long it makes the caller wait, when a camera
// is upgraded with a large package. Prints each figure with a reference from the same run: the
// package size for memory, a plain read of the package for time.
#include "devlib.hpp"
#include "fw-package.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const uint64_t packageMiB = 512;
const uint64_t memoryGoalMiB = 64;
// One MiB, so the package body is packageMiB blocks, packageMiB * blockSize bytes in all.
const size_t blockSize = 1 << 20;

double msSince(Clock::time_point start)
{
	return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/self/status in KiB.
uint64_t statusKiB(const char *field)
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, strlen(field), field) == 0)
			return std::stoull(line.substr(strlen(field) + 1));
	return 0;
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS.
void resetPeak()
{
	std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes the package a block at a time, as it is measured against reading it that way.
bool writePackage(const std::string &path, int productType, const std::string &version)
{
	std::vector<char> block(blockSize);
	// Each byte of one block is the top eight bits of a 64-bit linear congruential step; that
	// block is repeated for the whole body, so no 512 MiB buffer is held.
	uint64_t state = 0x9E3779B97F4A7C15ull;
	for (char &byte : block) {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		byte = char(state >> 56);
	}
	uint32_t crc = 0;
	// Chains the CRC over the same block packageMiB times, exactly the bytes the loop below writes
	// after the header.
	for (uint64_t i = 0; i < packageMiB; i++)
		crc = FwPackage::crc32(crc, block.data(), block.size());
	std::string error;
	std::string header = FwPackage::headerText(FwPackage::productTypes()[productType].line, version,
						   packageMiB * blockSize, crc, error);
	std::ofstream out(path, std::ios::binary);
	out << header;
	for (uint64_t i = 0; i < packageMiB; i++)
		out.write(block.data(), std::streamsize(block.size()));
	return bool(out);
}

double plainReadMs(const std::string &path)
{
	Clock::time_point start = Clock::now();
	std::ifstream in(path, std::ios::binary);
	std::vector<char> block(blockSize);
	// Full blocks keep the loop going; a final short read fails but leaves gcount above zero for
	// one more turn, and the next read ends it.
	while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
	}
	return msSince(start);
}

// The first (0 %) and the last report of one run.
class Reports {
public:
	explicit Reports(Clock::time_point start_) : start(start_) {}
	void report(int percent)
	{
		std::lock_guard<std::mutex> lock(mutex);
		// Only the first 0 % report is timed; repeats are ignored.
		if (percent == 0 && firstMs < 0)
			firstMs = msSince(start);
		// 100 or a negative percent is the final report; last starts at 1, which is neither, so
		// waitForLast blocks until one comes.
		if (percent == 100 || percent < 0) {
			last = percent;
			done.notify_all();
		}
	}
	int waitForLast()
	{
		std::unique_lock<std::mutex> lock(mutex);
		// The predicate also returns at once if the final report came before the wait.
		done.wait(lock, [this] { return last != 1; });
		return last;
	}
	double firstReportMs()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return firstMs;
	}

private:
	const Clock::time_point start;
	std::mutex mutex;
	std::condition_variable done;
	double firstMs = -1;
	int last = 1;
};

void quietLog(int level, const char *format, va_list args, void *)
{
	// Keeps only levels up to 200, on stderr.
	if (level > 200)
		return;
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
}

std::shared_ptr<Device> waitForCamera(const std::string &sn)
{
	// Polls every 10 ms for at most 1000 tries, about ten seconds, then gives null.
	for (int i = 0; i < 1000; i++) {
		if (std::shared_ptr<Device> device = Devices::get().getDevBySn(sn))
			return device;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return nullptr;
}

void printRun(const char *name, int result, double firstReportMs, double readMs, uint64_t growthKiB)
{
	// With 300 ms to the first report and a 150 ms read the ratio is 2.00 x; a growth of 40960 KiB
	// is 40.0 MiB, 0.078 x the package, and met as it is below 64 * 1024 KiB.
	printf("%s: %s; start to 0 %% report %.0f ms (%.2f x a plain read of the package, %.0f ms); memory growth "
	       "%.1f MiB (%.3f x the package; goal below %llu MiB: %s)\n",
	       name, result == 100 ? "done" : "FAILED", firstReportMs, firstReportMs / readMs, readMs,
	       growthKiB / 1024.0, growthKiB / 1024.0 / double(packageMiB), (unsigned long long)memoryGoalMiB,
	       growthKiB < memoryGoalMiB * 1024 ? "met" : "missed");
}

} // namespace

int main()
{
	char pattern[] = "/tmp/bench-devlib-upgrade-XXXXXX";
	if (!mkdtemp(pattern)) {
		perror("mkdtemp");
		return 1;
	}
	const std::filesystem::path dir = pattern;
	const std::string uvcPackage = (dir / "zorin.bin").string(), mtpPackage = (dir / "zorinair.bin").string();
	if (!writePackage(uvcPackage, 0, "1.1.0.0") || !writePackage(mtpPackage, 3, "1.1.0.0")) {
		fprintf(stderr, "cannot write the packages into %s\n", pattern);
		return 1;
	}
	std::ofstream((dir / "scenario.json").string())
		<< R"({"timing": {"plugMs": 1, "restartMs": 10, "upgradeMs": 1000, "copyMs": 1000},
		       "cameras": [{"sn": "BENCH-UVC", "product": "Zorin", "version": "1.0.0.0"},
				   {"sn": "BENCH-MTP", "product": "ZorinAir", "version": "1.0.0.0", "mode": "mtp",
				    "sd": true, "sdTotal": 65535, "sdFree": 65535}]})";
	// Set before the first Devices::get() call, which waitForCamera makes.
	setenv("KESTRO_DEVSIM_SCENARIO", (dir / "scenario.json").c_str(), 1);
	setenv("KESTRO_DEVSIM_SOCKET", (dir / "devsim.sock").c_str(), 1);
	dev_set_log_handler(quietLog, nullptr);

	std::shared_ptr<Device> uvc = waitForCamera("BENCH-UVC"), mtp = waitForCamera("BENCH-MTP");
	if (!uvc || !mtp) {
		fprintf(stderr, "the simulated cameras did not come\n");
		return 1;
	}
	// Taken once and used as the time reference for both runs.
	double readMs = plainReadMs(uvcPackage);
	printf("package: %llu MiB\n", (unsigned long long)packageMiB);

	{
		// Each run resets the peak; growth is the peak after the run minus the resident size
		// before it.
		resetPeak();
		uint64_t before = statusKiB("VmRSS:");
		Clock::time_point start = Clock::now();
		Reports reports(start);
		DevUpgrade task("BENCH-UVC", DevUpgrade::DevUgTaskFirmware, uvcPackage);
		task.setFwDir((dir / "firmware").string());
		task.setUgProgressCallback([](void *context, int p, DevUpgrade::DevUgErrType) {
			static_cast<Reports *>(context)->report(p);
		}, &reports);
		task.start();
		int result = reports.waitForLast();
		printRun("UVC upgrade (DevUpgrade)", result, reports.firstReportMs(), readMs,
			 statusKiB("VmHWM:") - before);
	}
	{
		resetPeak();
		uint64_t before = statusKiB("VmRSS:");
		Clock::time_point start = Clock::now();
		Reports reports(start);
		// result is 100 only when opening SD write permission and the copy both return 0, else -1;
		// the copy is skipped if the first fails.
		int result = mtp->mtpOpenSdWritePermission() == 0 &&
					     mtp->mtpCopyFileToDir(mtpPackage, ".",
								   [&reports](const std::string &, int p) { reports.report(p); }) == 0
				     ? 100
				     : -1;
		printRun("MTP copy (mtpCopyFileToDir)", result, reports.firstReportMs(), readMs,
			 statusKiB("VmHWM:") - before);
	}
	Devices::get().close();
	std::filesystem::remove_all(dir);
	return 0;
}
