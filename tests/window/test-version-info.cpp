// The version information dialog: the release notes of the firmware on the selected camera, in
// the user's language, from the record the stand-in release service delivered for it.

#include "fwserver-fixture.hpp"
#include "msg-info-watcher.hpp"
#include "window-fixture.hpp"

#include "fw-package.hpp"

namespace {

// A catalog with one Zorin release whose notes exist in English only.
QString EnglishOnlyCatalog(const QString &folder, const QString &version)
{
	const FwPackage::FirmwareLine &line = FwPackage::findProductType("Zorin")->line;
	const QString file = "zorin.bin";
	WriteFile(folder + "/" + file, "package");
	const QJsonObject release{{"kind", "firmware"},
				  {"product", QString::fromStdString(line.product)},
				  {"branch", QString::fromStdString(line.branch)},
				  {"platform", QString::fromStdString(line.platform)},
				  {"version", version},
				  {"status", "stable"},
				  {"file", file},
				  {"notes", QJsonArray{QJsonObject{{"lan", "en-US"}, {"desc", "English only."}}}}};
	WriteFile(folder + "/catalog.json", QJsonDocument(QJsonObject{{"releases", QJsonArray{release}}}).toJson());
	return folder;
}

} // namespace

class TestVersionInfo : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;
	QTemporaryDir catalogs;

	// Opens the window on one camera against the service, in this language, without the
	// automatic upgrade offer.
	bool Open(const FwServerFixture &server, const QJsonObject &camera, const QString &language)
	{
		const QByteArray ini = "[General]\nServerUrl=" + server.baseUrl().toUtf8() +
				       "\nUpgradeTips=false\n[SoftSetting]\nLanguage=" + language.toUtf8() + "\n";
		return cameras.open({camera}, 1, ini);
	}

	// The body as the box's plain text gives it back, which has no non-breaking spaces.
	static QString Plain(QString text) { return text.replace(QChar::Nbsp, ' '); }

	bool HasCurrentRecord() { return cameras.window->getDevUpdateInfo("KSN1", false) >= 0; }

	// Clicks the version information button; what the box showed, if one opened.
	QList<BoxState> ClickVersionInfo()
	{
		MsgInfoWatcher watcher;
		cameras.button("pbVersionInfo")->click();
		return watcher.states;
	}

private Q_SLOTS:
	void cleanup() { cameras.close(); }

	void showsNotesOfInstalledFirmware_data()
	{
		QTest::addColumn<QString>("language");
		QTest::addColumn<QJsonObject>("camera");
		QTest::addColumn<QString>("notes");

		// Notes of the sample catalog the service makes.
		QTest::newRow("English, older firmware")
			<< "en-US" << Cam("KSN1", "Zorin", {{"version", "2.1.0.5"}}) << "Improves connection stability.";
		QTest::newRow("German, newest firmware")
			<< "de-DE" << Cam("KSN1", "Zorin", {{"version", "2.2.0.1"}})
			<< "Schnellerer Autofokus und bessere Farben bei wenig Licht.";
		QTest::newRow("Japanese, MTP camera")
			<< "ja-JP" << Cam("KSN1", "ZorinAir", {{"version", "1.0.4.0"}, {"mode", "mtp"}, {"sd", true}})
			<< "接続の安定性を向上しました。";
	}
	void showsNotesOfInstalledFirmware()
	{
		QFETCH(QString, language);
		QFETCH(QJsonObject, camera);
		QFETCH(QString, notes);

		FwServerFixture server;
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		QVERIFY(Open(server, camera, language));
		QCOMPARE(LocaleString("Main.DevVersionInfoHeader"), LocaleFileText(language, "Main.DevVersionInfoHeader"));
		QTRY_VERIFY(HasCurrentRecord());

		const QList<BoxState> shown = ClickVersionInfo();
		QCOMPARE(shown.size(), 1);
		QCOMPARE(shown.first().title, LocaleString("Main.VersionInfoTitle"));
		QCOMPARE(shown.first().text, Plain(LocaleString("Main.DevVersionInfoHeader") + "\n" + notes));
		QVERIFY(shown.first().yesVisible);
	}

	void noNotesInTheUsersLanguage()
	{
		FwServerFixture server({}, {"--catalog", EnglishOnlyCatalog(catalogs.path(), "2.1.0.5")});
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		QVERIFY(Open(server, Cam("KSN1", "Zorin", {{"version", "2.1.0.5"}}), "fr-FR"));
		QTRY_VERIFY(HasCurrentRecord());

		const QList<BoxState> shown = ClickVersionInfo();
		QCOMPARE(shown.size(), 1);
		QCOMPARE(shown.first().text, Plain(LocaleString("Main.DevVersionInfoHeader") + "\n"));
	}

	void nothingWithoutRecord_data()
	{
		QTest::addColumn<QStringList>("faults");
		QTest::addColumn<bool>("recordComesLater");

		QTest::newRow("reply not there yet")
			<< QStringList{"path=/dms/v1/devices/firmwares-latest", "delay_ms=1500"} << true;
		QTest::newRow("service fails") << QStringList{"status=500"} << false;
	}
	void nothingWithoutRecord()
	{
		QFETCH(QStringList, faults);
		QFETCH(bool, recordComesLater);

		FwServerFixture server(faults);
		QVERIFY2(server.isRunning(), qPrintable(server.errors()));
		LogCapture log;
		QVERIFY(Open(server, Cam("KSN1", "Zorin", {{"version", "2.1.0.5"}}), "en-US"));

		QVERIFY(ClickVersionInfo().isEmpty());
		if (recordComesLater) {
			QTRY_VERIFY(HasCurrentRecord());
			QCOMPARE(ClickVersionInfo().size(), 1);
		} else {
			QTRY_VERIFY(log.lines().join('\n').contains("query dev info failed"));
			QVERIFY(ClickVersionInfo().isEmpty());
		}
	}
};

KS_APP_TEST_MAIN(TestVersionInfo)
#include "test-version-info.moc"
