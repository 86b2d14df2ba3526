// Firmware packages, version numbers and scenario files: what the library accepts and refuses.
#include "devlib-fixture.hpp"
#include "sim/scenario.hpp"

#include <QTest>

// Qt test class: QTest runs each private slot as a test, and a slot ending in _data fills a table
// of rows for the slot of the same name, which then runs once per row.
class TestFormats : public QObject {
	Q_OBJECT

private slots:
	void packageRoundTrip();
	void malformedPackage_data();
	void malformedPackage();
	void buildRefusesBadFields_data();
	void buildRefusesBadFields();
	void versionNumber_data();
	void versionNumber();
	void productTypeLookup();
	void defaultScenarioLoads();
	void scenarioValues();
	void malformedScenario_data();
	void malformedScenario();
	void missingScenarioFile();
	void cameraSettings_data();
	void cameraSettings();
};

namespace {

std::string samplePackage()
{
	std::string error;
	return FwPackage::build(FwPackage::productTypes()[1].line, "1.4.0.2", std::string("\0payload\n\n\xff", 12), error);
}

} // namespace

// Round trip: parse must return the same line, version and payload given to build, record the
// payload length, and the output must begin with the 7-byte magic line KSFW/1 and a newline.
void TestFormats::packageRoundTrip()
{
	std::string bytes = samplePackage();
	FwPackage::Header header;
	std::string payload, error;
	QVERIFY2(FwPackage::parse(bytes, header, payload, error), error.c_str());
	QVERIFY(header.line == FwPackage::productTypes()[1].line);
	QCOMPARE(header.version, std::string("1.4.0.2"));
	QCOMPARE(payload, std::string("\0payload\n\n\xff", 12));
	QCOMPARE(header.payloadSize, uint64_t(12));
	QVERIFY(bytes.compare(0, 7, "KSFW/1\n") == 0);
}

// Each row is a damaged copy of the reference package plus a piece of text the refusal reason must
// contain. QByteArray::replace changes its object in place, so each row wraps good in a copy to
// keep it intact for later rows. The replaced texts show that the header is made of key=value
// lines such as version=, branch= and payload-size=, and that it ends with a blank line.
void TestFormats::malformedPackage_data()
{
	QTest::addColumn<QByteArray>("bytes");
	QTest::addColumn<QString>("error");
	QByteArray good = QByteArray::fromStdString(samplePackage());
	QTest::newRow("empty") << QByteArray() << "not a firmware package";
	// Split into two literals so the hex escape ends after 7f instead of taking in the E.
	QTest::newRow("other file") << QByteArray("\x7f" "ELF\x02\x01\x01") << "not a firmware package";
	// Keeps everything up to and including the first newline of the blank-line separator, so the
	// header's closing empty line is missing.
	QTest::newRow("header only") << good.left(good.indexOf("\n\n") + 1) << "not terminated";
	// Dropping 3 bytes leaves 9 against a declared 12, and the next row's added byte gives 13;
	// both must be caught by the size check.
	QTest::newRow("truncated payload") << good.left(good.size() - 3) << "header says 12";
	QTest::newRow("extra bytes") << good + "x" << "header says 12";
	// Changes only the last byte and keeps the size, so only the checksum can notice.
	QTest::newRow("payload changed") << QByteArray(good).replace(good.size() - 1, 1, "\xfe") << "checksum";
	QTest::newRow("missing version") << QByteArray(good).replace("version=1.4.0.2\n", "") << "lacks";
	QTest::newRow("bad version") << QByteArray(good).replace("version=1.4.0.2", "version=1.4.0.x") << "invalid package version";
	QTest::newRow("unknown field") << QByteArray(good).replace("branch=", "colour=") << "unknown or malformed";
	QTest::newRow("negative size") << QByteArray(good).replace("payload-size=12", "payload-size=-12") << "unknown or malformed";
	QTest::newRow("line without =") << QByteArray(good).replace("branch=", "branch ") << "malformed header line";
	// The blank line does follow, but the expected reason shows that parse gives up on a 5000-byte
	// header before reaching it.
	QTest::newRow("huge header") << QByteArray("KSFW/1\n") + QByteArray(5000, 'a') + "\n\n" << "not terminated";
}

void TestFormats::malformedPackage()
{
	QFETCH(QByteArray, bytes);
	QFETCH(QString, error);
	FwPackage::Header header;
	std::string payload, reason;
	// Parse must fail, and the reason is printed if it lacks the expected text.
	QVERIFY(!FwPackage::parse(bytes.toStdString(), header, payload, reason));
	QVERIFY2(QString::fromStdString(reason).contains(error), reason.c_str());
}

