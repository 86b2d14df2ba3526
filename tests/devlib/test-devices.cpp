// The device library as the program sees it: plugging, device facts, tasks, MTP, shutdown.
#include "devlib-fixture.hpp"
#include "sim/control-server.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Bounds each QTRY wait below. A passing wait returns as soon as its condition holds, so this
// limit only sets how long a failing test hangs before it reports.
const int waitMs = 20000;

// Each camera's reports alternate plugged / unplugged, starting with plugged.
bool alternates(const std::vector<PlugRecorder::Event> &events)
{
	// operator[] inserts false for a serial not seen yet, so each camera's first event must be a
	// plug. For example, "A1 plugged, A1 plugged" fails on the second event because plugged["A1"]
	// is already true.
	std::map<std::string, bool> plugged;
	for (const PlugRecorder::Event &e : events) {
		if (plugged[e.sn] == e.added)
			return false;
		plugged[e.sn] = e.added;
	}
	return true;
}

// Compares the whole recorded sequence, taken as a copy under the recorder's lock. Both the order
// of events and their number must match.
bool plugEventsAre(PlugRecorder &recorder, const std::vector<PlugRecorder::Event> &expected)
{
	return recorder.events() == expected;
}

// Runs a kestro-devsim command on the simulator the library opened. A refused command only logs a
// warning and its output is still returned, so the test goes on and fails later on the state it
// expected. Checks that a command is refused call runDevsimCommand directly instead.
std::string devsim(const std::vector<std::string> &words)
{
	std::string output;
	if (!runDevsimCommand(*openedSimulator(), words, output))
		qWarning("devsim command refused: %s", output.c_str());
	return output;
}

// Looks exactly one level down. It gathers the file names in each immediate subfolder of dir and
// ignores files lying in dir itself. The result holds bare names, sorted, so it matches lists such
// as {"status.txt", "system.log"} whatever the subfolder is called.
QStringList filesBelow(const QString &dir)
{
	QStringList files;
	for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
		for (const QString &file : QDir(info.filePath()).entryList(QDir::Files))
			files << file;
	files.sort();
	return files;
}

} // namespace

// Each slot builds its own ScenarioFixture, which rewrites the scenario, reopens the simulator and
// closes the library on destruction, so no cameras carry over from one slot to the next.
class TestDevices : public QObject {
	Q_OBJECT

private slots:
	void plugReportsComeInOrderOnALibraryThread();
	void callbackRegisteredLateHearsOfEachCameraOnce();
	void hundredCamerasAreReportedInOrder();
	void callbackRegisteredWhilePlugsAreReportedKeepsOrder();
	void callbackRemovesItselfFromItsReport();
	void deviceFacts();
	void handleOfUnpluggedCameraAnswersAsGone();
	void unplugWorksInEveryState_data();
	void unplugWorksInEveryState();
	void restartFaults_data();
	void restartFaults();
	void validFirmwareLines_data();
	void validFirmwareLines();
	void upgradeNeeded_data();
	void upgradeNeeded();
	void cameraStatusLayout();
	void statusChangesShowWhileReportsAreOn();
	void upgradeReportsThenRestartsWithNewVersion();
	void upgradeRefused_data();
	void upgradeRefused();
	void upgradeFailsAtFaultPercentage();
	void secondTaskOnBusyCameraIsOccupied();
	void logTask_data();
	void logTask();
	void mtpCopyInstallsOnRestart();
	void sdCardFilesLiveOnDiskUntilClose();
	void mtpFailures_data();
	void mtpFailures();
	void mtpLogDownload_data();
	void mtpLogDownload();
	void usbModeSwitchReenumerates();
	void usbModeSwitchNeedsMtpModel();
	void unplugDuringUpgradeFailsTheTask();
	void plugAndUnplugWhileTasksRun();
	void closeStopsEveryThread();
	void destroyingATaskStopsItsReports();
};

void TestDevices::plugReportsComeInOrderOnALibraryThread()
{
	// C3 is in the scenario but starts unplugged, so the first two reports are only A1 and B2, in
	// scenario order.
	ScenarioFixture fixture(QJsonArray{camera("A1", "Zorin"), camera("B2", "Pavo"),
					   camera("C3", "Ilo", "1.0.0.0", {{"plugged", false}})});
	PlugRecorder recorder;
	recorder.listen();
	QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 2, waitMs);
	QVERIFY(plugEventsAre(recorder, {{"A1", true}, {"B2", true}}));
	// Reports must come from a thread of the library, never from the thread that registered the
	// callback.
	QVERIFY(!recorder.onCallerThread());

	QVERIFY(Devices::get().getDevBySn("A1"));
	// getDevBySn answers null both for a camera the scenario knows but that is unplugged and for a
	// serial that does not exist at all.
	QVERIFY(!Devices::get().getDevBySn("C3")); // known but not plugged
	QVERIFY(!Devices::get().getDevBySn("nope"));
	std::list<std::shared_ptr<Device>> list = Devices::get().getDevList();
	QCOMPARE(int(list.size()), 2);
	// The list keeps plug order: A1 was plugged first, so it is at the front.
	QCOMPARE(list.front()->devInfo().sn, std::string("A1"));

	// The plug command is sent before the unplug, yet the expected sequence below has A1's unplug
	// reported before C3's plug.
	devsim({"plug", "C3"});
	devsim({"unplug", "A1"});
	QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 4, waitMs);
	QVERIFY(plugEventsAre(recorder, {{"A1", true}, {"B2", true}, {"A1", false}, {"C3", true}}));
	QVERIFY(!Devices::get().getDevBySn("A1"));
	// A newly plugged camera joins the list at the back.
	QCOMPARE(Devices::get().getDevList().back()->devInfo().sn, std::string("C3"));
}

void TestDevices::callbackRegisteredLateHearsOfEachCameraOnce()
{
	ScenarioFixture fixture(QJsonArray{camera("A1", "Zorin"), camera("B2", "Pavo")});
	// Both cameras are in the list before any callback exists, so nothing has been reported yet.
	QTRY_COMPARE_WITH_TIMEOUT(int(Devices::get().getDevList().size()), 2, waitMs);

	PlugRecorder recorder;
	recorder.listen();
	// A callback registered late is still told of every present camera once, as a plug.
	QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 2, waitMs);
	devsim({"unplug", "B2"});
	QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 3, waitMs);
	QVERIFY(plugEventsAre(recorder, {{"A1", true}, {"B2", true}, {"B2", false}}));

	// A replaced callback is not called any more; the new one starts from the present state.
	PlugRecorder second;
	// Replaces the first recorder's callback. B2 is unplugged at this point, so the second
	// recorder starts with A1 alone, and B2's later plug makes two events.
	second.listen();
	devsim({"plug", "B2"});
	QTRY_COMPARE_WITH_TIMEOUT(second.count(), 2, waitMs);
	QVERIFY(plugEventsAre(second, {{"A1", true}, {"B2", true}}));
	// The first recorder stays at three events: nothing reaches a replaced callback.
	QCOMPARE(recorder.count(), 3);
}

