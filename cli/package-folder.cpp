/*
 * Scans one folder's readable files in name order, keeping each one that passes the firmware
 * package check, with the version and line its header gives. Then it answers which kept packages
 * of a line are newer than an installed version. load appends to the list without clearing it, so
 * a second load adds to the packages of the first.
 */
#include "cli/package-folder.hpp"

#include "service/common-util.hpp"

#include <QDir>
#include <QFile>

#include <util/base.h>

#include <algorithm>

bool PackageFolder::load(const QString &folder, QString &error)
{
	const QDir dir(folder);
	if (!dir.exists() || !dir.isReadable()) {
		error = QString("cannot read the package folder %1").arg(folder);
		return false;
	}
	for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name)) {
		FwPackage::Header header;
		uint64_t payloadOffset = 0;
		std::string why;
		if (!FwPackage::checkFile(QFile::encodeName(file.absoluteFilePath()).toStdString(), header, payloadOffset, why)) {
			blog(LOG_INFO, "not a firmware package, skipped: %s (%s)",
			     CommUtil::logEscaped(file.absoluteFilePath()).constData(), CommUtil::logEscaped(QString::fromStdString(why)).constData());
			continue;
		}
		packages.append({file.absoluteFilePath(), QString::fromStdString(header.version), header.line});
	}
	return true;
}

QList<PackageFolder::Package> PackageFolder::newerThan(const FwPackage::FirmwareLine &line, const QString &installed) const
{
	QList<Package> newer;
	for (const Package &package : packages) {
		// Versions are compared as the numbers verStrToUint gives, not as text.
		if (package.line == line && CommUtil::verStrToUint(package.version) > CommUtil::verStrToUint(installed))
			newer.append(package);
	}
	// The stable sort keeps load's name order among packages whose versions compare equal, e.g.
	// two files that both hold 2.3.0.0.
	std::stable_sort(newer.begin(), newer.end(), [](const Package &a, const Package &b) {
		return CommUtil::verStrToUint(a.version) > CommUtil::verStrToUint(b.version);
	});
	return newer;
}
