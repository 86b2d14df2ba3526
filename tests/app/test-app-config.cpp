/*
 * Startup tests for the application object. Cases that touch settings first make their own
 * TestHome and a ModalAnswerer, so each reads its own config files and can check which message
 * boxes appeared; data-driven cases pair a _data row table with QFETCH.
 */
#include "ks-test.hpp"
#include "window/window-main.hpp"

#include <QFontDatabase>
#include <QThread>
#include <QThreadPool>

class TestAppConfig : public QObject {
	Q_OBJECT

	config_t *Config() { return App()->GlobalConfig(); }

	QString ServerUrl() { return QString::fromUtf8(config_get_string(Config(), "General", "ServerUrl")); }

private Q_SLOTS:
	// global.ini is written empty, so each value below is a default, as config_has_user_value
	// confirms for MaxLogs.
	void firstStartCreatesFoldersAndWritesNoKey()
	{
		TestHome home;
		ModalAnswerer answerer;
		App()->appInit();

		for (const char *dir : {"firmware", "upgradeLogs", "deviceLogs", "config"})
			QVERIFY2(QDir(home.kestroDir() + "/" + dir).exists(), dir);
		QFileInfo ini(home.kestroDir() + "/global.ini");
		QVERIFY(ini.exists());
		QCOMPARE(ini.size(), 0);
		QVERIFY(answerer.seen.isEmpty());

		QCOMPARE(config_get_uint(Config(), "General", "MaxLogs"), uint64_t(10));
		QCOMPARE(QString(config_get_string(Config(), "General", "CurrentTheme")), QString("Dark"));
		QVERIFY(config_get_bool(Config(), "General", "UpgradeTips"));
		QVERIFY(!config_get_bool(Config(), "SoftSetting", "NewSoftwareTips"));
		QCOMPARE(QString(config_get_string(Config(), "SoftSetting", "Language")), QString("en-US"));
		QCOMPARE(QString(config_get_string(Config(), "Basic", "Profile")), QString::fromUtf8(LocaleText("Untitled")));
		QCOMPARE(QString(config_get_string(Config(), "Basic", "ProfileDir")), QString("config"));
		QVERIFY(!config_has_user_value(Config(), "General", "MaxLogs"));
		QVERIFY(App()->testAttribute(Qt::AA_DontCreateNativeWidgetSiblings));
	}

	void serverUrl_data()
	{
		QTest::addColumn<QByteArray>("ini");
		QTest::addColumn<QString>("expected");

		// Only the test-mode value selects the local URL; other, unparsable or no mode gives
		// production, and a stored ServerUrl wins over all.
		const QString production = "https://api.kestro.example";
		const QString test = "http://127.0.0.1:8765";
		QTest::newRow("nothing stored") << QByteArray() << production;
		QTest::newRow("test mode") << QByteArray("[General]\nServerMode=53716\n") << test;
		QTest::newRow("other mode") << QByteArray("[General]\nServerMode=53717\n") << production;
		QTest::newRow("mode not a number") << QByteArray("[General]\nServerMode=abc\n") << production;
		QTest::newRow("stored url wins")
			<< QByteArray("[General]\nServerMode=53716\nServerUrl=https://mirror.example\n")
			<< "https://mirror.example";
	}
	void serverUrl()
	{
		QFETCH(QByteArray, ini);
		QFETCH(QString, expected);
		TestHome home;
		WriteFile(home.kestroDir() + "/global.ini", ini);
		QVERIFY(App()->InitGlobalConfig());
		QCOMPARE(ServerUrl(), expected);
	}

	void garbledGlobalIniKeepsDefaults()
	{
		TestHome home;
		static const char junk[] = "\x01\x02[[[\nno equals here\n=\n]]\n\xff\xfe=\xfd\n";
		// sizeof - 1 leaves out the terminating NUL, writing exactly the junk bytes.
		WriteFile(home.kestroDir() + "/global.ini", QByteArray(junk, sizeof(junk) - 1));
		ModalAnswerer answerer;
		App()->appInit();
		// Defaults survive the unreadable file and no message box is raised.
		QCOMPARE(config_get_uint(Config(), "General", "MaxLogs"), uint64_t(10));
		QVERIFY(answerer.seen.isEmpty());
	}

