#pragma once

#include "flows/restart-check.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

class Device;

// kestroctl's hold on the device library: opens it, follows the plug reports (feeding the
// restart check, as the window's device list does) and closes it again. UI thread.
class CameraSession : public QObject {
	Q_OBJECT

public:
	CameraSession();
	~CameraSession() override;

	// Opens the library and waits until the cameras plugged in at the start are listed: until
	// plug reports have been quiet for a moment, bounded.
	void open();

	std::list<std::shared_ptr<Device>> cameras() const;
	std::shared_ptr<Device> camera(const std::string &sn) const;
	RestartCheck &restartCheck() { return check; }

	// After an upgrade: waits for the restart check's verdict on the camera; with the version it
	// came back with, if any.
	RestartCheck::Verdict waitForVerdict(const std::string &sn, QString &versionAfter);
	// The camera plugged again after it left (a USB mode switch); null when not within ms.
	std::shared_ptr<Device> waitForReturn(const std::string &sn, int ms);

	// Runs the event loop until done() or ms have passed; done() once more at the end.
	static bool waitUntil(const std::function<bool()> &done, int ms);

private:
	static void changed(const std::string &sn, bool added, void *context);
	void onChanged(const std::string &sn, bool added);

	RestartCheck check;
	std::map<std::string, int> plugs; // plug reports per serial
	std::map<std::string, std::pair<RestartCheck::Verdict, QString>> verdicts; // serial -> verdict, version
	qint64 lastReportMs = -1;
};
