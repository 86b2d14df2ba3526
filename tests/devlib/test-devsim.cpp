// kestro-devsim and kestro-fwpack against a running device library.
#include "devlib-fixture.hpp"
#include "sim/control-server.hpp"

#include <QProcess>
#include <QTest>

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Timeout in milliseconds for every tool run and every polled wait in these tests, twenty seconds.
const int waitMs = 20000;

// Outcome of one tool run: exit code plus everything the tool wrote to standard output and
// standard error.
struct Run {
	// -100 when the tool did not finish within waitMs, -99 when it did not exit normally,
	// otherwise the tool's own exit code.
	int exitCode;
	QString out;
	QString err;
};

// Starts the named tool from the directory in KS_BIN_DIR and waits up to waitMs for it. Output is
// read only after the process has finished, and decoded as UTF-8. On a timeout the output is
// dropped and err carries "did not finish", so a message check fails with that text.
Run runTool(const QString &tool, const QStringList &arguments)
{
	QProcess process;
	process.start(qEnvironmentVariable("KS_BIN_DIR") + "/" + tool, arguments);
	if (!process.waitForFinished(waitMs))
		return {-100, QString(), "did not finish"};
	return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -99,
		QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

Run devsim(const QStringList &arguments)
{
	return runTool("kestro-devsim", arguments);
}

// Runs "list" and returns the first line whose first column is exactly sn. The trailing space
// keeps "Z1" from matching a line for "Z10". simplified() collapses the column padding to single
// spaces, so callers compare against single-spaced strings. Returns an empty string when no line
// matches, including when the tool itself fails.
QString listLine(const QString &sn)
{
	for (const QString &line : devsim({"list"}).out.split('\n'))
		if (line.startsWith(sn + " "))
			return line.simplified();
	return QString();
}

// A raw client of the control socket; -1 when nothing listens.
int connectTo(const QString &path)
{
	// The descriptor is closed on exec, so the tool processes started later in the same test do
	// not inherit it.
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	// Copying at most sizeof - 1 bytes into the zero-initialised address keeps sun_path
	// NUL-terminated. A longer path would be cut short.
	strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
	// Fails, for example, when the socket file is missing or nothing is listening on it. The
	// descriptor is closed so it does not leak.
	if (::connect(fd, (sockaddr *)&address, sizeof(address)) != 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name. Each test builds its
// own scenario, so no state carries over between them.
class TestDevsim : public QObject {
	Q_OBJECT

private slots:
	void listShowsEveryCamera();
	void plugUnplugAndAdd();
	void settingsAndFaultsReachTheCameras();
	void badCommands_data();
	void badCommands();
	void badRequestsAreRefused_data();
	void badRequestsAreRefused();
	void slowClientsHoldUpNobody_data();
	void slowClientsHoldUpNobody();
	void parallelClientsAreAllAnswered();
	void closeWithThousandsOfCameras_data();
	void closeWithThousandsOfCameras();
	void socketOpenWithoutScenario();
	void programNotRunning();
	void staleSocketIsReplaced();
	void fwpackWritesPackagesCamerasInstall();
	void fwpackRefusesBadArguments_data();
	void fwpackRefusesBadArguments();
};

void TestDevsim::listShowsEveryCamera()
{
	// Columns of a list line: serial, product, mode, version, plug state, battery, sd free/total
	// or "absent", orientation, faults or "-". Z4 shows the defaults: uvc, 100%, no sd, plugged.
	ScenarioFixture fixture(QJsonArray{camera("Z4", "Zorin4K", "1.3.2.0", {{"orientation", "portrait"}}),
					   camera("AIR1", "ZorinAir", "1.0.4.0",
						  {{"mode", "mtp"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2140}, {"battery", 80}}),
					   camera("Q1", "Quillbox", "1.1.0.0", {{"plugged", false}, {"faults", QJsonObject{{"occupied", true}}}})});
	// Q1 starts unplugged, so only Z4 and AIR1 enter the device list. Waiting for exactly two
	// makes sure both are up before listing.
	QTRY_COMPARE_WITH_TIMEOUT(int(Devices::get().getDevList().size()), 2, waitMs);
	Run run = devsim({"list"});
	QCOMPARE(run.exitCode, 0);
	// A header line beginning with SERIAL comes first.
	QVERIFY(run.out.startsWith("SERIAL"));
	QCOMPARE(listLine("Z4"), QString("Z4 Zorin4K uvc 1.3.2.0 plugged 100% absent portrait -"));
	QCOMPARE(listLine("AIR1"), QString("AIR1 ZorinAir mtp 1.0.4.0 plugged 80% 2140/3200 landscape -"));
	// An unplugged camera still lists, with its faults.
	QCOMPARE(listLine("Q1"), QString("Q1 Quillbox uvc 1.1.0.0 unplugged 100% absent landscape occupied"));
}

void TestDevsim::plugUnplugAndAdd()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin"), camera("P1", "Pavo", "1.0.0.0", {{"plugged", false}})});
	PlugRecorder plugs;
	plugs.listen();
	// Only Z1 is plugged at the start, so the first recorded event must be Z1 arriving.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);

	QCOMPARE(devsim({"plug", "P1"}).exitCode, 0);
	QCOMPARE(devsim({"unplug", "Z1"}).exitCode, 0);
	Run added = devsim({"add", "NEW7", "Ilo", "version=2.0.0.0", "battery=50"});
	QCOMPARE(added.exitCode, 0);
	QVERIFY(added.out.contains("NEW7 added"));
	// Three more events follow: P1 plugged, Z1 unplugged, and NEW7 added as a plugged camera.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 4, waitMs);
	std::vector<PlugRecorder::Event> events = plugs.events();
	QVERIFY(events[0] == PlugRecorder::Event({"Z1", true}));
	// Unplugging is immediate; plugging waits for enumeration: compare as a set.
	std::vector<PlugRecorder::Event> rest(events.begin() + 1, events.end());
	// Any order is accepted after the first event.
	for (const PlugRecorder::Event &expected : std::vector<PlugRecorder::Event>{{"P1", true}, {"Z1", false}, {"NEW7", true}})
		QVERIFY(std::find(rest.begin(), rest.end(), expected) != rest.end());
	std::shared_ptr<Device> added7 = Devices::get().getDevBySn("NEW7");
	// The Ilo product comes out as product type 6, with the version given on the add command.
	QCOMPARE(added7->productType(), 6);
	QCOMPARE(added7->devVersion(), std::string("2.0.0.0"));
}

void TestDevsim::settingsAndFaultsReachTheCameras()
{
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", {{"mode", "uvc"}}), camera("Z1", "Zorin")});
	PlugRecorder plugs;
	plugs.listen();
	// Both cameras start plugged: two events.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 2, waitMs);

	// Several name=value settings may go in one command.
	QCOMPARE(devsim({"set", "AIR1", "battery=24", "sd=on", "sdTotal=3200", "sdFree=99", "orientation=portrait"}).exitCode, 0);
	std::shared_ptr<Device> air = Devices::get().getDevBySn("AIR1");
	Device::CameraStatus status;
	air->cameraGetCameraStatusU(status);
	// Only the low seven bits of the battery field are compared, so whatever the top bit carries
	// does not affect the check.
	QCOMPARE(status.battery & 0x7F, 24);
	QCOMPARE(int(status.sdFree), 99);
	// Portrait is only checked as a non-zero orientation value.
	QVERIFY(status.orientation != 0);

	// A mode change re-enumerates the camera.
	QCOMPARE(devsim({"set", "AIR1", "mode=mtp"}).exitCode, 0);
	// The re-enumeration adds one unplug and one plug event, taking the count from 2 to 4.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 4, waitMs);
	// Looked up again after the re-enumeration, rather than reusing the pointer taken before the
	// mode change.
	air = Devices::get().getDevBySn("AIR1");
	QCOMPARE(air->devMode(), int(Device::DevModeMtp));

	QCOMPARE(devsim({"fault", "AIR1", "sdNotWritable=on"}).exitCode, 0);
	// With sdNotWritable on, opening the SD card for writing fails with -1.
	QCOMPARE(air->mtpOpenSdWritePermission(), -1);
	QVERIFY(listLine("AIR1").endsWith("sdNotWritable"));
	QCOMPARE(devsim({"fault", "AIR1", "staysAwayAfterRestart=on", "keepsOldVersion=on"}).exitCode, 0);
	// A second fault command adds to the faults already set. The list shows them comma-separated
	// in the order they were turned on.
	QVERIFY(listLine("AIR1").endsWith("sdNotWritable,staysAwayAfterRestart,keepsOldVersion"));
	QCOMPARE(devsim({"fault", "AIR1", "clear"}).exitCode, 0);
	// "clear" turns every fault off, and the faults column goes back to "-".
	QVERIFY(listLine("AIR1").endsWith(" -"));
	// No re-enumeration happens for faults, so the same device object sees the fault go away.
	QCOMPARE(air->mtpOpenSdWritePermission(), 0);

	QCOMPARE(devsim({"set", "Z1", "version=1.9.0.0"}).exitCode, 0);
	QCOMPARE(Devices::get().getDevBySn("Z1")->devVersion(), std::string("1.9.0.0"));
}

// Each row holds the arguments, the expected exit code and a text that must appear on standard
// error. The rows rely on the fixture in badCommands: Z1 is plugged and P1 is unplugged. Only a
// missing command gives exit code 2; every other refusal gives 1.
void TestDevsim::badCommands_data()
{
	QTest::addColumn<QStringList>("arguments");
	QTest::addColumn<int>("exitCode");
	QTest::addColumn<QString>("message");
	QTest::newRow("no command") << QStringList() << 2 << "usage: kestro-devsim";
	QTest::newRow("unknown command") << QStringList{"frobnicate"} << 1 << "unknown command 'frobnicate'";
	QTest::newRow("list with arguments") << QStringList{"list", "Z1"} << 1 << "usage: list";
	QTest::newRow("plug without serial") << QStringList{"plug"} << 1 << "usage: plug SERIAL";
	QTest::newRow("unknown serial") << QStringList{"unplug", "NOPE"} << 1 << "no camera with serial 'NOPE'";
	QTest::newRow("plugged already") << QStringList{"plug", "Z1"} << 1 << "Z1 is plugged in already";
	// A battery value of 200 lies outside the accepted range.
	QTest::newRow("bad value") << QStringList{"set", "Z1", "battery=200"} << 1 << "invalid value '200' for battery";
	QTest::newRow("no value") << QStringList{"set", "Z1", "battery"} << 1 << "expected name=value";
	QTest::newRow("nothing to set") << QStringList{"set", "Z1"} << 1 << "nothing to change";
	QTest::newRow("unknown fault") << QStringList{"fault", "Z1", "explodes=on"} << 1 << "unknown fault 'explodes'";
	QTest::newRow("camera exists") << QStringList{"add", "Z1", "Zorin"} << 1 << "exists already";
	QTest::newRow("unknown product") << QStringList{"add", "N1", "Webcam"} << 1 << "unknown product 'Webcam'";
	QTest::newRow("bad serial") << QStringList{"add", "a/b", "Zorin"} << 1 << "invalid serial";
	QTest::newRow("unplugged already") << QStringList{"unplug", "P1"} << 1 << "P1 is unplugged already";
	QTest::newRow("zorin in mtp mode") << QStringList{"set", "Z1", "mode=mtp"} << 1 << "a Zorin has no mtp mode";
	QTest::newRow("new zorin in mtp mode") << QStringList{"add", "N1", "Zorin", "mode=mtp"} << 1
					       << "a Zorin has no mtp mode";
	// sd=on and sdTotal are valid on their own. The command is refused only because free space
	// exceeds the total.
	QTest::newRow("sd free above total") << QStringList{"set", "Z1", "sd=on", "sdTotal=100", "sdFree=200"} << 1
					     << "sd free space 200 is above the total 100";
	// Version parts with a leading zero are refused.
	QTest::newRow("leading zero") << QStringList{"set", "Z1", "version=01.2.3.4"} << 1
				      << "invalid value '01.2.3.4' for version";
}

void TestDevsim::badCommands()
{
	QFETCH(QStringList, arguments);
	QFETCH(int, exitCode);
	QFETCH(QString, message);
	// A fresh scenario for every row, so one row's command cannot affect the next.
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0"), camera("P1", "Pavo", "1.0.0.0", {{"plugged", false}})});
	// Z1 must be up before the command is sent, so "unknown serial" really means an unknown
	// serial.
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	Run run = devsim(arguments);
	QCOMPARE(run.exitCode, exitCode);
	// On failure the whole standard error is printed.
	QVERIFY2(run.err.contains(message), qPrintable(run.err));
	// A refused command changes nothing.
	QCOMPARE(listLine("Z1"), QString("Z1 Zorin uvc 1.0.0.0 plugged 100% absent landscape -"));
}

void TestDevsim::badRequestsAreRefused_data()
{
	// Raw bytes written straight to the control socket, and the text the refusal must contain.
	QTest::addColumn<QByteArray>("request");
	QTest::addColumn<QString>("message");
	QTest::newRow("not a list") << QByteArray("{\"not\": \"a list\"}\n") << "malformed request";
	// A JSON list whose items are not all strings.
	QTest::newRow("not all words") << QByteArray("[\"list\", 5]\n") << "malformed request";
	// 70 KiB of '[' with no newline, so the request never ends before the size limit is reached.
	QTest::newRow("too large") << QByteArray(70 * 1024, '[') << "request too large";
}

void TestDevsim::badRequestsAreRefused()
{
	QFETCH(QByteArray, request);
	QFETCH(QString, message);
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")});
	LogCapture log;
	// Called only to bring the library up, so its control socket is served before connecting.
	Devices::get();
	int fd = connectTo(fixture.socketPath());
	QVERIFY(fd >= 0);
	// MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE
	// that would end the test run.
	QCOMPARE(send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
	// A zeroed buffer, and a read of at most 255 bytes, keep the answer NUL-terminated for the
	// QByteArray constructor. The check relies on the refusal arriving in one read.
	char answer[256] = {};
	QVERIFY(read(fd, answer, sizeof(answer) - 1) > 0);
	::close(fd);
	// The answer is compact JSON, so "ok":false appears with no space.
	QVERIFY2(QByteArray(answer).contains("\"ok\":false"), answer);
	QVERIFY(QByteArray(answer).contains(message.toUtf8()));
	// The refusal also reaches the log, with the same text.
	QVERIFY(log.contains(message));
	// The program goes on serving.
	QCOMPARE(devsim({"list"}).exitCode, 0);
}

// The ways a client can stall the control server while holding its connection open.
enum class SlowClient {
	Idle,      // connects and sends nothing
	Trickling, // sends its request a byte at a time, for ever
	NeverReads // asks for an answer far larger than the socket's buffer and never reads it
};
// Needed so the enum can be stored in a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(SlowClient)

void TestDevsim::slowClientsHoldUpNobody_data()
{
	// Six rows: each behaviour once followed by other clients' commands, and once followed by
	// closing the library.
	QTest::addColumn<SlowClient>("behaviour");
	QTest::addColumn<int>("clients");
	QTest::addColumn<int>("cameras");
	QTest::addColumn<bool>("thenClose"); // else other clients ask
	for (bool close : {false, true}) {
		QByteArray then = close ? ", then close" : ", then other clients";
		QTest::newRow("ten idle clients" + then) << SlowClient::Idle << 10 << 1 << close;
		QTest::newRow("trickling request" + then) << SlowClient::Trickling << 1 << 1 << close;
		// Three clients each request a list of 5000 long-serial cameras, so every answer exceeds
		// what the socket buffers hold and stays unsent.
		QTest::newRow("answer never read" + then) << SlowClient::NeverReads << 3 << 5000 << close;
	}
}

void TestDevsim::slowClientsHoldUpNobody()
{
	QFETCH(SlowClient, behaviour);
	QFETCH(int, clients);
	QFETCH(int, cameras);
	QFETCH(bool, thenClose);
	QJsonArray list;
	for (int i = 0; i < cameras; i++)
		list.append(camera(("CAMERA-WITH-A-LONG-SERIAL-" + std::to_string(i)).c_str(), "Zorin", "1.0.0.0",
				   {{"plugged", false}}));
	ScenarioFixture fixture(list);
	LogCapture log;
	Devices::get();
	std::vector<int> slow;
	// Closes every slow client's descriptor on every way out of the test, including early returns
	// from failed checks.
	auto disconnect = qScopeGuard([&] {
		for (int fd : slow)
			::close(fd);
	});
	for (int i = 0; i < clients; i++) {
		slow.push_back(connectTo(fixture.socketPath()));
		QVERIFY(slow.back() >= 0);
	}
	std::atomic<bool> stop(false);
	std::thread trickle;
	if (behaviour == SlowClient::Trickling)
		trickle = std::thread([&] {
			const char request[] = "[\"list\"";
			// Cycles through the 7 bytes of an unterminated request, one byte every 100 ms, until
			// stop is set. With no closing bracket or newline the request never completes.
			for (size_t i = 0; !stop; i = (i + 1) % (sizeof(request) - 1)) {
				send(slow[0], request + i, 1, MSG_NOSIGNAL);
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
			}
		});
	// Declared after disconnect, so it is destroyed first: the trickling thread is stopped and
	// joined before its descriptor is closed.
	auto stopTrickling = qScopeGuard([&] {
		stop = true;
		if (trickle.joinable())
			trickle.join();
	});
	if (behaviour == SlowClient::NeverReads) {
		const char request[] = "[\"list\"]\n";
		for (int fd : slow)
			QCOMPARE(send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL), ssize_t(sizeof(request) - 1));
		// The answers are made, and wait for readers that never come.
		QTRY_COMPARE_WITH_TIMEOUT(log.lines().filter("devsim: list").size(), clients, waitMs);
	}

	if (!thenClose) {
		// Answered while the slow clients still hold their connections.
		const QString sn = "CAMERA-WITH-A-LONG-SERIAL-0";
		Run listed = devsim({"list"});
		QCOMPARE(listed.exitCode, 0);
		QVERIFY(listed.out.contains(sn + " "));
		QCOMPARE(devsim({"plug", sn}).exitCode, 0);
		QCOMPARE(devsim({"unplug", sn}).exitCode, 0);
		QVERIFY(listLine(sn).contains(" unplugged "));
		return;
	}
	// Closing runs on its own thread, so a hang shows up as a failed ten-second wait instead of a
	// stuck test.
	std::future<void> closing = std::async(std::launch::async, [] { Devices::get().close(); });
	QVERIFY(closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
}

void TestDevsim::parallelClientsAreAllAnswered()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	// More at once than the server holds: the rest wait their turn in the listen queue.
	std::vector<std::future<Run>> runs;
	// Forty tool processes run at once, each started from its own thread.
	for (int i = 0; i < 40; i++)
		runs.push_back(std::async(std::launch::async, [] { return devsim({"list"}); }));
	for (std::future<Run> &run : runs) {
		// Results are collected in start order, but each must be a complete, successful list.
		Run result = run.get();
		QCOMPARE(result.exitCode, 0);
		QVERIFY(result.out.contains("Z1 "));
	}
}

// Stands for the program's window: looks each reported camera up, as the window does, and notes
// any report that comes after the library promised there would be none.
class BusyListener {
public:
	// slowAfter is the report count from which every report slows down and halfway is signalled.
	explicit BusyListener(int slowAfter_) : slowAfter(slowAfter_) {}

	// Device-change callback. context is the BusyListener registered along with it.
	static void onChange(const std::string &sn, bool added, void *context)
	{
		auto *self = static_cast<BusyListener *>(context);
		// Once silenced is set, any report still arriving counts as a latecomer.
		if (self->silenced)
			self->latecomers++;
		// Calls back into the library from inside the callback, so closing must cope with
		// callbacks that are themselves using the library.
		if (std::shared_ptr<Device> device = Devices::get().getDevBySn(sn))
			device->devInfo();
		Devices::get().getDevList();
		// seen is this report's unique position, since the increment is atomic.
		int seen = ++self->reports;
		// Set at most once, because only one report can get the value slowAfter. If that report
		// were a removal, halfway would never be set.
		if (added && seen == self->slowAfter)
			self->halfway.set_value();
		// The rest come slowly, so that closing finds them still in flight.
		if (seen >= self->slowAfter)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	const int slowAfter;
	std::promise<void> halfway;
	// The counters and flag are atomic because the library's thread writes them while the test
	// thread reads them.
	std::atomic<int> reports{0};
	std::atomic<bool> silenced{false};
	std::atomic<int> latecomers{0};
};

void TestDevsim::closeWithThousandsOfCameras_data()
{
	// Decides whether the callback is removed before close is called, or only after it.
	QTest::addColumn<bool>("removeCallbackFirst");
	QTest::newRow("close while reports are in flight") << false;
	QTest::newRow("callback removed while reports are in flight, then close") << true;
}

void TestDevsim::closeWithThousandsOfCameras()
{
	QFETCH(bool, removeCallbackFirst);
	const int cameras = 3000;
	QJsonArray list;
	for (int i = 0; i < cameras; i++)
		list.append(camera(("KPV" + std::to_string(10000000 + i)).c_str(), "Pavo", "1.0.0.0"));
	ScenarioFixture fixture(list);
	LogCapture log;
	// Halfway comes at the 1500th report.
	BusyListener listener(cameras / 2);
	Devices::get().setDevChangedCallback(&BusyListener::onChange, &listener);

	// A client that asks for the list of every camera, far more than the socket holds, and never reads.
	int silent = connectTo(fixture.socketPath());
	QVERIFY(silent >= 0);
	auto disconnect = qScopeGuard([&] { ::close(silent); });
	const char request[] = "[\"list\"]\n";
	QCOMPARE(send(silent, request, sizeof(request) - 1, MSG_NOSIGNAL), ssize_t(sizeof(request) - 1));
	// After this log line the list answer is built and waiting on a client that never reads, so
	// close must also cope with a stuck reply.
	QTRY_VERIFY_WITH_TIMEOUT(log.contains("devsim: list"), waitMs);

	// Closing starts only once half the cameras have been reported.
	QVERIFY(listener.halfway.get_future().wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready);
	std::future<void> closing = std::async(std::launch::async, [&] {
		if (removeCallbackFirst) {
			Devices::get().setDevChangedCallback(nullptr, nullptr);
			listener.silenced = true;
		}
		Devices::get().close();
		// Reports that arrive before this point, during close, are not counted. Any report after
		// it is a latecomer.
		listener.silenced = true;
		// What the window does once it is deleted, after closing the library.
		Devices::get().setDevChangedCallback(nullptr, nullptr);
	});
	QVERIFY2(closing.wait_for(std::chrono::seconds(30)) == std::future_status::ready, "closing hangs");
	// Fewer than 3000 reports proves that close cut some of them off, so the test did exercise
	// close with reports in flight.
	QVERIFY2(listener.reports < cameras, "every report came before the close; nothing was in flight");
	QCOMPARE(listener.latecomers.load(), 0);
	QVERIFY(Devices::get().getDevList().empty());
	// close also removes the socket file.
	QVERIFY(!QFile::exists(fixture.socketPath()));
}

void TestDevsim::socketOpenWithoutScenario()
{
	QTemporaryDir dir;
	// With no scenario the library starts with no cameras. The socket path still points into the
	// temporary directory.
	qunsetenv("KESTRO_DEVSIM_SCENARIO");
	qputenv("KESTRO_DEVSIM_SOCKET", dir.filePath("devsim.sock").toLocal8Bit());
	devsim_reopen();
	QVERIFY(Devices::get().getDevList().empty());
	// Cameras can still be added through the socket.
	QCOMPARE(devsim({"add", "NEW1", "Pavo4K", "version=3.0.0.0"}).exitCode, 0);
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("NEW1"), waitMs);
	// Pavo4K comes out as product type 5.
	QCOMPARE(Devices::get().getDevBySn("NEW1")->productType(), 5);
	Devices::get().close();
}

void TestDevsim::programNotRunning()
{
	QTemporaryDir dir;
	// Nothing has been created at this path.
	qputenv("KESTRO_DEVSIM_SOCKET", dir.filePath("none.sock").toLocal8Bit());
	Run run = devsim({"list"});
	// Exit code 3 means no program could be reached, as opposed to 1 for a refused command.
	QCOMPARE(run.exitCode, 3);
	QVERIFY2(run.err.contains("no running KESTRO Upgrade"), qPrintable(run.err));
}

void TestDevsim::staleSocketIsReplaced()
{
	// A program that ended without cleaning up left its socket behind.
	QTemporaryDir dir;
	QString path = dir.filePath("devsim.sock");
	// Binding creates the socket file, and closing without listening leaves it in place with
	// nothing behind it.
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
	QCOMPARE(bind(fd, (sockaddr *)&address, sizeof(address)), 0);
	::close(fd);
	qputenv("KESTRO_DEVSIM_SOCKET", path.toLocal8Bit());
	// Connecting to the leftover file fails, so the tool reports that no program is running.
	QCOMPARE(devsim({"list"}).exitCode, 3);

	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")});
	// Set again after the fixture is built, so this stale path is the one in force for
	// devsim_reopen.
	qputenv("KESTRO_DEVSIM_SOCKET", path.toLocal8Bit());
	devsim_reopen();
	Devices::get();
	Run run = devsim({"list"});
	QCOMPARE(run.exitCode, 0);
	// The library took over the stale path, and clients reach it there.
	QVERIFY(run.out.contains("Z1"));
}

void TestDevsim::fwpackWritesPackagesCamerasInstall()
{
	ScenarioFixture fixture(QJsonArray{camera("Q1", "Quillbox", "1.1.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Q1"), waitMs);
	QString package = fixture.path("quillbox.bin");
	// The output path goes last. The product is given by name here and by number in the second
	// run.
	QCOMPARE(runTool("kestro-fwpack", {"--type", "Quillbox", "--version", "1.2.0.0", "--size", "4096", package}).exitCode, 0);
	Run shown = runTool("kestro-fwpack", {"--show", package});
	QCOMPARE(shown.exitCode, 0);
	QVERIFY(shown.out.contains("version=1.2.0.0\n"));
	// The product type is shown as its number and its name.
	QVERIFY(shown.out.contains("product-type=7 Quillbox"));

	// The same arguments give the same bytes (the release service's digests stay stable).
	QString again = fixture.path("again.bin");
	// The exit code is not checked here. The byte comparison below also shows that type 7 and the
	// name Quillbox give the same package.
	runTool("kestro-fwpack", {"--type", "7", "--version", "1.2.0.0", "--size", "4096", again});
	QFile a(package), b(again);
	QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
	QCOMPARE(a.readAll(), b.readAll());

	TaskRecorder recorder;
	DevUpgrade task("Q1", DevUpgrade::DevUgTaskFirmware, package.toStdString());
	// Attached before start, so no progress report is missed.
	recorder.attach(task);
	task.start();
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
	QCOMPARE(recorder.last().progress, 100);
	// Polled, since the list may show the new version only some time after the task reports that
	// it has finished.
	QTRY_COMPARE_WITH_TIMEOUT(listLine("Q1"), QString("Q1 Quillbox uvc 1.2.0.0 plugged 100% absent landscape -"), waitMs);
}

void TestDevsim::fwpackRefusesBadArguments_data()
{
	QTest::addColumn<QStringList>("arguments");
	QTest::addColumn<QString>("message");
	// No output path at all.
	QTest::newRow("no output") << QStringList{"--type", "1", "--version", "1.0.0.0"} << "output file";
	QTest::newRow("unknown type") << QStringList{"--type", "9", "--version", "1.0.0.0", "x.bin"} << "unknown product type";
	QTest::newRow("bad version") << QStringList{"--type", "1", "--version", "1.0", "x.bin"} << "invalid version";
	// A negative size is refused.
	QTest::newRow("bad size") << QStringList{"--type", "1", "--version", "1.0.0.0", "--size", "-5", "x.bin"} << "invalid size";
	QTest::newRow("missing payload") << QStringList{"--type", "1", "--version", "1.0.0.0", "--payload", "/nonexistent", "x.bin"}
					 << "cannot open /nonexistent";
	// An empty file is not a package.
	QTest::newRow("show garbage") << QStringList{"--show", "/dev/null"} << "not a firmware package";
}

void TestDevsim::fwpackRefusesBadArguments()
{
	QFETCH(QStringList, arguments);
	QFETCH(QString, message);
	// The tool runs in a fresh temporary directory, so the relative x.bin would land there, and
	// the last check can see whether anything was written.
	QTemporaryDir dir;
	QProcess process;
	process.setWorkingDirectory(dir.path());
	process.start(qEnvironmentVariable("KS_BIN_DIR") + "/kestro-fwpack", arguments);
	QVERIFY(process.waitForFinished(waitMs));
	// Every refusal in these rows is expected to exit with code 1.
	QCOMPARE(process.exitCode(), 1);
	QString err = QString::fromUtf8(process.readAllStandardError());
	QVERIFY2(err.contains(message), qPrintable(err));
	// A refused run leaves no output file behind.
	QVERIFY(!QFile::exists(dir.filePath("x.bin")));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDevsim)
#include "test-devsim.moc"
