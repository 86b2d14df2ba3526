#include "cli/release-lookup.hpp"

#include "service/firmware-release.hpp"
#include "service/network.hpp"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

#include <devlib.hpp>

#include <memory>

ReleaseLookup::Result ReleaseLookup::newest(const std::string &sn)
{
	Result result;
	std::shared_ptr<Device> device = Devices::get().getDevBySn(sn);
	QNetworkReply *reply = device ? Network::get()->getLatestInfo(Network::FirmwareInfo, QString::fromStdString(sn), false)
				      : nullptr;
	if (!reply) {
		result.status = BadReply;
		result.message = "the camera left before the release service was asked";
		return result;
	}
	const Device::DevInfo info = device->devInfo();

	QEventLoop loop;
	QByteArray body;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	QString errorText;
	int httpStatus = 0;
	bool timedOut = false;
	Network::handleJsonReply(
		reply, &loop, [&body](const QByteArray &data) { body = data; }, "query dev info failed, error = %s");
	QObject::connect(reply, &QNetworkReply::finished, &loop, [&]() {
		error = reply->error();
		errorText = reply->errorString();
		httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
		loop.quit();
	});
	QTimer::singleShot(timeoutMs, &loop, [&]() {
		timedOut = true;
		reply->abort();
	});
	loop.exec();

	if (timedOut) {
		result.message = QString("the release service did not answer within %1 s").arg(timeoutMs / 1000);
		return result;
	}
	if (httpStatus == 404) {
		result.status = NoRelease;
		return result;
	}
	if (httpStatus == 0) {
		result.message = "the release service could not be reached: " + errorText;
		return result;
	}
	result.status = BadReply;
	if (error != QNetworkReply::NoError) {
		result.message = QString("the release service answered with HTTP %1").arg(httpStatus);
		return result;
	}
	const FirmwareReply judged = FirmwareReply::judge(body, info);
	if (judged.kind != FirmwareReply::SameLine) {
		result.message = "the release service sent no valid release of the camera's firmware line";
		return result;
	}
	result.status = Found;
	result.record = judged.record;
	return result;
}
