#pragma once

// Runs the stand-in release service (kestro-fwserver) for one test: a free port on 127.0.0.1, a
// catalog in a temporary folder (the sample catalog unless the test fills it first), the given
// faults. Stopped when the object goes.
//
//   FwServerFixture server({"status=500", "status_body={\"error\":\"boom\"}"});
//   QVERIFY2(server.isRunning(), qPrintable(server.errors()));
//   config_set_string(config, "General", "ServerUrl", server.baseUrl().toUtf8());
//   ... server.reports() ...
//
//   FwServerFixture https({}, {}, FwServerFixture::Transport::SelfSignedHttps);
//   FwServerFixture::addRelease(catalog, {"--application", "--version", "9.0.0.0"}, package);

#include "core-test.hpp"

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
	// Plain HTTP, or HTTPS with a fresh certificate for 127.0.0.1 that the service signed itself,
	// so that no client trusts it unless told to (certificatePath()).
	enum class Transport { Http, SelfSignedHttps };

	// `faults` as the service's --fault options ("stall", "delay_ms=2000"); `extraArgs` are
	// further options, e.g. {"--catalog", prepared}.
	explicit FwServerFixture(const QStringList &faults = {}, const QStringList &extraArgs = {},
				 Transport transport = Transport::Http)
	{
		QStringList args{"--port", "0", "--catalog", catalogDir(), "--reports", reportsPath(),
				 "--request-log", requestLogPath(), "--transfer-log", transferLogPath()};
		for (const QString &fault : faults)
			args << "--fault" << fault;
		if (transport == Transport::SelfSignedHttps) {
			if (!makeCertificate())
				return;
			args << "--cert" << certificatePath() << "--key" << keyPath();
		}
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

	// Adds `file` with add-release and these options (e.g. {"--application", "--version",
	// "9.0.0.0"}) to the catalog folder `catalog`, which starts as the sample catalog when it does
	// not exist. add-release's exit code, its errors shown as a warning; -1 when it did not finish.
	static int addRelease(const QString &catalog, const QStringList &options, const QString &file)
	{
		QProcess add;
		add.start(binary(), QStringList{"add-release", "--catalog", catalog} + options << file);
		if (!add.waitForFinished(60000) || add.exitStatus() != QProcess::NormalExit)
			return -1;
		if (add.exitCode() != 0)
			qWarning("add-release: %s", add.readAllStandardError().constData());
		return add.exitCode();
	}

	bool isRunning() const { return !url.isEmpty() && process.state() == QProcess::Running; }
	// What the service wrote to stderr so far, for failure messages.
	QString errors() { return QString::fromUtf8(process.readAllStandardError()); }
	// "http://127.0.0.1:PORT" (or https), to put in General/ServerUrl.
	QString baseUrl() const { return url; }

	QString catalogDir() const { return dir.filePath("catalog"); }
	QString reportsPath() const { return dir.filePath("reports.jsonl"); }
	QString requestLogPath() const { return dir.filePath("requests.jsonl"); }
	QString transferLogPath() const { return dir.filePath("transfers.jsonl"); }
	// The certificate a client must trust to speak to a self-signed HTTPS service.
	QString certificatePath() const { return dir.filePath("cert.pem"); }

	// The registration reports received, each line exactly as the client posted the body.
	QStringList reportLines() const { return ReadLines(reportsPath()); }
	QList<QJsonObject> reports() const { return objects(reportLines()); }
	// Every request received: {"method", "path", "headers": {name: value}, "body": raw text}.
	QList<QJsonObject> requests() const { return objects(ReadLines(requestLogPath())); }
	// Every package download as it ended: {"file", "status", "first": first byte, "sent": bytes}.
	QList<QJsonObject> transfers() const { return objects(ReadLines(transferLogPath())); }
	qint64 processId() const { return process.processId(); }

private:
	QString keyPath() const { return dir.filePath("key.pem"); }

	bool makeCertificate()
	{
		QProcess openssl;
		openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
					  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath(),
					  "-out", certificatePath()});
		if (openssl.waitForFinished(60000) && openssl.exitCode() == 0)
			return true;
		qWarning("openssl could not make a certificate: %s", openssl.readAllStandardError().constData());
		return false;
	}

	static QList<QJsonObject> objects(const QStringList &lines)
	{
		QList<QJsonObject> list;
		for (const QString &line : lines)
			list << QJsonDocument::fromJson(line.toUtf8()).object();
		return list;
	}
};
