#include "flows/download-texts.hpp"

#include "app/ks-app-base.hpp"

PackageDownload::Texts DownloadTexts(const char *titleKey)
{
	PackageDownload::Texts texts;
	texts.title = LocaleString(titleKey);
	texts.retrying = [](int delaySeconds, int retry, int maxRetries) {
		return LocaleString("Main.DownloadRetrying").arg(delaySeconds).arg(retry).arg(maxRetries);
	};
	texts.resumed = LocaleString("Main.DownloadResumed");
	texts.failure = [](PackageDownload::Failure failure, const QString &folder) {
		switch (failure) {
		case PackageDownload::Failure::RecordRefused:
		case PackageDownload::Failure::Size:
			return LocaleString("Main.DownloadRefused");
		case PackageDownload::Failure::WriteFailed:
			return LocaleString("Main.DownloadWriteFailed").arg(folder);
		default:
			return LocaleString("Main.DownloadFailed");
		}
	};
	return texts;
}
