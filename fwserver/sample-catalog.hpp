#pragma once

// The catalog a fresh stand-in service starts with: firmware packages for every simulated camera
// model (the versions of the default scenario, and newer ones for some models) and one release of
// the application, each with release notes in all languages of the program.

#include <QString>

namespace SampleCatalog {

// Fills an empty or missing folder with the sample packages and catalog.json.
bool create(const QString &folder, QString &error);

} // namespace SampleCatalog
