#include "cli/camera-upgrade.hpp"

#include "cli/camera-report.hpp"
#include "cli/camera-session.hpp"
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

QJsonObject CameraUpgrade::run(const CameraFlow::Camera &camera, const QJsonObject &release, const QString &notes,
			       const QString &packageFile)
{
	const bool online = packageFile.isEmpty();
	// Asked now: the handle answers as gone once the camera restarts.
	const int productType = camera.device->productType();
	ui.setPackageSize(online ? release.value("package_size").toInteger() : QFileInfo(packageFile).size());
	ui.clearRefusal();

	const UpgradeRecorder::Recorded recorded = recorder.upgrade(
		camera, online ? "online" : "file", online ? release.value("version").toString() : QString(),
		[&](QString &package) {
			CameraFlow::Camera current = camera;
			FlowOutcome outcome;
			// Twice at most: a ZorinAir first switched to MTP mode is upgraded once it is back.
			for (int round = 0; round < 2; ++round) {
				UpgradeFlow flow(current, ui, session.restartCheck());
				CloseSignals::setRunning(&flow);
				outcome = online ? flow.runOnline(release, notes) : flow.runFromFile(packageFile);
				CloseSignals::setRunning(nullptr);
				package = flow.packagePath();
				if (outcome.code != OutcomeCode::ConnectionMode || !outcome.changed || CloseSignals::received())
					break;
				SayLine(QString("%1: waiting for the camera in MTP mode").arg(camera.name));
				current.device = session.waitForReturn(camera.sn, modeSwitchReturnMs);
				if (!current.device)
					break;
			}
			return outcome;
		});
	const UpgradeAttempt &attempt = recorded.attempt;
	const FlowOutcome &outcome = recorded.outcome;

	QJsonObject result = CameraHeader(camera.sn, camera.name, productType);
	result.insert("version_before", attempt.versionBefore);
	result.insert("target", online ? release.value("version") : QJsonValue());
	result.insert("package", attempt.packageFile.isEmpty() ? QJsonValue() : QJsonValue(attempt.packageFile));
	result.insert("changed", outcome.changed);

	int exitCode = ExitForOutcome(outcome);
	QJsonObject error;
	if (outcome.status == FlowOutcome::Succeeded) {
		QString versionAfter;
		const RestartCheck::Verdict verdict = session.waitForVerdict(camera.sn, versionAfter);
		const QString verdictName = RestartCheck::verdictName(verdict);
		result.insert("verdict", verdictName);
		result.insert("version_after", versionAfter.isEmpty() ? QJsonValue() : QJsonValue(versionAfter));
		if (verdict != RestartCheck::Upgraded) {
			exitCode = ExitNotBack;
			error = ErrorObject(verdictName, RestartFailureText(verdict, versionAfter));
		}
	} else if (!ui.refusedQuestion().isEmpty() && outcome.code != OutcomeCode::ConnectionMode) {
		error = ErrorObject("needs-yes", "not confirmed: " + ui.refusedQuestion() + " (use --yes)");
	} else {
		QString message = outcome.message;
		if (outcome.code == OutcomeCode::ConnectionMode && !outcome.changed)
			message += " (use --yes to switch)";
		error = ErrorObject(outcome.codeName(), message.isEmpty() ? outcome.codeName() : message);
	}
	result.insert("result", exitCode == ExitOk ? "upgraded" : exitCode == ExitRefused ? "refused" : "failed");
	result.insert("exit_code", exitCode);
	if (exitCode != ExitOk)
		result.insert("error", error);
	return result;
}
