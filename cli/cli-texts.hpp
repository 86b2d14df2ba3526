#pragma once

// kestroctl's words for outcomes: for an admin reading a terminal, a log or a fleet report, so
// they name the camera's state and the system's reason, and never speak of the window or a cable.

#include "flows/flow-outcome.hpp"

#include <QString>

#include <util/text-lookup.h>

#include <string>

class Device;

// Why a camera is refused, from its state now: "battery 12 %, needs 25 %".
QString RefusalText(OutcomeCode code, Device &device);

// What failed, with the outcome's reason where it has one.
QString FailureText(const FlowOutcome &outcome);

// Adds the command-line wording of the texts the flows show (questions, progress) over the
// window's: data/locale/kestroctl/<code>.ini, English first.
void UseCommandLineWording(lookup_t *lookup, const std::string &localeCode);
