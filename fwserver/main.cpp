// kestro-fwserver: a stand-in for the maker's release service, for demos and tests.
#include "approval.hpp"
#include "catalog.hpp"
#include "faults.hpp"
#include "fw-package.hpp"
#include "mirror.hpp"
#include "release-server.hpp"
#include "sample-catalog.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// The help text every subcommand's parser shows. The 5 s and 128 KiB it states match the defaults
// of GuardedServer::Limits, so changing either means changing the other.
const char *const description =
	"A stand-in for the release service of KESTRO Upgrade. It listens on 127.0.0.1 (--address\n"
	"chooses another, e.g. 0.0.0.0 for a mirror the rooms reach) and answers\n"
	"  POST /sms/v1/software-latest        the application's release (product, branch, os_platform_name)\n"
	"  POST /dms/v1/devices/firmwares-latest a firmware release (product, branch, slug_name)\n"
	"  POST /dms/v1/devices/infos          a registration report, appended to the reports file\n"
	"  GET  /packages/NAME                 a package named by a record's download_url\n"
	"Without \"version\" in the body the newest release of the line is sent, with it the release of\n"
	"that version; none gives 404 with a JSON error body. Packages come with an ETag (their MD5)\n"
	"and answer Range requests with 206, If-Range honoured. Records carry md5 and sha256, and\n"
	"signature_url (the package's URL + .minisig) once the release is approved.\n"
	"\n"
	"Over HTTP a request must arrive within 5 s and hold at most 128 KiB; a client that sends or\n"
	"takes nothing for 5 s is dropped.\n"
	"\n"
	"The catalog folder holds catalog.json and the package files. When it has no catalog.json it\n"
	"is filled with sample releases: firmware for every simulated camera model and the\n"
	"application at its own version 2.0.12.0 (so no update is offered at each start).\n"
	"\n"
	"Adding a release (then restart the service):\n"
	"  kestro-fwserver add-release [--catalog DIR] [--note LAN=TEXT]... PACKAGE\n"
	"      a firmware package (as written by kestro-fwpack); its header names the line and version\n"
	"  kestro-fwserver add-release [--catalog DIR] --application --version 2.0.13.0 [--note ...] FILE\n"
	"      an application release (product Kestro_Upgrade, branch OA_E, platform MacOS)\n"
	"  Other options: --product, --branch, --platform, --version (firmware: all four skip reading\n"
	"  the package), --status (default stable). The file is copied into the catalog folder; size\n"
	"  and MD5 are computed from it. catalog.json may also be edited by hand: one entry per\n"
	"  release with kind, product, branch, platform, version, status, file and notes.\n"
	"\n"
	"Approving releases (minisign signatures; a running service serves them from the next request):\n"
	"  kestro-fwserver keygen PREFIX\n"
	"      writes PREFIX.pub (for the rooms' trusted-keys.d) and PREFIX.key (secret, mode 0600)\n"
	"  kestro-fwserver approve [--catalog DIR] --key PREFIX.key PRODUCT VERSION\n"
	"      signs that release: PRODUCT as kestro-fwpack --type names it (Zorin4K), or\n"
	"      Kestro_Upgrade for the application; the signature goes beside the package\n"
	"  serve --approved-only offers and serves approved releases only.\n"
	"\n"
	"Mirroring another service (for networks without the internet):\n"
	"  kestro-fwserver mirror --upstream URL [--upstream-ca PEM] [--catalog DIR]\n"
	"                         [--products Zorin,ZorinAir,Kestro_Upgrade]\n"
	"      stores the upstream's newest release of every line (or of those named) with its package,\n"
	"      checked against the record's md5 and sha256; then serve the catalog\n"
	"\n"
	"Faults for tests (--fault KEY[=VALUE], repeatable; or at run time: POST /_faults with a JSON\n"
	"object of the same keys, which replaces them all; GET /_faults shows them):\n"
	"  path=PREFIX       only requests whose path starts with PREFIX\n"
	"  delay_ms=N        wait N ms before answering\n"
	"  status=N          answer with HTTP status N and status_body=TEXT\n"
	"  reply_body=TEXT   the JSON endpoints answer 200 with TEXT\n"
	"  pieces=N          JSON replies sent chunked in N pieces, piece_pause_ms=N apart (200)\n"
	"  truncate          announce the full length, send half, close\n"
	"  stall             send half, then nothing for stall_ms=N (120000) or until stopped, then close\n"
	"  wrong_md5         records carry a digest that does not match the package\n"
	"  trickle_ms=N      bodies go out one byte every N ms\n"
	"  drop_after=N      a package download is cut after N body bytes, once (drop_every_time: always)\n"
	"  ignore_range      range requests get the whole package (200)\n"
	"  refuse_range      range requests get 416\n"
	"  change_etag       every package answer names another ETag, so If-Range never matches\n"
	"  no_length         packages go out whole and chunked, without Content-Length";

