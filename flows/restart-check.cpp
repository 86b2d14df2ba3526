/*
 * Follows cameras expected to restart after an upgrade. expect stores each camera by serial with a
 * single-shot timer. The entry then ends in one of three ways: cameraAdded sees a new plugging,
 * the timer fires, or abandon is called. Each of these goes through forget, which stops the timer
 * and schedules its deletion before erasing the entry. It then emits settled, plus notice when the
 * end was bad.
 */
#include "flows/restart-check.hpp"

#include "flows/device-handle.hpp"
#include "service/common-util.hpp"

#include <QTimer>

#include <devlib.hpp>
#include <util/base.h>

RestartVerdict JudgeRestart(const QString &versionBefore, const QString &packageVersion, const QString &versionAfter)
{
	const unsigned before = CommUtil::verStrToUint(versionBefore);
	// An empty package version counts as newer, since the camera accepted it.
	const bool packageNewer = packageVersion.isEmpty() || CommUtil::verStrToUint(packageVersion) > before;
	// NotTaken needs three things: the package is newer, the old version parsed to something other
	// than 0, and the new version parses to the same value as the old one. For example, with
	// before B ≠ 0, package P > B and after B, the result is NotTaken. If after differs from B, or
	// before parsed to 0, the result is Upgraded.
	if (packageNewer && before != 0 && CommUtil::verStrToUint(versionAfter) == before)
		return RestartVerdict::NotTaken;
	return RestartVerdict::Upgraded;
}

QString RestartCheck::verdictName(Verdict verdict)
{
	switch (verdict) {
	case Upgraded:
		return "upgraded";
	case NotBack:
		return "not-back";
	case OldVersion:
		return "old-version";
	case Unknown:
		break;
	}
	return "unknown";
}

RestartCheck::RestartCheck(QObject *parent) : QObject(parent) {}

RestartCheck::~RestartCheck() = default;

void RestartCheck::expect(const Upgrade &upgrade)
{
	// Without a handle, this plugging cannot be told apart from a later one, so nothing is
	// expected.
	if (!upgrade.handle)
		return;
	const std::string sn = upgrade.sn;
	// A camera already expected is dropped quietly, without settled, before being expected again.
	forget(sn);

	auto *timer = new QTimer(this);
	timer->setSingleShot(true);
	connect(timer, &QTimer::timeout, this, [this, sn]() {
		// The lambda looks the serial up again, since the entry may have been forgotten or
		// replaced by the time the timer fires.
		auto found = expected.find(sn);
		if (found == expected.end())
			return;
		const QString name = found->second.upgrade.name;
		forget(sn);
		// With the default waitMs of 120000, the log says 120 s.
		blog(LOG_WARNING, "device %s has not come back within %d s of its upgrade", CommUtil::logEscaped(sn).constData(), waitMs / 1000);
		emit settled(QString::fromStdString(sn), NotBack, QString());
		emit notice(StaysAway, QString::fromStdString(sn), name, QString());
	});
	expected[sn] = {upgrade, timer};
	timer->start(waitMs);
}

void RestartCheck::abandon(const std::string &sn)
{
	if (expected.count(sn) == 0)
		return;
	forget(sn);
	blog(LOG_WARNING, "stopped waiting for device %s to come back from its upgrade", CommUtil::logEscaped(sn).constData());
	emit settled(QString::fromStdString(sn), Unknown, QString());
}

void RestartCheck::cameraAdded(const std::string &sn, const std::shared_ptr<Device> &device)
{
	auto found = expected.find(sn);
	// The same plugging listed again (the window refreshes it after an upgrade) is not a return.
	if (found == expected.end() || !device || !HandleGone(*found->second.upgrade.handle))
		return;

	// The entry is copied first, because forget erases the map element that found points to.
	const Upgrade entry = found->second.upgrade;
	forget(sn);
	const QString versionAfter = QString::fromStdString(device->devVersion());
	if (JudgeRestart(entry.versionBefore, entry.packageVersion, versionAfter) == RestartVerdict::Upgraded) {
		emit settled(QString::fromStdString(sn), Upgraded, versionAfter);
		return;
	}
	blog(LOG_WARNING, "device %s came back with firmware %s, the upgrade did not take", CommUtil::logEscaped(sn).constData(),
	     CommUtil::logEscaped(versionAfter).constData());
	emit settled(QString::fromStdString(sn), OldVersion, versionAfter);
	emit notice(NotTaken, QString::fromStdString(sn), entry.name, versionAfter);
}

void RestartCheck::forget(const std::string &sn)
{
	auto found = expected.find(sn);
	if (found == expected.end())
		return;
	// Stopping the timer keeps a pending timeout from firing for an entry that is gone.
	found->second.timer->stop();
	// The timer may be the sender of the signal being handled.
	found->second.timer->deleteLater();
	expected.erase(found);
}
