#pragma once

// Runs the stand-in release service (kestro-fwserver) for one test: a free port on 127.0.0.1, a
// catalog in a temporary folder (the sample catalog unless the test fills it first), the given
// faults. Stopped when the object goes.
//
//   FwServerFixture server({"status=500", "status_body={\"error\":\"boom\"}"});
//   QVERIFY2(server.isRunning(), qPrintable(server.errors()));
//   config_set_string(config, "General", "ServerUrl", server.baseUrl().toUtf8());
//   ... server.reports() ...

#include "ks-test.hpp"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

class FwServerFixture {
	QTemporaryDir dir;
	QProcess process;
	QString url;

public:
	// `faults` as the service's --fault options ("stall", "delay_ms=2000"); `extraArgs` are
	// further options, e.g. selfSignedTls(dir) or {"--catalog", prepared}.
	explicit FwServerFixture(const QStringList &faults = {}, const QStringList &extraArgs = {})
	{
		QStringList args{"--port", "0", "--catalog", catalogDir(), "--reports", reportsPath(),
				 "--request-log", requestLogPath()};
		for (const QString &fault : faults)
			args << "--fault" << fault;
		process.start(binary(), args + extraArgs);
		QElapsedTimer waited;
		waited.start();
		while (url.isEmpty() && process.state() != QProcess::NotRunning && waited.elapsed() < 30000) {
			process.waitForReadyRead(100);
			while (process.canReadLine()) {
				const QString line = QString::fromUtf8(process.readLine()).trimmed();
				if (line.startsWith("listening on "))
					url = line.mid(int(strlen("listening on ")));
			}
		}
	}
	~FwServerFixture()
	{
		if (process.state() == QProcess::NotRunning)
			return;
		process.terminate();
		if (!process.waitForFinished(5000))
			process.kill();
		process.waitForFinished(1000);
	}

	static QString binary() { return BinDir() + "/kestro-fwserver"; }

	// Arguments that make the service speak HTTPS with a fresh self-signed certificate for
	// 127.0.0.1, written into `dir` as cert.pem and key.pem; empty when openssl fails.
	static QStringList selfSignedTls(const QString &dir)
	{
		const QString cert = dir + "/cert.pem", key = dir + "/key.pem";
		QProcess openssl;
		openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
					  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
					  "-out", cert});
		if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
			return {};
		return {"--cert", cert, "--key", key};
	}

	bool isRunning() const { return !url.isEmpty() && process.state() == QProcess::Running; }
	// What the service wrote to stderr so far, for failure messages.
	QString errors() { return QString::fromUtf8(process.readAllStandardError()); }
	// "http://127.0.0.1:PORT" (or https), to put in General/ServerUrl.
	QString baseUrl() const { return url; }

	QString catalogDir() const { return dir.filePath("catalog"); }
	QString reportsPath() const { return dir.filePath("reports.jsonl"); }
	QString requestLogPath() const { return dir.filePath("requests.jsonl"); }

	// The registration reports received, each line exactly as the client posted the body.
	QStringList reportLines() const { return ReadLines(reportsPath()); }
	QList<QJsonObject> reports() const { return objects(reportLines()); }
	// Every request received: {"method", "path", "headers": {name: value}, "body": raw text}.
	QList<QJsonObject> requests() const { return objects(ReadLines(requestLogPath())); }

private:
	static QList<QJsonObject> objects(const QStringList &lines)
	{
		QList<QJsonObject> list;
		for (const QString &line : lines)
			list << QJsonDocument::fromJson(line.toUtf8()).object();
		return list;
	}
};
