/*
 * Reads the release service's JSON replies: FirmwareReply::judge parses the body, refuses a record
 * without a version or with an oversized package, then compares product, branch and slug_name with
 * the camera's own line, or else asks the device library whether that line exists. The kept record
 * has slug_name renamed to platform, and the version number is read only for the camera's own
 * line.
 */
#include "service/firmware-release.hpp"

#include "service/common-util.hpp"
#include <QJsonArray>
#include <QJsonDocument>

#include <util/base.h>

namespace {

std::string Local8(const QString &text)
{
	return text.toLocal8Bit().toStdString();
}

QJsonObject WithPlatform(QJsonObject record, const QString &platform)
{
	record.remove("slug_name");
	record.insert("platform", platform);
	return record;
}

} // namespace

QJsonObject ParseReleaseReply(const QByteArray &data)
{
	blog(LOG_DEBUG, "%s", CommUtil::logEscaped(data).constData());
	return QJsonDocument::fromJson(data).object();
}

qint64 ReleasePackageSize(const QJsonObject &record)
{
	// A missing or non-numeric field gives 0, which passes the size limit.
	return record.value("package_size").toInteger();
}

unsigned int ReleaseVersion(const QJsonObject &record)
{
	const QString version = record.value("version").toString();
	if (CommUtil::isVersionString(version))
		return CommUtil::verStrToUint(version);
	blog(LOG_ERROR, "release version not understood: %s", CommUtil::logQuoted(version).constData());
	return 0;
}

FirmwareReply FirmwareReply::judge(const QByteArray &data, const Device::DevInfo &camera)
{
	FirmwareReply reply;
	const QJsonObject record = ParseReleaseReply(data);
	if (!record.contains("version")) {
		blog(LOG_ERROR, "not contain version info for dev");
		return reply;
	}
	const qint64 size = ReleasePackageSize(record);
	if (size > MaxReleasePackageSize) {
		blog(LOG_ERROR, "invalid package size: %lld for dev", (long long)size);
		return reply;
	}

	const QString product = record.value("product").toString();
	const QString branch = record.value("branch").toString();
	const QString platform = record.value("slug_name").toString();
	// All three fields must match exactly to be the camera's own line; any difference falls
	// through to the library's check of known lines.
	if (product == QString::fromStdString(camera.product) && branch == QString::fromStdString(camera.branch) &&
	    platform == QString::fromStdString(camera.platform)) {
		reply.kind = SameLine;
	} else if (Device::isValidDevInfo(Local8(product), Local8(branch), Local8(platform))) {
		reply.kind = OtherLine;
	} else {
		blog(LOG_ERROR, "invalid product branch platform for dev");
		return reply;
	}
	reply.record = WithPlatform(record, platform);
	if (reply.kind == SameLine)
		reply.version = ReleaseVersion(reply.record);
	return reply;
}

QString ReleaseNotes(const QJsonObject &record, const std::string &localeCode)
{
	if (!record.contains("update_desc_list"))
		return QString();
	const QString code = QString::fromStdString(localeCode);
	for (const QJsonValue &note : record.value("update_desc_list").toArray()) {
		// The first note whose "lan" equals the code wins; no other language is tried in its
		// place.
		if (note.toObject().value("lan").toString() == code)
			return note.toObject().value("desc").toString();
	}
	return QString();
}
