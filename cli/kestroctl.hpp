#pragma once

#include "cli/cli-options.hpp"
#include "cli/command-result.hpp"
#include "cli/package-folder.hpp"
#include "cli/policy.hpp"
#include "service/release-lookup.hpp"

#include <util/config-file.h>

#include <string>

class CameraSession;
class Device;

// The commands of kestroctl, on the same flows as the window. Each fills a CommandResult.
class Kestroctl {
public:
	Kestroctl(const CliOptions &options, config_t *config, const std::string &localeCode);

	void run(CommandResult &result);

private:
	void list(CameraSession &session, CommandResult &result);
	void check(CameraSession &session, CommandResult &result);
	void upgrade(CameraSession &session, CommandResult &result);
	void apply(CameraSession &session, CommandResult &result);
	void exportLogs(CameraSession &session, CommandResult &result);
	void history(CommandResult &result);

	// The release apply would install on a camera: from the service, or from the package folder
	// when one is given.
	struct Offer {
		QString version;     // empty when there is none newer than the camera's
		QJsonObject record;  // online
		QString packageFile; // from the folder
		QString held;        // why the policy keeps the newest release off the camera
		ReleaseLookup::Result lookup;
	};
	Offer offerFor(Device &device, const ProductPolicy &want, const PackageFolder *folder) const;

	// A result of this camera with its serial, name and product.
	CameraResult resultFor(Device &device) const;
	// The cameras named on the command line, or all connected ones; a serial that is not
	// connected gets a failed result of its own.
	std::list<std::string> chosenSerials(CameraSession &session, CommandResult &result, bool all);
	QString nameOf(const std::string &sn, int productType) const;
	// True, with the whole command failed, once a close signal came: no further camera starts.
	bool stoppedBySignal(CommandResult &result);

	const CliOptions &options;
	config_t *config;
	std::string localeCode;
};
