#include "window-main.hpp"

#include "ks-app.hpp"
#include "msg-info.hpp"

#include <devlib.hpp>
#include <util/base.h>

namespace {

QString Text(const char *key)
{
	return QString::fromUtf8(LocaleText(key));
}

// A tip with the Yes button, and the No button when askNo; returns the answer.
int AskTip(const char *textKey, bool askNo)
{
	MsgInfo box(Text("Common.MsgTips"), Text(textKey));
	if (askNo)
		box.addButton(QMessageBox::No, QString());
	return box.exec();
}

} // namespace

bool WindowMain::upgradeConditionCheck(std::string &dir, bool ask)
{
	std::shared_ptr<Device> device = Devices::get().getDevBySn(m_curSn);
	if (!device)
		return false;

	if (m_curProductType == ProductZorin4K && device->cameraStatus().orientation != 0) {
		AskTip("Main.SwitchLandscape", false);
		return false;
	}

	if (m_curProductType == ProductZorinAir && device->devMode() != Device::DevModeMtp) {
		// The camera re-enumerates in the other mode; the user starts again once it is back.
		if (AskTip("Main.SwitchConnectMode", true) == QMessageBox::Yes)
			device->cameraSetUSBModeR(Device::DevUSBModeSwitch);
		return false;
	}

	if (ask && AskTip("Main.UpgradeTips", true) == QMessageBox::No)
		return false;

	int mode = device->devMode();
	if (mode != Device::DevModeUvc && mode != Device::DevModeMtp) {
		blog(LOG_ERROR, "device not in DevModeUvc or DevModeMtp: %s", m_curSn.c_str());
		return false;
	}

	char path[512];
	if (GetConfigPath(path, sizeof(path), "KESTRO_Upgrade/") <= 0) {
		blog(LOG_ERROR, "device dir path failed");
		return false;
	}
	blog(LOG_INFO, "dir: %s", path);
	dir = path;
	return true;
}
