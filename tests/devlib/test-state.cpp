// Simulated cameras that keep their firmware, USB mode and SD card between runs of the program.
#include "devlib-fixture.hpp"
#include "sim/control-server.hpp"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

namespace {

// Upper bound for every wait in this file, and also the limit inside each waitFor call, so a
// helper asked about a camera that never appears blocks for the full 20 seconds before it reports
// the camera absent.
const int waitMs = 20000;

bool devsim(const std::vector<std::string> &words)
{
	std::string output;
	// Dereferences openedSimulator(), so this may only be called while a ScenarioFixture holds the
	// simulator open.
	return runDevsimCommand(*openedSimulator(), words, output);
}

// AIR1 starts in UVC mode with 2000 free of 3200, so a copied file can visibly lower its free
// space and a mode switch has somewhere to go; Z1 has no card at all.
QJsonArray twoCameras()
{
	return QJsonArray{camera("Z1", "Zorin", "1.0.0.0"),
			  camera("AIR1", "ZorinAir", "1.0.4.0",
				 {{"mode", "uvc"}, {"sd", true}, {"sdTotal", 3200}, {"sdFree", 2000}})};
}

// The camera's handle once it is on the bus; null when it does not come.
std::shared_ptr<Device> waitFor(const std::string &sn)
{
	std::shared_ptr<Device> device;
	// The lambda stores each lookup in device, so after a successful wait device holds the handle
	// found on that poll.
	auto plugged = [&] { return (device = Devices::get().getDevBySn(sn)) != nullptr; };
	// qWaitFor processes events while it polls, which lets the device list change during the wait;
	// on a timeout nullptr is returned.
	return QTest::qWaitFor(plugged, waitMs) ? device : nullptr;
}

// What the camera reports; -1 when it is not there.
int sdFree(const std::string &sn)
{
	std::shared_ptr<Device> device = waitFor(sn);
	Device::CameraStatus status{};
	// && binds tighter than ?:, so status.sdFree is read only when the camera is found and
	// cameraGetCameraStatusU returns 0; every other outcome gives -1.
	return device && device->cameraGetCameraStatusU(status) == 0 ? status.sdFree : -1;
}

std::string version(const std::string &sn)
{
	std::shared_ptr<Device> device = waitFor(sn);
	// The placeholder can never equal a version string, so a QCOMPARE against a version fails
	// visibly when the camera is absent.
	return device ? device->devVersion() : "(not there)";
}

int mode(const std::string &sn)
{
	std::shared_ptr<Device> device = waitFor(sn);
	return device ? device->devMode() : -1;
}

// Sets KESTRO_DEVSIM_STATE for one test.
class StateFolder {
public:
	// The QTemporaryDir member already exists when this body runs, so its path can be exported;
	// the variable must be set before ScenarioFixture is built for the simulator to use it.
	StateFolder() { qputenv("KESTRO_DEVSIM_STATE", dir.path().toLocal8Bit()); }
	// Runs before the member folder is removed, so later tests in the same process start with no
	// state folder.
	~StateFolder() { qunsetenv("KESTRO_DEVSIM_STATE"); }
	QString path(const QString &name) const { return dir.filePath(name); }

private:
	QTemporaryDir dir;
};

} // namespace

class TestState : public QObject {
	Q_OBJECT

private slots:
	void camerasRememberAcrossRuns_data();
	void camerasRememberAcrossRuns();
	void unusableStateFallsBackToScenario_data();
	void unusableStateFallsBackToScenario();
	void stateFolderThatCannotBeMade();
};

void TestState::camerasRememberAcrossRuns_data()
{
	QTest::addColumn<bool>("withState");
	QTest::newRow("with a state folder") << true;
	QTest::newRow("without") << false;
}

