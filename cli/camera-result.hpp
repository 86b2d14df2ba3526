#pragma once

#include "cli/exit-code.hpp"

#include <QJsonObject>
#include <QString>

#include <string>

// One camera's result in a command, kept in one shape for both of kestroctl's outputs: the JSON
// document and the closing summary line for people.
struct CameraResult {
	CameraResult() = default;
	CameraResult(const std::string &sn, const QString &name, int productType);
	// A serial named on the command line that is not connected.
	static CameraResult notConnected(const std::string &sn);

	QString serial;
	QString name;
	QString product;
	// "listed", "upgradable", "up-to-date", "not-in-policy", "held", "would-upgrade",
	// "would-refuse", "upgraded", "exported", "refused", "failed".
	QString result;
	bool changed = false;
	int exitCode = ExitOk;
	QString errorCode; // with a failure, a refusal, or a refusal a dry run foresees
	QString errorMessage;
	QString versionBefore;
	QString target;       // the version to install
	QString versionAfter; // the version the camera came back with
	int failedAtPercent = -1;
	QString note; // why a camera is left as it is ("held": the policy's maximum or block)
	QJsonObject fields; // what the command adds: policy, verdict, notes, battery, ...

	// Ends as result, unchanged and well: "up-to-date", "held", "would-upgrade", ...
	void settle(const QString &result, const QString &note = QString());
	// Ends with an error; the result follows from the code: "refused" for 3, else "failed".
	void fail(int exitCode, const QString &code, const QString &message);
	// A dry run foresees a refusal: "would-refuse", with exitCode (0 for check, 3 for apply --check).
	void wouldRefuse(int exitCode, const QString &code, const QString &message);

	QJsonObject toJson() const;
	// serial, name, versions and outcome with its reason, e.g.
	// "KZR1  Room 4  2.1.0.5 -> 2.2.0.1  failed at 40 %: the camera's upgrade failed".
	QString summaryLine() const;
};
