#pragma once

// Follows cameras that restart to install new firmware: each must come back in time, and with
// the new version. Tells the window when one does not; the window decides how to show it.

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

class Device;
class QTimer;

enum class RestartVerdict {
	Upgraded, // nothing to say
	NotTaken, // back with the firmware it had before
};

// The verdict on a camera back from its restart. packageVersion is the version the package named,
// empty when unknown (a package picked by hand, which the camera accepted as newer).
RestartVerdict JudgeRestart(const QString &versionBefore, const QString &packageVersion, const QString &versionAfter);

class RestartCheck : public QObject {
	Q_OBJECT

public:
	// How long a camera may take to come back after its upgrade ended; tests shorten it.
	static inline int waitMs = 2 * 60 * 1000;

	enum Notice {
		StaysAway, // not back within waitMs
		NotTaken,  // back with its old version
	};
	Q_ENUM(Notice)

	explicit RestartCheck(QObject *parent = nullptr);
	~RestartCheck() override;

	// A camera as its upgrade starts.
	struct Upgrade {
		std::shared_ptr<Device> handle; // this plugging; answers "gone" once it has left
		std::string sn;
		QString name; // display name, for the notice
		QString versionBefore;
		QString packageVersion; // empty when unknown
	};

	// The upgrade has ended well; the camera now restarts. A camera already expected is expected anew.
	void expect(const Upgrade &upgrade);
	// A camera was added to the device list; device is its current handle.
	void cameraAdded(const std::string &sn, const std::shared_ptr<Device> &device);

Q_SIGNALS:
	// At most once per expected restart.
	void notice(RestartCheck::Notice notice, const QString &sn, const QString &name, const QString &version);
	// An expected camera came back with the new firmware (version): nothing to tell the user.
	void back(const QString &sn, const QString &version);

private:
	struct Expected {
		Upgrade upgrade;
		QTimer *timer;
	};

	void forget(const std::string &sn);

	std::map<std::string, Expected> expected;
};
