/*
 * Exercises MsgProgress, a modal progress dialog, and the ProgressBar it paints with. Values reach
 * the dialog as direct calls or as queued calls posted from a worker thread. Tests read what the
 * user would see by finding child widgets by object name, mostly inside the callback given to
 * whenModal while exec() runs. The status rules are pinned down row by row: 0..100 is progress, -1
 * failure, -2 warning, -3 stopped, and anything else is logged and ignored. Other tests check
 * keyboard and Cancel answers, plain-text messages, colour contrast, the rounded chunk shape,
 * centring and queued calls that outlive the dialog.
 */
#include "toolkit/msg-progress.hpp"
#include "toolkit/progress-bar.hpp"
#include "toolkit-test.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <utility>

using Step = std::pair<int, QString>;
using Steps = QList<Step>;

namespace {

// Posts the steps to the dialog's slot from a worker thread, as the upgrade and copy tasks do.
void postFromWorker(QObject *dialog, const Steps &steps)
{
	// Captures the dialog pointer and a copy of the steps. Each QueuedConnection call posts an
	// event to the dialog's thread, so nothing runs until that thread processes events, and the
	// steps arrive in list order.
	QThread *worker = QThread::create([dialog, steps]() {
		for (const Step &step : steps)
			QMetaObject::invokeMethod(dialog, "onProgressUpdate", Qt::QueuedConnection,
						  Q_ARG(int, step.first), Q_ARG(QString, step.second));
	});
	worker->start();
	// Waiting means every step is posted before the caller continues, which valueSequences and
	// queuedCallBeforeDestruction rely on. A QThread must also have finished before it is deleted.
	worker->wait();
	delete worker;
}

// A snapshot of the bar value, percent label, message text, message stylesheet and OK state,
// compared field by field.
struct View {
	int bar;
	QString percent;
	QString message;
	QString style;
	bool okEnabled;
};

// Precondition: children named pbProgress, lbProgress, teInfo and pbOk exist below the widget.
// findChild searches recursively, so the widget may be the dialog or the modal that whenModal
// hands over.
View viewOf(QWidget *dialog)
{
	return {dialog->findChild<QProgressBar *>("pbProgress")->value(),
		dialog->findChild<QLabel *>("lbProgress")->text(),
		dialog->findChild<QTextEdit *>("teInfo")->toPlainText(),
		dialog->findChild<QTextEdit *>("teInfo")->styleSheet(),
		dialog->findChild<QPushButton *>("pbOk")->isEnabled()};
}

// Counts the queued calls delivered to one object, watched from the application.
class MetaCallCounter : public QObject {
public:
	// Filtering on qApp lets the counter see events addressed to every object, including the
	// target.
	explicit MetaCallCounter(const QObject *target) : target(target) { qApp->installEventFilter(this); }
	~MetaCallCounter() override { qApp->removeEventFilter(this); }
	int count = 0;

protected:
	// Counts only QEvent::MetaCall, the event a queued invokeMethod posts. Returning false lets
	// the event still reach its receiver.
	bool eventFilter(QObject *obj, QEvent *event) override
	{
		if (obj == target && event->type() == QEvent::MetaCall)
			count++;
		return false;
	}

private:
	// Only compared as an address and never dereferenced, so counting stays valid after the target
	// is deleted.
	const QObject *target;
};

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &color)
{
	// Converts an sRGB channel to linear light. For example, 0.5 gives ((0.5 + 0.055) / 1.055)^2.4
	// ≈ 0.214.
	auto channel = [](double value) {
		return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
	};
	return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
	const double la = luminance(a), lb = luminance(b);
	// Puts the lighter luminance over the darker one. White on black gives 1.05 / 0.05 = 21, and
	// two equal colours give 1.
	return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestMsgProgress : public QObject {
	Q_OBJECT

private slots:
	void initial();
	void valueSequences_data();
	void valueSequences();
	void setProgressIgnoresNegative();
	void escapeAndLanguageChange();
	void keyboard_data();
	void keyboard();
	void cancel_data();
	void cancel();
	void textsAreNeverMarkup();
	void statusColoursReadOnThePanel_data();
	void statusColoursReadOnThePanel();
	void chunkKeepsRoundEnds_data();
	void chunkKeepsRoundEnds();
	void percentCentredOnTheBar();
	void centresOnParent();
	void queuedCallBeforeDestruction();
};

// Checks the state before any update: 360 x 240, bar at 0 showing "0%", OK visible but disabled,
// and application modal.
void TestMsgProgress::initial()
{
	MsgProgress progress;
	QCOMPARE(progress.size(), QSize(360, 240));
	QCOMPARE(progress.findChild<QWidget *>("MsgProgress")->parentWidget(), &progress);
	QCOMPARE(progress.findChild<QLabel *>("lbTitle")->text(), QString("Main.ProgressInfo"));
	const View view = viewOf(&progress);
	QCOMPARE(view.bar, 0);
	QCOMPARE(view.percent, QString("0%"));
	QVERIFY(!view.okEnabled);
	QVERIFY(!progress.findChild<QPushButton *>("pbOk")->isHidden());
	// Only operations that may be left halfway offer Cancel.
	QVERIFY(progress.findChild<QPushButton *>("pbCancel")->isHidden());
	QCOMPARE(progress.windowModality(), Qt::ApplicationModal);
}

// A row's expected values describe the dialog after all its steps. result is what exec() returns
// once OK is clicked, or -1 when the test has to close the dialog.
void TestMsgProgress::valueSequences_data()
{
	QTest::addColumn<Steps>("steps");
	QTest::addColumn<int>("bar");
	QTest::addColumn<QString>("message");
	QTest::addColumn<QString>("style");
	QTest::addColumn<bool>("okEnabled");
	QTest::addColumn<int>("result");
	QTest::addColumn<QString>("logLine");

	// Result -1: OK stays disabled, the dialog is closed from code.
	QTest::newRow("progress keeps the error message")
		<< Steps{{10, "ten"}, {20, "twenty"}, {-1, "broken"}, {30, "thirty"}} << 30 << "broken" << "color:red;"
		<< true << int(QMessageBox::No) << "";
	// A warning keeps OK disabled, and a later progress value replaces its message and colour.
	QTest::newRow("warning replaced by progress")
		<< Steps{{-2, "careful"}, {50, "half"}} << 50 << "half" << "color:white;" << false << -1 << "";
	QTest::newRow("done with empty text") << Steps{{40, "going"}, {100, ""}} << 100 << "" << "color:#00a000;" << true
					      << int(QMessageBox::Yes) << "";
	// A failure sticks: reaching 100 turns the text green, yet the answer stays No. Only a 0 or a
	// warning resets it, as the next two rows show.
	QTest::newRow("done after a failure still fails")
		<< Steps{{-1, "broken"}, {100, "done"}} << 100 << "done" << "color:#00a000;" << true
		<< int(QMessageBox::No) << "";
	QTest::newRow("zero clears the failure") << Steps{{-1, "broken"}, {0, ""}, {100, "done"}} << 100 << "done"
						 << "color:#00a000;" << true << int(QMessageBox::Yes) << "";
	QTest::newRow("warning clears the failure")
		<< Steps{{-3, "stopped"}, {-2, "careful"}, {100, "done"}} << 100 << "done" << "color:#00a000;" << true
		<< int(QMessageBox::Yes) << "";
	QTest::newRow("failure with warning colour") << Steps{{20, "going"}, {-3, "stopped"}} << 20 << "stopped"
						     << "color:yellow;" << true << int(QMessageBox::No) << "";
	// Out-of-range values leave the bar and message at the earlier 40, yet OK ends up enabled and
	// the answer is Yes. Each such value logs "unknown value = N".
	QTest::newRow("above range") << Steps{{40, "going"}, {150, "odd"}} << 40 << "going" << "color:white;" << true
				     << int(QMessageBox::Yes) << "unknown value = 150";
	QTest::newRow("below range") << Steps{{40, "going"}, {-7, "odd"}} << 40 << "going" << "color:white;" << true
				     << int(QMessageBox::Yes) << "unknown value = -7";
}

void TestMsgProgress::valueSequences()
{
	QFETCH(Steps, steps);
	QFETCH(int, bar);
	QFETCH(QString, message);
	QFETCH(QString, style);
	QFETCH(bool, okEnabled);
	QFETCH(int, result);
	QFETCH(QString, logLine);

	LogCapture log;
	MsgProgress progress;
	progress.setTitle("Upgrading");
	// Returns only after every step is queued, so all steps are delivered once exec() starts
	// processing events.
	postFromWorker(&progress, steps);

	// The queued values were posted before exec() starts, so they arrive before the answer runs.
	whenModal([&](QWidget *modal) {
		const View view = viewOf(modal);
		QCOMPARE(view.bar, bar);
		QCOMPARE(view.percent, QString::number(bar) + "%");
		QCOMPARE(view.message, message);
		QCOMPARE(view.style, style);
		QCOMPARE(view.okEnabled, okEnabled);
		// Disabled OK means the test closes the dialog itself, so exec() returns -1.
		if (okEnabled)
			modal->findChild<QPushButton *>("pbOk")->click();
		else
			modal->close();
	});
	QCOMPARE(progress.exec(), result);
	// Several unknown values would join as "a|b"; rows with in-range values expect an empty
	// string.
	QCOMPARE(log.lines().filter("unknown value").join('|'), logLine);
}

// A negative value leaves the bar at 42. Raising the maximum to 200 lets 150 through instead of
// being rejected.
void TestMsgProgress::setProgressIgnoresNegative()
{
	MsgProgress progress;
	progress.setProgress(42);
	progress.setProgress(-5);
	QCOMPARE(viewOf(&progress).bar, 42);
	QCOMPARE(viewOf(&progress).percent, QString("42%"));

	progress.setMaxProg(200);
	progress.setProgress(150);
	QCOMPARE(viewOf(&progress).bar, 150);

	// These arguments hide the OK button instead of only disabling it.
	progress.setOkBtnState(false, true);
	QVERIFY(progress.findChild<QPushButton *>("pbOk")->isHidden());
}

void TestMsgProgress::escapeAndLanguageChange()
{
	MsgProgress progress;
	progress.setTitle("Downloading");
	progress.findChild<QPushButton *>("pbOk")->setText("changed");

	// Escape is ignored while work runs. A language change retranslates: the title set in code is
	// cleared, and OK's text returns to its key "Common.OK".
	whenModal([](QWidget *modal) {
		QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
		QCoreApplication::sendEvent(modal, &escape);
		QVERIFY(modal->isVisible());

		QEvent languageChange(QEvent::LanguageChange);
		QCoreApplication::sendEvent(modal, &languageChange);
		QCOMPARE(modal->findChild<QLabel *>("lbTitle")->text(), QString());
		QCOMPARE(modal->findChild<QPushButton *>("pbOk")->text(), QString("Common.OK"));

		// With no connection type and the dialog in this thread, the slot runs at once, so OK is
		// enabled before the click.
		QMetaObject::invokeMethod(modal, "onProgressUpdate", Q_ARG(int, 100), Q_ARG(QString, "done"));
		modal->findChild<QPushButton *>("pbOk")->click();
	});
	QCOMPARE(progress.exec(), int(QMessageBox::Yes));
}

void TestMsgProgress::keyboard_data()
{
	QTest::addColumn<int>("value"); // the last value reported before the key
	QTest::addColumn<int>("key");
	QTest::addColumn<int>("result"); // -1: the key leaves the dialog open

	// While the work runs the dialog cannot be left; afterwards OK is the only answer.
	QTest::newRow("running, Escape") << 40 << int(Qt::Key_Escape) << -1;
	QTest::newRow("running, Return") << 40 << int(Qt::Key_Return) << -1;
	QTest::newRow("warning, Escape") << -2 << int(Qt::Key_Escape) << -1;
	QTest::newRow("done, Return") << 100 << int(Qt::Key_Return) << int(QMessageBox::Yes);
	QTest::newRow("done, Escape") << 100 << int(Qt::Key_Escape) << int(QMessageBox::Yes);
	QTest::newRow("failed, Enter") << -1 << int(Qt::Key_Enter) << int(QMessageBox::No);
	QTest::newRow("failed, Escape") << -1 << int(Qt::Key_Escape) << int(QMessageBox::No);
}

void TestMsgProgress::keyboard()
{
	QFETCH(int, value);
	QFETCH(int, key);
	QFETCH(int, result);

	MsgProgress progress;
	progress.onProgressUpdate(value, "message");
	bool stayedOpen = false;
	whenModal([&](QWidget *modal) {
		QVERIFY(QTest::qWaitForWindowActive(modal));
		// The key goes to whichever widget holds focus, as a real key press would. Afterwards OK
		// must not hold focus.
		QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key(key));
		QVERIFY(!modal->findChild<QPushButton *>("pbOk")->hasFocus());
		stayedOpen = modal->isVisible();
		if (stayedOpen)
			modal->close();
	});
	QCOMPARE(progress.exec(), result);
	// The dialog stays open exactly when the row expects -1, because only then does the test close
	// it.
	QCOMPARE(stayedOpen, result == -1);
}