void TestDevices::hundredCamerasAreReportedInOrder()
{
	QJsonArray cameras;
	std::vector<PlugRecorder::Event> expected;
	for (int i = 0; i < 100; i++) {
		std::string sn = "CAM" + std::to_string(1000 + i);
		// i % 8 cycles through the first eight product types; for example, CAM1009 gets type 1.
		cameras.append(camera(sn.c_str(), FwPackage::productTypes()[i % 8].name));
		expected.push_back({sn, true});
	}
	// Declared before the fixture, so it is destroyed after the fixture has closed the library.
	PlugRecorder recorder;
	ScenarioFixture fixture(cameras);
	recorder.listen();
	QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 100, waitMs);
	QVERIFY(plugEventsAre(recorder, expected));
	QCOMPARE(int(Devices::get().getDevList().size()), 100);
}

void TestDevices::callbackRegisteredWhilePlugsAreReportedKeepsOrder()
{
	QJsonArray cameras;
	std::vector<PlugRecorder::Event> expected;
	for (int i = 0; i < 300; i++) {
		std::string sn = "CAM" + std::to_string(1000 + i);
		cameras.append(camera(sn.c_str(), "Pavo"));
		expected.push_back({sn, true});
	}
	QJsonObject timing = fastTiming();
	// With no plug delay, the 300 cameras arrive as fast as the simulator can report them.
	timing["plugMs"] = 0;
	ScenarioFixture fixture(cameras, timing);
	Devices::get();
	QElapsedTimer spin;
	spin.start();
	// Spins without running the event loop until the first camera is listed, so the callback below
	// is registered while most plugs are still arriving.
	while (Devices::get().getDevList().empty() && spin.elapsed() < waitMs)
		QThread::yieldCurrentThread();
	// Registered while the library is busy reporting: the cameras it already has come first.
	PlugRecorder recorder;
	recorder.listen();
	QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 300, waitMs);
	// Cameras listed before registration and cameras reported live must join without a gap or a
	// repeat: each of the 300 serials appears exactly once, in scenario order.
	QVERIFY(plugEventsAre(recorder, expected));
}

void TestDevices::callbackRemovesItselfFromItsReport()
{
	ScenarioFixture fixture(QJsonArray{camera("A1", "Zorin"), camera("B2", "Pavo")});
	std::atomic<int> reports(0);
	// The callback clears itself from inside its own report. The test expects that call to return
	// and no report to follow it.
	auto once = [&reports](const std::string &, bool, void *) {
		reports++;
		Devices::get().setDevChangedCallback(nullptr, nullptr);
	};
	Devices::get().setDevChangedCallback(once, nullptr);
	QTRY_COMPARE_WITH_TIMEOUT(reports.load(), 1, waitMs);
	// Waiting for both cameras ensures the second plug has happened, and was not reported, before
	// the count is checked.
	QTRY_COMPARE_WITH_TIMEOUT(int(Devices::get().getDevList().size()), 2, waitMs);
	devsim({"unplug", "A1"});
	QTRY_VERIFY_WITH_TIMEOUT(!Devices::get().getDevBySn("A1"), waitMs);
	// The unplug of A1 also produced no report, so the count is still one.
	QCOMPARE(reports.load(), 1);
}

void TestDevices::deviceFacts()
{
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", {{"mode", "mtp"}}),
					   camera("Q7", "7", "2.0.0.1", {{"mode", "boot"}})});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Q7"), waitMs);
	std::shared_ptr<Device> air = Devices::get().getDevBySn("AIR1");
	std::shared_ptr<Device> box = Devices::get().getDevBySn("Q7");

	// ZorinAir is product type 3, the same index whose firmware line is compared below.
	QCOMPARE(air->productType(), 3);
	QCOMPARE(air->devMode(), int(Device::DevModeMtp));
	// The camera whose product is "7" reports product type 7 and boot mode, as its scenario entry
	// sets.
	QCOMPARE(box->productType(), 7);
	QCOMPARE(box->devMode(), int(Device::DevModeBoot));
	QCOMPARE(air->devVersion(), std::string("1.0.4.0"));

	Device::DevInfo info = air->devInfo();
	const FwPackage::FirmwareLine &line = FwPackage::productTypes()[3].line;
	QCOMPARE(info.product, line.product);
	QCOMPARE(info.branch, line.branch);
	QCOMPARE(info.platform, line.platform);
	QCOMPARE(info.version, std::string("1.0.4.0"));
	QCOMPARE(info.sn, std::string("AIR1"));
	// The facts a plugged camera reports must form a firmware line that isValidDevInfo accepts.
	QVERIFY(Device::isValidDevInfo(info.product, info.branch, info.platform));
	// The chip id tells cameras apart.
	QVERIFY(memcmp(info.chipId, box->devInfo().chipId, 8) != 0);
}

void TestDevices::handleOfUnpluggedCameraAnswersAsGone()
{
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0",
						  {{"mode", "mtp"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}})});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
	// This handle belongs to the first plugging. Once the camera is unplugged, every query on it
	// must answer as if no camera were there.
	std::shared_ptr<Device> old = Devices::get().getDevBySn("AIR1");
	old->setNewFwVer("9.0.0.0");
	// An offered version that is newer makes isUpgradeNeeded 1 while the camera is present. The
	// loop below expects 0 from the same handle once the camera is gone.
	QCOMPARE(old->isUpgradeNeeded(), 1);
	devsim({"unplug", "AIR1"});
	QTRY_VERIFY_WITH_TIMEOUT(!Devices::get().getDevBySn("AIR1"), waitMs);

	// Gone, and still gone once the camera is back: that plugging has a handle of its own.
	for (bool replugged : {false, true}) {
		if (replugged) {
			devsim({"plug", "AIR1"});
			QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
		}
		// Gone is answered with -1 for numbers, empty strings, and zeros in the status.
		QCOMPARE(old->productType(), -1);
		QCOMPARE(old->devMode(), -1);
		QCOMPARE(old->devVersion(), std::string());
		QCOMPARE(old->devInfo().sn, std::string());
		QCOMPARE(old->devInfo().product, std::string());
		QCOMPARE(old->isUpgradeNeeded(), 0);
		QCOMPARE(old->cameraStatus().flags, uint16_t(0));
		QCOMPARE(old->cameraStatus().battery, uint8_t(0));
		Device::CameraStatus status;
		QCOMPARE(old->cameraGetCameraStatusU(status), -1);
		QCOMPARE(old->mtpOpenSdWritePermission(), -1);
		QCOMPARE(old->cameraSetUSBModeR(Device::DevUSBModeSwitch), -1);
		// writePackage runs first and creates a real package, so the -1 comes from the stale
		// handle and not from a missing file.
		QCOMPARE(old->mtpCopyFileToDir(writePackage(fixture.path("a.bin"), 3, "1.1.0.0").toStdString(), ".", nullptr), -1);
	}
	// The replugged camera has its own handle, distinct from old, and reports its own version.
	QCOMPARE(Devices::get().getDevBySn("AIR1")->devVersion(), std::string("1.0.4.0"));
	QVERIFY(Devices::get().getDevBySn("AIR1") != old);
}

