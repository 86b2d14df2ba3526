#pragma once

#include "service/release-lookup.hpp"

#include <string>

// The newest release of the connected camera sn, waited for in a local event loop: the window's
// lookup, answered within the service's deadline for requests.
ReleaseLookup::Result NewestRelease(const std::string &sn);