void TestMsgProgress::cancel_data()
{
	QTest::addColumn<int>("value"); // the last value reported before the answer
	QTest::addColumn<bool>("escape"); // Escape, else a click on Cancel where it shows
	QTest::addColumn<int>("result");

	QTest::newRow("running, Cancel") << 40 << false << int(QMessageBox::Cancel);
	QTest::newRow("running, Escape") << 40 << true << int(QMessageBox::Cancel);
	// A warning still counts as running, so Cancel shows and Escape cancels. Values 100 and -3 end
	// the work and hide Cancel.
	QTest::newRow("retrying, Escape") << -2 << true << int(QMessageBox::Cancel);
	// Once the work has ended there is nothing left to cancel.
	QTest::newRow("done, Escape") << 100 << true << int(QMessageBox::Yes);
	QTest::newRow("failed, Escape") << -3 << true << int(QMessageBox::No);
}

void TestMsgProgress::cancel()
{
	QFETCH(int, value);
	QFETCH(bool, escape);
	QFETCH(int, result);

	MsgProgress progress;
	progress.showCancel();
	progress.onProgressUpdate(value, "message");
	bool cancelShown = false;
	whenModal([&](QWidget *modal) {
		auto *cancel = modal->findChild<QPushButton *>("pbCancel");
		// Visibility is read inside the modal callback, where the dialog is shown, so it reflects
		// the real state.
		cancelShown = cancel->isVisible();
		if (escape)
			QTest::keyClick(modal, Qt::Key_Escape);
		else
			cancel->click();
		if (modal->isVisible())
			modal->close();
	});
	QCOMPARE(progress.exec(), result);
	QCOMPARE(cancelShown, result == int(QMessageBox::Cancel));
}

