#pragma once

#include "flows/flow-outcome.hpp"

#include <algorithm>

// kestroctl's exit codes; with several cameras the highest one wins.
enum ExitCode {
	ExitOk = 0,      // done, also when there was nothing to do
	ExitFailed = 1,  // an operation failed
	ExitUsage = 2,   // the command line or the policy file is wrong
	ExitRefused = 3, // a condition of the camera, or a question that needs --yes
	ExitService = 4, // the release service could not be reached or answered badly
	ExitNotBack = 5, // the camera did not come back after its restart, or kept its old firmware
	ExitInUse = 6,   // another program owns the cameras
};

inline int WorseExit(int a, int b)
{
	return std::max(a, b);
}

// The exit code of a flow's outcome; a package that could not be downloaded, did not match its
// digest or was refused for its signature is the service's fault.
inline int ExitForOutcome(const FlowOutcome &outcome)
{
	switch (outcome.status) {
	case FlowOutcome::Succeeded:
		return ExitOk;
	case FlowOutcome::Refused:
		return ExitRefused;
	case FlowOutcome::Canceled:
		return outcome.code == OutcomeCode::Declined ? ExitRefused : ExitFailed;
	case FlowOutcome::Failed:
		break;
	}
	switch (outcome.code) {
	case OutcomeCode::Download:
	case OutcomeCode::Unsigned:
	case OutcomeCode::BadSignature:
	case OutcomeCode::UntrustedKey:
	case OutcomeCode::SignatureMismatch:
		return ExitService;
	default:
		return ExitFailed;
	}
}
