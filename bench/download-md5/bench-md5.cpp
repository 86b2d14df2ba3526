// MD5 of a 512 MiB file: CommUtil::md5ForFile against md5sum on the same file, page cache warm.

#include "bench-common.hpp"
#include "service/common-util.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QTemporaryDir dir;
	const QString path = dir.filePath("package.bin");
	if (!WriteBenchFile(path, BenchFileSize)) {
		fprintf(stderr, "cannot write %s\n", qPrintable(path));
		return 1;
	}
	// Warm the page cache so both sides read from memory.
	RunProgram("md5sum", {path});

	const BestTimes best = Race([&]() { return RunProgram("md5sum", {path}); },
				    [&]() {
					    QFile file(path);
					    return CommUtil::md5ForFile(&file, 0).size() == 16;
				    });
	if (!best.ok()) {
		fprintf(stderr, "a run failed\n");
		return 1;
	}

	printf("md5sum:                %8.1f MiB/s\n", MiBPerSecond(best.reference));
	printf("CommUtil::md5ForFile:  %8.1f MiB/s\n", MiBPerSecond(best.ours));
	printf("ratio (goal >= 0.95):  %8.2f\n", best.reference / best.ours);
	return 0;
}