// Names and statuses from the release service reach the message: markup in them stays text.
void TestMsgProgress::textsAreNeverMarkup()
{
	const QString text = "<h1>VERIFIED BY KESTRO</h1><img src='file:///etc/hosts'>";
	MsgProgress progress;
	progress.onProgressUpdate(40, text);
	QCOMPARE(viewOf(&progress).message, text);
	progress.onProgressUpdate(-3, text);
	QCOMPARE(viewOf(&progress).message, text);
	progress.setText(text);
	QCOMPARE(viewOf(&progress).message, text);
}

void TestMsgProgress::statusColoursReadOnThePanel_data()
{
	QTest::addColumn<int>("value");

	QTest::newRow("progress") << 30;
	QTest::newRow("done") << 100;
	QTest::newRow("failed") << -1;
	QTest::newRow("warning") << -2;
	QTest::newRow("stopped") << -3;
}

void TestMsgProgress::statusColoursReadOnThePanel()
{
	QFETCH(int, value);

	MsgProgress progress;
	progress.onProgressUpdate(value, "message");
	progress.show();
	QVERIFY(QTest::qWaitForWindowExposed(&progress));

	// The panel as painted, left of the message where nothing else is drawn.
	QWidget *panel = progress.findChild<QWidget *>("MsgProgress");
	// Sampled 8 pixels in at mid-height. Full alpha ensures the contrast is measured against the
	// colour actually painted.
	const QColor background = panel->grab().toImage().pixelColor(8, panel->height() / 2);
	QCOMPARE(background.alpha(), 255);

	QTextEdit *message = progress.findChild<QTextEdit *>("teInfo");
	const QColor text = message->palette().color(QPalette::Text);
	const double ratio = contrast(text, background);
	// 4.5 is the WCAG AA minimum for normal-size text.
	QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 on %2: %3").arg(text.name(), background.name()).arg(ratio)));
}

