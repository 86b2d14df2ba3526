// The main window on simulated cameras: the form, the device list with its names, the selection,
// and the device and language menus. Plug reports come from the library's own threads.

#include "window-fixture.hpp"

#include "devlib.hpp"

#include <QFrame>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <thread>

namespace {

// Runs `act` on the next pop-up menu as soon as it is shown.
void WhenMenu(const std::function<void(QMenu *)> &act)
{
	// The click that opens a menu does not return until the menu has closed, yet the checks after
	// it expect `act` to have run, so a timer polls every 10 ms from inside the menu's own event
	// loop. The timer has no parent and deletes itself once it has fired for a menu.
	auto *timer = new QTimer;
	timer->setInterval(10);
	QObject::connect(timer, &QTimer::timeout, [timer, act] {
		// Before the menu appears there is no active popup, or it is not yet visible; the tick
		// just returns and the next one looks again.
		auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
		if (!menu || !menu->isVisible())
			return;
		// Stopped before `act` runs, because `act` may spin the event loop itself (RunDevsim,
		// QTRY_COMPARE); a still-running timer would then call `act` a second time on the same
		// menu. deleteLater is used because the timer is inside its own timeout.
		timer->stop();
		timer->deleteLater();
		act(menu);
	});
	timer->start();
}

// Chooses the entry with this text as a user would, from the keyboard.
void Choose(QMenu *menu, const QString &text)
{
	// Picks the first action whose text matches exactly; making it active and pressing Return
	// triggers it the way the keyboard does, which also closes the menu.
	for (QAction *action : menu->actions()) {
		if (action->text() == text) {
			menu->setActiveAction(action);
			QTest::keyClick(menu, Qt::Key_Return);
			return;
		}
	}
	// QFAIL returns only from this helper: the failure is recorded, but the caller goes on with
	// the menu still open.
	QFAIL(qPrintable("no menu entry " + text));
}

void Dismiss(QMenu *menu)
{
	// Escape closes the menu without triggering anything, for cases where nothing must change.
	QTest::keyClick(menu, Qt::Key_Escape);
}

// The entries of a menu: "-" for a separator, "*" before an entry with an icon.
QStringList Entries(QMenu *menu)
{
	// Example: a selected Zorin entry with an icon, then a separator, gives {"*Zorin", "-"}; the
	// device menu tests expect the star to move with the selection.
	QStringList entries;
	for (QAction *action : menu->actions())
		entries << (action->isSeparator() ? "-" : (action->icon().isNull() ? "" : "*") + action->text());
	return entries;
}

} // namespace

// Each test slot opens the window on simulated cameras through `cameras`, and cleanup closes it
// after every test function and data row, so each row starts from a fresh window.
class TestWindow : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;

	// The state a user sees while a camera is selected, or while none is.
	void VerifyControls(bool on)
	{
		// The button's name is the failure message, so a failing row names the control that was
		// wrong.
		for (const char *name : {"pbDevSelect", "pbUpgradeManual", "pbLogExport"})
			QVERIFY2(cameras.button(name)->isEnabled() == on, name);
		QCOMPARE(cameras.widget<QLabel>("lbVersion")->isEnabled(), on);
		QCOMPARE(cameras.widget<QLabel>("lbVersionValue")->isVisible(), on);
		QCOMPARE(cameras.button("pbVersionInfo")->isVisible(), on);
		// With a camera selected, the Upgrade button's visibility and the device button's text are
		// not checked here; the callers check the name themselves.
		if (!on) {
			QVERIFY(!cameras.button("pbUpgrade")->isVisible());
			QCOMPARE(cameras.button("pbDevSelect")->text(), LocaleString("Main.NoDevice"));
			QVERIFY(cameras.window->currentSn().empty());
		}
	}

	// Checks the selection as the window and its list show it.
	void VerifySelected(const QString &sn, const QString &name, const QString &version)
	{
		// Checks the selection first, then the device button's text and the version label against
		// the expected name and version.
		cameras.verifySelected(sn);
		QCOMPARE(cameras.button("pbDevSelect")->text(), name);
		QCOMPARE(cameras.widget<QLabel>("lbVersionValue")->text(), version);
		VerifyControls(true);
	}

