/*
 * Builds the words a package download shows the user, from the locale, and maps each download
 * failure to the outcome code a flow records. DownloadTexts fills a PackageDownload::Texts with
 * fixed strings and two lambdas that the download calls later with its own numbers.
 * DownloadFailureCode groups the same failures into codes, so the two switches should agree on
 * which failures belong together.
 */
#include "flows/download-texts.hpp"

#include "app/ks-app-base.hpp"

PackageDownload::Texts DownloadTexts(const char *titleKey)
{
	PackageDownload::Texts texts;
	texts.title = LocaleString(titleKey);
	// The arguments fill the text's placeholders in order: the delay, this retry, then the most
	// retries; for example 5, 2, 3.
	texts.retrying = [](int delaySeconds, int retry, int maxRetries) {
		return LocaleString("Main.DownloadRetrying").arg(delaySeconds).arg(retry).arg(maxRetries);
	};
	texts.resumed = LocaleString("Main.DownloadResumed");
	texts.failure = [](PackageDownload::Failure failure, const QString &folder) {
		switch (failure) {
		case PackageDownload::Failure::RecordRefused:
		case PackageDownload::Failure::Size:
			return LocaleString("Main.DownloadRefused");
		case PackageDownload::Failure::ServiceRefused:
			return LocaleString("Main.DownloadServiceRefused");
		case PackageDownload::Failure::DigestMismatch:
			return LocaleString("Main.DownloadCorrupt");
		case PackageDownload::Failure::WriteFailed:
			return LocaleString("Main.DownloadWriteFailed").arg(folder);
		case PackageDownload::Failure::DiskFull:
			return LocaleString("Main.DownloadDiskFull").arg(folder);
		// These cases share the generic text after the switch, and listing them keeps the switch
		// complete.
		case PackageDownload::Failure::None:
		case PackageDownload::Failure::Network:
		case PackageDownload::Failure::Cancelled:
			break;
		}
		return LocaleString("Main.DownloadFailed");
	};
	return texts;
}

OutcomeCode DownloadFailureCode(PackageDownload::Failure failure)
{
	switch (failure) {
	case PackageDownload::Failure::RecordRefused:
	case PackageDownload::Failure::ServiceRefused:
	case PackageDownload::Failure::Size:
		return OutcomeCode::DownloadRefused;
	case PackageDownload::Failure::DigestMismatch:
		return OutcomeCode::PackageCorrupt;
	case PackageDownload::Failure::WriteFailed:
		return OutcomeCode::NotWritable;
	case PackageDownload::Failure::DiskFull:
		return OutcomeCode::DiskFull;
	// A cancelled download counts as the user declining; the caller turns Declined into a Canceled
	// status rather than Failed.
	case PackageDownload::Failure::Cancelled:
		return OutcomeCode::Declined;
	// A network failure, and None, leave the switch and get the plain "download" code.
	case PackageDownload::Failure::None:
	case PackageDownload::Failure::Network:
		break;
	}
	return OutcomeCode::Download;
}
