#pragma once

// Runs the kestroctl program against the simulated cameras of a scenario and a release service,
// in a user folder of its own (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, KESTRO_LOCK_DIR), stdin from /dev/null.
//
//   KestroctlFixture ctl({Cam("KZR1", "Zorin", {{"version", "2.1.0.5"}})}, server.baseUrl());
//   const KestroctlFixture::Run run = ctl.run({"upgrade", "KZR1", "--yes", "--json"});
//   QCOMPARE(run.exit, 0);

#include "simulated-cameras.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

class KestroctlFixture {
	QTemporaryDir dir;

public:
	struct Run {
		int exit = -1; // -1 when it did not end in time
		QByteArray out;
		QString err;
		QJsonObject json; // stdout as a JSON object, empty when it is none
	};

	// Quick timings, as the other suites use; timing replaces single delays.
	KestroctlFixture(const QJsonArray &cameras, const QString &serverUrl, const QJsonObject &timing = {})
	{
		QDir().mkpath(configDir());
		QDir().mkpath(runtimeDir());
		QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
		WriteFile(configDir() + "/global.ini", QString("[General]\nServerUrl=%1\n").arg(serverUrl).toUtf8());
		QJsonObject quick{{"upgradeMs", 200}, {"copyMs", 200}, {"logMs", 50}};
		for (auto it = timing.begin(); it != timing.end(); ++it)
			quick.insert(it.key(), it.value());
		scenario = WriteScenario(dir.path(), cameras, quick);
	}

	QString configDir() const { return dir.filePath("home/.config/KESTRO_Upgrade"); }
	QString runtimeDir() const { return dir.filePath("run"); }
	// The camera lock's folder, made by the first program that locks.
	QString lockDir() const { return dir.filePath("lock"); }
	QString historyPath() const { return configDir() + "/history.jsonl"; }
	QString path(const QString &name) const { return dir.filePath(name); }

	QProcessEnvironment environment() const
	{
		QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", dir.filePath("home"));
		env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
		env.insert("XDG_RUNTIME_DIR", runtimeDir());
		env.insert("KESTRO_LOCK_DIR", lockDir());
		env.insert("KESTRO_DEVSIM_SCENARIO", scenario);
		env.insert("KESTRO_DEVSIM_SOCKET", dir.filePath("devsim.sock"));
		env.insert("LANGUAGE", "en_US");
		// Each run finds the cameras as the previous run left them.
		env.insert("KESTRO_DEVSIM_STATE", dir.filePath("devsim-state"));
		return env;
	}

	// kestroctl with these words; the whole run is bounded by timeoutMs.
	Run run(const QStringList &words, int timeoutMs = 60000) const
	{
		QProcess process;
		process.setProcessEnvironment(environment());
		process.setStandardInputFile(QProcess::nullDevice());
		process.start(BinDir() + "/kestroctl", words);
		if (!process.waitForFinished(timeoutMs)) {
			process.kill();
			process.waitForFinished(5000);
			return Run();
		}
		return finished(process);
	}

	// What a kestroctl started by the test left, once it has ended.
	static Run finished(QProcess &process)
	{
		Run run;
		run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
		run.out = process.readAllStandardOutput();
		run.err = QString::fromUtf8(process.readAllStandardError());
		run.json = QJsonDocument::fromJson(run.out).object();
		return run;
	}

	// Empty when json is a valid document of the installed schema, else why it is not.
	static QString schemaErrors(const QByteArray &json)
	{
		QProcess python;
		python.start("python3", {QString(KS_CLI_TEST_DIR) + "/validate-json.py", DataDir() + "/kestroctl.schema.json"});
		python.write(json);
		python.closeWriteChannel();
		if (!python.waitForFinished(30000))
			return "the validator did not finish";
		return python.exitCode() == 0 ? QString() : QString::fromUtf8(python.readAllStandardError()) + "\n" + json;
	}

private:
	QString scenario;
};

// The run's JSON is one valid document; a message naming the run otherwise.
#define VERIFY_SCHEMA(run)                                                                         \
	do {                                                                                        \
		const QString errors = KestroctlFixture::schemaErrors((run).out);                        \
		QVERIFY2(errors.isEmpty(), qPrintable(errors + "\nstderr: " + (run).err));               \
	} while (0)

// The one camera result of a run with this serial.
inline QJsonObject CameraResult(const KestroctlFixture::Run &run, const QString &sn)
{
	for (const QJsonValue &camera : run.json.value("cameras").toArray()) {
		if (camera.toObject().value("serial").toString() == sn)
			return camera.toObject();
	}
	return QJsonObject();
}
