#include "window/ks-app.hpp"
#include "app/platform.hpp"
#include "toolkit-test.hpp"

#include <QFile>
#include <QLabel>
#include <QRawFont>

namespace {

QString dataFileText(const QString &file)
{
	std::string path;
	if (!GetDataFilePath(file.toUtf8().constData(), path))
		return QString();
	QFile in(QString::fromStdString(path));
	if (!in.open(QIODevice::ReadOnly))
		return QString();
	return QString::fromUtf8(in.readAll());
}

// The characters of text that none of the families can draw. A family only counts when it is
// the font actually found under that name, so a system fallback font cannot hide a gap.
QString uncovered(const QString &text, const QStringList &families)
{
	QList<QRawFont> fonts;
	for (const QString &family : families) {
		QRawFont font = QRawFont::fromFont(QFont(family));
		if (font.isValid() && font.familyName() == family)
			fonts.append(font);
	}

	QString missing;
	for (const uint code : text.toUcs4()) {
		const char32_t character = code;
		const QString one = QString::fromUcs4(&character, 1);
		if (code < 0x20 || missing.contains(one))
			continue;
		bool covered = false;
		for (const QRawFont &font : fonts)
			covered = covered || font.supportsCharacter(code);
		if (!covered)
			missing += one;
	}
	return missing;
}

} // namespace

class TestFonts : public QObject {
	Q_OBJECT

private slots:
	void initTestCase();
	void everyLanguageIsCovered_data();
	void everyLanguageIsCovered();
};

void TestFonts::initTestCase()
{
	static_cast<KSApp *>(QCoreApplication::instance())->loadFont();
	QVERIFY2(QApplication::font().families().size() == 3, qPrintable(QApplication::font().families().join(',')));
}

void TestFonts::everyLanguageIsCovered_data()
{
	QTest::addColumn<QString>("text");

	// The language menu's names, then every text of every language.
	const QString menu = dataFileText("locale.ini");
	QVERIFY(!menu.isEmpty());
	QTest::newRow("language menu") << menu;
	for (const char *code : {"en-US", "zh-CN", "zh-TW", "ja-JP", "ko-KR", "de-DE", "fr-FR", "es-ES"}) {
		const QString text = dataFileText(QString("locale/%1.ini").arg(code));
		QVERIFY2(!text.isEmpty(), code);
		QTest::newRow(code) << text;
	}
}

void TestFonts::everyLanguageIsCovered()
{
	QFETCH(QString, text);

	QCOMPARE(uncovered(text, QApplication::font().families()), QString());

	// The dark theme names fonts for every widget; its list must cover the same texts.
	const QString dark = dataFileText("themes/Dark.qss");
	QVERIFY(!dark.isEmpty());
	QLabel label;
	label.setStyleSheet(dark);
	label.ensurePolished();
	QCOMPARE(uncovered(text, label.font().families()), QString());
}

KS_APP_TEST_MAIN(TestFonts)
#include "test-fonts.moc"
