#pragma once

// Shared by the service client's suites: a private home with global.ini loaded, simulated
// cameras, the stand-in service, and waiting for replies.

#include "devlib.hpp"
#include "fwserver-fixture.hpp"
#include "service/network.hpp"
#include "ks-test.hpp"
#include "simulated-cameras.hpp"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

// Waits for a JSON reply through Network::handleJsonReply; what the handler saw.
struct JsonAnswer {
	QList<QByteArray> bodies; // one entry per call of the body handler
	bool finished = false;
};

inline JsonAnswer WaitForJson(QNetworkReply *reply, const char *errorFormat = "request failed, error = %s")
{
	JsonAnswer answer;
	if (!reply)
		return answer;
	QSignalSpy destroyed(reply, &QObject::destroyed);
	QObject context;
	Network::handleJsonReply(reply, &context, [&](const QByteArray &body) { answer.bodies << body; }, errorFormat);
	answer.finished = destroyed.wait(30000);
	return answer;
}

// Answers progress dialogs as a user does: OK once it is enabled, never closing them earlier.
// Keeps every text the dialogs showed.
class ProgressAnswerer : public QObject {
	QTimer timer;

public:
	QStringList seen;

	ProgressAnswerer()
	{
		connect(&timer, &QTimer::timeout, this, [this]() {
			QWidget *modal = QApplication::activeModalWidget();
			if (!modal || !modal->isVisible())
				return;
			for (QLabel *label : modal->findChildren<QLabel *>())
				seen << label->text();
			for (QTextEdit *text : modal->findChildren<QTextEdit *>())
				seen << text->toPlainText();
			QAbstractButton *ok = modal->findChild<QAbstractButton *>("pbOk");
			if (ok && ok->isEnabled())
				ok->click();
		});
		timer.start(20);
	}
	bool sawText(const QString &text) const { return seen.contains(text); }
};

// A home with global.ini loaded, cameras from a scenario and the stand-in service as ServerUrl.
class ServiceFixture {
public:
	explicit ServiceFixture(const QJsonArray &cameras = {}, const QStringList &faults = {},
				const QStringList &serverArgs = {})
		: simulated(cameras), server(faults, serverArgs), cameraCount(size_t(cameras.size()))
	{
		App()->appInit();
		QDir().mkpath(downloads());
		setServerUrl(server.baseUrl());
	}
	~ServiceFixture() { Devices::get().close(); }

	bool ready()
	{
		return server.isRunning() &&
		       QTest::qWaitFor([&] { return Devices::get().getDevList().size() == cameraCount; }, 10000);
	}

	void setServerUrl(const QString &url)
	{
		config_set_string(App()->GlobalConfig(), "General", "ServerUrl", url.toUtf8().constData());
	}

	// Replaces the service's faults at run time; true when it took them.
	bool setFaults(const QJsonObject &faults)
	{
		QNetworkAccessManager manager;
		QNetworkRequest request(QUrl(server.baseUrl() + "/_faults"));
		request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
		std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(faults).toJson()));
		QSignalSpy finished(reply.get(), &QNetworkReply::finished);
		return finished.wait(10000) && reply->error() == QNetworkReply::NoError;
	}

	// The application's release record as the service sends it.
	QJsonObject applicationRecord()
	{
		const JsonAnswer answer = WaitForJson(Network::get()->getLatestInfo(Network::SoftwareInfo, "MacOS", false));
		return answer.bodies.size() == 1 ? QJsonDocument::fromJson(answer.bodies.first()).object() : QJsonObject();
	}

	QString downloads() const { return home.path() + "/Downloads"; }

	TestHome home;
	SimulatedCameras simulated;
	FwServerFixture server;

private:
	size_t cameraCount;
};