void TestDevices::unplugWorksInEveryState_data()
{
	QTest::addColumn<QString>("state");
	// Four moments for an unplug: present, still plugging in, coming back from a restart after an
	// upgrade, and re-enumerating after a USB mode switch.
	QTest::newRow("plugged") << "plugged";
	QTest::newRow("plugging in") << "plugging in";
	QTest::newRow("restarting after an upgrade") << "restarting";
	QTest::newRow("switching usb mode") << "switching";
}

void TestDevices::unplugWorksInEveryState()
{
	QFETCH(QString, state);
	// Slow enough that the unplug lands while the camera is on its way back.
	const int backMs = 400;
	// In the "plugging in" row the camera starts unplugged and its plug takes backMs, so the
	// unplug lands before it appears. Restarts and mode switches also take backMs.
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", {{"plugged", state != "plugging in"}})},
				QJsonObject{{"plugMs", state == "plugging in" ? backMs : 5},
					    {"restartMs", backMs},
					    {"modeSwitchMs", backMs},
					    {"upgradeMs", 20}});
	PlugRecorder plugs;
	plugs.listen();
	// Declared before the task, so the task, which stops its reports when destroyed, goes first.
	TaskRecorder recorder;
	DevUpgrade task("AIR1", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("p.bin"), 3, "1.1.0.0").toStdString());
	if (state == "plugging in") {
		devsim({"plug", "AIR1"});
	} else {
		QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);
		if (state == "restarting") {
			recorder.attach(task);
			task.start();
			// The upgrade ends at 100 here. The camera then restarts, which takes backMs, and the
			// unplug below falls inside that restart.
			QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
		} else if (state == "switching") {
			// Starts the re-enumeration that the unplug below interrupts.
			QCOMPARE(Devices::get().getDevBySn("AIR1")->cameraSetUSBModeR(Device::DevUSBModeSwitch), 0);
		}
	}

	std::string output;
	QVERIFY2(runDevsimCommand(*openedSimulator(), {"unplug", "AIR1"}, output), output.c_str());
	// Waits three times backMs, 1200 ms, which is longer than any pending come-back could take. A
	// camera that wrongly returned after the unplug would have shown up by then.
	QTest::qWait(3 * backMs);
	QVERIFY(!Devices::get().getDevBySn("AIR1"));
	// No report at all is allowed for the "plugging in" row, where the camera never appeared.
	// Otherwise the last report must be an unplug.
	QVERIFY(plugs.count() == 0 || !plugs.events().back().added);
	// A second unplug is refused and its output says why, which shows the simulator itself holds
	// the camera as unplugged.
	QVERIFY(!runDevsimCommand(*openedSimulator(), {"unplug", "AIR1"}, output));
	QVERIFY(QString::fromStdString(output).contains("unplugged already"));

	// Plugged again, it comes back.
	devsim({"plug", "AIR1"});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
}

void TestDevices::restartFaults_data()
{
	QTest::addColumn<bool>("overMtp");
	QTest::addColumn<QString>("fault");
	for (bool mtp : {false, true}) {
		// Six rows: each of the two ways of installing runs with no fault and with each of the two
		// faults.
		QByteArray way = mtp ? "mtp copy, " : "uvc upgrade, ";
		QTest::newRow(way + "no fault") << mtp << "";
		QTest::newRow(way + "stays away") << mtp << "staysAwayAfterRestart";
		QTest::newRow(way + "keeps old version") << mtp << "keepsOldVersion";
	}
}

void TestDevices::restartFaults()
{
	QFETCH(bool, overMtp);
	QFETCH(QString, fault);
	const int restartMs = 100;
	QJsonObject settings{{"mode", overMtp ? "mtp" : "uvc"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}};
	// An empty fault string leaves the camera without any faults object.
	if (!fault.isEmpty())
		settings["faults"] = QJsonObject{{fault, true}};
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", settings)},
				QJsonObject{{"plugMs", 5}, {"restartMs", restartMs}, {"upgradeMs", 20}, {"copyMs", 20}});
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);
	std::string package = writePackage(fixture.path("p.bin"), 3, "1.1.0.0").toStdString();
	// Over MTP, a package copied to the card's root with write permission is installed when the
	// camera restarts. Over UVC, the upgrade task installs it.
	if (overMtp) {
		std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");
		QCOMPARE(device->mtpOpenSdWritePermission(), 0);
		QCOMPARE(device->mtpCopyFileToDir(package, ".", nullptr), 0);
	} else {
		// Declared before the task, so the task is destroyed first when the block ends.
		TaskRecorder recorder;
		DevUpgrade task("AIR1", DevUpgrade::DevUgTaskFirmware, package);
		recorder.attach(task);
		task.start();
		QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
		QCOMPARE(recorder.last().progress, 100);
	}

	if (fault == "staysAwayAfterRestart") {
		// Waits five restart times, 500 ms. The camera must still be away, with only its plug and
		// the restart's unplug reported, and only a manual plug brings it back.
		QTest::qWait(5 * restartMs);
		QVERIFY(plugEventsAre(plugs, {{"AIR1", true}, {"AIR1", false}}));
		devsim({"plug", "AIR1"});
	}
	// Every row ends with the camera back: plugged, unplugged for the restart, plugged again.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 3, waitMs);
	QVERIFY(plugEventsAre(plugs, {{"AIR1", true}, {"AIR1", false}, {"AIR1", true}}));
	QCOMPARE(Devices::get().getDevBySn("AIR1")->devVersion(),
		 std::string(fault == "keepsOldVersion" ? "1.0.4.0" : "1.1.0.0"));
}

