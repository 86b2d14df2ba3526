/*
 * Sends one release request for a camera and emits one answered() result. ask() starts the request
 * and stores the body through Network::handleJsonReply; on finished, settle() sorts out oversize,
 * timeout, transport and HTTP failures, judges the body against the camera, and for a clean reply
 * lets judge() compare the release with the installed version.
 */
#include "service/release-lookup.hpp"

#include "service/common-util.hpp"
#include "service/network.hpp"

#include <QNetworkReply>

namespace {

// Only status and reason are set; record and body stay default here.
ReleaseLookup::Result Failed(ReleaseLookup::Status status, const QString &reason)
{
	ReleaseLookup::Result result;
	result.status = status;
	result.reason = reason;
	return result;
}

} // namespace

bool ReleaseLookup::offered(const QJsonObject &record, unsigned int releaseVersion, unsigned int installedVersion)
{
	// E.g. a release version above the installed one but without download_url is not offered; an
	// equal version never is.
	return installedVersion < releaseVersion && record.contains("download_url");
}

ReleaseLookup::ReleaseLookup(QObject *parent) : QObject(parent) {}

void ReleaseLookup::judgeAgainst(std::function<std::shared_ptr<Device>()> camera)
{
	m_judged = std::move(camera);
}

void ReleaseLookup::ask(const std::string &sn, Asked asked)
{
	m_asked = Devices::get().getDevBySn(sn);
	QNetworkReply *reply = m_asked ? Network::get()->getLatestInfo(Network::FirmwareInfo, QString::fromStdString(sn),
								       asked == Installed)
				       : nullptr;
	// No device or no reply: answered() is emitted before ask() returns, and no finished handler
	// is connected.
	if (!reply) {
		Q_EMIT answered(Failed(BadReply, "the camera left before the release service was asked"));
		return;
	}
	Network::handleJsonReply(
		reply, this, [this](const QByteArray &body) { m_body = body; },
		asked == Installed ? "query dev current info failed, error = %s" : "query dev info failed, error = %s");
	// After the handler above, which has the body by then.
	connect(reply, &QNetworkReply::finished, this, [this, reply]() { Q_EMIT answered(settle(reply)); });
}

ReleaseLookup::Result ReleaseLookup::settle(QNetworkReply *reply) const
{
	// Checked before everything else, so an oversized reply is BadReply whatever its status.
	if (Network::replyTooLarge(reply))
		return Failed(BadReply, QString("the release service's reply was larger than %1 bytes and was refused")
						.arg(Network::MaxJsonReplySize));
	const QNetworkReply::NetworkError error = reply->error();
	// Else only the request's deadline aborts it.
	if (error == QNetworkReply::OperationCanceledError)
		return Failed(Unreachable,
			      QString("the release service did not answer within %1 s").arg(Network::jsonDeadlineMs / 1000));

	// m_judged is called at answer time, so it may pick another camera than the one asked about.
	const std::shared_ptr<Device> camera = m_judged ? m_judged() : m_asked;
	if (!camera)
		return Failed(BadReply, "the camera left before the release service answered");
	// Every body is judged, also one that came with an HTTP error: what it held is logged and
	// the window keeps a release it holds.
	const FirmwareReply body = m_body.isEmpty() ? FirmwareReply() : FirmwareReply::judge(m_body, camera->devInfo());

	const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	Result result;
	// 404 is tested before the error code, so it yields NoRelease; a missing status attribute
	// reads as 0, meaning no HTTP response.
	if (httpStatus == 404)
		result.status = NoRelease;
	else if (httpStatus == 0)
		result = Failed(Unreachable, "the release service could not be reached: " + reply->errorString());
	// A body that came with a good status but could not be read, e.g. a compressed one that
	// unpacks beyond any sense.
	else if (error == QNetworkReply::UnknownContentError && httpStatus < 400)
		result = Failed(BadReply, "the release service's reply could not be decoded: " + reply->errorString());
	else if (error != QNetworkReply::NoError)
		result = Failed(BadReply, QString("the release service answered with HTTP %1").arg(httpStatus));
	else
		result = judge(body, *camera);
	// Set after the branch, so every status carries the judged body.
	result.body = body;
	return result;
}

ReleaseLookup::Result ReleaseLookup::judge(const FirmwareReply &body, const Device &camera)
{
	if (body.kind != FirmwareReply::SameLine)
		return Failed(BadReply, "the release service sent no valid release of the camera's firmware line");
	// A version of 0 counts as unparsed; the raw string goes, quoted, into the reason.
	if (body.version == 0)
		return Failed(BadReply, "the release service sent a version that is not understood: " +
						QString::fromUtf8(CommUtil::logQuoted(body.record.value("version").toString())));
	Result result;
	const unsigned int installed = CommUtil::verStrToUint(QString::fromStdString(camera.devVersion()));
	result.status = offered(body.record, body.version, installed) ? Offered : UpToDate;
	result.record = body.record;
	return result;
}