void TestFormats::buildRefusesBadFields_data()
{
	QTest::addColumn<QString>("product");
	QTest::addColumn<QString>("version");
	QTest::newRow("newline in product") << "zorin\nversion=9.9.9.9" << "1.0.0.0";
	QTest::newRow("empty product") << "" << "1.0.0.0";
	QTest::newRow("bad version") << "zorin" << "1.0.0";
}

void TestFormats::buildRefusesBadFields()
{
	QFETCH(QString, product);
	QFETCH(QString, version);
	std::string error;
	// A refusal is an empty result with a non-empty error.
	QVERIFY(FwPackage::build({product.toStdString(), "release", "sigma-s1"}, version.toStdString(), "x", error).empty());
	QVERIFY(!error.empty());
}

void TestFormats::versionNumber_data()
{
	QTest::addColumn<QString>("version");
	QTest::addColumn<uint>("number");
	QTest::newRow("plain") << "1.2.3.4" << 0x01020304u;
	QTest::newRow("largest") << "255.255.255.255" << 0xFFFFFFFFu;
	QTest::newRow("zero") << "0.0.0.0" << 0u;
	QTest::newRow("component too big") << "1.256.0.0" << 0u;
	QTest::newRow("three components") << "1.2.3" << 0u;
	QTest::newRow("five components") << "1.2.3.4.5" << 0u;
	QTest::newRow("empty component") << "1..3.4" << 0u;
	QTest::newRow("sign") << "1.+2.3.4" << 0u;
	QTest::newRow("letters") << "v1.2.3.4" << 0u;
	QTest::newRow("zero components") << "1.0.0.10" << 0x0100000Au;
	QTest::newRow("leading zero") << "01.2.3.4" << 0u;
	QTest::newRow("leading zero, last") << "1.2.3.04" << 0u;
}

void TestFormats::versionNumber()
{
	QFETCH(QString, version);
	QFETCH(uint, number);
	QCOMPARE(FwPackage::versionNumber(version.toStdString()), uint32_t(number));
}

// There are exactly 8 product types, and each sits at the index equal to its type number. Lookup
// by line, by the decimal index as text, or by the lowercased name must return a pointer to that
// same table entry.
void TestFormats::productTypeLookup()
{
	QCOMPARE(int(FwPackage::productTypes().size()), 8);
	for (int i = 0; i < 8; i++) {
		const FwPackage::ProductType &type = FwPackage::productTypes()[i];
		QCOMPARE(type.type, i);
		QCOMPARE(FwPackage::findProductType(type.line), &type);
		QCOMPARE(FwPackage::findProductType(std::to_string(i)), &type);
		QCOMPARE(FwPackage::findProductType(QString(type.name).toLower().toStdString()), &type);
		// Every product type has a firmware line of its own.
		for (int j = 0; j < i; j++)
			QVERIFY(FwPackage::productTypes()[j].line != type.line);
	}
	// 8 is one past the last index, and an unknown name also finds nothing.
	QVERIFY(!FwPackage::findProductType(std::string("8")));
	QVERIFY(!FwPackage::findProductType(std::string("Webcam")));
}

void TestFormats::defaultScenarioLoads()
{
	// QFINDTESTDATA gives an empty string when the shipped default scenario cannot be found.
	QString path = QFINDTESTDATA("../../devlib/scenarios/default.json");
	QVERIFY(!path.isEmpty());
	LogCapture log;
	Scenario scenario = loadScenario(path.toStdString());
	// Log lines starting with 100 or 200 count as complaints, and the default scenario must load
	// without any.
	for (const QString &line : log.lines())
		QVERIFY2(!line.startsWith("100") && !line.startsWith("200"), qPrintable(line));
	QVERIFY(scenario.cameras.size() >= 4);
	bool mtpModel = false;
	// The default must include at least one product type 3 camera that starts in MTP mode.
	for (const ScenarioCamera &camera : scenario.cameras)
		mtpModel = mtpModel || (camera.state.productType == 3 && camera.state.mode == Device::DevModeMtp);
	QVERIFY(mtpModel);
}