void TestDevices::validFirmwareLines_data()
{
	QTest::addColumn<QString>("product");
	QTest::addColumn<QString>("branch");
	QTest::addColumn<QString>("platform");
	QTest::addColumn<bool>("valid");
	// Every firmware line in the product table is valid.
	for (const FwPackage::ProductType &type : FwPackage::productTypes())
		QTest::newRow(type.name) << QString::fromStdString(type.line.product)
					 << QString::fromStdString(type.line.branch)
					 << QString::fromStdString(type.line.platform) << true;
	// The invalid rows change one thing from a real line: another platform, or the product in
	// capitals, which shows the comparison is case-sensitive. The last row is all empty.
	const FwPackage::FirmwareLine &zorin = FwPackage::productTypes()[0].line;
	QTest::newRow("other platform") << QString::fromStdString(zorin.product) << QString::fromStdString(zorin.branch)
					<< "ingenic-t31" << false;
	QTest::newRow("case differs") << "ZORIN" << QString::fromStdString(zorin.branch)
				      << QString::fromStdString(zorin.platform) << false;
	QTest::newRow("empty") << "" << "" << "" << false;
}

void TestDevices::validFirmwareLines()
{
	QFETCH(QString, product);
	QFETCH(QString, branch);
	QFETCH(QString, platform);
	QFETCH(bool, valid);
	QCOMPARE(Device::isValidDevInfo(product.toStdString(), branch.toStdString(), platform.toStdString()), valid);
}

void TestDevices::upgradeNeeded_data()
{
	QTest::addColumn<QString>("offered");
	QTest::addColumn<int>("needed");
	QTest::newRow("newer last component") << "1.2.0.1" << 1;
	QTest::newRow("newer first component") << "2.0.0.0" << 1;
	QTest::newRow("component above 9") << "1.10.0.0" << 1;
	QTest::newRow("same") << "1.2.0.0" << 0;
	QTest::newRow("older") << "1.1.255.255" << 0;
	QTest::newRow("three components") << "1.3.0" << 0;
	QTest::newRow("component above 255") << "1.256.0.0" << 0;
	QTest::newRow("not a number") << "latest" << 0;
	QTest::newRow("empty") << "" << 0;
}

void TestDevices::upgradeNeeded()
{
	QFETCH(QString, offered);
	QFETCH(int, needed);
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin2", "1.2.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	std::shared_ptr<Device> device = Devices::get().getDevBySn("Z1");
	// A camera with no offered version never needs an upgrade.
	QCOMPARE(device->isUpgradeNeeded(), 0); // nothing offered yet
	device->setNewFwVer(offered.toStdString());
	QCOMPARE(device->isUpgradeNeeded(), needed);
}

void TestDevices::cameraStatusLayout()
{
	ScenarioFixture fixture(QJsonArray{
		camera("AIR1", "ZorinAir", "1.0.0.0",
		       {{"mode", "mtp"}, {"battery", 24}, {"charging", true}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 99}}),
		camera("Z4", "Zorin4K", "1.0.0.0", {{"orientation", "portrait"}})});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z4"), waitMs);

	// Read the way the program does: by byte offset.
	Device::CameraStatus status = Devices::get().getDevBySn("AIR1")->cameraStatus();
	// The byte reads use memcpy, which is safe at any alignment, and take the host's byte order.
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&status);
	uint16_t flags, sdFree;
	memcpy(&flags, bytes + 30, 2);
	memcpy(&sdFree, bytes + 34, 2);
	// The battery is the low seven bits of byte 29. Flags bit 0x400 is set for the camera with a
	// card and clear for the portrait camera without one.
	QCOMPARE(bytes[29] & 0x7F, 24);
	QVERIFY(flags & 0x400);
	QCOMPARE(int(sdFree), 99);
	// Byte 12 is zero for the default camera and non-zero for the one whose scenario sets portrait
	// orientation.
	QCOMPARE(bytes[12], uint8_t(0));

	Device::CameraStatus portrait;
	QCOMPARE(Devices::get().getDevBySn("Z4")->cameraGetCameraStatusU(portrait), 0);
	QVERIFY(reinterpret_cast<const uint8_t *>(&portrait)[12] != 0);
	uint16_t noSdFlags;
	memcpy(&noSdFlags, reinterpret_cast<const uint8_t *>(&portrait) + 30, 2);
	QVERIFY(!(noSdFlags & 0x400));
}

void TestDevices::statusChangesShowWhileReportsAreOn()
{
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.0.0", {{"mode", "mtp"}, {"battery", 90}})});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
	std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");

	devsim({"set", "AIR1", "battery=30"});
	// cameraStatus answers from the last status fetched. The simulator's new battery level does
	// not show until reports are on.
	QCOMPARE(device->cameraStatus().battery & 0x7F, 90); // no reports: the last status stays
	device->enableDevStatusCallback(true);
	// The test expects the new level right after reports are enabled, without waiting.
	QCOMPARE(device->cameraStatus().battery & 0x7F, 30);
	devsim({"set", "AIR1", "sd=on", "sdTotal=3200", "sdFree=450"});
	QVERIFY(device->cameraStatus().flags & Device::StatusFlagSdPresent);
	QCOMPARE(int(device->cameraStatus().sdFree), 450);
	// With reports off, the cached status freezes again at 30.
	device->enableDevStatusCallback(false);
	devsim({"set", "AIR1", "battery=10"});
	QCOMPARE(device->cameraStatus().battery & 0x7F, 30);
	Device::CameraStatus fresh;
	// An explicit fetch reads the camera's current state and also updates what cameraStatus
	// answers afterwards.
	device->cameraGetCameraStatusU(fresh);
	QCOMPARE(fresh.battery & 0x7F, 10);
	QCOMPARE(device->cameraStatus().battery & 0x7F, 10);
}

void TestDevices::upgradeReportsThenRestartsWithNewVersion()
{
	// Pavo4K is product type 5, the type the package below is built for.
	ScenarioFixture fixture(QJsonArray{camera("P4", "Pavo4K", "3.0.1.2")});
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);

	QString fwDir = fixture.path("data/firmware/");
	TaskRecorder recorder;
	DevUpgrade task("P4", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("p.bin"), 5, "3.1.0.0").toStdString());
	task.setFwDir(fwDir.toStdString());
	task.setUgPatchDir(fixture.path("bin/../ugpatch").toStdString());
	recorder.attach(task);
	QCOMPARE(task.start(), 0);
	// A task runs once; starting it again returns -1 and starts nothing.
	QCOMPARE(task.start(), -1); // once only
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);

	std::vector<TaskRecorder::Report> reports = recorder.reports();
	// There are 101 reports: progress 0 through 99 with no error, then 100 as the final one.
	QCOMPARE(int(reports.size()), 101);
	for (int i = 0; i < 100; i++) {
		QCOMPARE(reports[i].progress, i);
		QCOMPARE(reports[i].err, DevUpgrade::DevUgErrNone);
	}
	QCOMPARE(reports.back().progress, 100);

	// After the upgrade the camera restarts: one unplug and one plug, then it reports the new
	// version both in devVersion and in devInfo.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 3, waitMs);
	QVERIFY(plugEventsAre(plugs, {{"P4", true}, {"P4", false}, {"P4", true}}));
	QCOMPARE(Devices::get().getDevBySn("P4")->devVersion(), std::string("3.1.0.0"));
	QCOMPARE(Devices::get().getDevBySn("P4")->devInfo().version, std::string("3.1.0.0"));
	// The staged image is gone once the camera has it.
	QVERIFY(QDir(fwDir).exists());
	QVERIFY(QDir(fwDir).entryList(QDir::Files).isEmpty());
}

