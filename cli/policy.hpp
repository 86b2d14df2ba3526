#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

// What a policy wants of one product: "newest", a minimum version, or an object pinning the
// releases that may be installed: {"minimum": "2.2.0.0", "maximum": "2.3.0.0", "block": ["2.2.1.0"]}.
struct ProductPolicy {
	QString minimum; // empty: the newest release
	QString maximum; // empty: no limit
	QStringList block;
	QJsonValue written; // as the file has it, for the results

	bool wantsNewest() const { return minimum.isEmpty(); }
	// Why the policy keeps this release off the cameras ("above the maximum 2.3.0.0"); empty when
	// it may be installed.
	QString holdReason(const QString &version) const;
};

// A policy file: per product name what it wants, e.g.
// {"schema": 1, "products": {"Zorin": "newest", "ZorinAir": "2.2.0.0"}}.
struct Policy {
	QMap<QString, ProductPolicy> products; // by product name as kestroctl list prints it

	// False with error for a file that is not a regular file of at most 1 MiB, cannot be read or
	// does not have this shape.
	static bool load(const QString &path, Policy &policy, QString &error);
	// The same for the text of the file at path.
	static bool parse(const QByteArray &text, const QString &path, Policy &policy, QString &error);
};
