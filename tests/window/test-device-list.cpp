// Display names and the selection after an unplug, as plain rules without a window.

#include "window/device-list.hpp"
#include "ks-test.hpp"

#include <memory>
#include <optional>

namespace {

// Builds one shared list entry for a DevList, with its product type and selected flag set after
// construction; by default it is an unselected Zorin.
std::shared_ptr<DevObject> Listed(const char *sn, const QString &name, int productType = ProductZorin,
				  bool selected = false)
{
	auto dev = std::make_shared<DevObject>(sn, name);
	dev->productType = productType;
	dev->selected = selected;
	return dev;
}

} // namespace

// An empty optional means no name is remembered for the serial, while an engaged empty string is a
// remembered but empty name; the two cases expect different results below. Q_DECLARE_METATYPE lets
// QTest columns and QFETCH carry this type.
typedef std::optional<QString> Remembered;
Q_DECLARE_METATYPE(Remembered)

class TestDeviceList : public QObject {
	Q_OBJECT

	TestHome home;

private Q_SLOTS:
	void initTestCase() { App()->appInit(); }

	void productTypeText_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("key");

		// The array is indexed by product type, so types 0 to 7 map in this order; 8, 9 and -1 all
		// expect the Main.NoDevice text.
		const char *keys[] = {"Main.Zorin", "Main.Zorin4K", "Main.Zorin2", "Main.ZorinAir",
				      "Main.Pavo",  "Main.Pavo4K",  "Main.Ilo",    "Main.Quillbox"};
		for (int type = 0; type < 8; type++)
			QTest::addRow("%s", keys[type]) << type << keys[type];
		QTest::newRow("none") << 8 << "Main.NoDevice";
		QTest::newRow("above the known types") << 9 << "Main.NoDevice";
		QTest::newRow("negative") << -1 << "Main.NoDevice";
	}
	void productTypeText()
	{
		QFETCH(int, type);
		QFETCH(QString, key);
		DevObject dev("SN1", QString());
		dev.productType = type;
		QString text = dev.productTypeString();
		QCOMPARE(text, LocaleFileText("en-US", key.toUtf8().constData()));
		// Guards against a lookup that falls back to returning the key itself, which would
		// otherwise pass the comparison above if the locale file lacked the entry.
		QVERIFY(text != key);
	}

	void newObjectIsUnselectedAndLogsItsEnd()
	{
		// The capture is created outside the inner block so it still records the line the object
		// logs when it is destroyed at the closing brace.
		LogCapture log;
		{
			DevObject dev("KZR1", "Desk");
			QVERIFY(!dev.selected);
			QCOMPARE(dev.name, QString("Desk"));
		}
		QVERIFY(log.contains("delete device object: KZR1"));
	}

	void firstFreeName_data()
	{
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QString>("name");

		QTest::newRow("empty list") << QStringList{} << "Zorin";
		QTest::newRow("type taken") << QStringList{"Zorin"} << "Zorin-2";
		QTest::newRow("gap is filled") << QStringList{"Zorin", "Zorin-3"} << "Zorin-2";
		QTest::newRow("other types do not count") << QStringList{"Pavo", "Zorin 4K"} << "Zorin";
		QTest::newRow("case-sensitive") << QStringList{"zorin"} << "Zorin";
		// Fills ten with Zorin and Zorin-2 up to Zorin-10; both rows below expect Zorin-10,
		// whether that name is taken or not.
		QStringList ten{"Zorin"};
		for (int i = 2; i <= 10; i++)
			ten << QString("Zorin-%1").arg(i);
		QTest::newRow("ten taken: the tenth again") << ten << "Zorin-10";
		QTest::newRow("nine taken") << ten.mid(0, 9) << "Zorin-10";
	}
	void firstFreeName()
	{
		QFETCH(QStringList, names);
		QFETCH(QString, name);
		QCOMPARE(FirstFreeName("Zorin", names), name);
	}

	void generatedNames_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("generated");

		// A name counts as generated if it is empty, is exactly the type text, or is the type text
		// plus a dash and anything ending in a digit of any script. The match is case-sensitive.
		QTest::newRow("empty") << "" << true;
		QTest::newRow("type text") << "Zorin 4K" << true;
		QTest::newRow("numbered") << "Zorin 4K-7" << true;
		QTest::newRow("anything ending in a digit") << "Zorin 4K-abc9" << true;
		QTest::newRow("Arabic-Indic digit") << QString("Zorin 4K-") + QChar(0x0663) << true;
		QTest::newRow("digit outside the basic plane") << QString("Zorin 4K-") + QString::fromUcs4(U"\U0001D7D8")
							<< true;
		QTest::newRow("no digit at the end") << "Zorin 4K-desk" << false;
		QTest::newRow("without the dash") << "Zorin 4K7" << false;
		QTest::newRow("other case") << "zorin 4k-2" << false;
		QTest::newRow("user's own") << "Studio camera 2" << false;
	}
	void generatedNames()
	{
		QFETCH(QString, name);
		QFETCH(bool, generated);
		QCOMPARE(IsGeneratedName(name, "Zorin 4K"), generated);
	}

	void chooseDisplayName_data()
	{
		QTest::addColumn<Remembered>("remembered");
		QTest::addColumn<QStringList>("listedNames");
		QTest::addColumn<QString>("olderEntryName");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("store");

		const QString zorin = LocaleFileText("en-US", "Main.Zorin");
		QTest::newRow("nothing remembered, alone") << Remembered() << QStringList{} << QString() << zorin << true;
		QTest::newRow("nothing remembered, type taken")
			<< Remembered() << QStringList{zorin} << QString() << zorin + "-2" << true;
		// A remembered name that is only a generated one is not kept: alone in the list, the
		// camera gets the bare type text again.
		QTest::newRow("generated name renumbered when alone")
			<< Remembered(zorin + "-7") << QStringList{} << QString() << zorin << true;
		QTest::newRow("empty remembered name") << Remembered("") << QStringList{zorin} << QString() << zorin + "-2"
						       << true;
		QTest::newRow("user's name kept") << Remembered("Desk") << QStringList{"Desk"} << QString() << "Desk"
						  << false;
		QTest::newRow("re-plug keeps the older entry's name")
			<< Remembered(zorin) << QStringList{"Pavo", zorin + "-3"} << zorin + "-3" << zorin + "-3" << true;
		// The older entry's name wins over the remembered generated one, here with its trailing "
		// 1" removed.
		QTest::newRow("older entry's name loses a trailing \" 1\"")
			<< Remembered(zorin + "-2") << QStringList{"Room 1"} << "Room 1" << "Room" << true;
		QTest::newRow("nothing remembered ignores the older entry")
			<< Remembered() << QStringList{"Room 1"} << "Room 1" << zorin << true;
	}
	void chooseDisplayName()
	{
		QFETCH(Remembered, remembered);
		QFETCH(QStringList, listedNames);
		QFETCH(QString, olderEntryName);
		QFETCH(QString, name);
		QFETCH(bool, store);

		DevList list;
		// A listed name equal to olderEntryName gets the serial NEW, the same as dev, so it stands
		// for an earlier entry of this camera. Every other name gets OTHER followed by its index.
		for (int i = 0; i < listedNames.size(); i++) {
			bool older = listedNames[i] == olderEntryName;
			list << Listed(older ? "NEW" : qPrintable(QString("OTHER%1").arg(i)), listedNames[i]);
		}
		// The object starts with the remembered name, or an empty one when nothing is remembered,
		// as a camera read from stored settings would.
		DevObject dev("NEW", remembered.value_or(QString()));
		dev.productType = ProductZorin;

		NameChoice choice = ChooseDisplayName(dev, remembered, list);
		QCOMPARE(choice.name, name);
		QCOMPARE(choice.store, store);
	}

	void selectionAfterRemoval_data()
	{
		QTest::addColumn<QString>("removed");
		QTest::addColumn<QStringList>("left");
		QTest::addColumn<int>("after");

		// The list is A, B (selected), C.
		QTest::newRow("selected one") << "B" << QStringList{"A", "C"} << int(SelectionAfterRemoval::First);
		// Removing an unselected entry, an unknown serial or an empty serial leaves the selection
		// as it was. Only the row for B removes the selected entry and moves the selection to the
		// first remaining entry.
		QTest::newRow("another one") << "C" << QStringList{"A", "B"} << int(SelectionAfterRemoval::Unchanged);
		QTest::newRow("not listed") << "X" << QStringList{"A", "B", "C"}
					    << int(SelectionAfterRemoval::Unchanged);
		QTest::newRow("empty serial") << "" << QStringList{"A", "B", "C"} << int(SelectionAfterRemoval::Unchanged);
	}
	void selectionAfterRemoval()
	{
		QFETCH(QString, removed);
		QFETCH(QStringList, left);
		QFETCH(int, after);

		DevList list{Listed("A", "a"), Listed("B", "b", ProductZorin, true), Listed("C", "c")};
		// The outcome is compared as an int, and the serials left in the list are then checked in
		// order.
		QCOMPARE(int(RemoveDevice(list, removed.toStdString())), after);
		QStringList serials;
		for (const auto &dev : list)
			serials << QString::fromStdString(dev->sn);
		QCOMPARE(serials, left);
	}

	void removalEdges()
	{
		DevList single{Listed("A", "a", ProductZorin, true)};
		// Removing the last entry and removing from an empty list both report Nothing, even though
		// the first removes an entry and the second does not.
		QCOMPARE(RemoveDevice(single, "A"), SelectionAfterRemoval::Nothing);
		DevList none;
		QCOMPARE(RemoveDevice(none, "A"), SelectionAfterRemoval::Nothing);
		// A list without a selected entry gets its first one selected, even when nothing was removed.
		DevList unselected{Listed("A", "a"), Listed("B", "b")};
		QCOMPARE(RemoveDevice(unselected, "X"), SelectionAfterRemoval::First);
		// Only the first entry of a serial goes.
		DevList twice{Listed("A", "first"), Listed("A", "second", ProductZorin, true)};
		// The selected second entry is the one that survives.
		RemoveDevice(twice, "A");
		QCOMPARE(twice.size(), 1);
		QCOMPARE(twice.first()->name, QString("second"));
	}
};

KS_APP_TEST_MAIN(TestDeviceList)
#include "test-device-list.moc"