// The folder sits under the platform's per-user data location, and every subcommand's --catalog
// defaults to it.
QString defaultCatalog()
{
	return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/kestro-fwserver/catalog";
}

// Always returns 1, so a command can end with return fail(...).
int fail(const QString &message)
{
	fprintf(stderr, "kestro-fwserver: %s\n", qPrintable(message));
	return 1;
}

// Sample fills a missing catalog with sample releases. Empty, used by mirror, writes an empty
// catalog file, so only mirrored releases appear.
enum class WhenMissing { Sample, Empty };

// Opens the catalog, creating the sample one (or an empty one) when the folder has none.
bool openCatalog(Catalog &catalog, WhenMissing whenMissing = WhenMissing::Sample)
{
	QString error;
	// Only a missing catalog file triggers creation; an existing but broken file goes to load and
	// is reported there. The empty case must make the folder before save can write into it.
	if (!QFileInfo::exists(QDir(catalog.folder()).filePath(Catalog::fileName()))) {
		const bool created = whenMissing == WhenMissing::Sample
					     ? SampleCatalog::create(catalog.folder(), error)
					     : QDir().mkpath(catalog.folder()) && catalog.save(error);
		if (!created) {
			// A failure that left no message gets a generic one naming the folder.
			fail(error.isEmpty() ? "cannot create " + catalog.folder() : error);
			return false;
		}
		fprintf(stderr, "kestro-fwserver: created %s catalog in %s\n",
			whenMissing == WhenMissing::Sample ? "the sample" : "an empty", qPrintable(catalog.folder()));
	}
	QStringList problems;
	// Every problem load reports is printed, but the result depends only on load's return value,
	// not on whether problems is empty.
	const bool loaded = catalog.load(problems);
	for (const QString &problem : problems)
		fail(problem);
	return loaded;
}

QCommandLineOption catalogOption()
{
	// Builds a new option on each call because each subcommand builds its own parser.
	return {"catalog", "Catalog folder (default " + defaultCatalog() + ").", "dir", defaultCatalog()};
}

