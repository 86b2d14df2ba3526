#pragma once

// The main window as the program opens it, in a fresh user folder, on simulated cameras of a
// scenario of the test. kestro-devsim commands (RunDevsim) act on those cameras.
//
//   WindowOnCameras cameras;
//   QVERIFY(cameras.open({Cam("KZR1", "Zorin")}, 1));
//   cameras.button("pbLogExport")->click();
//   cameras.verifySelected("KZR1");
//   ... and in cleanup(): cameras.close();

#include "ks-test.hpp"
#include "simulated-cameras.hpp"
#include "window/window-main.hpp"

#include "window/device-list.hpp"

#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <memory>

// How long the window suites wait for cameras, the service and the window's own steps.
constexpr int waitMs = 20000;

class WindowOnCameras {
	// The window's texts come through the program's own translator, as in the program.
	KSTranslator translator;
	std::unique_ptr<TestHome> home;
	std::unique_ptr<SimulatedCameras> simulated;

public:
	QPointer<WindowMain> window;

	WindowOnCameras() { QCoreApplication::installTranslator(&translator); }

	// Writes global.ini when given, opens the window on these cameras (timing: delays that
	// differ from the scenario's short defaults); true once `expected` cameras are listed.
	bool open(const QJsonArray &cameras, int expected, const QByteArray &globalIni = QByteArray(),
		  const QJsonObject &timing = QJsonObject())
	{
		home = std::make_unique<TestHome>();
		// A user's home has one; downloads land there.
		QDir().mkpath(downloadsDir());
		if (!globalIni.isNull())
			WriteFile(iniPath(), globalIni);
		App()->appInit();

		simulated = std::make_unique<SimulatedCameras>(cameras, timing);
		App()->camInit();
		window = App()->mainWindow;
		return window && QTest::qWaitFor([&] { return window->devList().size() == expected; }, waitMs);
	}

	// Opens the window for upgrades: cameras that upgrade and copy slowly enough to be watched
	// unless timing says otherwise, the service at serverUrl (none: an address no one answers),
	// and the one-time automatic upgrade press only with upgradeTips. True once all are listed.
	bool openForUpgrades(const QJsonArray &plugged, const QJsonObject &timing = QJsonObject(),
			     const QString &serverUrl = QString(), bool upgradeTips = false)
	{
		const QByteArray ini = QString("[General]\nServerUrl=%1\nUpgradeTips=%2\n")
					       .arg(serverUrl.isEmpty() ? "http://127.0.0.1:9" : serverUrl,
						    upgradeTips ? "true" : "false")
					       .toUtf8();
		QJsonObject slower{{"upgradeMs", 300}, {"copyMs", 300}};
		for (auto it = timing.begin(); it != timing.end(); ++it)
			slower.insert(it.key(), it.value());
		return open(plugged, int(plugged.size()), ini, slower);
	}

	// A package of the model's firmware line with this version, in the user's Downloads.
	QString package(const QString &type, const QString &version) const
	{
		const QString path = downloadsDir() + "/" + type + "_" + version + ".bin";
		QProcess pack;
		pack.start(BinDir() + "/kestro-fwpack", {"--type", type, "--version", version, path});
		return pack.waitForFinished(30000) && pack.exitCode() == 0 ? path : QString();
	}

	// The firmware version of the connected camera; empty when it is not connected.
	static QString version(const QString &sn)
	{
		std::shared_ptr<Device> device = Devices::get().getDevBySn(sn.toStdString());
		return device ? QString::fromStdString(device->devVersion()) : QString();
	}

	// Closes the window, which closes the device library, and forgets a restart it asked for.
	void closeWindow()
	{
		if (window)
			window->close();
		QTRY_VERIFY(window.isNull());
		restart = false;
	}

	// Closes the window and drops the cameras and the user folder.
	void close()
	{
		closeWindow();
		simulated.reset();
		home.reset();
	}

	QString homePath() const { return home->path(); }
	QString kestroDir() const { return home->kestroDir(); }
	QString iniPath() const { return kestroDir() + "/global.ini"; }
	QString downloadsDir() const { return homePath() + "/Downloads"; }

	template<typename T> T *widget(const char *name) const { return window->findChild<T *>(name); }
	QPushButton *button(const char *name) const { return widget<QPushButton>(name); }

	// The serial of the selected camera, empty when none is.
	QString selected() const { return QString::fromStdString(window->currentSn()); }

	// The listed cameras, in the list's order.
	QStringList names() const
	{
		QStringList names;
		for (const auto &dev : window->devList())
			names << dev->name;
		return names;
	}
	QStringList serials() const
	{
		QStringList serials;
		for (const auto &dev : window->devList())
			serials << QString::fromStdString(dev->sn);
		return serials;
	}

	// The window and its list agree that this listed camera is selected: the only entry marked,
	// its name on the device button.
	void verifySelected(const QString &sn) const
	{
		QCOMPARE(selected(), sn);
		const std::shared_ptr<DevObject> dev = FindDevice(window->devList(), sn.toStdString());
		QVERIFY2(dev, qPrintable(sn + " is not listed"));
		QCOMPARE(button("pbDevSelect")->text(), dev->name);
		for (const auto &entry : window->devList())
			QCOMPARE(entry->selected, entry->sn == dev->sn);
	}
};
