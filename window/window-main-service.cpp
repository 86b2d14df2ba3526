// The main window's side of the release service: the firmware lookup of the selected camera, the
// application's self-update and the registration report of every camera added.

#include "window/window-main.hpp"

#include "service/common-util.hpp"
#include "window/ks-app.hpp"
#include "service/firmware-release.hpp"
#include "service/network.hpp"
#include "service/release-lookup.hpp"
#include "flows/self-update-flow.hpp"
#include "ui_WindowMain.h"

#include <QTimer>

#include <devlib.hpp>
#include <util/base.h>

namespace {

const int autoUpgradeDelayMs = 1000;

const char *appProduct = "Kestro_Upgrade";
const char *appBranch = "OA_E";
const char *appPlatform = "MacOS";

std::string Local8(const QString &text)
{
	return text.toLocal8Bit().toStdString();
}

void AddOnce(QList<QJsonObject> &list, const QJsonObject &record)
{
	if (!list.contains(record))
		list.append(record);
}

} // namespace

void WindowMain::queryFirmware(const std::string &sn, bool current)
{
	auto *lookup = new ReleaseLookup(this);
	// Replies are judged against the camera selected now, which may not be the one asked about.
	lookup->judgeAgainst([this]() { return Devices::get().getDevBySn(m_curSn); });
	connect(lookup, &ReleaseLookup::answered, this, [this, lookup, current](const ReleaseLookup::Result &result) {
		keepFirmwareRelease(result.body, current);
		lookup->deleteLater();
	});
	lookup->ask(sn, current ? ReleaseLookup::Installed : ReleaseLookup::Newest);
}

void WindowMain::lookUpFirmware(const std::string &sn)
{
	const int latest = getDevUpdateInfo(sn, true);
	if (latest < 0) {
		queryFirmware(sn, false);
		return;
	}

	// A camera already asked about: the library decides from the newest version known.
	std::shared_ptr<Device> device = Devices::get().getDevBySn(sn);
	// It may have left since it was selected.
	if (!device)
		return;
	device->setNewFwVer(Local8(m_fwLatestList.at(latest).value("version").toString()));
	ui->pbUpgrade->setVisible(device->isUpgradeNeeded() == 1);

	if (getDevUpdateInfo(sn, false) < 0)
		queryFirmware(sn, true);
}

void WindowMain::onDevInfoFromServer(const QByteArray &data, bool current)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return;
	keepFirmwareRelease(FirmwareReply::judge(data, device->devInfo()), current);
}

void WindowMain::keepFirmwareRelease(const FirmwareReply &reply, bool current)
{
	const QJsonObject &record = reply.record;
	if (reply.kind == FirmwareReply::Invalid)
		return;
	if (reply.kind == FirmwareReply::OtherLine) {
		// Another line, e.g. the camera selected before: kept as the library knows the line.
		if (current)
			AddOnce(m_fwCurrentList, record);
		else
			m_fwLatestList.append(record);
		return;
	}

	if (current) {
		AddOnce(m_fwCurrentList, record);
		return;
	}

	// Judged for the selected camera a moment ago; it may have left since.
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return;
	const unsigned int cameraVersion = CommUtil::verStrToUint(QString::fromStdString(device->devVersion()));
	m_fwLatestList.append(record);
	if (ReleaseLookup::offered(record, reply.version, cameraVersion)) {
		ui->pbUpgrade->show();
		// The first newer release ever found opens the upgrade by itself, once per user.
		if (config_get_bool(m_config, "General", "UpgradeTips")) {
			config_set_bool(m_config, "General", "UpgradeTips", false);
			if (config_save_safe(m_config, "tmp", nullptr) != CONFIG_SUCCESS)
				blog(LOG_WARNING, "failed to save global.ini");
			QTimer::singleShot(autoUpgradeDelayMs, this, [this]() { ui->pbUpgrade->click(); });
		}
	} else {
		ui->pbUpgrade->hide();
	}

	if (cameraVersion == reply.version)
		AddOnce(m_fwCurrentList, record);
	else
		queryFirmware(m_curSn, true);
}

int WindowMain::getDevUpdateInfo(const std::string &sn, bool latest)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(sn);
	if (!device)
		return -1;
	const Device::DevInfo info = device->devInfo();

	const QList<QJsonObject> &list = latest ? m_fwLatestList : m_fwCurrentList;
	for (int i = 0; i < list.size(); ++i) {
		const QJsonObject &record = list.at(i);
		if (record.value("product").toString() != QString::fromStdString(info.product) ||
		    record.value("branch").toString() != QString::fromStdString(info.branch) ||
		    record.value("platform").toString() != QString::fromStdString(info.platform))
			continue;
		if (latest || record.value("version").toString() == QString::fromStdString(info.version))
			return i;
	}
	return -1;
}

void WindowMain::queryAppInfo()
{
	m_appInfo = QJsonObject();
	QNetworkReply *reply = Network::get()->getLatestInfo(Network::SoftwareInfo, appPlatform, false);
	Network::handleJsonReply(
		reply, this, [this](const QByteArray &body) { onAppInfoFromServer(body); },
		"query software info failed, error = %s");
}

void WindowMain::onAppInfoFromServer(const QByteArray &data)
{
	QJsonObject record = ParseReleaseReply(data);
	if (!record.contains("version")) {
		blog(LOG_ERROR, "not contain version info for pc");
		return;
	}
	if (record.value("product").toString() != appProduct || record.value("branch").toString() != appBranch ||
	    record.value("os_platform_name").toString() != appPlatform) {
		blog(LOG_ERROR, "invalid product branch platform for pc");
		return;
	}
	const qint64 size = ReleasePackageSize(record);
	if (size > MaxReleasePackageSize) {
		blog(LOG_ERROR, "invalid package size: %lld for pc", (long long)size);
		return;
	}

	const unsigned int serverVersion = ReleaseVersion(record);
	const unsigned int ownVersion = CommUtil::verStrToUint(QString::fromStdString(KSApp::GetVersionString()));
	record.remove("os_platform_name");
	record.insert("platform", appPlatform);
	m_appInfo = record;

	if (ReleaseLookup::offered(record, serverVersion, ownVersion))
		appUpgrade();
}

QString WindowMain::getUgTipsInfo(const QJsonObject &record)
{
	return CommUtil::withoutBidiControls(ReleaseNotes(record, App()->localeCode));
}

void WindowMain::appUpgrade()
{
	// One flow at a time: the offer waits for the running one.
	if (flowRunning()) {
		m_appUpgradeWaits = true;
		return;
	}
	SelfUpdateFlow flow(m_flowUi);
	m_flow = &flow;
	const bool installerOpened = flow.run(m_appInfo, getUgTipsInfo(m_appInfo));
	m_flow = nullptr;
	if (installerOpened)
		close();
	else
		afterFlow();
}

void WindowMain::reportDevice(const std::string &sn)
{
	Network::handleJsonReply(
		Network::get()->devActiveEvent(sn), this,
		[](const QByteArray &body) { blog(LOG_DEBUG, "dev active reply: %s", CommUtil::logEscaped(body).constData()); },
		"dev active failed, error = %s");
}
