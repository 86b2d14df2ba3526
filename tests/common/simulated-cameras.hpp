#pragma once

// Simulated cameras for the suites: scenarios, the cameras of one scenario for the device library
// this process opens, and kestro-devsim commands on them.

#include "core-test.hpp"
#include "sim/control-server.hpp"
#include "sim/simulator.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

// The cameras of one scenario, on a control socket of their own: the device library this process
// opens next runs them. Their folder goes with the object; closing the library is the owner's.
class SimulatedCameras {
	QTemporaryDir dir;

public:
	explicit SimulatedCameras(const QJsonArray &cameras, const QJsonObject &timing = {})
	{
		qputenv("KESTRO_DEVSIM_SCENARIO", WriteScenario(dir.path(), cameras, timing).toUtf8());
		qputenv("KESTRO_DEVSIM_SOCKET", dir.filePath("devsim.sock").toUtf8());
		devsim_reopen();
	}
};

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