void TestDevices::upgradeRefused_data()
{
	QTest::addColumn<QByteArray>("package"); // "" = no file
	QTest::addColumn<int>("err");
	// Builds a package image for a product type with a 500-byte payload, held in memory so each
	// row can damage it differently.
	auto package = [](int type, const char *version) {
		std::string error;
		return QByteArray::fromStdString(
			FwPackage::build(FwPackage::productTypes()[type].line, version, std::string(500, 'p'), error));
	};
	QByteArray valid = package(2, "1.5.0.0");
	// Error 3 covers files that cannot be used: missing, not a package, cut short, changed, or for
	// another firmware line. Error 2 covers a valid package that is not newer than 1.2.0.0.
	QTest::newRow("missing file") << QByteArray() << 3;
	QTest::newRow("not a package") << QByteArray("MZ\x90\x00 some binary") << 3;
	QTest::newRow("truncated") << valid.left(valid.size() - 10) << 3;
	// Changes one byte, five from the end, in a copy of the valid package.
	QTest::newRow("corrupted payload") << QByteArray(valid).replace(valid.size() - 5, 1, "#") << 3;
	QTest::newRow("other firmware line") << package(0, "1.5.0.0") << 3;
	QTest::newRow("same version") << package(2, "1.2.0.0") << 2;
	QTest::newRow("older version") << package(2, "1.1.9.0") << 2;
}

void TestDevices::upgradeRefused()
{
	QFETCH(QByteArray, package);
	QFETCH(int, err);
	ScenarioFixture fixture(QJsonArray{camera("Z2", "Zorin2", "1.2.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z2"), waitMs);
	LogCapture log;
	QString path = fixture.path("pkg.bin");
	// An empty row writes no file, so the task gets a path that does not exist.
	if (!package.isEmpty()) {
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(package);
	}
	TaskRecorder recorder;
	DevUpgrade task("Z2", DevUpgrade::DevUgTaskFirmware, path.toStdString());
	recorder.attach(task);
	task.start();
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
	// A refused package produces exactly one report, the failure, and never any progress, so the
	// check happens before the upgrade begins.
	QCOMPARE(recorder.count(), 1);
	QCOMPARE(recorder.last().progress, -1);
	QCOMPARE(int(recorder.last().err), err);
	QVERIFY(log.contains("upgrade of Z2"));
	QCOMPARE(Devices::get().getDevBySn("Z2")->devVersion(), std::string("1.2.0.0"));
}

void TestDevices::upgradeFailsAtFaultPercentage()
{
	// The simulated camera fails the upgrade when it reaches 40 percent.
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0", {{"faults", QJsonObject{{"upgradeFailAt", 40}}}})});
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);
	TaskRecorder recorder;
	DevUpgrade task("Z1", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString());
	recorder.attach(task);
	task.start();
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
	std::vector<TaskRecorder::Report> reports = recorder.reports();
	// The failure comes with DevUgErrNone: a camera-side failure carries no error type, unlike the
	// refusals in upgradeRefused.
	QCOMPARE(int(reports.size()), 41); // 0..39, then the failure
	QCOMPARE(reports[39].progress, 39);
	QCOMPARE(reports.back().progress, -1);
	QCOMPARE(reports.back().err, DevUpgrade::DevUgErrNone);
	QCOMPARE(Devices::get().getDevBySn("Z1")->devVersion(), std::string("1.0.0.0"));

	// The camera stays and can be upgraded once the fault is off.
	devsim({"fault", "Z1", "clear"});
	TaskRecorder retried;
	DevUpgrade retry("Z1", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString());
	retried.attach(retry);
	retry.start();
	QTRY_VERIFY_WITH_TIMEOUT(retried.finished(), waitMs);
	QCOMPARE(retried.last().progress, 100);
}

void TestDevices::secondTaskOnBusyCameraIsOccupied()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0"), camera("Z9", "Zorin", "1.0.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z9"), waitMs);
	std::string package = writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString();
	TaskRecorder firstReports;
	DevUpgrade first("Z1", DevUpgrade::DevUgTaskFirmware, package);
	firstReports.attach(first);
	first.start();
	// At least one report shows the first task is running on Z1 before the second task asks for
	// it.
	QTRY_VERIFY_WITH_TIMEOUT(firstReports.count() > 0, waitMs);

	TaskRecorder secondReports;
	DevUpgrade second("Z1", DevUpgrade::DevUgTaskLog, "");
	second.setLogDir(fixture.path("logs").toStdString());
	secondReports.attach(second);
	second.start();
	// Another camera is not affected.
	TaskRecorder otherReports;
	DevUpgrade other("Z9", DevUpgrade::DevUgTaskFirmware, package);
	otherReports.attach(other);
	other.start();

	QTRY_VERIFY_WITH_TIMEOUT(secondReports.finished(), waitMs);
	QCOMPARE(secondReports.count(), 1);
	QCOMPARE(secondReports.last().progress, -1);
	// The second task on a busy camera fails at once, with one report carrying DevUgErrOccupied.
	// The running task and the one on the other camera both still reach 100.
	QCOMPARE(secondReports.last().err, DevUpgrade::DevUgErrOccupied);
	QTRY_VERIFY_WITH_TIMEOUT(firstReports.finished() && otherReports.finished(), waitMs);
	QCOMPARE(firstReports.last().progress, 100);
	QCOMPARE(otherReports.last().progress, 100);
}

void TestDevices::logTask_data()
{
	QTest::addColumn<QJsonObject>("faults");
	QTest::addColumn<int>("progress");
	QTest::addColumn<int>("err");
	// The occupied fault gives error 1, while a failed download gives -1 with no error type.
	QTest::newRow("success") << QJsonObject() << 100 << 0;
	QTest::newRow("download fails") << QJsonObject{{"logDownloadFails", true}} << -1 << 0;
	QTest::newRow("occupied") << QJsonObject{{"occupied", true}} << -1 << 1;
}

