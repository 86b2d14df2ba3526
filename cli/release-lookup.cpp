/*
 * Asks the release service for a connected camera's newest firmware and blocks in a local event
 * loop until the reply finishes. It then maps the outcome to a Status with a message. The checks
 * run in order: oversize, cancel, 404, no HTTP status, undecodable body, other errors. Only after
 * all of them is the body judged against the camera's device info.
 */
#include "cli/release-lookup.hpp"

#include "service/common-util.hpp"
#include "service/firmware-release.hpp"
#include "service/network.hpp"

#include <QEventLoop>
#include <QNetworkReply>

#include <devlib.hpp>

#include <memory>

ReleaseLookup::Result ReleaseLookup::newest(const std::string &sn)
{
	Result result;
	std::shared_ptr<Device> device = Devices::get().getDevBySn(sn);
	QNetworkReply *reply = device ? Network::get()->getLatestInfo(Network::FirmwareInfo, QString::fromStdString(sn), false)
				      : nullptr;
	// A camera not found by serial number gets no request at all and yields BadReply.
	if (!reply) {
		result.status = BadReply;
		result.message = "the camera left before the release service was asked";
		return result;
	}
	// The device info is copied here, while device is known to be non-null, for judging the body
	// later.
	const Device::DevInfo info = device->devInfo();

	QEventLoop loop;
	QByteArray body;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	QString errorText;
	int httpStatus = 0;
	bool tooLarge = false;
	Network::handleJsonReply(
		reply, &loop, [&body](const QByteArray &data) { body = data; }, "query dev info failed, error = %s");
	QObject::connect(reply, &QNetworkReply::finished, &loop, [&]() {
		error = reply->error();
		errorText = reply->errorString();
		httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
		tooLarge = Network::replyTooLarge(reply);
		loop.quit();
	});
	loop.exec();

	if (tooLarge) {
		result.status = BadReply;
		result.message = QString("the release service's reply was larger than %1 bytes and was refused")
					 .arg(Network::MaxJsonReplySize);
		return result;
	}
	// Else only the request's deadline aborts it.
	if (error == QNetworkReply::OperationCanceledError) {
		// status keeps its Unreachable default. For example, jsonDeadlineMs 30000 gives "30 s",
		// and integer division turns 1500 into "1 s".
		result.message =
			QString("the release service did not answer within %1 s").arg(Network::jsonDeadlineMs / 1000);
		return result;
	}
	if (httpStatus == 404) {
		result.status = NoRelease;
		return result;
	}
	// Status 0 means no HTTP response came at all, so this result also stays Unreachable.
	if (httpStatus == 0) {
		result.message = "the release service could not be reached: " + errorText;
		return result;
	}
	result.status = BadReply;
	// A body that came with a good status but could not be read, e.g. a compressed one that
	// unpacks beyond any sense.
	if (error == QNetworkReply::UnknownContentError && httpStatus < 400) {
		result.message = "the release service's reply could not be decoded: " + errorText;
		return result;
	}
	if (error != QNetworkReply::NoError) {
		result.message = QString("the release service answered with HTTP %1").arg(httpStatus);
		return result;
	}
	const FirmwareReply judged = FirmwareReply::judge(body, info);
	if (judged.kind != FirmwareReply::SameLine) {
		result.message = "the release service sent no valid release of the camera's firmware line";
		return result;
	}
	// A version that ReleaseVersion maps to 0 counts as not understood.
	if (ReleaseVersion(judged.record) == 0) {
		result.message = "the release service sent a version that is not understood: " +
				 QString::fromUtf8(CommUtil::logQuoted(judged.record.value("version").toString()));
		return result;
	}
	result.status = Found;
	result.record = judged.record;
	return result;
}
