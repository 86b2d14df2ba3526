/*
 * Checks how the app picks and serves its language. InitLocale takes the Language stored under
 * SoftSetting in global.ini, or else walks the preferred locales from LANGUAGE and LANG.
 * LocaleText, and KSTranslator on top of it, then answer from the chosen locale file. Each
 * initLocale row writes global.ini in a fresh TestHome, loads it with InitGlobalConfig and only
 * then sets the environment and calls InitLocale.
 */
#include "ks-test.hpp"

namespace {

// Clearing LC_ALL and LC_MESSAGES leaves LANGUAGE and LANG as the only ones of these four
// variables that are set.
void SetPreferences(const QByteArray &language, const QByteArray &lang)
{
	qputenv("LANGUAGE", language);
	qunsetenv("LC_ALL");
	qunsetenv("LC_MESSAGES");
	qputenv("LANG", lang);
}

} // namespace

class TestLocale : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initLocale_data()
	{
		QTest::addColumn<QByteArray>("stored");
		QTest::addColumn<QByteArray>("preferences");
		QTest::addColumn<QString>("localeCode");
		QTest::addColumn<QString>("textsOf");
		QTest::addColumn<QString>("logLine");

		QTest::newRow("preferred German") << QByteArray() << QByteArray("de_DE:en_US") << "de-DE" << "de-DE"
						  << "using preferred locale 'de-DE'";
		// An English entry ends the walk at once, so de_DE after it is never reached and nothing
		// is logged.
		QTest::newRow("English first stops the walk")
			<< QByteArray() << QByteArray("en_US:de_DE") << "en-US" << "en-US" << "";
		// pt_BR is passed over without a log line; only the locale finally chosen is logged.
		QTest::newRow("unavailable preference skipped")
			<< QByteArray() << QByteArray("pt_BR:ja_JP") << "ja-JP" << "ja-JP" << "using preferred locale 'ja-JP'";
		QTest::newRow("script tag to two letters")
			<< QByteArray() << QByteArray("zh-Hans-CN") << "zh-CN" << "zh-CN" << "using preferred locale 'zh-CN'";
		// The stored code is kept as written, while its texts come from en-US.
		QTest::newRow("stored English ignores case")
			<< QByteArray("EN-us") << QByteArray("de_DE") << "EN-us" << "en-US" << "";
		QTest::newRow("stored French") << QByteArray("fr-FR") << QByteArray("de_DE") << "fr-FR" << "fr-FR" << "";
		// The stored code stays it-IT although its file is missing; the texts fall back to en-US
		// and the missing file is logged.
		QTest::newRow("stored language without file")
			<< QByteArray("it-IT") << QByteArray("de_DE") << "it-IT" << "en-US"
			<< "could not find locale file 'locale/it-IT.ini'";
	}
	void initLocale()
	{
		QFETCH(QByteArray, stored);
		QFETCH(QByteArray, preferences);
		QFETCH(QString, localeCode);
		QFETCH(QString, textsOf);
		QFETCH(QString, logLine);

		TestHome home;
		// An empty stored value still writes an empty global.ini, so the config exists but has no
		// Language key.
		WriteFile(home.kestroDir() + "/global.ini",
			  stored.isEmpty() ? QByteArray() : "[SoftSetting]\nLanguage=" + stored + "\n");
		QVERIFY(App()->InitGlobalConfig());
		// LANG=C adds nothing, so only the LANGUAGE list decides.
		SetPreferences(preferences, "C");

		// Capture starts after the config is loaded, so only lines logged by InitLocale are
		// compared.
		LogCapture log;
		QVERIFY(App()->InitLocale());

		QCOMPARE(QString::fromStdString(App()->localeCode), localeCode);
		// The expected text is read from the named locale file, which is how the en-US fallback
		// rows are checked.
		QCOMPARE(QString::fromUtf8(LocaleText("Language")), LocaleFileText(textsOf, "Language"));
		if (logLine.isEmpty())
			QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join("\n")));
		else
			QCOMPARE(log.lines(), QStringList{logLine});
	}

	void missingKeysShowTheKey()
	{
		QCOMPARE(QString(LocaleText("No.Such.Key")), QString("No.Such.Key"));
	}

	void translatorAnswersFromTheLookup()
	{
		KSTranslator translator;
		// The translator has content; the lookup below answers for both contexts, so the context
		// is not used.
		QVERIFY(!translator.isEmpty());
		QCoreApplication::installTranslator(&translator);
		QCOMPARE(QCoreApplication::translate("WindowMain", "Language"), QString::fromUtf8(LocaleText("Language")));
		QCOMPARE(QCoreApplication::translate("Anything", "No.Such.Key"), QString("No.Such.Key"));
		QCoreApplication::removeTranslator(&translator);
	}

	void preferredLocales_data()
	{
		QTest::addColumn<QByteArray>("language");
		QTest::addColumn<QByteArray>("lang");
		QTest::addColumn<QStringList>("expected");

		// The bare "de" maps to de-DE again and is dropped. LANG's de_DE.UTF-8 is dropped for the
		// same reason.
		QTest::newRow("LANGUAGE list, repeats dropped")
			<< QByteArray("de_DE:de:fr_FR") << QByteArray("de_DE.UTF-8") << QStringList{"de-DE", "fr-FR"};
		QTest::newRow("LANG only") << QByteArray() << QByteArray("ko_KR.UTF-8") << QStringList{"ko-KR"};
		QTest::newRow("Taiwan exact") << QByteArray("zh_TW") << QByteArray("C") << QStringList{"zh-TW"};
		// A bare language code becomes a full tag: es gives es-ES.
		QTest::newRow("bare language") << QByteArray("es") << QByteArray("POSIX") << QStringList{"es-ES"};
		// pt_BR has no locale and C contributes nothing, so the list is empty.
		QTest::newRow("nothing usable") << QByteArray("pt_BR") << QByteArray("C") << QStringList{};
	}
	void preferredLocales()
	{
		QFETCH(QByteArray, language);
		QFETCH(QByteArray, lang);
		QFETCH(QStringList, expected);
		SetPreferences(language, lang);

		QStringList codes;
		for (const std::string &code : GetPreferredLocales())
			codes << QString::fromStdString(code);
		QCOMPARE(codes, expected);
	}

	void localeNamesInMenuOrder()
	{
		auto names = GetLocaleNames();
		// Eight locales, with en-US (shown as English) first and the two Chinese ones next.
		QCOMPARE(names.size(), size_t(8));
		QCOMPARE(QString::fromStdString(names[0].first), QString("en-US"));
		QCOMPARE(QString::fromStdString(names[0].second), QString("English"));
		QCOMPARE(QString::fromStdString(names[1].first), QString("zh-CN"));
		QCOMPARE(QString::fromStdString(names[2].first), QString("zh-TW"));
	}
};

KS_APP_TEST_MAIN(TestLocale)
#include "test-locale.moc"