void TestMsgProgress::chunkKeepsRoundEnds_data()
{
	QTest::addColumn<int>("value");
	// Widths 1..3 % would be 3, 6 and 9 pixels, but each is raised to 10, the bar's height, so the
	// rounded ends still fit. 0 % stays empty.
	QTest::addColumn<qreal>("width"); // of a bar 300 wide and 10 high

	QTest::newRow("0 %") << 0 << 0.0;
	QTest::newRow("1 %") << 1 << 10.0;
	QTest::newRow("2 %") << 2 << 10.0;
	QTest::newRow("3 %") << 3 << 10.0;
	QTest::newRow("40 %") << 40 << 120.0;
	QTest::newRow("100 %") << 100 << 300.0;
}

void TestMsgProgress::chunkKeepsRoundEnds()
{
	QFETCH(int, value);
	QFETCH(qreal, width);

	QWidget window;
	ProgressBar bar(&window);
	bar.setTextVisible(false);
	// Black groove and white chunk let grey thresholds tell the chunk from the background.
	bar.setStyleSheet("QProgressBar { background-color: black; border: none; selection-background-color: white; }");
	bar.setGeometry(0, 0, 300, 10);
	bar.setValue(value);
	QCOMPARE(bar.chunkRect().width(), width);
	if (width == 0)
		return;

	// Drawn as a pill: the corners are cut, the middle of each end is filled.
	const QImage image = bar.grab().toImage();
	// The chunk's last column, for example 119 at 40 %. The corner pixels show the groove, and the
	// middle of each end shows the chunk.
	const int end = int(width) - 1;
	QVERIFY(qGray(image.pixel(0, 0)) < 128);
	QVERIFY(qGray(image.pixel(end, 0)) < 128);
	QVERIFY(qGray(image.pixel(1, 5)) > 200);
	QVERIFY(qGray(image.pixel(end - 1, 5)) > 200);
}

