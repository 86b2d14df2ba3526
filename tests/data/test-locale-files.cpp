// Checks the shipped locale files as the program reads them: through libobs, from the
// resources folder laid out beside the build's bin/.
#include "app/ks-app-base.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QtTest>

#include <util/text-lookup.h>

#include <memory>

namespace {

// The language menu as the program reads it, from locale.ini in the resources; empty, with a
// warning, when it cannot be read.
std::vector<std::pair<std::string, std::string>> MenuLocales()
{
	try {
		return GetLocaleNames();
	} catch (const char *error) {
		qWarning("%s", error);
		return {};
	}
}

struct Line {
	int number;
	QString key;
	QString text;
};

struct LocaleFile {
	QList<Line> lines;
	QStringList problems;

	QStringList keys() const
	{
		QStringList result;
		for (const Line &line : lines)
			result << line.key;
		return result;
	}
};

using LookupPtr = std::unique_ptr<lookup_t, decltype(&text_lookup_destroy)>;

QString resourceDir()
{
	const QString binDir = qEnvironmentVariable("KS_BIN_DIR", QCoreApplication::applicationDirPath());
	return QDir::cleanPath(binDir + "/../share/kestro-upgrade");
}

QString localePath(const QString &code)
{
	return resourceDir() + "/locale/" + code + ".ini";
}

// The only escapes libobs resolves inside a quoted text are \n and \".
QString unescape(const QString &raw)
{
	QString text = raw;
	return text.replace("\\n", "\n").replace("\\\"", "\"");
}

// Reads a locale file line by line in the strict form the project writes:
// comments (#), blank lines, and Key="Text" with a key free of blanks.
LocaleFile readLocaleFile(const QString &path)
{
	LocaleFile file;
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly)) {
		file.problems << QString("cannot open %1").arg(path);
		return file;
	}
	const QByteArray bytes = f.readAll();
	if (bytes.startsWith("\xEF\xBB\xBF"))
		file.problems << "starts with a byte order mark";

	QStringDecoder decoder(QStringDecoder::Utf8);
	const QString content = decoder(bytes);
	if (decoder.hasError())
		file.problems << "is not valid UTF-8";

	static const QRegularExpression entry(R"re(^([^\s="#]+)="((?:[^"\\]|\\.)*)"$)re");
	const QStringList rawLines = content.split('\n');
	for (int i = 0; i < rawLines.size(); i++) {
		const QString &raw = rawLines[i];
		if (raw.isEmpty() || raw.startsWith('#'))
			continue;
		const QRegularExpressionMatch match = entry.match(raw);
		if (!match.hasMatch()) {
			file.problems << QString("line %1 is not Key=\"Text\": %2").arg(i + 1).arg(raw);
			continue;
		}
		file.lines << Line{i + 1, match.captured(1), unescape(match.captured(2))};
	}
	return file;
}

QStringList placeholders(const QString &text)
{
	static const QRegularExpression pattern(R"(%(\d+|l{0,2}[sdiuxf]))");
	QStringList found;
	for (const QRegularExpressionMatch &match : pattern.globalMatch(text))
		found << match.captured(0);
	found.sort();
	return found;
}

void addLocaleRows(bool withEnglish)
{
	QTest::addColumn<QString>("code");
	for (const auto &[code, name] : MenuLocales()) {
		if (withEnglish || code != "en-US")
			QTest::newRow(code.c_str()) << QString::fromStdString(code);
	}
}

} // namespace

class TestLocaleFiles : public QObject {
	Q_OBJECT

private slots:
	void fileLoadsWithLibobs_data() { addLocaleRows(true); }
	void fileLoadsWithLibobs();
	void keysMatchEnglish_data() { addLocaleRows(false); }
	void keysMatchEnglish();
	void placeholdersMatchEnglish_data() { addLocaleRows(false); }
	void placeholdersMatchEnglish();
	void localeListFollowsMenu();
	void commandLineWording_data() { addLocaleRows(true); }
	void commandLineWording();
};

