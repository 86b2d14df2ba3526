/*
 * Builds every request the release service gets: JSON bodies from the file-scope settings, the
 * application's fixed product names and a connected device's info, sent to paths joined to the
 * configured base URL. JSON requests get a deadline timer through withDeadline(), and
 * handleJsonReply() reads their body once, whole, after they finish, refusing replies that are too
 * large or were aborted. The reason for an abort is stored as a dynamic property on the reply
 * itself, so ErrorText() and the finished handler can read it. One Network lives in a file-scope
 * unique_ptr, made by get() and dropped by shutDown(); configure() only copies the settings that
 * later requests read.
 */
#include "service/network.hpp"

#include "service/common-util.hpp"

#include <devlib.hpp>

#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <util/base.h>

#include <iterator>
#include <memory>

namespace {

const char *softwareProduct = "Kestro_Upgrade";
const char *softwareBranch = "OA_E";
const char *softwarePlatform = "MacOS";

// The registration report's own model names; the device menu names type 3 differently.
QString ModelName(int productType)
{
	// Indexed by the device's product type, 0 to 7; any other value, negative ones included, gives
	// "Unknown".
	static const char *names[] = {"KESTRO Zorin", "KESTRO Zorin4K", "KESTRO Zorin2",  "KESTRO VexaAir",
				      "KESTRO Pavo",  "KESTRO Pavo4K",  "KESTRO Ilo",     "KESTRO Quillbox"};
	if (productType < 0 || productType >= int(std::size(names)))
		return "Unknown";
	return names[productType];
}

QByteArray CompactJson(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Copied in by configure(); until then config is null, so BaseUrl() is empty and service paths
// stay relative.
Network::Settings settings;

// Read for every request, so a changed setting applies to the next one.
QString BaseUrl()
{
	// The config string is read anew on each call and never kept; a missing key or config gives an
	// empty base.
	const char *url = settings.config ? config_get_string(settings.config, "General", "ServerUrl") : nullptr;
	return QString::fromUtf8(url ? url : "");
}

QUrl ServiceUrl(const QString &path)
{
	// QUrl::TolerantMode has Qt correct common mistakes in the configured text rather than refuse
	// it.
	return QUrl(BaseUrl() + path, QUrl::TolerantMode);
}

QString Utf8(const std::string &text)
{
	return QString::fromStdString(text);
}

// Set on a JSON reply that its deadline aborted, or that was refused as too large.
const char *const deadlineProperty = "kestroDeadlinePassed";
const char *const tooLargeProperty = "kestroTooLarge";

// The two properties are checked first because an aborted reply's own error string tells only that
// it was cancelled.
QString ErrorText(const QNetworkReply *reply)
{
	if (Network::replyTooLarge(reply))
		return QString("reply larger than %1 bytes refused").arg(Network::MaxJsonReplySize);
	if (Network::deadlinePassed(reply))
		return QString("no complete reply within %1 ms").arg(Network::jsonDeadlineMs);
	return reply->errorString();
}

} // namespace

void Network::configure(const Settings &newSettings)
{
	settings = newSettings;
}

// The manager has no parent: it lives on the thread that first calls get(), and the destructor
// deletes it.
Network::Network() : m_manager(new QNetworkAccessManager()) {}

Network::~Network()
{
	delete m_manager;
}

namespace {

std::unique_ptr<Network> instance;

} // namespace

Network *Network::get()
{
	// Made on first use; after shutDown() the next call makes a fresh client with a new manager.
	if (!instance)
		instance.reset(new Network());
	return instance.get();
}

void Network::shutDown()
{
	// Replies still under way go with their manager, whose thread is stopped here: nothing of it
	// may run once the application object is gone.
	instance.reset();
}

QNetworkReply *Network::postJson(const QString &path, const QByteArray &body)
{
	QNetworkRequest request(ServiceUrl(path));
	request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
	request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
	return withDeadline(m_manager->post(request, body));
}

QNetworkReply *Network::withDeadline(QNetworkReply *reply)
{
	// Parented to the reply, so the timer is deleted with it, and the timeout lambda, bound to the
	// reply as its context, cannot run on a deleted reply.
	auto *deadline = new QTimer(reply);
	deadline->setSingleShot(true);
	connect(deadline, &QTimer::timeout, reply, [reply]() {
		// The property is set before abort(), so the handlers that the abort reaches already read
		// why.
		reply->setProperty(deadlineProperty, true);
		reply->abort();
	});
	// A reply that ends in time stops its timer, so a late timeout cannot mark a finished reply as
	// past its deadline.
	connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
	deadline->start(jsonDeadlineMs);
	return reply;
}

QNetworkReply *Network::getLatestInfo(QueryInfoType type, const QString &sn, bool withVersion)
{
	QJsonObject body;
	QString path;
	// Application records use the fixed product, branch and platform above; firmware records use
	// those the connected device reports.
	if (type == SoftwareInfo) {
		path = "/sms/v1/software-latest";
		body.insert("product", softwareProduct);
		body.insert("branch", softwareBranch);
		body.insert("os_platform_name", softwarePlatform);
		if (withVersion)
			body.insert("version", Utf8(settings.appVersion));
	} else {
		std::shared_ptr<Device> device = Devices::get().getDevBySn(sn.toLocal8Bit().toStdString());
		if (!device)
			return nullptr;
		const Device::DevInfo info = device->devInfo();
		path = "/dms/v1/devices/firmwares-latest";
		body.insert("product", Utf8(info.product));
		body.insert("branch", Utf8(info.branch));
		body.insert("slug_name", Utf8(info.platform));
		if (withVersion)
			body.insert("version", Utf8(info.version));
	}
	return postJson(path, CompactJson(body));
}

QNetworkReply *Network::downloadFile(const QString &url, qint64 offset, const QString &validator)
{
	QNetworkRequest request{QUrl(url)};
	// Offsets count bytes of the file itself, never of a compressed transfer.
	request.setRawHeader("Accept-Encoding", "identity");
	// With offset 1000 the header reads "bytes=1000-", from byte 1000 to the end; If-Range makes
	// the service send the whole file instead when the validator no longer matches, so a resumed
	// file cannot mix two versions.
	if (offset > 0) {
		request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
		request.setRawHeader("If-Range", validator.toLatin1());
	}
	// Unlike the JSON requests, a download gets no deadline timer, and its reply comes from the
	// calling thread's own manager.
	return managerOfThisThread()->get(request);
}

QNetworkAccessManager *Network::managerOfThisThread()
{
	// thread() is the thread this Network object lives on, the same one that made m_manager.
	if (QThread::currentThread() == thread())
		return m_manager;
	// Deleted with its replies when the thread ends.
	static QThreadStorage<QNetworkAccessManager *> managers;
	if (!managers.hasLocalData())
		managers.setLocalData(new QNetworkAccessManager());
	return managers.localData();
}

QNetworkReply *Network::devActiveEvent(const std::string &sn)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(sn);
	if (!device)
		return nullptr;
	const Device::DevInfo info = device->devInfo();

