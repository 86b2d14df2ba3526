#include "cli/camera-session.hpp"

#include "cli/close-signals.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <devlib.hpp>

namespace {

// Cameras connected at the start are reported a moment after the library opens, each after
// its own enumeration; they count as all listed once no report came for quietMs.
const int firstReportMs = 2000;
const int quietMs = 300;
const int settleBoundMs = 10000;
// Beyond the restart check's own wait, for its verdict to arrive.
const int verdictSlackMs = 2000;

qint64 NowMs()
{
	static QElapsedTimer clock;
	if (!clock.isValid())
		clock.start();
	return clock.elapsed();
}

} // namespace

CameraSession::CameraSession()
{
	connect(&check, &RestartCheck::settled, this,
		[this](const QString &sn, RestartCheck::Verdict verdict, const QString &version) {
			verdicts[sn.toStdString()] = {verdict, version};
		});
}

CameraSession::~CameraSession()
{
	Devices &devices = Devices::get();
	devices.setDevChangedCallback(nullptr, nullptr);
	devices.close();
	// Reports queued before the close must not reach a session that is gone.
	QCoreApplication::removePostedEvents(this);
}

void CameraSession::open()
{
	const qint64 start = NowMs();
	Devices::get().setDevChangedCallback(&CameraSession::changed, this);
	waitUntil(
		[&]() {
			const qint64 now = NowMs();
			if (lastReportMs < 0)
				return now - start >= firstReportMs;
			return now - lastReportMs >= quietMs;
		},
		settleBoundMs);
}

std::list<std::shared_ptr<Device>> CameraSession::cameras() const
{
	return Devices::get().getDevList();
}

std::shared_ptr<Device> CameraSession::camera(const std::string &sn) const
{
	return Devices::get().getDevBySn(sn);
}

RestartCheck::Verdict CameraSession::waitForVerdict(const std::string &sn, QString &versionAfter)
{
	// A close signal ends the wait at once: the camera's fate is then unknown.
	waitUntil([&]() { return verdicts.count(sn) != 0 || CloseSignals::received(); }, RestartCheck::waitMs + verdictSlackMs);
	check.abandon(sn);
	auto found = verdicts.find(sn);
	if (found == verdicts.end())
		return RestartCheck::NotBack;
	versionAfter = found->second.second;
	const RestartCheck::Verdict verdict = found->second.first;
	verdicts.erase(found);
	return verdict;
}

std::shared_ptr<Device> CameraSession::waitForReturn(const std::string &sn, int ms)
{
	const int before = plugs[sn];
	waitUntil([&]() { return plugs[sn] > before && camera(sn); }, ms);
	return plugs[sn] > before ? camera(sn) : nullptr;
}

bool CameraSession::waitUntil(const std::function<bool()> &done, int ms)
{
	QDeadlineTimer deadline(ms);
	// Wakes the loop now and then, so time alone can end the wait.
	QTimer tick;
	tick.start(20);
	while (!done() && !deadline.hasExpired())
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
	return done();
}

void CameraSession::changed(const std::string &sn, bool added, void *context)
{
	auto *session = static_cast<CameraSession *>(context);
	QMetaObject::invokeMethod(session, [session, sn, added]() { session->onChanged(sn, added); }, Qt::QueuedConnection);
}

void CameraSession::onChanged(const std::string &sn, bool added)
{
	lastReportMs = NowMs();
	if (!added)
		return;
	++plugs[sn];
	check.cameraAdded(sn, camera(sn));
}
