#pragma once

#include "flows/flow-outcome.hpp"
#include "service/package-download.hpp"

// A package download's words for the user, from the locale: the view's title (a locale key) and
// what it says of retries and failures.
PackageDownload::Texts DownloadTexts(const char *titleKey);

// What a download's failure is called in outcomes: "download" for the network, "download-refused"
// for the service, "package-corrupt", "disk-full", "not-writable"; "declined" for a cancel.
OutcomeCode DownloadFailureCode(PackageDownload::Failure failure);