	QJsonObject report;
	report.insert("device_id", Utf8(info.sn));
	// The territory's name from the system locale, not a code.
	report.insert("country", QLocale::territoryToString(QLocale::system().territory()));
	report.insert("software_product", "KESTRO Upgrade");
	report.insert("software_branch", softwareBranch);
	report.insert("software_platform", softwarePlatform);
	report.insert("software_version", Utf8(settings.appVersion));
	report.insert("model", ModelName(device->productType()));
	report.insert("firmware_product", Utf8(info.product));
	report.insert("firmware_branch", Utf8(info.branch));
	report.insert("firmware_platform", Utf8(info.platform));
	report.insert("firmware_version", Utf8(info.version));
	// machineUniqueId() may be empty where the system offers no such id; it is sent as is.
	report.insert("platform_id", QString::fromUtf8(QSysInfo::machineUniqueId()));
	report.insert("platform_model", QSysInfo::prettyProductName());

	const QByteArray body = CompactJson(report);
	blog(LOG_DEBUG, "%s", CommUtil::logEscaped(body).constData());
	return postJson("/dms/v1/devices/infos", body);
}

void Network::post(PostInfoType type, const QJsonObject &body)
{
	// The endpoint number is the enum's position plus one: PostInfo3, value 2, posts to
	// "/dms/v1/devices/3".
	QNetworkRequest request(ServiceUrl("/dms/v1/devices/" + QString::number(int(type) + 1)));
	QNetworkReply *reply = withDeadline(m_manager->post(request, CompactJson(body)));
	// No caller receives this reply, so it deletes itself once finished, also after a deadline
	// abort.
	connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QNetworkReply *Network::getNotificationMsg()
{
	// Asks only for the first page, up to 50 active notifications in the configured language.
	QUrlQuery query;
	query.addQueryItem("lan", Utf8(settings.language));
	query.addQueryItem("status", "active");
	query.addQueryItem("page_no", "1");
	query.addQueryItem("page_size", "50");

	QUrl url = ServiceUrl("/pms/v1/resources/notification/page-infos");
	url.setQuery(query);
	return withDeadline(m_manager->get(QNetworkRequest(url)));
}

bool Network::deadlinePassed(const QNetworkReply *reply)
{
	// A reply never marked holds an invalid QVariant, which toBool() turns into false.
	return reply->property(deadlineProperty).toBool();
}

bool Network::replyTooLarge(const QNetworkReply *reply)
{
	return reply->property(tooLargeProperty).toBool();
}

void Network::handleJsonReply(QNetworkReply *reply, QObject *context,
			      std::function<void(const QByteArray &body)> onBody, const char *errorFormat)
{
	if (!reply)
		return;

	// The body is read once, whole, when the reply has finished: a body that arrives in
	// pieces would fail every check piece by piece.
	connect(reply, &QNetworkReply::readyRead, context, [reply]() {
		// Nothing is read before finished, so bytesAvailable() counts the whole body received so
		// far; a reply already marked is skipped, so it is logged and aborted once.
		if (replyTooLarge(reply) || reply->bytesAvailable() <= MaxJsonReplySize)
			return;
		reply->setProperty(tooLargeProperty, true);
		blog(LOG_ERROR, "reply too large, %lld bytes, refused: %s", (long long)reply->bytesAvailable(),
		     CommUtil::logEscaped(reply->url().toString()).constData());
		reply->abort();
	});
	connect(reply, &QNetworkReply::errorOccurred, context, [reply, errorFormat]() {
		// errorFormat must hold exactly one %s, which receives the escaped error text.
		blog(LOG_ERROR, errorFormat, CommUtil::logEscaped(ErrorText(reply)).constData());
	});
	connect(reply, &QNetworkReply::finished, context, [reply, onBody = std::move(onBody)]() {
		// An aborted reply is closed: there is nothing to read.
		if (replyTooLarge(reply) || deadlinePassed(reply))
			return;
		const QByteArray body = reply->readAll();
		// An empty body, as from a reply with no content, never reaches onBody.
		if (!body.isEmpty())
			onBody(body);
	});
	// Bound to the reply rather than to context, so the reply is deleted even when context is
	// already gone.
	connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
