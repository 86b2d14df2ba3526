#pragma once

#include <QList>
#include <QString>

#include <fw-package.hpp>

// The firmware packages in a folder, for rooms the release service cannot reach: each package's
// own header names its firmware line and version, whatever the file is called.
class PackageFolder {
public:
	struct Package {
		QString path;
		QString version;
		FwPackage::FirmwareLine line;
	};

	// False with error when the folder cannot be read; files that are no package are skipped
	// with a log line.
	bool load(const QString &folder, QString &error);
	// The packages of line newer than installed, newest first.
	QList<Package> newerThan(const FwPackage::FirmwareLine &line, const QString &installed) const;

private:
	QList<Package> packages;
};