// Every line is well formed, no key repeats (libobs matches keys without regard to case, so a
// second spelling would silently replace the first), and libobs answers each key with exactly
// the non-empty text written in the file: a line libobs reads differently shows up here.
void TestLocaleFiles::fileLoadsWithLibobs()
{
	QFETCH(QString, code);
	const QString path = localePath(code);
	const LocaleFile file = readLocaleFile(path);
	QVERIFY2(file.problems.isEmpty(), qPrintable(file.problems.join("; ")));
	QVERIFY2(!file.lines.isEmpty(), "no keys");

	QSet<QString> seen;
	QStringList repeated;
	for (const Line &line : file.lines) {
		const QString folded = line.key.toLower();
		if (seen.contains(folded))
			repeated << line.key;
		seen.insert(folded);
	}
	QVERIFY2(repeated.isEmpty(), qPrintable("repeated keys: " + repeated.join(", ")));

	LookupPtr lookup(text_lookup_create(QFile::encodeName(path).constData()), text_lookup_destroy);
	QVERIFY2(lookup, "text_lookup_create failed");

	QStringList wrong;
	for (const Line &line : file.lines) {
		const char *out = nullptr;
		const bool found = text_lookup_getstr(lookup.get(), line.key.toUtf8().constData(), &out);
		const QString text = found ? QString::fromUtf8(out) : QString();
		if (text.isEmpty() || text != line.text)
			wrong << QString("%1 (line %2) gives \"%3\"").arg(line.key).arg(line.number).arg(text);
	}
	QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestLocaleFiles::keysMatchEnglish()
{
	QFETCH(QString, code);
	const QStringList english = readLocaleFile(localePath("en-US")).keys();
	const QStringList translated = readLocaleFile(localePath(code)).keys();
	QVERIFY(!english.isEmpty());

	QStringList missing, extra;
	for (const QString &key : english) {
		if (!translated.contains(key))
			missing << key;
	}
	for (const QString &key : translated) {
		if (!english.contains(key))
			extra << key;
	}
	QVERIFY2(missing.isEmpty() && extra.isEmpty(),
		 qPrintable(QString("missing: %1; extra: %2").arg(missing.join(", "), extra.join(", "))));
}

void TestLocaleFiles::placeholdersMatchEnglish()
{
	QFETCH(QString, code);
	QHash<QString, QString> english;
	for (const Line &line : readLocaleFile(localePath("en-US")).lines)
		english.insert(line.key, line.text);
	QVERIFY(!english.isEmpty());

	QStringList mismatched;
	for (const Line &line : readLocaleFile(localePath(code)).lines) {
		const auto source = english.constFind(line.key);
		if (source == english.cend())
			continue; // reported by keysMatchEnglish
		const QStringList expected = placeholders(*source);
		const QStringList actual = placeholders(line.text);
		if (expected != actual)
			mismatched << QString("%1 has [%2], English [%3]")
					      .arg(line.key, actual.join(' '), expected.join(' '));
	}
	QVERIFY2(mismatched.isEmpty(), qPrintable(mismatched.join("; ")));
}

// The menu lists English, which backs every other language, and each language once by a name;
// each listed code has its file and no file is unlisted.
void TestLocaleFiles::localeListFollowsMenu()
{
	const auto menu = MenuLocales();
	QStringList listed;
	for (const auto &[code, name] : menu) {
		QVERIFY2(!name.empty(), code.c_str());
		QVERIFY2(!listed.contains(QString::fromStdString(code) + ".ini"), code.c_str());
		listed << QString::fromStdString(code) + ".ini";
	}
	QVERIFY(listed.contains("en-US.ini"));
	QStringList shipped = QDir(resourceDir() + "/locale").entryList({"*.ini"}, QDir::Files);
	listed.sort();
	shipped.sort();
	QCOMPARE(shipped, listed);
}

// kestroctl's wording replaces window texts key by key: each language has it, for keys the
// window has, with the window's placeholders.
void TestLocaleFiles::commandLineWording()
{
	QFETCH(QString, code);
	const LocaleFile wording = readLocaleFile(resourceDir() + "/locale/kestroctl/" + code + ".ini");
	QVERIFY2(wording.problems.isEmpty(), qPrintable(wording.problems.join("; ")));
	QCOMPARE(wording.keys(), readLocaleFile(resourceDir() + "/locale/kestroctl/en-US.ini").keys());
	QHash<QString, QString> window;
	for (const Line &line : readLocaleFile(localePath(code)).lines)
		window.insert(line.key, line.text);
	for (const Line &line : wording.lines) {
		QVERIFY2(window.contains(line.key), qPrintable(line.key));
		QCOMPARE(placeholders(line.text), placeholders(window.value(line.key)));
	}
}

QTEST_GUILESS_MAIN(TestLocaleFiles)
#include "test-locale-files.moc"
