#pragma once

// The upgrade history, KESTRO_Upgrade/history.jsonl in the configuration folder: one JSON line per
// upgrade attempt of the window or kestroctl, written before the camera is written to ("started"),
// a line with how it ended, and a further line with the verdict once the camera is back from its
// restart (or is not); later lines name the attempt. An attempt refused before the write is one
// line. Each line is added with one append and fsync and never rewritten; it holds what was known
// at the time and is never matched against later releases. An attempt without its end reads as
// "interrupted".

#include "flows/camera-flow.hpp"
#include "flows/flow-outcome.hpp"
#include "flows/restart-check.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>

class Device;
class UpgradeFlow;

class UpgradeHistory {
public:
	// KESTRO_Upgrade/history.jsonl under the configuration root; empty when there is none.
	static QString path();

	// Appends entry as one line; false with error. A last line left unfinished (a power cut)
	// gets its end first, so the new line stays whole.
	static bool append(const QJsonObject &entry, QString *error = nullptr);

	struct Reading {
		QList<QJsonObject> entries; // the verdict lines merged into their attempts, oldest first
		QStringList warnings;       // one per damaged line that was skipped
	};
	// The attempts from since on (all when since is invalid). A missing file is an empty history;
	// one that cannot be read is a warning.
	static Reading read(const QString &file, const QDateTime &since = QDateTime());
};

// What is known of one attempt before and after it: the camera as it was, and the package.
struct UpgradeAttempt {
	std::string sn;
	QString name;
	QString product;  // the product name kestroctl lists, e.g. "ZorinAir"
	QJsonObject line; // product, branch, platform of the installed firmware
	QString versionBefore;
	QString packageVersion; // empty when unknown
	QString packageFile;    // full path
	QString md5;            // of the package; empty when it could not be read
	QString source;         // "online" or "file"

	// The camera as it is now, before its upgrade.
	static UpgradeAttempt describe(const std::string &sn, const QString &name, Device &device);
	// The package file's name and digest.
	void setPackage(const QString &file, const QString &version);
};

// Writes the attempts of one program into the history and, for each camera that restarts after
// its upgrade, the verdict of the restart check as a further line that names the attempt.
class UpgradeRecorder : public QObject {
	Q_OBJECT

public:
	// who: "window" or "kestroctl".
	UpgradeRecorder(RestartCheck &restartCheck, const QString &who, QObject *parent = nullptr);

	struct Recorded {
		UpgradeAttempt attempt;
		FlowOutcome outcome;
	};
	// Upgrades a camera on the record: describes it as it is now, lets upgrade run (it names the
	// package it used) and records the attempt with its outcome. source: "online" or "file";
	// packageVersion: the release's version, empty for a file.
	Recorded upgrade(const CameraFlow::Camera &camera, const QString &source, const QString &packageVersion,
			 const std::function<FlowOutcome(QString &package)> &upgrade);

	// Writes the attempt's first line when flow is about to write the camera, inside upgrade().
	void watch(UpgradeFlow &flow);

	// Records how the attempt ended; a canceled one (the user said no) that never reached the
	// camera is no attempt and is not recorded.
	void record(const UpgradeAttempt &attempt, const FlowOutcome &outcome);

Q_SIGNALS:
	// A line could not be added (it is also logged); the history now misses it.
	void writeFailed(const QString &error);

private:
	void append(const QJsonObject &entry);
	QJsonObject attemptEntry(const UpgradeAttempt &attempt, const QString &id) const;
	void recordVerdict(const QString &sn, const QString &verdict, const QString &versionAfter);

	QString who;
	std::map<QString, QString> awaitingVerdict; // serial -> attempt id
	// The attempt upgrade() runs, and the id of its first line once written.
	UpgradeAttempt *current = nullptr;
	QString currentVersion;
	QString startedId;
};

// Stable name of a flow's status in the history and kestroctl's results.
QString OutcomeResultName(FlowOutcome::Status status);