void TestState::camerasRememberAcrossRuns()
{
	QFETCH(bool, withState);
	// Declared before the fixture, so destruction order stops the simulator first and clears the
	// variable and the folder afterwards.
	std::unique_ptr<StateFolder> state(withState ? new StateFolder : nullptr);
	ScenarioFixture fixture(twoCameras());

	// An upgrade of the Zorin.
	QVERIFY(waitFor("Z1"));
	TaskRecorder recorder;
	DevUpgrade task("Z1", DevUpgrade::DevUgTaskFirmware, writePackage(fixture.path("z.bin"), 0, "1.1.0.0").toStdString());
	// Attached before start() so no progress report is missed.
	recorder.attach(task);
	QCOMPARE(task.start(), 0);
	QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), waitMs);
	QCOMPARE(recorder.last().progress, 100);
	QTRY_COMPARE_WITH_TIMEOUT(version("Z1"), std::string("1.1.0.0"), waitMs);

	// The ZorinAir goes to MTP mode and gets a file on its card.
	std::shared_ptr<Device> air = waitFor("AIR1");
	QVERIFY(air);
	// The new mode shows only after the camera reconnects, which is why the next check retries.
	QCOMPARE(air->cameraSetUSBModeR(Device::DevUSBModeSwitch), 0);
	QTRY_COMPARE_WITH_TIMEOUT(mode("AIR1"), int(Device::DevModeMtp), waitMs);
	QFile notes(fixture.path("notes.txt"));
	QVERIFY(notes.open(QIODevice::WriteOnly));
	// Sized so that AIR1's free space checked below drops from the scenario's 2000 to 1997.
	notes.write(QByteArray(25 * 1000 * 1000, 'n')); // 3 hundredths of a GB
	notes.close();
	// Fetched again because the mode switch reconnected the camera as a new Device object.
	air = waitFor("AIR1");
	QCOMPARE(air->mtpOpenSdWritePermission(), 0);
	QCOMPARE(air->mtpCopyFileToDir(notes.fileName().toStdString(), "docs", nullptr), 0);
	// Taken before the reopen so the run without state can later check that this folder is gone.
	QString card = QString::fromStdString(openedSimulator()->cameraFolder("AIR1")) + "/sd";
	// Back after its restart.
	QTRY_VERIFY_WITH_TIMEOUT(Devices::get().getDevBySn("AIR1") && Devices::get().getDevBySn("AIR1") != air, waitMs);
	QCOMPARE(sdFree("AIR1"), 1997);

	// The program ends and starts again.
	devsim_reopen();
	QCOMPARE(version("Z1"), std::string(withState ? "1.1.0.0" : "1.0.0.0"));
	QCOMPARE(mode("AIR1"), int(withState ? Device::DevModeMtp : Device::DevModeUvc));
	QCOMPARE(sdFree("AIR1"), withState ? 1997 : 2000);
	// QFileInfo::size() gives 0 for a missing file, so the run without state passes only when the
	// copied file did not survive.
	QCOMPARE(QFileInfo(card + "/docs/notes.txt").size(), withState ? notes.size() : 0);
	if (withState) {
		// Each camera's folder holds its state and its card, and nothing half written.
		QCOMPARE(QDir(state->path("AIR1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
			 QStringList({"sd", "state.json"}));
		QCOMPARE(QDir(state->path("Z1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
			 QStringList({"state.json"}));
	} else {
		// Nothing was kept anywhere: the folder of the first run is gone.
		QVERIFY(!QFileInfo::exists(QFileInfo(card).path()));
	}
}

void TestState::unusableStateFallsBackToScenario_data()
{
	QTest::addColumn<QByteArray>("saved");
	// Cut off in the middle of an object, so it fails to parse.
	QTest::newRow("damaged JSON") << QByteArray("{\"version\": \"1.5.0.0\", \"mode\"");
	QTest::newRow("empty file") << QByteArray();
	QTest::newRow("not an object") << QByteArray("[\"1.5.0.0\"]");
	// Two parts, where the scenario's versions have four.
	QTest::newRow("bad version") << QByteArray("{\"version\": \"1.5\", \"mode\": \"uvc\", \"sdFree\": 0}");
	QTest::newRow("mode the camera lacks") << QByteArray("{\"version\": \"1.5.0.0\", \"mode\": \"mtp\", \"sdFree\": 0}");
	QTest::newRow("sd free above total") << QByteArray("{\"version\": \"1.5.0.0\", \"mode\": \"uvc\", \"sdFree\": 10}");
	// Every value is in range; only the quoted number makes the file unusable, so types are
	// checked as well as values.
	QTest::newRow("number as text") << QByteArray("{\"version\": \"1.5.0.0\", \"mode\": \"uvc\", \"sdFree\": \"0\"}");
	QTest::newRow("unknown key") << QByteArray("{\"version\": \"1.5.0.0\", \"colour\": \"red\"}");
}

void TestState::unusableStateFallsBackToScenario()
{
	QFETCH(QByteArray, saved);
	StateFolder state;
	// The damaged file is in place before the fixture starts, so the simulator meets it at its
	// first read of state.
	QVERIFY(QDir().mkpath(state.path("Z1")));
	QFile file(state.path("Z1/state.json"));
	QVERIFY(file.open(QIODevice::WriteOnly));
	file.write(saved);
	file.close();

	LogCapture log;
	// P1 has no saved file, so this checks that one unusable file leaves other cameras alone.
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0"), camera("P1", "Pavo", "1.2.0.0")});
	QCOMPARE(version("Z1"), std::string("1.0.0.0"));
	QCOMPARE(version("P1"), std::string("1.2.0.0"));
	QVERIFY2(log.contains(file.fileName() + " cannot be used"), qPrintable(log.lines().join('\n')));
	QVERIFY(log.contains("device Z1 starts as the scenario says"));

	// The next change writes a good file again.
	QVERIFY(devsim({"set", "Z1", "version=1.3.0.0"}));
	devsim_reopen();
	QCOMPARE(version("Z1"), std::string("1.3.0.0"));
}

void TestState::stateFolderThatCannotBeMade()
{
	QTemporaryDir dir;
	// A plain file sits where a folder is needed, so file/state cannot be created beneath it.
	QFile blocker(dir.filePath("file"));
	QVERIFY(blocker.open(QIODevice::WriteOnly));
	blocker.close();
	qputenv("KESTRO_DEVSIM_STATE", dir.filePath("file/state").toLocal8Bit());
	// The guard clears the variable however the function returns, including the early return of a
	// failed QVERIFY.
	auto unset = qScopeGuard([] { qunsetenv("KESTRO_DEVSIM_STATE"); });
	LogCapture log;
	ScenarioFixture fixture(QJsonArray{camera("Z1", "Zorin", "1.0.0.0")});
	QCOMPARE(version("Z1"), std::string("1.0.0.0"));
	QVERIFY(log.contains(dir.filePath("file/state") + " cannot be made"));
	// The cameras work on and keep nothing.
	QVERIFY(devsim({"set", "Z1", "version=1.3.0.0"}));
	devsim_reopen();
	// The version set before the reopen is gone: the simulator kept nothing.
	QCOMPARE(version("Z1"), std::string("1.0.0.0"));
}

QTEST_GUILESS_MAIN(TestState)
#include "test-state.moc"
