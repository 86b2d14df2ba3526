#pragma once

#include "flows/camera-flow.hpp"
#include "flows/restart-check.hpp"
#include "service/package-trust.hpp"

#include <QJsonObject>

#include <string>

// A firmware upgrade of one camera: online from the newest release record, or from a package
// file. Checks the camera, confirms with the user, brings the package, hands it to the camera
// (the library's upgrade task over UVC, a copy onto the SD card over MTP) and tells the restart
// check what to expect of the camera's return.
class UpgradeFlow : public CameraFlow {
	Q_OBJECT

public:
	UpgradeFlow(const Camera &camera, FlowUi &ui, RestartCheck &restartCheck);

	// The release's package, downloaded (or found in Downloads with the release's digests) after
	// the user agreed to the new version; notes are its release notes in the user's language.
	// Every way checks the package's signature before the camera is touched.
	FlowOutcome runOnline(const QJsonObject &record, const QString &notes);
	// A package the user picks; the camera judges it, as there is no digest to test it against.
	FlowOutcome runManual();
	// This package file, without asking for one.
	FlowOutcome runFromFile(const QString &path);

	// The package handed to the camera, or about to be; empty before one was chosen or downloaded.
	const QString &packagePath() const { return package; }

private:
	// False, with the flow failed and the user told why, when the package may not be used.
	bool passes(const TrustVerdict &verdict);
	// The package file's verdict for this camera's firmware line.
	TrustVerdict checkFile(const QString &path) const;
	// Hands the package (local 8-bit path) to the camera. packageVersion is the version the
	// package names, empty when unknown.
	void upgradeSelected(const std::string &path, const std::string &fwDir, const QString &packageVersion);
	void upgradeForMtpDevice(const std::string &path, const QString &packageVersion);
	void upgradeForUvcDevice(const std::string &path, const std::string &fwDir, const QString &packageVersion);
	// What the restart check expects of the camera once its upgrade ends well.
	RestartCheck::Upgrade restartExpectation(const QString &packageVersion) const;

	RestartCheck &restartCheck;
	QString package;
};
