#pragma once

#include "service/minisign.hpp"

#include <QString>

// What a package file is judged by, from one read of it: its size, the MD5 and SHA-256 that
// release records carry, and the BLAKE2b-512 that a release signature signs.
struct FileDigests {
	qint64 size = 0;
	QString md5;    // lower-case hex
	QString sha256; // lower-case hex
	Minisign::Digest blake2b{};

	// False with `error` when the file cannot be read whole.
	static bool read(const QString &path, FileDigests &digests, QString &error);
};
