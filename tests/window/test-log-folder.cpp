// The log folder opened in the file manager, as the desktop services of a real display server
// do it: through xdg-open, here a stand-in found first on PATH that notes what it was given.

#include "window-fixture.hpp"

class TestLogFolder : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;
	QTemporaryDir tools;

	QString OpenerLog() const { return tools.filePath("xdg-open.log"); }

private Q_SLOTS:
	void initTestCase()
	{
		const QString opener = tools.filePath("xdg-open");
		WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" + OpenerLog().toUtf8() + "\"\n");
		QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		qputenv("PATH", tools.path().toUtf8() + ":" + qgetenv("PATH"));
	}

	void cleanup() { cameras.close(); }

	void openWithoutCamera_data()
	{
		QTest::addColumn<bool>("removeFolder");

		QTest::newRow("folder there") << false;
		QTest::newRow("folder removed by the user") << true;
	}
	void openWithoutCamera()
	{
		QFETCH(bool, removeFolder);

		QVERIFY(cameras.open({}, 0));
		const QString folder = cameras.kestroDir() + "/deviceLogs";
		if (removeFolder)
			QVERIFY(QDir(folder).removeRecursively());
		QFile::remove(OpenerLog());

		QPushButton *openDir = cameras.button("pbLogOpenDir");
		QVERIFY(openDir->isEnabled());
		openDir->click();

		QTRY_COMPARE(ReadLines(OpenerLog()).size(), 1);
		QCOMPARE(QUrl(ReadLines(OpenerLog()).first()), QUrl::fromLocalFile(folder));
		QVERIFY(QFileInfo(folder).isDir());
	}
};

KS_APP_TEST_MAIN(TestLogFolder)
#include "test-log-folder.moc"