int addRelease(const QStringList &arguments)
{
	QCommandLineParser parser;
	parser.setApplicationDescription(description);
	parser.addHelpOption();
	parser.addOption(catalogOption());
	parser.addOption({"application", "The file is an application release."});
	parser.addOption({"product", "Product.", "name"});
	parser.addOption({"branch", "Branch.", "name"});
	parser.addOption({"platform", "Platform (slug_name or os_platform_name).", "name"});
	parser.addOption({"version", "Version a.b.c.d.", "version"});
	parser.addOption({"status", "Status (part of the downloaded file's name).", "text", "stable"});
	parser.addOption({"note", "Release notes in one language, e.g. en-US=Faster focus.", "lan=text"});
	parser.addPositionalArgument("file", "The package file.");
	// QCommandLineParser::process exits the program on --help or an unknown option.
	parser.process(arguments);
	if (parser.positionalArguments().size() != 1)
		return fail("add-release needs exactly one package file");
	const QString path = parser.positionalArguments().first();

	Release release;
	release.status = parser.value("status");
	release.product = parser.value("product");
	release.branch = parser.value("branch");
	release.platform = parser.value("platform");
	release.version = parser.value("version");
	// An application release fills an unset product, branch or platform from fixed defaults. Any
	// of these given on the command line is kept.
	if (parser.isSet("application")) {
		release.kind = Release::Kind::Application;
		release.product = release.product.isEmpty() ? "Kestro_Upgrade" : release.product;
		release.branch = release.branch.isEmpty() ? "OA_E" : release.branch;
		release.platform = release.platform.isEmpty() ? "MacOS" : release.platform;
	} else if (release.product.isEmpty() || release.branch.isEmpty() || release.platform.isEmpty() ||
		   release.version.isEmpty()) {
		// The package says which line and version it is; a camera refuses a broken one.
		std::string bytes, payload, error;
		FwPackage::Header header;
		// The header is read only when one of the four is missing, and then all four come from it,
		// overriding the command line. A lone --product is therefore ignored.
		if (!FwPackage::readFile(path.toStdString(), bytes, error) ||
		    !FwPackage::parse(bytes, header, payload, error))
			return fail(path + ": " + QString::fromStdString(error));
		release.product = QString::fromStdString(header.line.product);
		release.branch = QString::fromStdString(header.line.branch);
		release.platform = QString::fromStdString(header.line.platform);
		release.version = QString::fromStdString(header.version);
	}
	for (const QString &note : parser.values("note")) {
		// equals <= 0 rejects both a missing '=' and an empty language such as "=text". The text
		// after the first '=' may itself contain '=' or be empty.
		const int equals = note.indexOf('=');
		if (equals <= 0)
			return fail(QString("--note needs LAN=TEXT, got \"%1\"").arg(note));
		release.notes.append(QJsonObject{{"lan", note.left(equals)}, {"desc", note.mid(equals + 1)}});
	}

	Catalog catalog(parser.value("catalog"));
	QString error;
	// When openCatalog fails it has already printed its problems and error stays empty, so only
	// catalog.add's error is printed here.
	if (!openCatalog(catalog) || !catalog.add(release, path, error))
		return error.isEmpty() ? 1 : fail(error);
	// The summary is printed from the catalog's stored entry rather than from the local release.
	const Release *added = catalog.find(release);
	printf("added %s %s/%s/%s %s (%s, %lld bytes, md5 %s) to %s; restart the service to offer it\n",
	       qPrintable(Catalog::kindName(added->kind)), qPrintable(added->product), qPrintable(added->branch),
	       qPrintable(added->platform), qPrintable(added->version), qPrintable(added->file),
	       (long long)added->size, qPrintable(added->md5), qPrintable(catalog.folder()));
	return 0;
}

int keygen(const QStringList &arguments)
{
	QCommandLineParser parser;
	parser.setApplicationDescription(description);
	parser.addHelpOption();
	parser.addPositionalArgument("prefix", "Writes PREFIX.pub and PREFIX.key.");
	parser.process(arguments);
	if (parser.positionalArguments().size() != 1)
		return fail("keygen needs exactly one PREFIX");
	const QString prefix = parser.positionalArguments().first();
	QString error;
	// The key pair is written by Approval::makeKeyPair; this command only checks for a single
	// prefix and reports the result.
	if (!Approval::makeKeyPair(prefix, error))
		return fail(error);
	printf("wrote %s.pub and %s.key; keep the .key secret, give the .pub to the rooms\n", qPrintable(prefix),
	       qPrintable(prefix));
	return 0;
}

int approve(const QStringList &arguments)
{
	QCommandLineParser parser;
	parser.setApplicationDescription(description);
	parser.addHelpOption();
	parser.addOption(catalogOption());
	parser.addOption({"key", "Secret key file (as keygen or minisign -G -W writes it).", "file"});
	parser.addPositionalArgument("product", "Zorin4K, ... (kestro-fwpack --type), or Kestro_Upgrade.");
	parser.addPositionalArgument("version", "Version a.b.c.d.");
	parser.process(arguments);
	// Both positional arguments and --key are required.
	if (parser.positionalArguments().size() != 2 || !parser.isSet("key"))
		return fail("approve needs --key FILE, a PRODUCT and a VERSION");
	Release query;
	// lineOfProduct turns the product name into the query's line, and the version is added after
	// it. An unknown name ends the command before the catalog is opened.
	if (!Catalog::lineOfProduct(parser.positionalArguments()[0], query))
		return fail("unknown product " + parser.positionalArguments()[0] +
			    " (a kestro-fwpack --type name, or Kestro_Upgrade)");
	query.version = parser.positionalArguments()[1];

	Catalog catalog(parser.value("catalog"));
	QString error;
	// openCatalog has already printed why it failed, so only the exit code is returned.
	if (!openCatalog(catalog))
		return 1;
	const Release *release = catalog.find(query);
	if (!release)
		return fail(QString("the catalog has no release %1 of %2/%3/%4")
				    .arg(query.version, query.product, query.branch, query.platform));
	// release points into the catalog, which is passed along with it to Approval::approve.
	if (!Approval::approve(catalog, *release, parser.value("key"), error))
		return fail(error);
	printf("approved %s/%s/%s %s: %s\n", qPrintable(release->product), qPrintable(release->branch),
	       qPrintable(release->platform), qPrintable(release->version), qPrintable(catalog.signaturePath(*release)));
	return 0;
}

