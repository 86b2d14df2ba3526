// The release notes of the firmware installed on the selected camera.

#include "window/window-main.hpp"

#include "window/ks-app.hpp"
#include "toolkit/msg-info.hpp"

#include <devlib.hpp>

void WindowMain::on_pbVersionInfo_clicked()
{
	if (!Devices::get().getDevBySn(m_curSn))
		return;

	// No record before the service has answered for this camera: nothing to show yet.
	int index = getDevUpdateInfo(m_curSn, false);
	if (index < 0)
		return;
	QString notes = getUgTipsInfo(m_fwCurrentList.at(index));

	MsgInfo box(this);
	box.setTitle(QString::fromUtf8(LocaleText("Main.VersionInfoTitle")));
	box.setText(QString::fromUtf8(LocaleText("Main.DevVersionInfoHeader")) + "\n" + notes);
	box.addButton(QMessageBox::Yes, QString());
	box.exec();
}
