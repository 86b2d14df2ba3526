/*
 * Checks how App()->ParseExtraThemeData turns KSTheme blocks in a theme file into application
 * palette colors, and how InitTheme picks a theme from the global config. Each palette row writes
 * its text into a fresh temporary directory and resets the palette to one grey. It then parses the
 * file and compares one role's color in the active, disabled and inactive groups. Other tests
 * cover a missing file, a user copy that overrides the shipped theme, the fallback for an unknown
 * theme name, and the shipped Dark theme.
 */
#include "ks-test.hpp"

namespace {

// A palette whose every color is grey, so that each change shows.
QPalette NeutralPalette()
{
	QPalette palette;
	// Groups 0 to 2 are QPalette's Active, Disabled and Inactive, the three that palette()
	// compares.
	for (int group = 0; group < 3; group++) {
		for (int role = 0; role < QPalette::NColorRoles; role++)
			palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), QColor(0x11, 0x22, 0x33));
	}
	return palette;
}

// Same grey as NeutralPalette, so an expected value of neutral means the parser left that role and
// group untouched.
const QColor neutral(0x11, 0x22, 0x33);

} // namespace

class TestThemes : public QObject {
	Q_OBJECT

	QString themeFile(const QTemporaryDir &dir, const QByteArray &content)
	{
		// The fixed name cannot clash between rows because each row gets its own QTemporaryDir.
		QString path = dir.path() + "/theme.qss";
		WriteFile(path, content);
		return path;
	}

private Q_SLOTS:
	void palette_data()
	{
		QTest::addColumn<QByteArray>("theme");
		QTest::addColumn<int>("role");
		QTest::addColumn<QColor>("active");
		QTest::addColumn<QColor>("disabled");
		QTest::addColumn<QColor>("inactive");

		// Roles are kept as int to match the "role" column; palette() turns them back into
		// QPalette::ColorRole.
		const int text = QPalette::Text, window = QPalette::Window, button = QPalette::Button;
		const QColor red(255, 0, 0), grey(128, 128, 128), white(255, 255, 255), black(0, 0, 0);

		QTest::newRow("all groups") << QByteArray("/* dark */ KSTheme { text: #ff0000; }") << text << red << red << red;
		QTest::newRow("disabled only") << QByteArray("/**/ KSTheme::disabled { text: rgb(128,128,128); }") << text
					       << neutral << grey << neutral;
		QTest::newRow("active only") << QByteArray(" KSTheme::active { text: #ff0000; }") << text << red << neutral << neutral;
		QTest::newRow("button is no role") << QByteArray(" KSTheme { button: #ff0000; }") << button << neutral << neutral
						   << neutral;
		// Unlike plain "button" in the row above, the key "buttons_" is expected to set the Button
		// role.
		QTest::newRow("buttons_") << QByteArray(" KSTheme { buttons_: #ff0000; }") << button << red << red << red;
		QTest::newRow("role ignores case") << QByteArray(" KSTheme { Window: white; }") << window << white << white << white;
		// The color word white gives white, but red is expected to come out black.
		QTest::newRow("other word is black") << QByteArray(" KSTheme { window: red; }") << window << black << black << black;
		QTest::newRow("background alias") << QByteArray(" KSTheme { background: #00ff00; }") << window << QColor(0, 255, 0)
						  << QColor(0, 255, 0) << QColor(0, 255, 0);
		// #fff is read as the number 0x000fff, so red is 0, green 0x0f and blue 0xff, not white.
		QTest::newRow("short hex is not expanded") << QByteArray(" KSTheme { text: #fff; }") << text << QColor(0, 0x0f, 0xff)
							   << QColor(0, 0x0f, 0xff) << QColor(0, 0x0f, 0xff);
		QTest::newRow("later block wins") << QByteArray(" KSTheme { text: #ff0000; } KSTheme { text: white; }") << text
						  << white << white << white;
		QTest::newRow("nested block ignored") << QByteArray(" QWidget { KSTheme { text: #ff0000; } }") << text << neutral
						      << neutral << neutral;
		// Every row that parses starts with a space or a comment; a KSTheme at the very first byte
		// is expected to be ignored.
		QTest::newRow("keyword first token") << QByteArray("KSTheme { text: #ff0000; }") << text << neutral << neutral
						     << neutral;
		QTest::newRow("unterminated block") << QByteArray(" KSTheme { text: #ff0000;") << text << neutral << neutral
						    << neutral;
		QTest::newRow("single colon header") << QByteArray(" KSTheme:disabled { text: #ff0000; }") << text << neutral
						     << neutral << neutral;
		QTest::newRow("unknown group") << QByteArray(" KSTheme::hover { text: #ff0000; }") << text << neutral << neutral
					       << neutral;
		QTest::newRow("huge rgb component wraps") << QByteArray(" KSTheme { text: rgb(99999999999999999999, 0, 0); }")
							  << text << red << red << red;
		QTest::newRow("rgb without commas skipped")
			<< QByteArray(" KSTheme { window: rgb(1 2 3); text: #ff0000; }") << text << red << red << red;
		QTest::newRow("entry without colon skipped") << QByteArray(" KSTheme { window #00ff00; text: #ff0000; }") << text
							     << red << red << red;
		// A number where a role name belongs stops the parse, so neither the later text entry nor
		// the second block takes effect.
		QTest::newRow("block ends at a number") << QByteArray(" KSTheme { 12: #00ff00; text: #ff0000; } KSTheme { window: white; }")
							<< text << neutral << neutral << neutral;
		QTest::newRow("style rules around") << QByteArray("QLabel { color: #ffffff; }\nKSTheme { text: #ff0000; }\n"
								  "QPushButton[themeID=\"btn\"] { border: 1px solid #000; }")
						    << text << red << red << red;
		QTest::newRow("empty file") << QByteArray() << text << neutral << neutral << neutral;
		QTest::newRow("binary junk") << QByteArray("\x01\xff\xfe{{{ KSTheme }") << text << neutral << neutral << neutral;
	}
	void palette()
	{
		QFETCH(QByteArray, theme);
		QFETCH(int, role);
		QFETCH(QColor, active);
		QFETCH(QColor, disabled);
		QFETCH(QColor, inactive);

		QTemporaryDir dir;
		// The reset must come before parsing; otherwise colors from an earlier row would carry
		// over into this one.
		QApplication::setPalette(NeutralPalette());
		App()->ParseExtraThemeData(themeFile(dir, theme).toUtf8().constData());

		QPalette result = QApplication::palette();
		auto colorRole = QPalette::ColorRole(role);
		QCOMPARE(result.color(QPalette::Active, colorRole), active);
		QCOMPARE(result.color(QPalette::Disabled, colorRole), disabled);
		QCOMPARE(result.color(QPalette::Inactive, colorRole), inactive);
	}

