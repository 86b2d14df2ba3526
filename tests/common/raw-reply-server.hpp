#pragma once

// A service on 127.0.0.1 that answers every request with the same raw bytes, status line and
// headers included (raw-reply-server.py), for replies the stand-in service would never send.
//
//   RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
//   QVERIFY(server.isRunning());

#include "core-test.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

class RawReplyServer {
	QTemporaryDir dir;
	QProcess process;
	QString url;

public:
	explicit RawReplyServer(const QByteArray &reply)
	{
		WriteFile(dir.filePath("reply"), reply);
		process.start("python3", {QString(KS_TEST_COMMON_DIR) + "/raw-reply-server.py", dir.filePath("reply")});
		QElapsedTimer waited;
		waited.start();
		while (url.isEmpty() && process.state() != QProcess::NotRunning && waited.elapsed() < 30000) {
			process.waitForReadyRead(100);
			const QString line = QString::fromUtf8(process.readLine()).trimmed();
			if (line.startsWith("listening on "))
				url = line.mid(int(strlen("listening on ")));
		}
	}
	~RawReplyServer()
	{
		process.kill();
		process.waitForFinished(5000);
	}

	bool isRunning() const { return !url.isEmpty() && process.state() == QProcess::Running; }
	QString baseUrl() const { return url; }

	// A reply of this status line and body, its length announced.
	static QByteArray reply(const QByteArray &statusLine, const QByteArray &body,
				const QByteArray &extraHeaders = QByteArray())
	{
		return "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nContent-Length: " +
		       QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
	}
};
