#pragma once

#include "service/package-download.hpp"

// A package download's words for the user, from the locale: the view's title (a locale key) and
// what it says of retries and failures.
PackageDownload::Texts DownloadTexts(const char *titleKey);