void TestDevices::logTask()
{
	QFETCH(QJsonObject, faults);
	QFETCH(int, progress);
	QFETCH(int, err);
	ScenarioFixture fixture(QJsonArray{camera("IL0", "Ilo", "1.0.0.0", {{"faults", faults}})});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("IL0"), waitMs);
	LogCapture log;
	QString logDir = fixture.path("deviceLogs/");
	TaskRecorder recorder;
	DevUpgrade task("IL0", DevUpgrade::DevUgTaskLog, "");
	task.setLogDir(logDir.toStdString());
	recorder.attach(task);
	task.start();
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
	// A log task reports only once, with its final result; there is no progress in between.
	QCOMPARE(recorder.count(), 1); // the only report is the final one
	QCOMPARE(recorder.last().progress, progress);
	QCOMPARE(int(recorder.last().err), err);
	if (progress == 100) {
		// On success the logs sit in a folder named after the serial (IL0_...) holding status.txt
		// and system.log. The status file names the camera's firmware.
		QCOMPARE(filesBelow(logDir), QStringList({"status.txt", "system.log"}));
		QDir folder(QDir(logDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot).first().filePath());
		QVERIFY(folder.dirName().startsWith("IL0_"));
		QFile status(folder.filePath("status.txt"));
		QVERIFY(status.open(QIODevice::ReadOnly));
		QVERIFY(status.readAll().contains("firmware: 1.0.0.0"));
	} else {
		// On failure nothing is left under logDir, and the library logs the failed download.
		QVERIFY(filesBelow(logDir).isEmpty());
		QVERIFY(log.contains("log download of IL0"));
	}
}

void TestDevices::mtpCopyInstallsOnRestart()
{
	ScenarioFixture fixture(QJsonArray{
		camera("AIR1", "ZorinAir", "1.0.4.0", {{"mode", "mtp"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}})});
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);
	std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");
	// Write permission must be granted before a copy to the card can succeed.
	QCOMPARE(device->mtpOpenSdWritePermission(), 0);

	std::vector<int> percents;
	std::string reportedName;
	Qt::HANDLE caller = QThread::currentThreadId();
	bool onCaller = true;
	std::string package = writePackage(fixture.path("air.bin"), 3, "1.1.0.0").toStdString();
	// The lambda records every percent, the file name it is given, and whether each call came on
	// the test's thread.
	int result = device->mtpCopyFileToDir(package, ".", [&](const std::string &name, int percent) {
		percents.push_back(percent);
		reportedName = name;
		onCaller = onCaller && QThread::currentThreadId() == caller;
	});
	// Blocking: all progress has arrived when it returns.
	QCOMPARE(result, 0);
	QVERIFY(onCaller);
	// The name reported is the file's base name, not the full path given.
	QCOMPARE(reportedName, std::string("air.bin"));
	// There are 101 reports, 0 through 100, in order and all on the caller's thread.
	QCOMPARE(int(percents.size()), 101);
	QCOMPARE(percents.front(), 0);
	QCOMPARE(percents.back(), 100);
	QVERIFY(std::is_sorted(percents.begin(), percents.end()));

	// A package copied to the card is installed on the restart that follows. The camera comes back
	// still in MTP mode.
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 3, waitMs);
	QVERIFY(plugEventsAre(plugs, {{"AIR1", true}, {"AIR1", false}, {"AIR1", true}}));
	std::shared_ptr<Device> restarted = Devices::get().getDevBySn("AIR1");
	QCOMPARE(restarted->devVersion(), std::string("1.1.0.0"));
	QCOMPARE(restarted->devMode(), int(Device::DevModeMtp));
	// The installed package left the card and gave its space back.
	Device::CameraStatus status;
	QCOMPARE(restarted->cameraGetCameraStatusU(status), 0);
	// sdFree is back at 2000, so the card holds nothing from the copy.
	QCOMPARE(int(status.sdFree), 2000);
	// Write permission ends with the restart.
	QCOMPARE(restarted->mtpCopyFileToDir(package, ".", nullptr), -1);
}

void TestDevices::sdCardFilesLiveOnDiskUntilClose()
{
	ScenarioFixture fixture(QJsonArray{
		camera("AIR1", "ZorinAir", "1.0.4.0", {{"mode", "mtp"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}})});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
	QString notes = fixture.path("notes.txt");
	QFile file(notes);
	QVERIFY(file.open(QIODevice::WriteOnly));
	file.write(QByteArray(25 * 1000 * 1000, 'n')); // 3 hundredths of a GB
	file.close();

	PlugRecorder plugs;
	plugs.listen();
	std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");
	QCOMPARE(device->mtpOpenSdWritePermission(), 0);
	// With write permission, an ordinary file goes into the "docs" folder under the card's root.
	QCOMPARE(device->mtpCopyFileToDir(notes.toStdString(), "docs", nullptr), 0);
	// Not a package: it stays on the card, in the camera's own folder, and keeps its space.
	QString folder = QString::fromStdString(openedSimulator()->cameraFolder("AIR1"));
	QVERIFY(!folder.isEmpty());
	// Each simulated camera keeps its card as a real folder, so the copy can be checked on disk at
	// full size, with no .part file left behind.
	QCOMPARE(QFileInfo(folder + "/sd/docs/notes.txt").size(), file.size());
	QVERIFY(!QFileInfo::exists(folder + "/sd/docs/notes.txt.part"));
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 3, waitMs); // plugged, restarting, back
	Device::CameraStatus status;
	QCOMPARE(Devices::get().getDevBySn("AIR1")->cameraGetCameraStatusU(status), 0);
	// The file takes 25,000,000 bytes, 2.5 hundredths of a GB, which the card counts as 3: 2000 -
	// 3 = 1997.
	QCOMPARE(int(status.sdFree), 1997);

	Devices::get().close();
	// Closing the library removes the folder that held the simulated cameras' files.
	QVERIFY(!QFileInfo::exists(QFileInfo(folder).path()));
}

void TestDevices::mtpFailures_data()
{
	QTest::addColumn<QJsonObject>("settings");
	QTest::addColumn<bool>("askPermission");
	QTest::addColumn<bool>("permitted");
	QTest::addColumn<QString>("target");
	QTest::addColumn<int>("progressBeforeFailure");
	QJsonObject ready{{"mode", "mtp"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}};
	// Each failing setting is a copy of the ready camera with exactly one thing changed.
	QJsonObject notWritable = ready, noSd = ready, uvc = ready, full = ready, failing = ready;
	notWritable["faults"] = QJsonObject{{"sdNotWritable", true}};
	noSd["sd"] = false;
	uvc["mode"] = "uvc";
	full["sdFree"] = 0;
	// A copy that fails at 30 percent reports 0 through 29 and then -1, 31 reports in all. Every
	// other row fails before any progress, with only the -1.
	failing["faults"] = QJsonObject{{"upgradeFailAt", 30}};
	QTest::newRow("sd not writable") << notWritable << true << false << "." << 0;
	QTest::newRow("no sd card") << noSd << true << false << "." << 0;
	QTest::newRow("uvc mode") << uvc << true << false << "." << 0;
	// The card is ready, but the copy is refused because write permission was never asked for.
	QTest::newRow("permission not asked") << ready << false << false << "." << 0;
	// A target that climbs out of the card, or an absolute one, is refused even with permission.
	QTest::newRow("target outside the card") << ready << true << true << "../../tmp" << 0;
	QTest::newRow("absolute target") << ready << true << true << "/tmp" << 0;
	QTest::newRow("card full") << full << true << true << "." << 0;
	QTest::newRow("fails at 30%") << failing << true << true << "." << 30;
}

