#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class ProgressView;

// How long a package download bears with a service that sends nothing or too little, and how it
// retries; tests shorten them.
struct DownloadPatience {
	int stallMs = 30000;          // nothing received for this long: the connection is taken as lost
	int rateWindowMs = 60000;     // under PackageDownload::MinimumRate on average over this long: the same
	int firstRetryDelayMs = 1000; // doubled for each further retry
};

// Brings the package a release record names into the user's Downloads folder, as
// product_branch_platform_version_status.<extension>. A file already there with the record's
// digests (MD5, and SHA-256 when the record has one) is used as it is; otherwise the package is downloaded while a progress view shows how far
// it has come (with Cancel), going on from what an interrupted attempt left in NAME.part. Only a
// file whose digest matched the record ever takes the package's name or is reported ready; a
// failed, refused or cancelled download ends with the caller's text for its failure in the view.
// Called on the UI thread; the transfer itself runs on a thread of its own.
class PackageDownload {
public:
	// Why a download did not bring the package.
	enum class Failure {
		None,
		RecordRefused,  // the record names no package that may be fetched (name, size, URL)
		Network,        // the connection failed and did not come back
		ServiceRefused, // the service answered with an error status, or not as asked
		Size,           // the service announced or sent more than the package's size
		DigestMismatch, // the bytes arrived whole but are not the release's package
		WriteFailed,    // the package could not be written; the reason says why
		DiskFull,       // no room left for the package: disk, quota or file-size limit
		Cancelled,      // the user left before the end
	};

	// What the view shows, in the caller's words; the functions are called on the download's own
	// thread.
	struct Texts {
		QString title;
		std::function<QString(int percent)> progress; // with each percentage (0..100); may be unset
		std::function<QString(int delaySeconds, int retry, int maxRetries)> retrying;
		QString resumed; // once bytes flow again after a retry
		// The end of a failed download; folder is where the package was to go.
		std::function<QString(Failure failure, const QString &folder)> failure;
	};

	struct Options {
		QString extension;
		int progressLogLevel = 0; // level of the "%lld %lld" progress line
		Texts texts;
	};

	struct Result {
		bool ready = false; // the file at path has the record's digest
		bool fresh = false; // it was downloaded just now, not found in Downloads
		QString path;
		Failure failure = Failure::None; // why it is not ready
		QString reason;                  // the failure in detail, as logged
	};

	static inline DownloadPatience patience;
	static constexpr qint64 MinimumRate = 1024; // bytes per second
	// Reconnections within one download; each goes on where the last one stopped.
	static constexpr int MaxRetries = 4;
	// The reply holds at most this much; the rest waits in the network, so memory stays flat.
	static constexpr qint64 ReadBufferSize = 256 * 1024;
	static constexpr qint64 MaxPackageSize = 512LL * 1024 * 1024;
	// Leaves room for ".part.json" within the 255 bytes a file name may have.
	static constexpr int MaxFileNameLength = 160;

	static Result run(const QJsonObject &record, const Options &options, ProgressView &view);

	// The package's file name, product_branch_platform_version_status.<extension>; empty when a
	// field holds anything but ASCII letters, digits and "._+-", holds "..", or the name would not
	// start with a letter or digit or would be longer than MaxFileNameLength.
	static QString fileName(const QJsonObject &record, const QString &extension);

	// Whether the file at path has the digests given as hexadecimal text (any letter case); an
	// empty sha256 is not compared.
	static bool hasDigests(const QString &path, const QString &md5, const QString &sha256);
};