void TestFormats::scenarioValues()
{
	// The product name is matched regardless of case (zorinair gives type 3), "on" and 1 are taken
	// as true for faults, and "sd" sets sdPresent. The timing keys left out (restartMs) keep their
	// Timing() defaults. plugged is stored on the scenario camera rather than in its state.
	Scenario scenario = parseScenario(R"({
		"timing": {"plugMs": 1, "upgradeMs": 2},
		"cameras": [{"sn": "AIR-1", "product": "zorinair", "version": "1.0.4.0", "mode": "mtp",
			     "orientation": "portrait", "battery": 24, "charging": true, "sd": true,
			     "sdTotal": 3200, "sdFree": 99, "plugged": false,
			     "faults": {"upgradeFailAt": 40, "occupied": true, "sdNotWritable": "on",
					"logDownloadFails": 1}}]})",
					  "test");
	QCOMPARE(scenario.timing.plugMs, 1);
	QCOMPARE(scenario.timing.upgradeMs, 2);
	QCOMPARE(scenario.timing.restartMs, Timing().restartMs);
	QCOMPARE(int(scenario.cameras.size()), 1);
	const ScenarioCamera &camera = scenario.cameras[0];
	QCOMPARE(camera.state.sn, std::string("AIR-1"));
	QCOMPARE(camera.state.productType, 3);
	QCOMPARE(camera.state.mode, int(Device::DevModeMtp));
	QVERIFY(camera.state.portrait);
	QCOMPARE(camera.state.battery, 24);
	QVERIFY(camera.state.charging && camera.state.sdPresent);
	QCOMPARE(camera.state.sdTotal, 3200);
	QCOMPARE(camera.state.sdFree, 99);
	QVERIFY(!camera.plugged);
	QCOMPARE(camera.state.faults.upgradeFailAt, 40);
	QVERIFY(camera.state.faults.occupied && camera.state.faults.sdNotWritable && camera.state.faults.logDownloadFails);
}

// Columns: the scenario text, how many cameras must survive, and a piece of a log line. withCamera
// puts a valid camera first and the bad one second, so a bad camera is skipped with a message that
// numbers it "camera 2" while the file still yields 1 camera. Whole-file errors yield 0. Fault
// names are only taken inside "faults", serials with path parts or repeats are refused, and
// numbers beyond int range or with fractions are refused rather than converted. A bad timing value
// is logged but keeps the camera.
void TestFormats::malformedScenario_data()
{
	QTest::addColumn<QByteArray>("text");
	QTest::addColumn<int>("cameras");
	QTest::addColumn<QString>("logLine");
	const QByteArray good = R"({"sn": "GOOD1", "product": "Zorin"})";
	auto withCamera = [&good](const QByteArray &bad) { return "{\"cameras\": [" + good + ", " + bad + "]}"; };
	QTest::newRow("not json") << QByteArray("{\"cameras\": [") << 0 << "not a JSON object";
	QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3) << 0 << "not a JSON object";
	QTest::newRow("array root") << QByteArray("[]") << 0 << "not a JSON object";
	QTest::newRow("cameras not a list") << QByteArray(R"({"cameras": {}})") << 0 << "'cameras' is not a list";
	QTest::newRow("camera not an object") << withCamera("42") << 1 << "camera 2 skipped: not an object";
	QTest::newRow("unknown product") << withCamera(R"({"sn": "X1", "product": "Webcam9000"})") << 1
					 << "camera 2 skipped: unknown product 'Webcam9000'";
	QTest::newRow("no product") << withCamera(R"({"sn": "X1"})") << 1 << "no product";
	QTest::newRow("no serial") << withCamera(R"({"product": "Pavo"})") << 1 << "missing or invalid serial";
	QTest::newRow("path in serial") << withCamera(R"({"sn": "../x", "product": "Pavo"})") << 1
					<< "missing or invalid serial '../x'";
	QTest::newRow("serial twice") << withCamera(R"({"sn": "GOOD1", "product": "Pavo"})") << 1 << "listed twice";
	QTest::newRow("unknown setting") << withCamera(R"({"sn": "X1", "product": "Pavo", "colour": "red"})") << 1
					 << "unknown setting 'colour'";
	QTest::newRow("fault outside faults") << withCamera(R"({"sn": "X1", "product": "Pavo", "occupied": true})") << 1
					      << "unknown setting 'occupied'";
	QTest::newRow("unknown fault") << withCamera(R"({"sn": "X1", "product": "Pavo", "faults": {"explodes": true}})")
				       << 1 << "unknown fault 'explodes'";
	QTest::newRow("battery out of range") << withCamera(R"({"sn": "X1", "product": "Pavo", "battery": 150})") << 1
					      << "invalid value '150' for battery";
	QTest::newRow("bad version") << withCamera(R"({"sn": "X1", "product": "Pavo", "version": "1.2"})") << 1
				     << "invalid value '1.2' for version";
	QTest::newRow("nested value") << withCamera(R"({"sn": "X1", "product": "Pavo", "battery": [1]})") << 1
				      << "no plain value";
	QTest::newRow("version with leading zero")
		<< withCamera(R"({"sn": "X1", "product": "Pavo", "version": "01.2.3.4"})") << 1
		<< "invalid value '01.2.3.4' for version";
	QTest::newRow("zorin in mtp mode") << withCamera(R"({"sn": "X1", "product": "Zorin", "mode": "mtp"})") << 1
					   << "camera 2 skipped: a Zorin has no mtp mode";
	QTest::newRow("sd free above total")
		<< withCamera(R"({"sn": "X1", "product": "ZorinAir", "sd": true, "sdTotal": 100, "sdFree": 101})") << 1
		<< "camera 2 skipped: sd free space 101 is above the total 100";
	QTest::newRow("huge number") << withCamera(R"({"sn": "X1", "product": "Pavo", "battery": 1e308})") << 1
				     << "camera 2 skipped: 'battery' has no plain value or a number out of range";
	QTest::newRow("huge negative fault value")
		<< withCamera(R"({"sn": "X1", "product": "Pavo", "faults": {"upgradeFailAt": -1e300}})") << 1
		<< "camera 2 skipped: fault 'upgradeFailAt' has no plain value or a number out of range";
	QTest::newRow("fraction") << withCamera(R"({"sn": "X1", "product": "Pavo", "battery": 50.5})") << 1
				  << "'battery' has no plain value";
	QTest::newRow("bad timing") << QByteArray(R"({"timing": {"plugMs": -1}, "cameras": [)" + good + "]}") << 1
				    << "bad timing";
}