void TestDevices::mtpFailures()
{
	QFETCH(QJsonObject, settings);
	QFETCH(bool, askPermission);
	QFETCH(bool, permitted);
	QFETCH(QString, target);
	QFETCH(int, progressBeforeFailure);
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", settings)});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
	std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");
	LogCapture log;

	if (askPermission)
		QCOMPARE(device->mtpOpenSdWritePermission() == 0, permitted);
	std::vector<int> percents;
	int result = device->mtpCopyFileToDir(writePackage(fixture.path("air.bin"), 3, "1.1.0.0").toStdString(),
					      target.toStdString(),
					      [&](const std::string &, int percent) { percents.push_back(percent); });
	QCOMPARE(result, -1);
	// The last report is always -1, the failure.
	QCOMPARE(int(percents.size()), progressBeforeFailure + 1);
	QCOMPARE(percents.back(), -1);
	QVERIFY(log.contains("AIR1"));
	// A failed copy installs nothing, so the camera stays on its version.
	QCOMPARE(device->devVersion(), std::string("1.0.4.0"));
}

void TestDevices::mtpLogDownload_data()
{
	QTest::addColumn<QJsonObject>("settings");
	QTest::addColumn<int>("result");
	QTest::addColumn<int>("files");
	QTest::newRow("success") << QJsonObject{{"mode", "mtp"}} << 0 << 2;
	QTest::newRow("download fails")
		<< QJsonObject{{"mode", "mtp"}, {"faults", QJsonObject{{"logDownloadFails", true}}}} << -1 << 0;
	QTest::newRow("occupied") << QJsonObject{{"mode", "mtp"}, {"faults", QJsonObject{{"occupied", true}}}} << -1 << 0;
	// A camera in UVC mode cannot hand over its logs by MTP.
	QTest::newRow("uvc mode") << QJsonObject{{"mode", "uvc"}} << -1 << 0;
}

void TestDevices::mtpLogDownload()
{
	QFETCH(QJsonObject, settings);
	QFETCH(int, result);
	QFETCH(int, files);
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", settings)});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1"), waitMs);
	std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");

	// The callback runs on a thread of the library, so the results are read and written under this
	// mutex.
	std::mutex mutex;
	std::vector<int> results;
	unsigned fileCount = 0;
	// Only the address of context matters: the callback must be given back the same pointer that
	// was registered.
	int context = 0;
	void *reportedContext = nullptr;
	device->setFileDownloadCallback(
		[&](void *ctx, unsigned count, int r) {
			std::lock_guard<std::mutex> lock(mutex);
			reportedContext = ctx;
			results.push_back(r);
			fileCount = count;
		},
		&context);
	QString dir = fixture.path("deviceLogs/");
	// The request is accepted at once, with 0, even in the failing rows. Success or failure
	// arrives later through the callback, with a file count.
	QCOMPARE(device->downloadLogFromDevice(dir.toStdString()), 0);
	auto resultCount = [&] {
		std::lock_guard<std::mutex> lock(mutex);
		return results.size();
	};
	QTRY_COMPARE_WITH_TIMEOUT(int(resultCount()), 1, waitMs);
	// Clears the callback before the second download, which must then reach no one.
	device->setFileDownloadCallback(nullptr, nullptr);
	QCOMPARE(results[0], result);
	QCOMPARE(reportedContext, static_cast<void *>(&context));
	QCOMPARE(int(fileCount), files);
	QCOMPARE(int(filesBelow(dir).size()), files);

	// After the reset a later download reports to nobody.
	device->downloadLogFromDevice(dir.toStdString());
	// Closing the library ends the second download, and still only one result has been recorded.
	Devices::get().close();
	QCOMPARE(int(resultCount()), 1);
}

void TestDevices::usbModeSwitchReenumerates()
{
	ScenarioFixture fixture(QJsonArray{camera("AIR1", "ZorinAir", "1.0.4.0", {{"mode", "uvc"}})});
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 1, waitMs);
	std::shared_ptr<Device> device = Devices::get().getDevBySn("AIR1");
	// Switching the USB mode makes the camera leave the bus and come back in the other mode,
	// reported as an unplug and then a plug.
	QCOMPARE(device->cameraSetUSBModeR(Device::DevUSBModeSwitch), 0);
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 3, waitMs);
	QVERIFY(plugEventsAre(plugs, {{"AIR1", true}, {"AIR1", false}, {"AIR1", true}}));
	QCOMPARE(Devices::get().getDevBySn("AIR1")->devMode(), int(Device::DevModeMtp));

	// The handle of the first plugging stays gone; the new one switches back.
	QCOMPARE(device->devMode(), -1);
	QCOMPARE(device->cameraSetUSBModeR(Device::DevUSBModeSwitch), -1);
	QCOMPARE(Devices::get().getDevBySn("AIR1")->cameraSetUSBModeR(Device::DevUSBModeSwitch), 0);
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 5, waitMs);
	QCOMPARE(Devices::get().getDevBySn("AIR1")->devMode(), int(Device::DevModeUvc));
}

void TestDevices::usbModeSwitchNeedsMtpModel()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	LogCapture log;
	// Zorin, product type 0, has no MTP mode. The switch is refused and logged, and the camera
	// stays in UVC.
	QCOMPARE(Devices::get().getDevBySn("Z1")->cameraSetUSBModeR(Device::DevUSBModeSwitch), -1);
	QCOMPARE(Devices::get().getDevBySn("Z1")->devMode(), int(Device::DevModeUvc));
	QVERIFY(log.contains("usb mode switch of Z1 refused"));
}

void TestDevices::unplugDuringUpgradeFailsTheTask()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	TaskRecorder recorder;
	DevUpgrade task("Z1", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString());
	recorder.attach(task);
	task.start();
	// At least ten reports mean the upgrade is well under way when the camera is pulled.
	QTRY_VERIFY_WITH_TIMEOUT(recorder.count() >= 10, waitMs);
	devsim({"unplug", "Z1"});
	// The unplug ends the task with a -1 report and takes the camera off the list.
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
	QCOMPARE(recorder.last().progress, -1);
	QCOMPARE(Devices::get().getDevList().size(), size_t(0));

	// Back on the bus it is free again and still on its old firmware.
	devsim({"plug", "Z1"});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	QCOMPARE(Devices::get().getDevBySn("Z1")->devVersion(), std::string("1.0.0.0"));
}

