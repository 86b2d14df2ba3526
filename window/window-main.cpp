#include "window/window-main.hpp"

#include "service/common-util.hpp"
#include "window/ks-app.hpp"
#include "app/app-config.hpp"
#include "app/signal-pipe.hpp"
#include "toolkit/menu.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "ui_WindowMain.h"

#include <QCloseEvent>
#include <QIcon>
#include <QSslSocket>

#include <devlib.hpp>
#include <util/base.h>
#include <util/dstr.h>

#include <optional>

namespace {

const char *arrowIcon = ":/icon/images/icon_arrow_down_on_36x36.png";
const char *checkIcon = ":/icon/images/icon_success_red_36x36.png";

} // namespace

WindowMain::WindowMain(QWidget *parent)
	: WindowBasic(parent),
	  m_curProductType(ProductNone),
	  ui(new Ui_WindowMain),
	  m_config(nullptr),
	  m_flowUi(this),
	  m_nameSave(App()->globalConfig)
{
	QWidget *content = centralWidget();
	ui->setupUi(content);
	QMetaObject::connectSlotsByName(this);

	setThemeID(content, "w_radius_b");

	m_config = App()->globalConfig;

	qRegisterMetaType<int64_t>("int64_t");
	qRegisterMetaType<uint32_t>("uint32_t");
	qRegisterMetaType<std::string>("std::string");
	qRegisterMetaType<Device::AiStatus>("Device::AiStatus");
	qRegisterMetaType<Device::CameraStatus>("Device::CameraStatus");

	std::string title = "KESTRO Upgrade v" + KSApp::GetVersionString();
	blog(LOG_INFO, "%s", title.c_str());
	blog(LOG_INFO, "---------------------------------");
	setBasicTitle(QString::fromStdString(title));
	setTitleWidth(200);

	for (QPushButton *button : {ui->pbDevSelect, ui->pbLanguage}) {
		// Right to left puts the arrow after the text.
		button->setLayoutDirection(Qt::RightToLeft);
		button->setIcon(PngIcon(arrowIcon));
		button->setContextMenuPolicy(Qt::CustomContextMenu);
	}
	ui->pbDevSelect->setText(LocaleString("Main.NoDevice"));
	// Read out after the camera's name, which is the button's text.
	ui->pbDevSelect->setAccessibleDescription(LocaleString("Main.Camera"));
	ui->pbLanguage->setText(LocaleString("Language"));

	setUiState(false);

	// Sized last: the form is styled once, when sizing first needs it, with its theme identifier,
	// texts, icons and states already set, rather than again after each of them.
	content->adjustSize();
	adjustBasicSize();
	hideWindowBtn(Qt::WindowMaximizeButtonHint);

	// Queued: the notice waits until the camera's return has been fully handled.
	connect(&m_restartCheck, &RestartCheck::notice, this, &WindowMain::showRestartNotice, Qt::QueuedConnection);
}

WindowMain::~WindowMain()
{
	// Reports must not reach a window that is gone; closing the window has already closed the library.
	if (m_cameraLock.held())
		Devices::get().setDevChangedCallback(nullptr, nullptr);
	m_devList.clear();
	delete ui;
	blog(LOG_INFO, "delete WindowMain");
}

WindowMain *WindowMain::Get()
{
	auto *app = qobject_cast<KSApp *>(QCoreApplication::instance());
	return app ? app->mainWindow.data() : nullptr;
}

void WindowMain::init()
{
	ScopeProfiler profile("WindowMain::init");

	// Taken before the first frame, so that a window without cameras says so from the start.
	const bool camerasOwned = m_cameraLock.acquire();
	if (!camerasOwned) {
		const std::string &holder = m_cameraLock.holder().empty() ? m_cameraLock.error() : m_cameraLock.holder();
		blog(LOG_WARNING, "cameras not listed, they are in use by %s", CommUtil::logEscaped(holder).constData());
		ui->pbDevSelect->setText(LocaleString("Main.CamerasInUse").arg(QString::fromStdString(holder)));
	}

	show();
	activateWindow();

	// Loading the TLS library, opening the device library and the first request would each
	// delay the first frame, which shows none of them.
	RunAfterFirstFrame(this, [this, camerasOwned] {
		blog(LOG_INFO, "%d", QSslSocket::supportsSsl() ? 1 : 0);
		blog(LOG_INFO, "%s", QSslSocket::sslLibraryBuildVersionString().toUtf8().constData());

		if (camerasOwned)
			Devices::get().setDevChangedCallback(&WindowMain::deviceChanged, this);

		queryAppInfo();
	});
}