int mirror(const QStringList &arguments)
{
	QCommandLineParser parser;
	parser.setApplicationDescription(description);
	parser.addHelpOption();
	parser.addOption(catalogOption());
	parser.addOption({"upstream", "Base URL of the service to mirror.", "url"});
	parser.addOption({"upstream-ca", "Certificate authority (PEM) of an HTTPS upstream, in place of the system's.",
			  "file"});
	parser.addOption({"products", "Only these lines: Zorin,ZorinAir,... (kestro-fwpack --type), Kestro_Upgrade.",
			  "names"});
	parser.process(arguments);
	const QUrl upstream(parser.value("upstream"));
	// Accepts only a valid http or https URL and no positional arguments.
	if (!parser.positionalArguments().isEmpty() || !upstream.isValid() ||
	    (upstream.scheme() != "http" && upstream.scheme() != "https"))
		return fail("mirror needs --upstream http(s)://HOST[:PORT]");

	QList<Release> lines;
	QStringList names = parser.value("products").split(',', Qt::SkipEmptyParts);
	// Without --products, every known firmware product type plus the application line is mirrored.
	if (names.isEmpty()) {
		for (const FwPackage::ProductType &type : FwPackage::productTypes())
			names << type.name;
		names << "Kestro_Upgrade";
	}
	for (const QString &name : names) {
		Release line;
		// Names are trimmed, so a space after a comma is accepted. One unknown name ends the
		// command before anything is fetched.
		if (!Catalog::lineOfProduct(name.trimmed(), line))
			return fail("unknown product " + name + " (a kestro-fwpack --type name, or Kestro_Upgrade)");
		lines << line;
	}

	Catalog catalog(parser.value("catalog"));
	// A missing catalog is created empty rather than with samples, so the mirror holds only what
	// the upstream offers.
	if (!openCatalog(catalog, WhenMissing::Empty))
		return 1;
	Mirror mirror(catalog, upstream, parser.value("upstream-ca"));
	bool failed = false;
	// Each line is fetched even after another has failed, and the exit code is 1 if any failed.
	for (const Release &line : lines) {
		QString note, error;
		if (mirror.fetch(line, note, error))
			printf("%s\n", qPrintable(note));
		else {
			fail(error);
			failed = true;
		}
	}
	return failed ? 1 : 0;
}