	void startupFailures_data()
	{
		QTest::addColumn<QString>("breakage");
		QTest::addColumn<QString>("box");
		QTest::addColumn<QString>("thrown");

		// box is text a modal box must show; thrown is the C string appInit() must throw.
		QTest::newRow("config root is a file") << "root-file" << "failed to create directory"
						       << "failed to create required user directories";
		QTest::newRow("global.ini is a folder") << "ini-folder" << "failed to open global.ini: "
							<< "failed to initialize global config";
	}
	void startupFailures()
	{
		QFETCH(QString, breakage);
		QFETCH(QString, box);
		QFETCH(QString, thrown);
		TestHome home;
		if (breakage == "root-file") {
			// The config root becomes a plain file, so the program's folders cannot be created
			// under it.
			QDir(home.configRoot()).removeRecursively();
			WriteFile(home.configRoot(), "not a folder");
		} else {
			// global.ini becomes a folder, so opening it as a file fails.
			QDir().mkpath(home.kestroDir() + "/global.ini");
		}

		ModalAnswerer answerer;
		QString caught;
		try {
			App()->appInit();
		} catch (const char *text) {
			caught = text;
		}
		QCOMPARE(caught, thrown);
		QVERIFY2(answerer.sawText(box), qPrintable(answerer.seen.join("\n")));
	}

	void versionString()
	{
		QCOMPARE(QString::fromStdString(KSApp::GetVersionString()), QString("2.0.12.0"));
	}

	void execRunsOnTheGuiThread()
	{
		QThread *ranOn = nullptr;
		// Invoked from a non-GUI thread; QTRY_COMPARE then runs the event loop until the queued
		// function has run on the application's thread.
		std::thread worker([&] {
			QMetaObject::invokeMethod(App(), "Exec", Qt::QueuedConnection,
						  Q_ARG(VoidFunc, [&] { ranOn = QThread::currentThread(); }));
		});
		worker.join();
		QTRY_COMPARE(ranOn, App()->thread());
	}

	void fontsFromTheResources()
	{
		App()->loadFont();
		QStringList families = QApplication::font().families();
		// Exactly three families in this order; contains() tolerates extra text in the two Noto
		// names.
		QVERIFY2(families.size() == 3, qPrintable(families.join(",")));
		QCOMPARE(families.first(), QString("Montserrat"));
		QVERIFY2(families.at(1).contains("Noto Sans SC"), qPrintable(families.at(1)));
		QVERIFY2(families.at(2).contains("Noto Sans KR"), qPrintable(families.at(2)));
	}

	void windowPositionValid()
	{
		QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
		QVERIFY(WindowPositionValid(QRect(screen.center(), QSize(10, 10))));
		QVERIFY(!WindowPositionValid(QRect(screen.right() + 5000, 0, 10, 10)));
	}

	// Runs last: closing the main window ends the event loop.
	void camInitAndClosingTheMainWindow()
	{
		TestHome home;
		ModalAnswerer answerer;
		App()->appInit();
		QVERIFY(App()->camInit());

		QPointer<WindowMain> window = App()->mainWindow;
		QVERIFY(window);
		QVERIFY(window->isVisible());
		// camInit sets the global pool to 3 threads, idle ones expiring after 300000 ms, five
		// minutes.
		QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 3);
		QCOMPARE(QThreadPool::globalInstance()->expiryTimeout(), 300000);
		// Quit on last window closed is off, so exec() below does not end merely because no window
		// remains.
		QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
		QRect screen = QGuiApplication::primaryScreen()->geometry();
		// Centred on the screen: e.g. right edge 1919 and width 800 give x = (1919 - 800) / 2 =
		// 559.
		QCOMPARE(window->pos(), QPoint((screen.right() - window->width()) / 2, (screen.bottom() - window->height()) / 2));

		// Queued, so the close happens inside exec() once the loop runs.
		QTimer::singleShot(0, window, &QWidget::close);
		QCOMPARE(App()->exec(), 0);
		// Both pointers are null: closing deleted the window.
		QVERIFY(window.isNull());
		QVERIFY(App()->mainWindow.isNull());
	}
};

KS_APP_TEST_MAIN(TestAppConfig)
#include "test-app-config.moc"
