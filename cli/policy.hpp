#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// A policy file: per product name, "newest" or the minimum firmware version, e.g.
// {"schema": 1, "products": {"Zorin": "newest", "ZorinAir": "2.2.0.0"}}.
struct Policy {
	QMap<QString, QString> products; // product name -> "newest" or a version a.b.c.d

	// False with error for a file that is not a regular file of at most 1 MiB, cannot be read or
	// does not have this shape.
	static bool load(const QString &path, Policy &policy, QString &error);
	// The same for the text of the file at path.
	static bool parse(const QByteArray &text, const QString &path, Policy &policy, QString &error);
};
