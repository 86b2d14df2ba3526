#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class ProgressView;

// Brings the package a release record names into the user's Downloads folder, as
// product_branch_platform_version_status.<extension>. A file already there with the record's
// digest is used as it is; otherwise the package is downloaded while a progress view shows how far
// it has come, and checked against the record's "md5". Only a file whose digest matches is ever
// reported ready; a failed or refused download ends with "Main.DownloadFailed" in the view. UI thread.
class PackageDownload {
public:
	struct Options {
		QString extension;
		const char *titleKey = nullptr; // locale key of the progress view's title
		int progressLogLevel = 0;       // level of the "%lld %lld" progress line
		// Text shown with each percentage (0..100).
		std::function<QString(int percent)> progressText;
	};

	struct Result {
		bool ready = false; // the file at path has the record's digest
		bool fresh = false; // it was downloaded just now, not found in Downloads
		QString path;
	};

	// A download that receives nothing for this long fails; tests shorten it.
	static inline int stallTimeoutMs = 30000;
	// The reply holds at most this much; the rest waits in the network, so memory stays flat.
	static constexpr qint64 ReadBufferSize = 256 * 1024;

	static Result run(const QJsonObject &record, const Options &options, ProgressView &view);

	// The package's file name: product_branch_platform_version_status.<extension>.
	static QString fileName(const QJsonObject &record, const QString &extension);

	// Whether the file at path has the MD5 digest given as hexadecimal text (any letter case).
	static bool hasDigest(const QString &path, const QString &md5);
};
