#pragma once

// Shared by the main window's suites: scenarios of simulated cameras and reading what the window
// wrote into global.ini.

#include "ks-test.hpp"
#include "sim/control-server.hpp"
#include "sim/simulator.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

// One camera of a scenario; extra settings such as "mode" or "version" may be added.
inline QJsonObject Cam(const QString &sn, const QString &product, QJsonObject settings = QJsonObject())
{
	settings.insert("sn", sn);
	settings.insert("product", product);
	return settings;
}

// Writes a scenario with delays of a few milliseconds and returns its path; `overrides` replaces
// single delays, e.g. {{"logMs", 300}}.
inline QString WriteScenario(const QString &dir, const QJsonArray &cameras, const QJsonObject &overrides = {})
{
	QJsonObject timing{{"plugMs", 5}, {"restartMs", 30}, {"modeSwitchMs", 30}};
	for (auto it = overrides.begin(); it != overrides.end(); ++it)
		timing.insert(it.key(), it.value());
	QString path = dir + "/scenario.json";
	WriteFile(path, QJsonDocument(QJsonObject{{"timing", timing}, {"cameras", cameras}}).toJson());
	return path;
}

// The keys and values of one section of an INI file, as the file on disk holds them.
inline QMap<QString, QString> IniSection(const QString &path, const QString &section)
{
	QMap<QString, QString> values;
	bool inSection = false;
	for (const QString &line : ReadLines(path)) {
		if (line.startsWith('[')) {
			inSection = line == "[" + section + "]";
			continue;
		}
		int equals = line.indexOf('=');
		if (inSection && equals > 0)
			values.insert(line.left(equals), line.mid(equals + 1));
	}
	return values;
}

// kestro-devsim with these words (e.g. {"unplug", "KZR1"}) on the library this process opened.
inline bool RunDevsim(const QStringList &words)
{
	std::vector<std::string> args;
	for (const QString &word : words)
		args.push_back(word.toStdString());
	std::string output;
	std::shared_ptr<Simulator> sim = openedSimulator();
	bool done = sim && runDevsimCommand(*sim, args, output);
	if (!done)
		qWarning("kestro-devsim %s: %s", qPrintable(words.join(' ')), output.c_str());
	return done;
}