private Q_SLOTS:
	// English texts whatever the machine's language.
	void initTestCase() { qputenv("LANGUAGE", "en_US"); }

	// Runs after every test function and every data row.
	void cleanup() { cameras.close(); }

	void formLayout_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QRect>("geometry");
		QTest::addColumn<QString>("themeID");

		QTest::newRow("wDevSelect") << "wDevSelect" << QRect(0, 0, 440, 100) << "";
		QTest::newRow("pbDevSelect") << "pbDevSelect" << QRect(20, 45, 240, 50) << "";
		QTest::newRow("pbLanguage") << "pbLanguage" << QRect(320, 5, 100, 24) << "";
		QTest::newRow("lineLanguage") << "lineLanguage" << QRect(0, 34, 440, 1) << "split_line";
		QTest::newRow("wVersion") << "wVersion" << QRect(0, 102, 440, 80) << "";
		// For these labels only x and height are fixed; y and width come from the layout.
		QTest::newRow("lbVersion") << "lbVersion" << QRect(20, -1, -1, 20) << "";
		QTest::newRow("lbVersionValue") << "lbVersionValue" << QRect(20, -1, -1, 20) << "";
		QTest::newRow("pbVersionInfo") << "pbVersionInfo" << QRect(-1, -1, -1, 20) << "btn_underline";
		QTest::newRow("pbUpgrade") << "pbUpgrade" << QRect(320, -1, 100, 36) << "";
		QTest::newRow("lineManualUpgrade") << "lineManualUpgrade" << QRect(0, 184, 440, 1) << "split_line";
		QTest::newRow("pbUpgradeManual") << "pbUpgradeManual" << QRect(0, 187, 440, 60) << "btn";
		QTest::newRow("lineExportLog") << "lineExportLog" << QRect(0, 249, 440, 1) << "split_line";
		QTest::newRow("wLogExport") << "wLogExport" << QRect(0, 252, 440, 60) << "";
		QTest::newRow("pbLogExport") << "pbLogExport" << QRect(0, 0, 440, 60) << "btn";
		QTest::newRow("pbLogOpenDir") << "pbLogOpenDir" << QRect(320, 12, 100, 36) << "";
	}
	// Geometry after layout, relative to the parent; -1 where the layout decides.
	void formLayout()
	{
		QFETCH(QString, name);
		QFETCH(QRect, geometry);
		QFETCH(QString, themeID);

		QVERIFY(cameras.open({Cam("KZR1", "Zorin")}, 1));
		// Every control is shown once a camera is selected, so the layout places them all.
		cameras.button("pbUpgrade")->show();
		// Gives the layout a chance to run after the Upgrade button is shown, before the
		// geometries are read.
		QTest::qWait(50);
		auto *widget = cameras.window->findChild<QWidget *>(name);
		QVERIFY(widget);
		QRect actual = widget->geometry();
		// Expected and actual values in x, y, width, height order; an expected -1 skips that
		// value. Example: lbVersion's QRect(20, -1, -1, 20) checks only x = 20 and height = 20.
		const std::pair<int, int> coordinates[] = {{geometry.x(), actual.x()},
							   {geometry.y(), actual.y()},
							   {geometry.width(), actual.width()},
							   {geometry.height(), actual.height()}};
		for (auto [expected, value] : coordinates) {
			if (expected != -1)
				QVERIFY2(expected == value, qPrintable(QString("%1: %2,%3 %4x%5").arg(name).arg(actual.x())
										 .arg(actual.y()).arg(actual.width())
										 .arg(actual.height())));
		}
		// A widget with no themeID property gives an empty string here, so an empty expected value
		// also means "no theme".
		QCOMPARE(widget->property("themeID").toString(), themeID);
		// Every push button in the form must take focus from the Tab key.
		if (auto *button = qobject_cast<QPushButton *>(widget))
			QVERIFY(button->focusPolicy() & Qt::TabFocus);
	}

	void formLayouts_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<int>("spacing");
		QTest::addColumn<QMargins>("margins");

		// A right margin of -1: the layout's default.
		QTest::newRow("verticalLayout") << "verticalLayout" << 2 << QMargins(0, 0, 0, 2);
		QTest::newRow("hlVersion") << "hlVersion" << 10 << QMargins(20, 0, 20, 0);
		QTest::newRow("vblVersion") << "vblVersion" << 5 << QMargins(0, 15, -1, 15);
		QTest::newRow("hblVersion") << "hblVersion" << 10 << QMargins(-1, -1, -1, -1);
		QTest::newRow("vblUpgrade") << "vblUpgrade" << 4 << QMargins(0, 6, -1, 8);
	}
	void formLayouts()
	{
		QFETCH(QString, name);
		QFETCH(int, spacing);
		QFETCH(QMargins, margins);

		// Layout spacing and margins are checked with no camera plugged in.
		QVERIFY(cameras.open({}, 0));
		auto *layout = cameras.window->findChild<QLayout *>(name);
		QVERIFY(layout);
		QCOMPARE(layout->spacing(), spacing);
		QMargins actual = layout->contentsMargins();
		// As in formLayout, -1 skips a value: vblVersion (0, 15, -1, 15) checks left, top and
		// bottom, and hblVersion checks only its spacing.
		for (auto [expected, value] : {std::pair<int, int>{margins.left(), actual.left()},
					       std::pair<int, int>{margins.top(), actual.top()},
					       std::pair<int, int>{margins.right(), actual.right()},
					       std::pair<int, int>{margins.bottom(), actual.bottom()}}) {
			if (expected != -1)
				QCOMPARE(value, expected);
		}
	}

	void formTextsTitleAndNoDeviceState()
	{
		LogCapture log;
		QVERIFY(cameras.open({}, 0));

		QWidget *content = cameras.window->centralWidget();
		// A minimum size equal to the maximum keeps the content at a fixed 440 x 314.
		QCOMPARE(content->size(), QSize(440, 314));
		QCOMPARE(content->minimumSize(), content->maximumSize());
		QCOMPARE(content->property("themeID").toString(), QString("w_radius_b"));
		// The window around it is 16 px wider and 38 px taller than the content: 456 x 352.
		QCOMPARE(cameras.window->size(), QSize(440 + 16, 314 + 30 + 8));
		QVERIFY(!cameras.button("pbTitleMaximum")->isVisible());
		QVERIFY(cameras.button("pbTitleMinimum")->isVisible());

		const QString title = "KESTRO Upgrade v2.0.12.0";
		QCOMPARE(cameras.widget<QLabel>("lbTitle")->text(), title);
		QCOMPARE(cameras.widget<QLabel>("lbTitle")->width(), 200);
		QStringList lines = log.lines();
		int at = lines.indexOf(title);
		QVERIFY(at >= 0);
		// lines.value returns an empty string past the end, so a title logged as the last line
		// fails the comparison instead of reading out of range; the underline is 33 dashes.
		QCOMPARE(lines.value(at + 1), QString(33, '-'));

		const std::pair<const char *, const char *> texts[] = {
			{"pbLanguage", "Language"},       {"lbVersion", "Main.Version"},
			{"lbVersionValue", "0.0.0.0"},    {"pbVersionInfo", "Main.VersionInfo"},
			{"pbUpgrade", "Main.Upgrade"},    {"pbUpgradeManual", "Main.DeviceUpgrade"},
			{"pbLogExport", "Main.LogExport"}, {"pbLogOpenDir", "Main.LogOpenDir"},
		};
		for (const auto &[name, key] : texts) {
			QCOMPARE(cameras.widget<QWidget>(name)->property("text").toString(), LocaleString(key));
		}
		// Both selector buttons lay out right to left, which in a Qt push button puts the icon
		// after the text, and both use a custom context menu.
		for (const char *name : {"pbDevSelect", "pbLanguage"}) {
			QCOMPARE(cameras.button(name)->layoutDirection(), Qt::RightToLeft);
			QVERIFY(!cameras.button(name)->icon().isNull());
			QCOMPARE(cameras.button(name)->contextMenuPolicy(), Qt::CustomContextMenu);
		}

		VerifyControls(false);
		QCOMPARE(cameras.window->currentProductType(), int(ProductNone));
		// These types must be known to the meta-type system by name so that queued signals
		// carrying them can cross from the library's threads to the window.
		for (const char *type : {"std::string", "int64_t", "uint32_t", "Device::AiStatus", "Device::CameraStatus"})
			QVERIFY2(QMetaType::fromName(type).isValid(), type);
		// The window reachable through WindowMain::Get is the one the fixture opened.
		QCOMPARE(WindowMain::Get(), cameras.window.data());
	}

	void threeCamerasOfOneType()
	{
		QJsonArray plugged{Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}}), Cam("KZR2", "Zorin"),
				   Cam("KPV1", "Pavo"), Cam("KZR3", "Zorin")};
		QVERIFY(cameras.open(plugged, 4));

		const QString zorin = LocaleString("Main.Zorin");
		// Names are numbered per type in plug order: the Pavo in third place does not take a
		// number, so the third Zorin is "-3", not "-4".
		QCOMPARE(cameras.names(), (QStringList{zorin, zorin + "-2", LocaleString("Main.Pavo"), zorin + "-3"}));
		// The names are saved once the arrivals have been handled.
		QTRY_COMPARE(IniSection(cameras.iniPath(), "Devices"),
			 (QMap<QString, QString>{{"KZR1", zorin},
						 {"KZR2", zorin + "-2"},
						 {"KPV1", LocaleString("Main.Pavo")},
						 {"KZR3", zorin + "-3"}}));
		// The first camera plugged into the empty list is selected; later ones leave it alone.
		VerifySelected("KZR1", zorin, "2.1.0.5");
		// The product type follows the selected camera, here the first Zorin.
		QCOMPARE(cameras.window->currentProductType(), int(ProductZorin));
	}

	void rememberedNames_data()
	{
		QTest::addColumn<QByteArray>("stored");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<bool>("rewritten");

		// A stored name that is the type's name plus a generated number is treated as generated:
		// it is shown without the number and written back.
		QTest::newRow("generated number renumbered") << QByteArray("Zorin 4K-7") << "Zorin 4K" << true;
		QTest::newRow("empty") << QByteArray("") << "Zorin 4K" << true;
		QTest::newRow("chosen by the user") << QByteArray("Studio left") << "Studio left" << false;
		// A suffix after the type's prefix that is not a number counts as the user's own name and
		// is kept as it stands.
		QTest::newRow("user's name with the type's prefix") << QByteArray("Zorin 4K-desk") << "Zorin 4K-desk"
								    << false;
		// The shown name is whatever QString::fromUtf8 makes of the stored bytes, and the file
		// keeps its bytes unchanged.
		QTest::newRow("not UTF-8") << QByteArray("Caf\xe9 \xff") << QString::fromUtf8("Caf\xe9 \xff") << false;
	}
	void rememberedNames()
	{
		QFETCH(QByteArray, stored);
		QFETCH(QString, shown);
		QFETCH(bool, rewritten);

		// The extra device entry and the General key check that writing one name keeps every other
		// line.
		QByteArray ini = "[General]\nMaxLogs=4\n\n[Devices]\nKZ4K1=" + stored + "\nOTHER=Kept\n";
		QVERIFY(cameras.open({Cam("KZ4K1", "Zorin4K")}, 1, ini));
		QCOMPARE(cameras.names(), QStringList{shown});
		QCOMPARE(cameras.button("pbDevSelect")->text(), shown);

		if (!rewritten) {
			// Given the chance to save, nothing is.
			QTest::qWait(100);
			// Compared byte for byte: a kept name must not cause any write at all.
			QCOMPARE(ReadAll(cameras.iniPath()), ini);
		} else {
			QTRY_VERIFY2(ReadAll(cameras.iniPath()).contains("KZ4K1=" + shown.toUtf8() + "\n"),
				     ReadAll(cameras.iniPath()).constData());
			const QByteArray after = ReadAll(cameras.iniPath());
			// The other camera's entry and the General setting survive the rewrite.
			QVERIFY2(after.contains("OTHER=Kept") && after.contains("MaxLogs=4"), after.constData());
		}
	}

	// What libobs can read of a garbled file survives the names being written.
	void garbledGlobalIni()
	{
		QByteArray ini = "junk without equals\n\x01\xff\xfe\n[General]\nMaxLogs=5\n=no key\n[Devices\n"
				 "KZR1=Zorin-9\nKZR2=\xff\xfe own\n[SoftSetting]\nLanguage=en-US\nNewSoftwareTips=true\n";
		// In this file KZR1's stored "Zorin-9" counts as generated and is renumbered, KZR2's own
		// name is kept, so KZR3 takes the "-2" that no one else holds.
		QVERIFY(cameras.open({Cam("KZR1", "Zorin"), Cam("KZR2", "Zorin"), Cam("KZR3", "Zorin")}, 3, ini));

		const QString zorin = LocaleString("Main.Zorin");
		QCOMPARE(cameras.names(), (QStringList{zorin, QString::fromUtf8("\xff\xfe own"), zorin + "-2"}));
		// The new name is saved asynchronously; once it is there, the settings in the other
		// sections must still read as before.
		QTRY_VERIFY(ReadAll(cameras.iniPath()).contains("KZR3=" + zorin.toUtf8() + "-2\n"));
		QCOMPARE(IniSection(cameras.iniPath(), "General").value("MaxLogs"), QString("5"));
		QCOMPARE(IniSection(cameras.iniPath(), "SoftSetting"),
			 (QMap<QString, QString>{{"Language", "en-US"}, {"NewSoftwareTips", "true"}}));
		const QByteArray after = ReadAll(cameras.iniPath());
		QVERIFY2(after.contains("KZR2=\xff\xfe own\n") && after.contains("KZR1=" + zorin.toUtf8() + "\n") &&
				 after.contains("KZR3=" + zorin.toUtf8() + "-2\n"),
			 after.constData());
	}

	void elevenCamerasOfOneType()
	{
		QJsonArray plugged;
		for (int i = 1; i <= 11; i++)
			plugged.append(Cam(QString("KQB%1").arg(i), "Quillbox"));
		QVERIFY(cameras.open(plugged, 11));

		const QString quillbox = LocaleString("Main.Quillbox");
		QStringList expected{quillbox};
		for (int i = 2; i <= 10; i++)
			expected << quillbox + "-" + QString::number(i);
		// Numbering stops at 10: the eleventh camera is also named "-10", so the list has eleven
		// names with "-10" twice.
		expected << quillbox + "-10";
		QCOMPARE(cameras.names(), expected);
	}

	void hundredCamerasAtOnce()
	{
		LogCapture log;
		const char *types[] = {"Zorin", "Zorin4K", "Zorin2", "Pavo", "Pavo4K", "Ilo", "Quillbox"};
		QJsonArray plugged;
		for (int i = 0; i < 100; i++)
			plugged.append(Cam(QString("KCAM%1").arg(i, 3, 10, QChar('0')), types[i % 7]));
		QVERIFY(cameras.open(plugged, 100));

		QStringList serials = cameras.serials();
		QCOMPARE(serials.first(), QString("KCAM000"));
		QStringList sorted = serials;
		sorted.sort();
		QCOMPARE(serials, sorted);
		QTRY_COMPARE(IniSection(cameras.iniPath(), "Devices").size(), 100);
		// Ilo is type 5 of 7, so cameras 5, 12, ..., 96 are Ilo: 14 of them. The first is plain,
		// the next nine are -2 to -10, and the last four also get -10, so "-10" appears 5 times.
		QCOMPARE(cameras.names().count(LocaleString("Main.Ilo") + "-10"), 5);
		// KCAM000 is a Zorin plugged first into the empty list; the other 99 arrivals leave the
		// selection alone, so only one selection is logged.
		VerifySelected("KCAM000", LocaleString("Main.Zorin"), "1.0.0.0");
		QCOMPARE(log.lines().filter("select device: ").size(), 1);
	}

	// The upgrade and the log export report a camera as added again while its entry is listed.
	void addedAgainWhileListed()
	{
		QVERIFY(cameras.open({Cam("KZR1", "Zorin"), Cam("KZR2", "Zorin")}, 2));
		// A repeated arrival for KZR1 moves it to the end of the list under its old name, and it
		// becomes selected.
		cameras.window->onDeviceChanged("KZR1", true);

		const QString zorin = LocaleString("Main.Zorin");
		QCOMPARE(cameras.serials(), (QStringList{"KZR2", "KZR1"}));
		QCOMPARE(cameras.names(), (QStringList{zorin + "-2", zorin}));
		QCOMPARE(cameras.selected(), QString("KZR1"));
	}

	void unplugRules_data()
	{
		QTest::addColumn<QStringList>("unplugged");
		QTest::addColumn<QString>("selected");

		// KZR1, KZR2 and KZR3 are listed, KZR2 is selected.
		QTest::newRow("the selected one") << QStringList{"KZR2"} << "KZR1";
		// Removing the selected camera moves the selection to the first remaining one; removing
		// another camera leaves it alone; removing all leaves none.
		QTest::newRow("another one") << QStringList{"KZR3"} << "KZR2";
		QTest::newRow("all") << QStringList{"KZR1", "KZR3", "KZR2"} << "";
	}
	void unplugRules()
	{
		QFETCH(QStringList, unplugged);
		QFETCH(QString, selected);

		QVERIFY(cameras.open({Cam("KZR1", "Zorin", {{"version", "1.1.0.0"}}),
				      Cam("KZR2", "Zorin", {{"version", "2.2.0.0"}}), Cam("KZR3", "Zorin")},
				     3));
		cameras.window->onDevSelectedChanged(FindDevice(cameras.window->devList(), "KZR2"));
		QCOMPARE(cameras.widget<QLabel>("lbVersionValue")->text(), QString("2.2.0.0"));

		for (const QString &sn : unplugged)
			QVERIFY(RunDevsim({"unplug", sn}));
		// Waits until the list has shrunk by the number unplugged, e.g. 3 - 3 = 0 when all go.
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->devList().size(), 3 - unplugged.size(), waitMs);

		if (selected.isEmpty()) {
			VerifyControls(false);
		} else {
			const auto dev = FindDevice(cameras.window->devList(), selected.toStdString());
			VerifySelected(selected, dev->name, selected == "KZR1" ? "1.1.0.0" : "2.2.0.0");
		}
	}

	void replugKeepsItsNameAndTheSelection()
	{
		QVERIFY(cameras.open({Cam("KZR1", "Zorin"), Cam("KZR2", "Zorin")}, 2));
		// KZR2 is selected after KZR1 leaves, and must stay selected once KZR1 returns.
		QVERIFY(RunDevsim({"unplug", "KZR1"}));
		QTRY_COMPARE_WITH_TIMEOUT(cameras.serials(), QStringList{"KZR2"}, waitMs);
		QCOMPARE(cameras.selected(), QString("KZR2"));

		QVERIFY(RunDevsim({"plug", "KZR1"}));
		QTRY_COMPARE_WITH_TIMEOUT(cameras.serials(), (QStringList{"KZR2", "KZR1"}), waitMs);
		const QString zorin = LocaleString("Main.Zorin");
		// The returning KZR1 goes to the end of the list but keeps its plain name, and KZR2 keeps
		// "-2".
		QCOMPARE(cameras.names(), (QStringList{zorin + "-2", zorin}));
		QCOMPARE(cameras.selected(), QString("KZR2"));
	}

	void pendingCameraComesBack_data()
	{
		QTest::addColumn<QString>("pending");
		QTest::addColumn<QString>("selected");
		QTest::addColumn<QString>("pendingAfter");

		// A pending UVC camera that comes back is selected and no longer pending; a pending MTP
		// camera is selected but stays pending; if the pending serial never comes back, KZR1 stays
		// selected and the serial stays pending.
		QTest::newRow("in UVC mode: selected, no longer pending") << "KZR2" << "KZR2" << "";
		QTest::newRow("in MTP mode: selected, still pending") << "KZA1" << "KZA1" << "KZA1";
		QTest::newRow("another camera pending") << "KZR9" << "KZR1" << "KZR9";
	}
	void pendingCameraComesBack()
	{
		QFETCH(QString, pending);
		QFETCH(QString, selected);
		QFETCH(QString, pendingAfter);

		QVERIFY(cameras.open(
			{Cam("KZR1", "Zorin"), Cam("KZR2", "Zorin"), Cam("KZA1", "ZorinAir", {{"mode", "mtp"}})}, 3));
		// Set before the unplug, so the pending serial is in place when the cameras come back.
		cameras.window->setPendingSn(pending.toStdString());
		for (const char *sn : {"KZR2", "KZA1"})
			QVERIFY(RunDevsim({"unplug", sn}));
		// Both cameras are gone before either returns, so each plug is a real arrival.
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->devList().size(), 1, waitMs);
		for (const char *sn : {"KZR2", "KZA1"})
			QVERIFY(RunDevsim({"plug", sn}));
		QTRY_COMPARE_WITH_TIMEOUT(cameras.window->devList().size(), 3, waitMs);

		QCOMPARE(cameras.selected(), selected);
		QCOMPARE(QString::fromStdString(cameras.window->pendingSn()), pendingAfter);
	}

	void reportsTheLibraryCannotResolve()
	{
		LogCapture log;
		QVERIFY(cameras.open({Cam("KZR1", "Zorin")}, 1));
		QTRY_VERIFY(ReadAll(cameras.iniPath()).contains("KZR1="));
		QByteArray iniBefore = ReadLines(cameras.iniPath()).join('\n').toUtf8();

		// Reports as the library would make them, from a thread of its own.
		std::thread library([&] {
			// Calls the static entry point with the window pointer, as the library does, from a
			// thread that is not the window's.
			WindowMain::deviceChanged("", true, cameras.window);
			WindowMain::deviceChanged("", false, cameras.window);
			WindowMain::deviceChanged("KUNKNOWN", true, cameras.window);
			WindowMain::deviceChanged("KUNKNOWN", false, cameras.window);
			WindowMain::deviceChanged("KZR1", true, cameras.window);
		});
		library.join();
		// The second "device added: KZR1" line appears only once the last report has been handled,
		// which may be after the join, so the test polls for it.
		QTRY_COMPARE(log.lines().count("device added: KZR1"), 2);

		QStringList lines = log.lines();
		// Reports with an empty serial leave no log line at all.
		QCOMPARE(lines.filter(QRegularExpression("^device (added|removed): $")).size(), 0);
		QVERIFY(lines.contains("device added: KUNKNOWN"));
		// An unknown serial is logged, its device object is deleted, and its removal is logged,
		// but it never enters the list.
		QVERIFY(lines.contains("delete device object: KUNKNOWN"));
		QVERIFY(lines.contains("device removed: KUNKNOWN"));
		QCOMPARE(cameras.serials(), QStringList{"KZR1"});
		// None of these reports may rewrite the names file.
		QCOMPARE(ReadLines(cameras.iniPath()).join('\n').toUtf8(), iniBefore);
		VerifySelected("KZR1", LocaleString("Main.Zorin"), "1.0.0.0");
	}

	void selectedCameraGoneAtSelection()
	{
		QVERIFY(cameras.open({Cam("KZR1", "Zorin", {{"version", "3.0.0.1"}})}, 1));
		// The object passed in is not in the device list.
		cameras.window->onDevSelectedChanged(std::make_shared<DevObject>("GONE", "Ghost"));

		// The selection and the button take the unlisted object's serial and name, while the
		// version label and product type still show KZR1's, and KZR1's entry is no longer marked
		// as selected.
		QCOMPARE(cameras.selected(), QString("GONE"));
		QCOMPARE(cameras.button("pbDevSelect")->text(), QString("Ghost"));
		QVERIFY(cameras.button("pbDevSelect")->isEnabled());
		QCOMPARE(cameras.widget<QLabel>("lbVersionValue")->text(), QString("3.0.0.1"));
		QCOMPARE(cameras.window->currentProductType(), int(ProductZorin));
		QVERIFY(!cameras.window->devList().first()->selected);
	}

	void deviceMenu()
	{
		LogCapture log;
		QVERIFY(cameras.open(
			{Cam("KZR1", "Zorin"), Cam("KPV1", "Pavo4K", {{"version", "3.0.1.2"}}), Cam("KZR2", "Zorin")}, 3));
		const QString zorin = LocaleString("Main.Zorin");
		const QString pavo = LocaleString("Main.Pavo4K");

		QStringList seen;
		QRect geometry;
		WhenMenu([&](QMenu *menu) {
			seen = Entries(menu);
			geometry = menu->geometry();
			QCOMPARE(menu->minimumWidth(), 150);
			// Chooses the Pavo 4K from the keyboard while the menu is open, so the selection below
			// is the menu's doing.
			Choose(menu, pavo);
		});
		QTest::mouseClick(cameras.button("pbDevSelect"), Qt::LeftButton);

		// Each entry is followed by a separator, and only the selected entry, the first Zorin at
		// this point, has an icon.
		QCOMPARE(seen, (QStringList{"*" + zorin, "-", pavo, "-", zorin + "-2", "-"}));
		QPushButton *selector = cameras.button("pbDevSelect");
		// The menu overlaps the bottom of the device button: for its 50 px height the top-left is
		// at y = 50 - 1 - 5 = 44 in the button's coordinates.
		QCOMPARE(geometry.topLeft(), selector->mapToGlobal(QPoint(0, selector->height() - 1 - 5)));
		QVERIFY(log.contains("action name: " + pavo));
		VerifySelected("KPV1", pavo, "3.0.1.2");
		QCOMPARE(cameras.window->currentProductType(), int(ProductPavo4K));

		// Dismissed: nothing changes. Chosen again: the selection runs again.
		WhenMenu(Dismiss);
		QTest::mouseClick(selector, Qt::LeftButton);
		QCOMPARE(cameras.selected(), QString("KPV1"));
		// Counted before the second choice, so that choosing the already selected entry must add
		// exactly one selection.
		int selections = log.lines().filter("select device: ").size();
		WhenMenu([&](QMenu *menu) {
			seen = Entries(menu);
			Choose(menu, pavo);
		});
		QTest::mouseClick(selector, Qt::LeftButton);
		QCOMPARE(seen, (QStringList{zorin, "-", "*" + pavo, "-", zorin + "-2", "-"}));
		QCOMPARE(log.lines().filter("select device: ").size(), selections + 1);
	}

	void cameraUnpluggedWhileItsMenuIsOpen()
	{
		QVERIFY(cameras.open({Cam("KZR1", "Zorin"), Cam("KZR2", "Zorin")}, 2));
		const QString second = LocaleString("Main.Zorin") + "-2";

		WhenMenu([&](QMenu *menu) {
			// The menu was built while KZR2 was listed, so its entry is still there after the
			// unplug.
			QVERIFY(RunDevsim({"unplug", "KZR2"}));
			QTRY_COMPARE_WITH_TIMEOUT(cameras.window->devList().size(), 1, waitMs);
			// Choosing the entry of a camera that has gone leaves the selection on KZR1.
			Choose(menu, second);
		});
		QTest::mouseClick(cameras.button("pbDevSelect"), Qt::LeftButton);

		QCOMPARE(cameras.selected(), QString("KZR1"));
		QCOMPARE(cameras.button("pbDevSelect")->text(), LocaleString("Main.Zorin"));
	}

	void languageMenu_data()
	{
		QTest::addColumn<QString>("choice");
		QTest::addColumn<QString>("stored");

		QTest::newRow("Deutsch") << "Deutsch"
					 << "de-DE";
		QTest::newRow("한국어") << QString::fromUtf8("한국어") << "ko-KR";
		// Choosing the active language or dismissing the menu stores nothing; any other choice
		// stores its code.
		QTest::newRow("the active language") << "English"
						     << "";
		QTest::newRow("dismissed") << ""
					   << "";
	}
	void languageMenu()
	{
		QFETCH(QString, choice);
		QFETCH(QString, stored);

		LogCapture log;
		QVERIFY(cameras.open({Cam("KZR1", "Zorin")}, 1));
		QStringList seen;
		QStringList codes;
		WhenMenu([&](QMenu *menu) {
			seen = Entries(menu);
			for (QAction *action : menu->actions()) {
				if (!action->isSeparator())
					codes << action->data().toString();
			}
			// The language menu opens directly below its button, unlike the device menu, which
			// overlaps its button.
			QCOMPARE(menu->minimumWidth(), 120);
			QPushButton *button = cameras.button("pbLanguage");
			QCOMPARE(menu->geometry().topLeft(), button->mapToGlobal(QPoint(0, button->height())));
			if (choice.isEmpty())
				Dismiss(menu);
			else
				Choose(menu, choice);
		});
		QTest::mouseClick(cameras.button("pbLanguage"), Qt::LeftButton);

		// Eight languages in a fixed order, each followed by a separator; each action's data holds
		// the code that is stored.
		QStringList names{"English", "简体中文", "繁體中文", "日本語", "Deutsch", "Español", "한국어", "Français"};
		QStringList expected;
		for (const QString &name : names)
			expected << name << "-";
		QCOMPARE(seen, expected);
		QCOMPARE(codes, (QStringList{"en-US", "zh-CN", "zh-TW", "ja-JP", "de-DE", "es-ES", "ko-KR", "fr-FR"}));

		QCOMPARE(IniSection(cameras.iniPath(), "SoftSetting").value("Language"), stored);
		// A restart is expected exactly when a code was stored.
		QCOMPARE(restart, !stored.isEmpty());
		if (stored.isEmpty()) {
			QVERIFY(cameras.window && cameras.window->isVisible());
		} else {
			QVERIFY(log.contains("action name: " + stored));
			// After a language change the window goes away and the simulator is not opened again.
			QTRY_VERIFY(cameras.window.isNull());
			QVERIFY(!openedSimulator());
		}
	}

	// Runs last: the window ends the application's event loop.
	void closingClosesTheLibraryAndQuits()
	{
		LogCapture log;
		QVERIFY(cameras.open({Cam("KZR1", "Zorin")}, 1));
		// Only the window's own close handling may end the loop here.
		QObject::disconnect(cameras.window, &QObject::destroyed, App(), nullptr);
		// Queued so the click comes only once exec runs the loop that the window's close must end.
		QTimer::singleShot(0, cameras.button("pbTitleClose"), &QPushButton::click);
		// If the close never ends the loop, this ends it with 7 after waitMs, and the comparison
		// with 0 fails.
		QTimer::singleShot(waitMs, [] { QCoreApplication::exit(7); });
		QCOMPARE(App()->exec(), 0);

		QVERIFY(!openedSimulator());
		// Closing the window also empties the library's device list.
		QVERIFY(Devices::get().getDevList().empty());
		QTRY_VERIFY(cameras.window.isNull());
		QVERIFY(log.contains("delete WindowMain"));
		QVERIFY(log.contains("delete device object: KZR1"));
	}
};

KS_APP_TEST_MAIN(TestWindow)
#include "test-window.moc"