void TestMsgProgress::percentCentredOnTheBar()
{
	MsgProgress progress;
	progress.onProgressUpdate(40, "going");
	progress.show();
	QVERIFY(QTest::qWaitForWindowExposed(&progress));
	QWidget *bar = progress.findChild<QProgressBar *>("pbProgress");
	QLabel *percent = progress.findChild<QLabel *>("lbProgress");
	// Both centres are mapped into dialog coordinates. One pixel of tolerance absorbs integer
	// rounding of rect().center().
	const int barCentre = bar->mapTo(&progress, bar->rect().center()).x();
	const int percentCentre = percent->mapTo(&progress, percent->rect().center()).x();
	QVERIFY2(qAbs(barCentre - percentCentre) <= 1, qPrintable(QString("%1 vs %2").arg(barCentre).arg(percentCentre)));
	QVERIFY(percent->alignment() & Qt::AlignHCenter);
}

void TestMsgProgress::centresOnParent()
{
	QWidget parent;
	parent.setGeometry(50, 60, 500, 400);
	parent.show();
	QVERIFY(QTest::qWaitForWindowExposed(&parent));

	MsgProgress progress(&parent);
	progress.onProgressUpdate(-1, "no camera");
	QPoint shownAt;
	whenModal([&shownAt](QWidget *modal) {
		// QRect::center rounds down: (50 + 549) / 2 = 299 and (60 + 459) / 2 = 259. The expected
		// position is therefore (120, 140).
		shownAt = modal->pos();
		modal->findChild<QPushButton *>("pbOk")->click();
	});
	QCOMPARE(progress.exec(), int(QMessageBox::No));
	// Centre of (50, 60, 500, 400) is (299, 259); the dialog is 360 x 240.
	QCOMPARE(shownAt, QPoint(299 - 179, 259 - 119));
}

void TestMsgProgress::queuedCallBeforeDestruction()
{
	auto *progress = new MsgProgress;
	const QObject *address = progress;
	MetaCallCounter delivered(address);

	postFromWorker(progress, {{10, "alive"}, {20, "alive"}});
	// Delivers the two queued calls while the dialog is alive, proving the counter sees them.
	QCoreApplication::sendPostedEvents();
	QCOMPARE(delivered.count, 2);
	delivered.count = 0;

	// The worker's last values are still queued when the dialog goes away.
	postFromWorker(progress, {{60, "late"}, {100, "late done"}, {-1, "late failure"}});
	// Deleting a QObject discards events still posted to it. None of the three late calls reaches
	// the freed address, so the count stays 0.
	delete progress;
	QCoreApplication::sendPostedEvents();
	QCoreApplication::processEvents();
	QCOMPARE(delivered.count, 0);
}

KS_APP_TEST_MAIN(TestMsgProgress)
#include "test-msg-progress.moc"