void TestFormats::malformedScenario()
{
	QFETCH(QByteArray, text);
	QFETCH(int, cameras);
	QFETCH(QString, logLine);
	LogCapture log;
	// The name passed here must appear in the first log line, which begins with 100.
	Scenario scenario = parseScenario(text.toStdString(), "bad.json");
	QCOMPARE(int(scenario.cameras.size()), cameras);
	QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
	QVERIFY(log.lines().first().startsWith("100 scenario bad.json"));
}

void TestFormats::missingScenarioFile()
{
	LogCapture log;
	// A missing file yields no cameras and logs the path it tried.
	QVERIFY(loadScenario("/nonexistent/scenario.json").cameras.empty());
	QVERIFY(log.contains("cannot open /nonexistent/scenario.json"));

	// The library opens without cameras and says why.
	ScenarioFixture fixture(QByteArray("{not json"));
	// With an unparsable scenario the device list stays empty, and the JSON reason reaches the
	// log.
	QVERIFY(Devices::get().getDevList().empty());
	QVERIFY(log.contains("not a JSON object"));
}

// The fault flag picks which set of names applies, so a fault name used as a setting, or a setting
// name used as a fault, is refused. The rows show the accepted ranges: mode by case-insensitive
// name or number, battery 0 to 100, upgradeFailAt up to 99, sdFree below 65536, and no made-up
// words for a boolean.
void TestFormats::cameraSettings_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("value");
	QTest::addColumn<bool>("fault");
	QTest::addColumn<bool>("accepted");
	QTest::newRow("mode by name") << "mode" << "MTP" << false << true;
	QTest::newRow("mode by number") << "mode" << "1" << false << true;
	QTest::newRow("unknown mode") << "mode" << "hid" << false << false;
	QTest::newRow("battery 0") << "battery" << "0" << false << true;
	QTest::newRow("battery text") << "battery" << "full" << false << false;
	QTest::newRow("battery 101") << "battery" << "101" << false << false;
	QTest::newRow("sdFree too big") << "sdFree" << "65536" << false << false;
	QTest::newRow("orientation") << "orientation" << "portrait" << false << true;
	QTest::newRow("fault as setting") << "occupied" << "on" << false << false;
	QTest::newRow("setting as fault") << "battery" << "5" << true << false;
	QTest::newRow("fail at 99") << "upgradeFailAt" << "99" << true << true;
	QTest::newRow("fail at 100") << "upgradeFailAt" << "100" << true << false;
	QTest::newRow("bool word") << "sdNotWritable" << "maybe" << true << false;
}

void TestFormats::cameraSettings()
{
	QFETCH(QString, name);
	QFETCH(QString, value);
	QFETCH(bool, fault);
	QFETCH(bool, accepted);
	CameraState state;
	CameraState before = state;
	std::string error;
	// The return value and an empty error must agree: accepted exactly when there is no error.
	QCOMPARE(applyCameraSetting(state, name.toStdString(), value.toStdString(), fault, error), accepted);
	QCOMPARE(error.empty(), accepted);
	// Only battery, mode, sdFree and upgradeFailAt are compared, so refusals of occupied or
	// sdNotWritable are checked only through the result and the error.
	if (!accepted) // a refused value changes nothing
		QVERIFY(state.battery == before.battery && state.mode == before.mode && state.sdFree == before.sdFree &&
			state.faults.upgradeFailAt == before.faults.upgradeFailAt);
}

// Provides a main without a GUI application; including the .moc file is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestFormats)
#include "test-formats.moc"
