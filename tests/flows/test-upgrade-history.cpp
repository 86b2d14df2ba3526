// The upgrade history as the window writes it: an attempt when its flow ends, the restart check's
// verdict as a further line naming it, and nothing for an upgrade the user declined.

#include "flows/upgrade-history.hpp"
#include "core-test.hpp"

#include <QCryptographicHash>

namespace {

UpgradeAttempt Attempt(const QString &sn)
{
	UpgradeAttempt attempt;
	attempt.sn = sn.toStdString();
	attempt.name = "Board room";
	attempt.product = "Zorin";
	attempt.versionBefore = "2.1.0.5";
	attempt.source = "file";
	return attempt;
}

} // namespace

class TestUpgradeHistory : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void verdictJoinsItsAttempt_data()
	{
		QTest::addColumn<int>("settled");
		QTest::addColumn<QString>("verdict");
		QTest::newRow("back upgraded") << int(RestartCheck::Upgraded) << "upgraded";
		QTest::newRow("not back") << int(RestartCheck::NotBack) << "not-back";
		QTest::newRow("old version") << int(RestartCheck::OldVersion) << "old-version";
	}
	void verdictJoinsItsAttempt()
	{
		QFETCH(int, settled);
		QFETCH(QString, verdict);
		TestHome home;
		QDir().mkpath(home.kestroDir());
		RestartCheck check;
		UpgradeRecorder recorder(check, "window");

		const QString package = home.path() + "/package.bin";
		WriteFile(package, "firmware");
		UpgradeAttempt attempt = Attempt("KZR1");
		attempt.setPackage(package, QString());
		recorder.record(attempt, FlowOutcome::make(FlowOutcome::Succeeded, OutcomeCode::None));
		recorder.record(Attempt("KZR2"), FlowOutcome::make(FlowOutcome::Canceled, OutcomeCode::Declined));
		emit check.settled("KZR1", RestartCheck::Verdict(settled), "2.2.0.1");
		// A second report on the same camera has no attempt left to join.
		emit check.settled("KZR1", RestartCheck::Upgraded, "2.2.0.1");

		QCOMPARE(ReadLines(UpgradeHistory::path()).size(), 2);
		const UpgradeHistory::Reading reading = UpgradeHistory::read(UpgradeHistory::path());
		QCOMPARE(reading.entries.size(), 1);
		const QJsonObject entry = reading.entries.first();
		QCOMPARE(entry.value("who").toString(), QString("window"));
		QCOMPARE(entry.value("package_file").toString(), QString("package.bin"));
		QCOMPARE(entry.value("md5").toString(), QString(QCryptographicHash::hash("firmware", QCryptographicHash::Md5).toHex()));
		QCOMPARE(entry.value("verdict").toString(), verdict);
	}

	// Lines damaged anywhere are skipped with a warning each; an unfinished last line gets its end
	// before the next record, which stays whole.
	void damagedLines()
	{
		TestHome home;
		QDir().mkpath(home.kestroDir());
		WriteFile(UpgradeHistory::path(), "not json\n{\"schema\":1,\"id\":\"a\",\"time\":\"2026-01-01T00:00:00Z\",\"result\":\"failed\"}\n{\"sch");
		QVERIFY(UpgradeHistory::append(QJsonObject{{"id", "b"}, {"time", "2026-02-01T00:00:00Z"}, {"result", "failed"}}));

		const UpgradeHistory::Reading reading = UpgradeHistory::read(UpgradeHistory::path());
		QCOMPARE(reading.warnings.size(), 2);
		QCOMPARE(reading.entries.size(), 2);
		QCOMPARE(reading.entries.last().value("id").toString(), QString("b"));

		const UpgradeHistory::Reading since =
			UpgradeHistory::read(UpgradeHistory::path(), QDateTime::fromString("2026-01-15T00:00:00Z", Qt::ISODate));
		QCOMPARE(since.entries.size(), 1);
	}
};

QTEST_GUILESS_MAIN(TestUpgradeHistory)
#include "test-upgrade-history.moc"
