// A 512 MiB package from the loopback stand-in service into Downloads, digest checked, through
// PackageDownload, against curl fetching the same file from the same service; and how much the
// program's resident memory grows while it downloads.

#include "bench-common.hpp"
#include "../../tests/network/network-fixture.hpp"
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
	options.titleKey = "Soft.Normal.DownloadTitle";
	options.progressLogLevel = LOG_INFO;
	ProgressAnswerer answerer;

	const QString curlTarget = work.filePath("curl.dmg");
	const qint64 baselineKiB = PeakResidentKiB();
	QString path;
	const std::vector<double> best = RaceAll(
		{[&]() { return RunProgram("curl", {"-sf", "-o", curlTarget, url}); },
		 [&]() {
			 if (!path.isEmpty())
				 QFile::remove(path); // a file already there would be reused
			 ProgressDialog view;
			 const PackageDownload::Result result = PackageDownload::run(record, options, view);
			 path = result.path;
			 return result.ready && result.fresh;
		 },
		 // No download that checks the digest can beat hashing alone.
		 [&]() { return RunProgram("md5sum", {curlTarget}); }});
	const qint64 growthKiB = PeakResidentKiB() - baselineKiB;
	QFile::remove(path);
	if (best.empty()) {
		fprintf(stderr, "a run failed (are curl and md5sum installed?)\n");
		return 1;
	}
	const double curl = best[0], ours = best[1], md5sum = best[2];

	printf("curl:                          %8.1f MiB/s\n", MiBPerSecond(curl));
	printf("PackageDownload (with MD5):    %8.1f MiB/s\n", MiBPerSecond(ours));
	printf("ratio (goal >= 1.0):           %8.2f\n", curl / ours);
	printf("resident growth (goal < 32 MiB): %6.1f MiB\n", growthKiB / 1024.0);
	printf("md5sum of the same file:       %8.1f MiB/s\n", MiBPerSecond(md5sum));
	printf("ceiling (md5sum against curl): %8.2f\n", curl / md5sum);
	return 0;
}
