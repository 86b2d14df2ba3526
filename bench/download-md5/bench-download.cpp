// A 512 MiB package from the loopback stand-in service into Downloads, its MD5 and SHA-256 checked,
// through PackageDownload, against what bounds it and what a person would run by hand, all
// measured in the same run: the slower of md5sum and sha256sum alone on the same file (the least a
// check of both by hand costs, without the download), curl -o followed by md5sum and sha256sum, and
// curl alone. Also how much the program's resident memory grows,
// and the longest pause of the UI thread's event loop while it downloads against the longest
// while the program idles (what the machine's load alone costs).

#include "bench-common.hpp"
#include "bench-table.hpp"
#include "../../tests/service/network-fixture.hpp"
#include "flows/download-texts.hpp"
#include "service/network.hpp"
#include "service/package-download.hpp"
#include "window/progress-dialog.hpp"

namespace {

void Quiet(int, const char *, va_list, void *) {}

QJsonObject FetchApplicationRecord()
{
	QJsonObject record;
	QNetworkReply *reply = Network::get()->getLatestInfo(Network::SoftwareInfo, "MacOS", false);
	QSignalSpy destroyed(reply, &QObject::destroyed);
	QObject context;
	Network::handleJsonReply(
		reply, &context, [&](const QByteArray &body) { record = QJsonDocument::fromJson(body).object(); },
		"query failed, error = %s");
	destroyed.wait(30000);
	record.insert("platform", record.take("os_platform_name"));
	return record;
}

// The longest time between two turns of the UI thread's event loop while armed, seen by a timer
// that asks to run every few milliseconds: a window cannot repaint more often than this.
class FrameGapProbe {
public:
	FrameGapProbe()
	{
		timer.setTimerType(Qt::PreciseTimer);
		timer.setInterval(5);
		QObject::connect(&timer, &QTimer::timeout, [this]() { tick(); });
	}
	void arm()
	{
		sinceTick.start();
		timer.start();
	}
	void disarm()
	{
		tick();
		timer.stop();
	}
	double longestMs() const { return longestNs / 1e6; }

private:
	void tick()
	{
		longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
		sinceTick.start();
	}

	QTimer timer;
	QElapsedTimer sinceTick;
	qint64 longestNs = 0;
};

QByteArray Speed(double seconds, const char *what)
{
	return QByteArray::number(MiBPerSecond(seconds), 'f', 1) + " MiB/s " + what;
}

// Runs the event loop for ms milliseconds with nothing else to do.
void Idle(int ms)
{
	QEventLoop loop;
	QTimer::singleShot(ms, &loop, &QEventLoop::quit);
	loop.exec();
}

// A row whose figure is checked against a limit, with no reference to divide by.
void PrintLimitRow(const char *benchmark, const QByteArray &figure, const QByteArray &reference, bool met,
		   const char *goal)
{
	printf("row\t%s\t%s\t%s\t-\t%s\t%s\n", benchmark, figure.constData(), reference.constData(), goal,
	       met ? "yes" : "no");
	fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
	qputenv("QT_QPA_PLATFORM", "offscreen");
	TestHome home;
	QDir().mkpath(home.path() + "/Downloads");
	KSApp app(argc, argv, nullptr);
	base_set_log_handler(Quiet, nullptr);
	app.appInit();

	QTemporaryDir work;
	const QString package = work.filePath("kestro-upgrade-9.0.0.0.dmg");
	const QString catalog = work.filePath("catalog");
	if (!WriteBenchFile(package, BenchFileSize) ||
	    FwServerFixture::addRelease(catalog, {"--application", "--version", "9.0.0.0"}, package) != 0) {
		fprintf(stderr, "cannot prepare the catalog in %s\n", qPrintable(work.path()));
		return 1;
	}
	QFile::remove(package);

	FwServerFixture server({}, {"--catalog", catalog});
	if (!server.isRunning()) {
		fprintf(stderr, "the service did not start: %s\n", qPrintable(server.errors()));
		return 1;
	}
	config_set_string(app.GlobalConfig(), "General", "ServerUrl", server.baseUrl().toUtf8().constData());
	const QJsonObject record = FetchApplicationRecord();
	const QString url = record.value("download_url").toString();
	if (url.isEmpty()) {
		fprintf(stderr, "no application record\n");
		return 1;
	}

	PackageDownload::Options options;
	options.extension = "dmg";
	options.texts = DownloadTexts("Soft.Normal.DownloadTitle");
	options.progressLogLevel = LOG_INFO;
	ProgressAnswerer answerer;
	FrameGapProbe frameGap;
	FrameGapProbe idleGap;

	const QString curlTarget = work.filePath("curl.dmg");
	const qint64 baselineKiB = PeakResidentKiB();
	QString path;
	const std::vector<double> best = RaceAll(
		{[&]() { return RunProgram("curl", {"-sf", "-o", curlTarget, url}); },
		 [&]() {
			 if (!path.isEmpty())
				 QFile::remove(path); // a file already there would be reused
			 ProgressDialog view(nullptr, "Download");
			 frameGap.arm();
			 const PackageDownload::Result result = PackageDownload::run(record, options, view);
			 frameGap.disarm();
			 path = result.path;
			 return result.ready && result.fresh;
		 },
		 [&]() { return RunProgram("md5sum", {curlTarget}); },
		 [&]() { return RunProgram("sha256sum", {curlTarget}); },
		 // What a person would run by hand: the download, then its digests.
		 [&]() {
			 return RunProgram("curl", {"-sf", "-o", curlTarget, url}) && RunProgram("md5sum", {curlTarget}) &&
				RunProgram("sha256sum", {curlTarget});
		 },
		 [&]() {
			 idleGap.arm();
			 Idle(1500);
			 idleGap.disarm();
			 return true;
		 }});
	const qint64 growthKiB = PeakResidentKiB() - baselineKiB;
	QFile::remove(path);
	if (best.empty()) {
		fprintf(stderr, "a run failed (are curl, md5sum and sha256sum installed?)\n");
		return 1;
	}
	if (!record.value("sha256").isString()) {
		fprintf(stderr, "the record names no sha256: only the MD5 was checked\n");
		return 1;
	}
	const double curl = best[0], ours = best[1], slowerDigest = std::max(best[2], best[3]), byHand = best[4];

	const char *name = "package download of 512 MiB, MD5 and SHA-256";
	PrintRow(name, Speed(ours, "PackageDownload").constData(),
		 Speed(slowerDigest, "slower of md5sum, sha256sum alone").constData(), slowerDigest / ours, ">= 0.9");
	PrintRow("  against doing it by hand", Speed(ours, "PackageDownload").constData(),
		 Speed(byHand, "curl -o, then md5sum and sha256sum").constData(), byHand / ours, ">= 1.3");
	PrintRow("  against curl alone (no digest)", Speed(ours, "PackageDownload").constData(),
		 Speed(curl, "curl -o").constData(), curl / ours, "-");
	const double growthMiB = growthKiB / 1024.0;
	PrintLimitRow("  resident memory growth", QByteArray::number(growthMiB, 'f', 1) + " MiB", "-", growthMiB < 32,
		      "< 32 MiB");
	PrintLimitRow("  longest UI frame gap", QByteArray::number(frameGap.longestMs(), 'f', 1) + " ms downloading",
		      QByteArray::number(idleGap.longestMs(), 'f', 1) + " ms idle", frameGap.longestMs() <= 50,
		      "<= 50 ms");
	return 0;
}