void WindowMain::deviceChanged(const std::string &sn, bool added, void *context)
{
	QMetaObject::invokeMethod(static_cast<WindowMain *>(context), "onDeviceChanged", Qt::QueuedConnection,
				  Q_ARG(std::string, sn), Q_ARG(bool, added));
}

void WindowMain::onDeviceChanged(const std::string &dev_sn, bool added)
{
	// A close signal goes before the arrivals queued ahead of it; after the close none counts.
	if (SignalPipe::takePending())
		close();
	if (dev_sn.empty() || m_closing)
		return;

	if (!added) {
		blog(LOG_INFO, "device removed: %s", CommUtil::logEscaped(dev_sn).constData());
		removeOneDev(dev_sn);
		return;
	}

	blog(LOG_INFO, "device added: %s", CommUtil::logEscaped(dev_sn).constData());
	std::optional<QString> remembered = RememberedName(m_config, dev_sn);
	auto dev = std::make_shared<DevObject>(dev_sn, remembered.value_or(QString()));
	std::shared_ptr<Device> device = Devices::get().getDevBySn(dev_sn);
	if (!device)
		return;
	dev->productType = device->productType();

	NameChoice choice = ChooseDisplayName(*dev, remembered, m_devList);
	dev->name = choice.name;
	if (choice.store)
		rememberName(*dev);

	addOneDev(dev);
}

void WindowMain::rememberName(const DevObject &dev)
{
	config_set_string(m_config, "Devices", dev.sn.c_str(), dev.name.toUtf8().constData());
	m_nameSave.request();
}

void WindowMain::addOneDev(const std::shared_ptr<DevObject> &dev)
{
	if (!dev)
		return;
	std::shared_ptr<Device> device = Devices::get().getDevBySn(dev->sn);
	if (!device)
		return;

	const std::shared_ptr<DevObject> older = FindDevice(m_devList, dev->sn);
	if (older)
		m_devList.removeOne(older);
	m_devList.append(dev);

	if (dev->sn == m_pendingSn) {
		onDevSelectedChanged(dev);
		// A camera that came back in another mode (after a USB mode switch) is still pending.
		if (device->devMode() == Device::DevModeUvc)
			m_pendingSn.clear();
	} else if (m_devList.size() == 1 || (older && dev->sn == m_curSn)) {
		// The selected camera listed afresh stays selected, with its mark in the menu.
		onDevSelectedChanged(dev);
	}
	m_restartCheck.cameraAdded(dev->sn, device);

	reportDevice(dev->sn);
}

void WindowMain::removeOneDev(const std::string &sn)
{
	switch (RemoveDevice(m_devList, sn)) {
	case SelectionAfterRemoval::Nothing:
		onDevSelectedChanged(nullptr);
		break;
	case SelectionAfterRemoval::First:
		m_devList.first()->selected = true;
		onDevSelectedChanged(m_devList.first());
		break;
	case SelectionAfterRemoval::Unchanged:
		break;
	}
}

void WindowMain::onDevSelectedChanged(const std::shared_ptr<DevObject> &dev)
{
	if (!dev) {
		m_curSn.clear();
		ui->pbDevSelect->setText(LocaleString("Main.NoDevice"));
		setUiState(false);
		return;
	}

	setUiState(true);
	ui->pbDevSelect->setText(dev->name);
	m_curSn = dev->sn;
	for (const auto &listed : m_devList)
		listed->selected = listed->sn == m_curSn;
	blog(LOG_INFO, "select device: %s", CommUtil::logEscaped(dev->name).constData());

	Devices &devices = Devices::get();
	for (const auto &device : devices.getDevList())
		device->enableDevStatusCallback(false);

	std::shared_ptr<Device> device = devices.getDevBySn(m_curSn);
	if (!device)
		return;

	m_curProductType = device->productType();
	Device::CameraStatus status{};
	device->cameraGetCameraStatusU(status);
	device->enableDevStatusCallback(true);

	ui->lbVersionValue->setText(QString::fromStdString(device->devVersion()));

	lookUpFirmware(m_curSn);
}