	void missingFileChangesNothing()
	{
		QApplication::setPalette(NeutralPalette());
		// A file that cannot be opened must leave the palette as it was.
		App()->ParseExtraThemeData("/nonexistent/theme.qss");
		QCOMPARE(QApplication::palette().color(QPalette::Text), neutral);
	}

	void userCopyWins()
	{
		TestHome home;
		// The config directory must exist before InitGlobalConfig runs.
		QDir().mkpath(home.kestroDir());
		QVERIFY(App()->InitGlobalConfig());
		QString userTheme = home.configRoot() + "/upgrade/themes/Dark.qss";
		WriteFile(userTheme, "/* mine */ KSTheme { window: #123456; }");

		// The spy is attached before InitTheme so that its one StyleChanged emission is counted.
		QSignalSpy styleChanged(App(), &KSApp::StyleChanged);
		QVERIFY(App()->InitTheme());
		QCOMPARE(QString::fromStdString(App()->themeName), QString("Dark"));
		// The style sheet points at the user's copy under configRoot, not at the one in DataDir.
		QCOMPARE(App()->styleSheet(), "file:///" + userTheme);
		QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
		QCOMPARE(styleChanged.count(), 1);
	}

	void themeChoice_data()
	{
		QTest::addColumn<QByteArray>("ini");
		QTest::addColumn<QString>("theme");
		QTest::addColumn<QString>("box");

		QTest::newRow("default is Dark") << QByteArray() << "Dark" << "";
		QTest::newRow("Default means System") << QByteArray("[General]\nCurrentTheme=Default\n") << "System" << "";
		// An unknown name falls back to System, and a box names the theme file that was not found.
		QTest::newRow("missing falls back") << QByteArray("[General]\nCurrentTheme=Nope\n") << "System"
						    << "failed to find themes/Nope.qss.";
	}
	void themeChoice()
	{
		QFETCH(QByteArray, ini);
		QFETCH(QString, theme);
		QFETCH(QString, box);
		TestHome home;
		WriteFile(home.kestroDir() + "/global.ini", ini);
		QVERIFY(App()->InitGlobalConfig());

		// The answerer collects the text of every box shown during InitTheme, so the test can tell
		// whether a warning appeared.
		ModalAnswerer answerer;
		QVERIFY(App()->InitTheme());
		QCOMPARE(QString::fromStdString(App()->themeName), theme);
		// Even after the fallback, the style sheet is the chosen theme's file in the data
		// directory.
		QCOMPARE(App()->styleSheet(), "file:///" + DataDir() + "/themes/" + theme + ".qss");
		if (box.isEmpty())
			QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.seen.join("\n")));
		else
			QVERIFY2(answerer.sawText(box), qPrintable(answerer.seen.join("\n")));
	}

	void shippedDarkThemeSetsAPalette()
	{
		QApplication::setPalette(NeutralPalette());
		App()->ParseExtraThemeData((DataDir() + "/themes/Dark.qss").toUtf8().constData());
		// Only checks that the window color changed, not which color the shipped theme sets.
		QVERIFY(QApplication::palette().color(QPalette::Window) != neutral);
	}
};

KS_APP_TEST_MAIN(TestThemes)
#include "test-themes.moc"