void TestDevices::plugAndUnplugWhileTasksRun()
{
	QJsonArray cameras;
	const int count = 6;
	for (int i = 0; i < count; i++)
		cameras.append(camera(("S" + std::to_string(i)).c_str(), "Zorin", "1.0.0.0"));
	ScenarioFixture fixture(cameras);
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), count, waitMs);
	std::string package = writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString();

	std::atomic<bool> stop(false);
	// Toggles cameras S0 to S5 in turn every 3 ms, choosing plug or unplug from what the library
	// lists at that moment. Because the list can lag behind the simulator, a command may be
	// refused, and its output is ignored.
	std::thread shaker([&] {
		for (int round = 0; !stop; round++) {
			std::string sn = "S" + std::to_string(round % count);
			std::string output;
			bool plugged = Devices::get().getDevBySn(sn) != nullptr;
			runDevsimCommand(*openedSimulator(), {plugged ? "unplug" : "plug", sn}, output);
			std::this_thread::sleep_for(std::chrono::milliseconds(3));
		}
	});

	// Declared before tasks, so the vector of tasks is destroyed first and no report reaches a
	// destroyed recorder.
	std::vector<std::unique_ptr<TaskRecorder>> recorders; // outlive the tasks
	std::vector<std::unique_ptr<DevUpgrade>> tasks;
	// Eighteen tasks, three per camera, started 5 ms apart: even indices upgrade firmware, odd
	// ones download logs.
	for (int i = 0; i < 3 * count; i++) {
		auto type = i % 2 ? DevUpgrade::DevUgTaskLog : DevUpgrade::DevUgTaskFirmware;
		tasks.emplace_back(new DevUpgrade("S" + std::to_string(i % count), type, i % 2 ? "" : package));
		tasks.back()->setLogDir(fixture.path("logs").toStdString());
		recorders.emplace_back(new TaskRecorder);
		recorders.back()->attach(*tasks.back());
		tasks.back()->start();
		QTest::qWait(5);
	}
	for (const auto &recorder : recorders)
		QTRY_VERIFY_WITH_TIMEOUT(recorder->finished(), waitMs);
	stop = true;
	shaker.join();

	// Every task ended with exactly one final report, after increasing progress.
	for (const auto &recorder : recorders) {
		std::vector<TaskRecorder::Report> reports = recorder->reports();
		// Each report but the last must lie between 0 and 99 and rise strictly from the one
		// before.
		for (size_t i = 0; i + 1 < reports.size(); i++) {
			QVERIFY(reports[i].progress >= 0 && reports[i].progress < 100);
			QVERIFY(i == 0 || reports[i].progress > reports[i - 1].progress);
		}
	}
	// Even under this churn, each camera's plug reports still alternate, starting with a plug.
	QVERIFY(alternates(plugs.events()));
}

void TestDevices::closeStopsEveryThread()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0"),
					   camera("AIR1", "ZorinAir", "1.0.0.0",
						  {{"mode", "mtp"}, {"sd", true}, {"sdTotal", 100}, {"sdFree", 100}})},
				QJsonObject{{"plugMs", 5}, {"upgradeMs", 60000}, {"copyMs", 60000}});
	PlugRecorder plugs;
	plugs.listen();
	QTRY_COMPARE_WITH_TIMEOUT(plugs.count(), 2, waitMs);
	TaskRecorder recorder;
	DevUpgrade task("Z1", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString());
	recorder.attach(task);
	task.start();

	std::shared_ptr<Device> air = Devices::get().getDevBySn("AIR1");
	QCOMPARE(air->mtpOpenSdWritePermission(), 0);
	// Starts at 1, a value the copy never returns, so the check shows the copy really returned -1.
	std::atomic<int> copyResult(1);
	std::atomic<int> copyReports(0);
	std::thread copier([&] {
		copyResult = air->mtpCopyFileToDir(writePackage(fixture.path("a.bin"), 3, "1.1.0.0").toStdString(), ".",
						   [&](const std::string &, int) { copyReports++; });
	});
	// The close below happens only once both the task and the copy have reported progress.
	QTRY_VERIFY_WITH_TIMEOUT(recorder.count() > 0 && copyReports > 0, waitMs);

	Devices::get().close();
	// Nothing reports any more; the blocked copy has been cut short.
	int reportsAtClose = recorder.count(), copyReportsAtClose = copyReports, plugsAtClose = plugs.count();
	copier.join();
	QCOMPARE(copyResult.load(), -1);
	// Waits 50 ms to give any report that was wrongly still on its way time to arrive.
	QTest::qWait(50);
	QCOMPARE(recorder.count(), reportsAtClose);
	QCOMPARE(copyReports.load(), copyReportsAtClose);
	QCOMPARE(plugs.count(), plugsAtClose);
	QVERIFY(!Devices::get().getDevBySn("Z1"));
	QVERIFY(Devices::get().getDevList().empty());

	// A closed library takes no new work, and says so through the report.
	TaskRecorder lateReports;
	DevUpgrade late("Z1", DevUpgrade::DevUgTaskLog, "");
	lateReports.attach(late);
	// The task is refused at once: start returns -1 and the single failure report has already
	// arrived when start returns.
	QCOMPARE(late.start(), -1);
	QCOMPARE(lateReports.count(), 1);
	QCOMPARE(lateReports.last().progress, -1);
	// The handle held from before close refuses a log download as well.
	QCOMPARE(air->downloadLogFromDevice(fixture.path("logs").toStdString()), -1);
}

void TestDevices::destroyingATaskStopsItsReports()
{
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")},
				QJsonObject{{"plugMs", 5}, {"upgradeMs", 60000}});
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("Z1"), waitMs);
	TaskRecorder recorder;
	{
		DevUpgrade task("Z1", DevUpgrade::DevUgTaskFirmware,
				writePackage(fixture.path("p.bin"), 0, "1.1.0.0").toStdString());
		recorder.attach(task);
		task.start();
		QTRY_VERIFY_WITH_TIMEOUT(recorder.count() > 0, waitMs);
	}
	int reports = recorder.count();
	QTest::qWait(50);
	// No report arrives after the task is destroyed.
	QCOMPARE(recorder.count(), reports);

	// The camera is free for the next task.
	TaskRecorder nextReports;
	DevUpgrade next("Z1", DevUpgrade::DevUgTaskLog, "");
	next.setLogDir(fixture.path("logs").toStdString());
	nextReports.attach(next);
	next.start();
	QTRY_VERIFY_WITH_TIMEOUT(nextReports.finished(), waitMs);
	// Destroying the task released the camera, so a new log task runs to 100 instead of being
	// refused as occupied.
	QCOMPARE(nextReports.last().progress, 100);
}

// Runs the slots without a GUI application. The QTRY macros still process events while they wait.
QTEST_GUILESS_MAIN(TestDevices)
#include "test-devices.moc"