void WindowMain::setUiState(bool on)
{
	ui->pbDevSelect->setEnabled(on);
	ui->pbUpgradeManual->setEnabled(on);
	ui->pbLogExport->setEnabled(on);
	ui->lbVersion->setEnabled(on);
	ui->lbVersionValue->setVisible(on);
	ui->pbVersionInfo->setVisible(on);
	// Whether an upgrade is offered is decided by the release lookup, not here.
	if (!on)
		ui->pbUpgrade->hide();
}

void WindowMain::on_pbDevSelect_clicked()
{
	if (m_devList.isEmpty())
		return;

	Menu menu(this);
	menu.setMinimumWidth(150);
	for (const auto &dev : m_devList) {
		QAction *action = menu.addAction(dev->name);
		if (dev->selected)
			action->setIcon(QIcon(checkIcon));
		action->setData(QString::fromStdString(dev->sn));
		menu.addSeparator();
	}

	QPushButton *selector = ui->pbDevSelect;
	QAction *chosen = menu.exec(selector->mapToGlobal(QPoint(0, selector->height() - 1 - 5)));
	if (!chosen)
		return;

	blog(LOG_INFO, "action name: %s", CommUtil::logEscaped(chosen->text()).constData());
	const std::string sn = chosen->data().toString().toStdString();
	// The running flow keeps its camera; the choice takes effect when it ends.
	if (flowRunning()) {
		m_snChosenDuringFlow = sn;
		return;
	}
	// The camera may have gone while the menu was open.
	if (std::shared_ptr<DevObject> dev = FindDevice(m_devList, sn))
		onDevSelectedChanged(dev);
}

void WindowMain::on_pbLanguage_clicked()
{
	// A change of language restarts the program, which waits for no flow.
	if (flowRunning())
		return;
	// The languages locale.ini lists, each named in its own language.
	std::vector<std::pair<std::string, std::string>> languages;
	try {
		languages = GetLocaleNames();
	} catch (const char *error) {
		blog(LOG_ERROR, "%s", error);
		return;
	}
	Menu menu(this);
	menu.setMinimumWidth(120);
	for (const auto &[code, name] : languages) {
		QAction *action = menu.addAction(QString::fromStdString(name));
		action->setData(QString::fromStdString(code));
		menu.addSeparator();
	}

	QAction *chosen = menu.exec(ui->pbLanguage->mapToGlobal(QPoint(0, ui->pbLanguage->height())));
	if (!chosen)
		return;

	std::string code = chosen->data().toString().toStdString();
	blog(LOG_ERROR, "action name: %s", code.c_str());
	if (astrcmpi(code.c_str(), App()->localeCode.c_str()) == 0)
		return;

	config_set_string(m_config, "SoftSetting", "Language", code.c_str());
	CoalescedSave::saveNow(m_config);
	// The new language takes effect in the next run.
	restart = true;
	close();
}

void WindowMain::on_pbTitleClose_clicked()
{
	// A flow that must finish first keeps the window on screen until then.
	if (!flowRunning())
		hide();
	close();
}

void WindowMain::on_pbTitleMinimum_clicked()
{
	onWindowMinimum();
}

void WindowMain::closeEvent(QCloseEvent *event)
{
	// The flow ends first (at once, or when the camera has been written); then the window closes.
	if (m_flow) {
		event->ignore();
		m_closeWhenFlowEnds = true;
		m_flow->requestClose();
		return;
	}

	QWidget::closeEvent(event);
	if (!event->isAccepted())
		return;

	// No report may arrive after this; the ones already posted are dropped before quitting.
	m_closing = true;
	if (m_cameraLock.held())
		Devices::get().close();
	QCoreApplication::sendPostedEvents(nullptr, 0);
	m_nameSave.flush();
	QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
