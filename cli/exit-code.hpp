#pragma once

#include "flows/flow-outcome.hpp"

// kestroctl's exit codes; with several cameras the most severe one wins (WorseExit).
enum ExitCode {
	ExitOk = 0,      // done, also when there was nothing to do
	ExitFailed = 1,  // an operation failed
	ExitUsage = 2,   // the command line or the policy file is wrong
	ExitRefused = 3, // a condition of the camera, or a question that needs --yes
	ExitService = 4, // the release service could not be reached or answered badly
	ExitNotBack = 5, // the camera did not come back after its restart, or kept its old firmware
	ExitInUse = 6,   // another program owns the cameras
};

// How much an exit code tells an admin to look: a camera in doubt first, then a failed write,
// the service, a refusal, cameras in use. A usage error ends a command before any camera.
inline int ExitSeverity(int code)
{
	switch (code) {
	case ExitUsage:
		return 6;
	case ExitNotBack:
		return 5;
	case ExitFailed:
		return 4;
	case ExitService:
		return 3;
	case ExitRefused:
		return 2;
	case ExitInUse:
		return 1;
	default:
		return 0;
	}
}

inline int WorseExit(int a, int b)
{
	return ExitSeverity(b) > ExitSeverity(a) ? b : a;
}

// The exit code of a flow's outcome; a package that could not be downloaded, was not the
// release's or was refused for its signature is the service's fault, one that could not be saved
// is ours.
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
	case OutcomeCode::DownloadRefused:
	case OutcomeCode::PackageCorrupt:
	case OutcomeCode::Unsigned:
	case OutcomeCode::BadSignature:
	case OutcomeCode::UntrustedKey:
	case OutcomeCode::SignatureMismatch:
		return ExitService;
	default:
		return ExitFailed;
	}
}
