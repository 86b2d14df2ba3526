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

	// How an expected restart ended.
	enum Verdict {
		Upgraded,   // back with the new firmware
		NotBack,    // not back within waitMs
		OldVersion, // back with its old version
		Unknown,    // the wait was given up before the camera came back or its time ran out
	};
	Q_ENUM(Verdict)
	// The verdict's name in the history and kestroctl's results: "upgraded", "not-back",
	// "old-version", "unknown".
	static QString verdictName(Verdict verdict);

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
	// Stops waiting for the camera now (the program is asked to end): settles it as Unknown.
	void abandon(const std::string &sn);
	// A camera was added to the device list; device is its current handle.
	void cameraAdded(const std::string &sn, const std::shared_ptr<Device> &device);

Q_SIGNALS:
	// At most once per expected restart that did not end well, for the user.
	void notice(RestartCheck::Notice notice, const QString &sn, const QString &name, const QString &version);
	// Once per expected restart, however it ended; version: the one it came back with, if any.
	void settled(const QString &sn, RestartCheck::Verdict verdict, const QString &version);

private:
	struct Expected {
		Upgrade upgrade;
		QTimer *timer;
	};

	void forget(const std::string &sn);

	std::map<std::string, Expected> expected;
};
