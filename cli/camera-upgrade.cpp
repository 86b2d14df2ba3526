/*
 * Upgrades one camera for kestroctl and turns the attempt into a CameraResult. run gives the
 * recorder a callback that drives UpgradeFlow, registered with CloseSignals while it runs. A
 * succeeded flow is followed by the wait for the restart check's verdict; otherwise the outcome,
 * the UI's refused question and its last progress percent pick the result and exit code.
 */
#include "cli/camera-upgrade.hpp"

#include "cli/camera-session.hpp"
#include "cli/cli-texts.hpp"
#include "cli/close-signals.hpp"
#include "cli/command-result.hpp"
#include "cli/exit-code.hpp"
#include "cli/terminal-ui.hpp"
#include "flows/upgrade-flow.hpp"
#include "flows/upgrade-history.hpp"

#include <QFileInfo>

#include <devlib.hpp>

namespace {

// A ZorinAir switched to MTP for its upgrade re-enumerates; it should be back well within this.
const int modeSwitchReturnMs = 30000;

QString RestartFailureText(RestartCheck::Verdict verdict, const QString &versionAfter)
{
	// Unknown and Upgraded share the closing text, which sends the user to kestroctl list.
	switch (verdict) {
	case RestartCheck::NotBack:
		return "the camera did not come back after its restart";
	case RestartCheck::OldVersion:
		return "the camera came back with its old firmware " + versionAfter;
	case RestartCheck::Unknown:
	case RestartCheck::Upgraded:
		break;
	}
	return "stopped before the camera came back from its restart: check its version with kestroctl list";
}

} // namespace

CameraUpgrade::CameraUpgrade(CameraSession &session, TerminalUi &ui, UpgradeRecorder &recorder)
	: session(session), ui(ui), recorder(recorder)
{
}

CameraResult CameraUpgrade::run(const CameraFlow::Camera &camera, const QJsonObject &release, const QString &notes,
				const QString &packageFile, const QString &packageVersion)
{
	// An empty packageFile selects the online path, sizing the package from the release's
	// package_size; otherwise the file's own size is used.
	const bool online = packageFile.isEmpty();
	// Asked now: the handle answers as gone once the camera restarts.
	const int productType = camera.device->productType();
	ui.setPackageSize(online ? release.value("package_size").toInteger() : QFileInfo(packageFile).size());
	// Cleared for each camera, so that a question refused for an earlier camera does not turn this
	// one into needs-yes.
	ui.clearRefusal();

	const UpgradeRecorder::Recorded recorded = recorder.upgrade(
		camera, online ? "online" : "file", online ? release.value("version").toString() : packageVersion,
		[&](QString &package) {
			CameraFlow::Camera current = camera;
			FlowOutcome outcome;
			// Twice at most: a ZorinAir first switched to MTP mode is upgraded once it is back.
			for (int round = 0; round < 2; ++round) {
				UpgradeFlow flow(current, ui, session.restartCheck());
				recorder.watch(flow);
				CloseSignals::setRunning(&flow);
				outcome = online ? flow.runOnline(release, notes) : flow.runFromFile(packageFile);
				CloseSignals::setRunning(nullptr);
				package = flow.packagePath();
				// A second round runs only when the first ended in ConnectionMode after changing
				// the camera and no close signal came; the flow is then rebuilt on the device
				// handle that came back.
				if (outcome.code != OutcomeCode::ConnectionMode || !outcome.changed || CloseSignals::received())
					break;
				SayLine(QString("%1: waiting for the camera in MTP mode").arg(camera.name));
				current.device = session.waitForReturn(camera.sn, modeSwitchReturnMs);
				// If the camera does not return within modeSwitchReturnMs, the ConnectionMode
				// outcome stands as the result.
				if (!current.device)
					break;
			}
			return outcome;
		});
	const UpgradeAttempt &attempt = recorded.attempt;
	const FlowOutcome &outcome = recorded.outcome;

	CameraResult result(camera.sn, camera.name, productType);
	result.versionBefore = attempt.versionBefore;
	result.target = online ? release.value("version").toString() : packageVersion;
	result.fields.insert("package", attempt.packageFile.isEmpty() ? QJsonValue() : QJsonValue(attempt.packageFile));
	result.changed = outcome.changed;

	const int exitCode = ExitForOutcome(outcome);
	if (outcome.status == FlowOutcome::Succeeded) {
		QString versionAfter;
		const RestartCheck::Verdict verdict = session.waitForVerdict(camera.sn, versionAfter);
		const QString verdictName = RestartCheck::verdictName(verdict);
		result.fields.insert("verdict", verdictName);
		result.versionAfter = versionAfter;
		if (verdict == RestartCheck::Upgraded)
			result.settle("upgraded");
		else
			result.fail(ExitNotBack, verdictName, RestartFailureText(verdict, versionAfter));
	} else if (!ui.refusedQuestion().isEmpty() && outcome.code != OutcomeCode::ConnectionMode) {
		// A question the UI could not ask without --yes outweighs the outcome's own code, except
		// for ConnectionMode, which is reported as the flow's refusal or failure.
		result.fail(ExitRefused, "needs-yes", "not confirmed: " + ui.refusedQuestion() + " (use --yes)");
	} else if (outcome.status == FlowOutcome::Refused) {
		result.fail(exitCode, outcome.codeName(), RefusalText(outcome.code, *camera.device));
	} else {
		// The failing percentage is kept only for UpgradeFailed and only when the UI saw progress,
		// giving e.g. "failed at 40 %" in the summary line.
		if (outcome.code == OutcomeCode::UpgradeFailed && ui.lastUpgradePercent() >= 0)
			result.failedAtPercent = ui.lastUpgradePercent();
		result.fail(exitCode, outcome.codeName(), FailureText(outcome));
	}
	return result;
}
