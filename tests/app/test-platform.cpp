/*
 * Checks the platform helpers in the build tree. GetDataFilePath fills in the full path whether or
 * not the file exists. GetSystemPreferredLanguages reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG in
 * that order and turns each entry into a tag. The window helpers set and read the always-on-top
 * flag of a widget.
 */
#include "ks-test.hpp"
#include "app/platform.hpp"
#include "toolkit/platform-window.hpp"

class TestPlatform : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void dataFilePath_data()
	{
		QTest::addColumn<QString>("file");
		QTest::addColumn<bool>("found");

		QTest::newRow("shipped file") << "locale/en-US.ini" << true;
		QTest::newRow("missing file") << "locale/xx.ini" << false;
		// An existing folder is not reported as found.
		QTest::newRow("a folder is no file") << "locale" << false;
	}
	void dataFilePath()
	{
		QFETCH(QString, file);
		QFETCH(bool, found);
		std::string path;
		QCOMPARE(GetDataFilePath(file.toUtf8().constData(), path), found);
		// The path is filled in even when found is false.
		QCOMPARE(QString::fromStdString(path), DataDir() + "/" + file);
	}

	void buildTreeIsTheBundle()
	{
		QVERIFY(isInBundle());
		QCOMPARE(QString::fromStdString(GetDataDirectory()), DataDir());
	}

	void preferredLanguages_data()
	{
		QTest::addColumn<QByteArray>("language");
		QTest::addColumn<QByteArray>("lcAll");
		QTest::addColumn<QByteArray>("lcMessages");
		QTest::addColumn<QByteArray>("lang");
		QTest::addColumn<QStringList>("tags");

		// The order of the result follows the order of the variables. Unlike GetPreferredLocales,
		// a bare fr stays two letters.
		QTest::newRow("all four in order") << QByteArray("de_DE:fr") << QByteArray("ja_JP.UTF-8")
						   << QByteArray("ko_KR") << QByteArray("es_ES.UTF-8")
						   << QStringList{"de-DE", "fr", "ja-JP", "ko-KR", "es-ES"};
		// The codeset after "." and the modifier after "@" are both removed.
		QTest::newRow("codeset and modifier dropped") << QByteArray() << QByteArray() << QByteArray()
							      << QByteArray("de_DE.UTF-8@euro") << QStringList{"de-DE"};
		// C, POSIX and C.UTF-8 produce no tag.
		QTest::newRow("C and POSIX skipped") << QByteArray("C:POSIX") << QByteArray("C") << QByteArray("POSIX")
						     << QByteArray("C.UTF-8") << QStringList{};
		QTest::newRow("empty list entries skipped") << QByteArray("::zh_CN:") << QByteArray() << QByteArray()
							    << QByteArray() << QStringList{"zh-CN"};
	}
	void preferredLanguages()
	{
		QFETCH(QByteArray, language);
		QFETCH(QByteArray, lcAll);
		QFETCH(QByteArray, lcMessages);
		QFETCH(QByteArray, lang);
		QFETCH(QStringList, tags);
		qputenv("LANGUAGE", language);
		qputenv("LC_ALL", lcAll);
		qputenv("LC_MESSAGES", lcMessages);
		qputenv("LANG", lang);

		QStringList result;
		for (const std::string &tag : GetSystemPreferredLanguages())
			result << QString::fromStdString(tag);
		QCOMPARE(result, tags);
	}

	void windowCalls()
	{
		QWidget window;
		// A new widget is not on top.
		QVERIFY(!IsAlwaysOnTop(&window));
		SetAlwaysOnTop(&window, true);
		QVERIFY(IsAlwaysOnTop(&window));
		SetAlwaysOnTop(&window, false);
		QVERIFY(!IsAlwaysOnTop(&window));
		// Display affinity is reported as unsupported.
		QVERIFY(!SetDisplayAffinitySupported());
	}
};

QTEST_MAIN(TestPlatform)
#include "test-platform.moc"