int serve(const QStringList &arguments)
{
	QCommandLineParser parser;
	parser.setApplicationDescription(description);
	parser.addHelpOption();
	parser.addOption(catalogOption());
	parser.addOption({"address", "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1"});
	parser.addOption({"port", "Port (default 8765; 0 picks a free one).", "port", "8765"});
	parser.addOption({"cert", "Certificate file (PEM): serve HTTPS, with --key.", "file"});
	parser.addOption({"key", "Private key file (PEM) of --cert.", "file"});
	parser.addOption({"reports", "File of registration reports, one JSON line each (default "
				     "reports.jsonl in the catalog folder).",
			  "file"});
	parser.addOption({"request-log", "Also record every request (method, path, headers, body) here.", "file"});
	parser.addOption({"transfer-log", "Also record every package download as served (file, status, first byte, "
					  "bytes sent) here.",
			  "file"});
	parser.addOption({"approved-only", "Offer and serve approved releases only."});
	parser.addOption({"fault", "A fault for tests, see above.", "key[=value]"});
	parser.addPositionalArgument("command", "add-release, keygen, approve or mirror (see above); none: serve.",
				     "[command]");
	parser.process(arguments);
	if (!parser.positionalArguments().isEmpty())
		return fail("unknown command " + parser.positionalArguments().first() + " (see --help)");

	bool portOk = false;
	const int port = parser.value("port").toInt(&portOk);
	// Port 0 passes this check, and 65535 is the upper bound.
	if (!portOk || port < 0 || port > 65535)
		return fail("bad port " + parser.value("port"));
	// HTTPS needs both --cert and --key; one without the other is refused.
	if (parser.isSet("cert") != parser.isSet("key"))
		return fail("HTTPS needs both --cert and --key");

	ReleaseServer::Settings settings;
	// Each --fault is KEY or KEY=VALUE. Without '=', left(-1) gives the whole text as key and an
	// empty value, which set reads as true for a flag; --fault stall turns stalling on, --fault
	// delay_ms=300 sets 300. Faults are parsed before the catalog opens, so a bad one fails at
	// once.
	for (const QString &fault : parser.values("fault")) {
		const int equals = fault.indexOf('=');
		QString error;
		if (!settings.faults.set(fault.left(equals), equals < 0 ? QString() : fault.mid(equals + 1), error))
			return fail(error);
	}
	Catalog catalog(parser.value("catalog"));
	if (!openCatalog(catalog))
		return 1;
	// Without --reports, the reports file lives beside the catalog.
	settings.reportsPath =
		parser.isSet("reports") ? parser.value("reports") : QDir(catalog.folder()).filePath("reports.jsonl");
	settings.requestLogPath = parser.value("request-log");
	settings.transferLogPath = parser.value("transfer-log");
	settings.certPath = parser.value("cert");
	settings.keyPath = parser.value("key");
	settings.approvedOnly = parser.isSet("approved-only");
	settings.address = parser.value("address");

	// SIGINT and SIGTERM end the service through one waiting thread; the library's threads
	// inherit the blocked mask.
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);
	// The mask is set before the server and stopper thread exist, because sigtimedwait can only
	// take a signal that no other thread would receive and handle by default first.
	pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
	// With SIGPIPE ignored, a write to a closed connection fails with an error instead of ending
	// the process.
	signal(SIGPIPE, SIG_IGN);

	ReleaseServer server(catalog, settings);
	QString error;
	// Binding happens before the address is printed and before the stopper thread starts.
	if (!server.bind(port, error))
		return fail(error);
	std::atomic<bool> finished{false};
	// stopSignals is copied into the thread. server and finished are shared by reference and stay
	// valid because join runs before serve returns.
	std::thread stopper([&server, &finished, stopSignals] {
		const timespec tick{0, 50 * 1000 * 1000};
		bool asked = false;
		while (!finished) {
			// Each wait lasts at most 50 ms, so finished is checked regularly. Once a signal has
			// been seen, asked stays true.
			asked = asked || sigtimedwait(&stopSignals, nullptr, &tick) > 0;
			// A stop before the server runs would be lost: wait until it does.
			if (asked && server.isRunning()) {
				server.stop();
				return;
			}
			// After a signal, the loop keeps checking every 20 ms or so until run has started,
			// then stops it.
			if (asked)
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
	});

	printf("listening on %s\n", qPrintable(server.baseUrl()));
	fflush(stdout);
	server.run();
	// finished ends the stopper loop when run returns without a signal having been taken.
	finished = true;
	stopper.join();
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QCoreApplication::setApplicationName("kestro-fwserver");
	QStringList arguments = QCoreApplication::arguments();
	// A subcommand is recognised only as the first argument and is removed, so its parser sees the
	// rest. Anything else goes to serve, which rejects unknown positional commands.
	const QMap<QString, int (*)(const QStringList &)> commands{
		{"add-release", addRelease}, {"keygen", keygen}, {"approve", approve}, {"mirror", mirror}};
	if (arguments.size() > 1 && commands.contains(arguments[1]))
		return commands.value(arguments.takeAt(1))(arguments);
	return serve(arguments);
}
