// The main window as a window of the Linux desktop: its dialogs open over it and belong to it, the
// keyboard reaches every control, assistive technology finds names, minimising keeps the window.
// Runs on the offscreen platform and, under weston, on Wayland.

#include "window-fixture.hpp"

#include "toolkit/msg-info.hpp"
#include "window/dialog-flow-ui.hpp"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

namespace {

bool OnWayland()
{
	// A prefix match also covers Qt's other Wayland platform names, such as wayland-egl.
	return QGuiApplication::platformName().startsWith("wayland");
}

// The firmware line of the simulated Zorin, as the library reports it, with a newer release.
QByteArray NewerZorinRelease()
{
	const QJsonObject reply{{"product", "zorin"},
				{"branch", "release"},
				{"slug_name", "sigma-s1"},
				{"version", "9.0.0.0"},
				{"download_url", "http://127.0.0.1:9/packages/none.bin"}};
	// Serialised compact, as onDevInfoFromServer receives it in keyOnUpgradeOpensItsQuestion.
	return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QString AccessibleText(QObject *object, QAccessible::Text text)
{
	QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
	// Gives an empty name when the object has no accessible interface, so such an object counts as
	// unnamed.
	return iface ? iface->text(text) : QString();
}

// Calls look with the next modal dialog, then answers it: OK or Yes where usable, else No,
// else it is rejected (the file dialog).
void AnswerWhenModal(const std::function<void(QWidget *)> &look)
{
	// The timer has no parent and deletes itself once a visible modal is found, polling every 10
	// ms until then.
	auto *timer = new QTimer;
	timer->setInterval(10);
	QObject::connect(timer, &QTimer::timeout, [timer, look] {
		QWidget *modal = QApplication::activeModalWidget();
		// Unlike whenModal, it also waits for the modal to become visible.
		if (!modal || !modal->isVisible())
			return;
		timer->stop();
		timer->deleteLater();
		// look runs before any button is pressed, so it sees the dialog as the user first would.
		look(modal);
		// The first visible, enabled button in the order OK, Yes, No is clicked.
		for (const char *name : {"pbOk", "pbYes", "pbNo"}) {
			auto *button = modal->findChild<QPushButton *>(name);
			if (button && button->isVisible() && button->isEnabled()) {
				button->click();
				return;
			}
		}
		// A modal without those buttons is rejected if it is a QDialog; any other kind stays open.
		if (auto *dialog = qobject_cast<QDialog *>(modal))
			dialog->reject();
	});
	timer->start();
}

// Tell, Ask and FileChoice are single calls on FlowUi; the other three go through a ProgressView.
enum DialogKind { Tell, Ask, UpgradeProgress, DownloadProgress, LogExportWait, FileChoice };

// Opens one of the dialogs a flow shows, through the window's own flow interface, and returns once
// it has been answered.
void OpenFlowDialog(FlowUi &ui, DialogKind kind)
{
	switch (kind) {
	case Tell:
		ui.tell("Told");
		return;
	case Ask:
		ui.ask("Asked", "Go ahead?");
		return;
	case FileChoice:
		ui.choosePackage();
		return;
	case UpgradeProgress:
	case DownloadProgress:
	case LogExportWait:
		break;
	}
	// Maps the three progress kinds onto the matching FlowUi view.
	const FlowUi::ViewKind view = kind == UpgradeProgress    ? FlowUi::UpgradeView
				      : kind == DownloadProgress ? FlowUi::DownloadView
								 : FlowUi::LogExportView;
	std::unique_ptr<ProgressView> progress = ui.progress(view);
	// The view is reported done at once and then waited for, so the call returns only after its
	// dialog has been up.
	progress->show("Working", "Step one");
	progress->report(ProgressReport::done("Done"));
	progress->waitForEnd();
}

// Tab order of the main window's buttons; pbUpgrade is dropped from the expected list when it is
// hidden.
const QStringList tabOrder{"pbDevSelect", "pbLanguage", "pbVersionInfo", "pbUpgrade",
			   "pbUpgradeManual", "pbLogExport", "pbLogOpenDir"};

QString FocusName()
{
	QWidget *focus = QApplication::focusWidget();
	// Empty when nothing has focus, so lost focus shows up as an empty entry in the compared
	// lists.
	return focus ? focus->objectName() : QString();
}

} // namespace

// One WindowOnCameras serves every slot. Button visibility, window position and the open window
// carry from slot to slot until OpenOnZorin reopens it.
class TestDesktop : public QObject {
	Q_OBJECT

	WindowOnCameras cameras;

	// No upgrade presses itself when a newer release is first found.
	bool OpenOnZorin(const QByteArray &settings = QByteArray())
	{
		cameras.close();
		// The caller's settings follow the General lines: bare keys such as CurrentTheme=System
		// land in General, and a section header such as [SoftSetting] starts a new one.
		return cameras.open({Cam("KZR1", "Zorin")}, 1, "[General]\nUpgradeTips=false\n" + settings) &&
		       QTest::qWaitForWindowExposed(cameras.window);
	}

	// Keys go to the active window; a dialog that just closed may have left none active. On
	// Wayland only the compositor activates windows, for a seat's keyboard: headless weston has none.
	bool Activate()
	{
		cameras.window->activateWindow();
		if (OnWayland())
			return QTest::qWaitFor([this] { return cameras.window->isActiveWindow(); }, 1000);
		return QTest::qWaitForWindowActive(cameras.window);
	}

private slots:
	void initTestCase()
	{
		// Set before the first open, so the window starts in English.
		qputenv("LANGUAGE", "en_US");
		QVERIFY(OpenOnZorin());
	}

	void cleanupTestCase() { cameras.close(); }

	void dialogsBelongToTheWindow_data()
	{
		QTest::addColumn<int>("kind");
		QTest::addColumn<QPoint>("windowAt");

		const std::pair<const char *, DialogKind> kinds[] = {
			{"notice", Tell},
			{"question", Ask},
			{"upgrade progress", UpgradeProgress},
			{"download progress", DownloadProgress},
			{"log export", LogExportWait},
			{"file choice", FileChoice},
		};
		// Six kinds at three positions give 18 rows, named for example "notice at 172,124".
		for (auto [name, kind] : kinds) {
			// On the screen: a dialog, like the desktop's, is kept on it.
			for (QPoint at : {QPoint(0, 0), QPoint(172, 124), QPoint(344, 248)})
				QTest::addRow("%s at %d,%d", name, at.x(), at.y()) << int(kind) << at;
		}
	}
	void dialogsBelongToTheWindow()
	{
		QFETCH(int, kind);
		QFETCH(QPoint, windowAt);

		WindowMain *window = cameras.window;
		// A Wayland client cannot place its window; the compositor centres the dialogs there.
		if (!OnWayland())
			window->move(windowAt);

		DialogFlowUi ui(window);
		QWindow *transientParent = nullptr;
		QRect shown;
		// The lambda captures by reference; it runs inside OpenFlowDialog, while these locals are
		// still alive.
		AnswerWhenModal([&](QWidget *modal) {
			transientParent = modal->windowHandle()->transientParent();
			shown = modal->geometry();
		});
		OpenFlowDialog(ui, DialogKind(kind));

		// Each dialog must be a transient of the main window's native window.
		QCOMPARE(transientParent, window->windowHandle());
		if (!OnWayland())
			QVERIFY2(window->geometry().contains(shown.center()),
				 qPrintable(QString("dialog centre %1,%2 outside the window at %3,%4")
						    .arg(shown.center().x())
						    .arg(shown.center().y())
						    .arg(window->x())
						    .arg(window->y())));
	}

	void tabReachesEveryControlInReadingOrder_data()
	{
		QTest::addColumn<bool>("upgradeShown");
		QTest::newRow("upgrade offered") << true;
		QTest::newRow("no upgrade") << false;
	}
	void tabReachesEveryControlInReadingOrder()
	{
		QFETCH(bool, upgradeShown);

		// Only Wayland may skip. Elsewhere a failed activation is caught by the QVERIFY below.
		if (!Activate() && OnWayland())
			QSKIP("the compositor gives this window no keyboard");
		QVERIFY(cameras.window->isActiveWindow());
		// The visibility set here persists into the next slots;
		// focusMarkChangesTheFocusedButtonOnly shows the button again.
		cameras.button("pbUpgrade")->setVisible(upgradeShown);
		QStringList expected = tabOrder;
		if (!upgradeShown)
			expected.removeOne("pbUpgrade");

		cameras.button("pbDevSelect")->setFocus(Qt::TabFocusReason);
		// forward gets one entry per Tab plus the start: seven buttons give eight entries, ending
		// back on pbDevSelect.
		QStringList forward{FocusName()};
		for (int i = 0; i < expected.size(); i++) {
			QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
			forward << FocusName();
		}
		// Round the window and back to the start: the title buttons are left to the desktop's shortcuts.
		QCOMPARE(forward, expected + QStringList{expected.first()});

		// Starts where the forward pass ended, on pbDevSelect.
		QStringList backward{FocusName()};
		for (int i = 0; i < expected.size(); i++) {
			QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
			backward << FocusName();
		}
		std::reverse(expected.begin(), expected.end());
		// Reversed, the list ends with pbDevSelect; prefixing that gives pbDevSelect,
		// pbLogOpenDir, and so on back to pbDevSelect.
		QCOMPARE(backward, QStringList{expected.last()} + expected);
	}

	void focusMarkChangesTheFocusedButtonOnly_data()
	{
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("backwards");
		QTest::addColumn<QString>("to");

		QTest::newRow("onto Language") << "pbDevSelect" << false << "pbLanguage";
		QTest::newRow("onto Upgrade, filled with the accent") << "pbVersionInfo" << false << "pbUpgrade";
		QTest::newRow("onto Open Folder, over Export") << "pbLogExport" << false << "pbLogOpenDir";
		QTest::newRow("back onto the device button") << "pbLanguage" << true << "pbDevSelect";
	}
	void focusMarkChangesTheFocusedButtonOnly()
	{
		QFETCH(QString, from);
		QFETCH(bool, backwards);
		QFETCH(QString, to);

		WindowMain *window = cameras.window;
		if (!Activate() && OnWayland())
			QSKIP("the compositor gives this window no keyboard");
		QVERIFY(cameras.window->isActiveWindow());
		cameras.button("pbUpgrade")->show();
		// Focus given by the mouse shows no mark.
		QPushButton *start = cameras.button(qPrintable(from));
		start->clearFocus();
		// Clearing first makes the mouse-reason focus take effect even if the button already had
		// focus.
		start->setFocus(Qt::MouseFocusReason);
		// Gives the repaint time to finish before the grab.
		QTest::qWait(20);
		const QImage before = window->grab().toImage();

		QTest::keyClick(start, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
		QCOMPARE(FocusName(), to);
		QTest::qWait(20);
		const QImage after = window->grab().toImage();

		QRect changed;
		// changed becomes the bounding box of every pixel that differs, since uniting with an
		// empty QRect yields the pixel itself.
		for (int y = 0; y < before.height(); y++) {
			for (int x = 0; x < before.width(); x++) {
				if (before.pixel(x, y) != after.pixel(x, y))
					changed |= QRect(x, y, 1, 1);
			}
		}
		QWidget *target = cameras.button(qPrintable(to));
		const QRect targetRect(target->mapTo(window, QPoint(0, 0)), target->size());
		QVERIFY2(!changed.isEmpty(), "no focus mark");
		// Every change must lie inside the newly focused button, so the button that lost mouse
		// focus and the rest of the window look the same.
		QVERIFY2(targetRect.contains(changed),
			 qPrintable(QString("changed %1,%2 %3x%4 beyond the button")
					    .arg(changed.x())
					    .arg(changed.y())
					    .arg(changed.width())
					    .arg(changed.height())));
	}

	void keyOnUpgradeOpensItsQuestion_data()
	{
		QTest::addColumn<int>("key");
		QTest::newRow("Space") << int(Qt::Key_Space);
		QTest::newRow("Return") << int(Qt::Key_Return);
	}
	void keyOnUpgradeOpensItsQuestion()
	{
		QFETCH(int, key);

		WindowMain *window = cameras.window;
		if (!Activate() && OnWayland())
			QSKIP("the compositor gives this window no keyboard");
		QVERIFY(cameras.window->isActiveWindow());
		// A newer release is what makes the upgrade button appear.
		window->onDevInfoFromServer(NewerZorinRelease(), false);
		QPushButton *upgrade = cameras.button("pbUpgrade");
		QVERIFY(upgrade->isVisible());
		upgrade->setFocus(Qt::TabFocusReason);

		QString question;
		QWidget *over = nullptr;
		AnswerWhenModal([&](QWidget *modal) {
			question = modal->windowTitle();
			over = modal->parentWidget();
			// No, from the keyboard: the question is all this test is about.
			auto *no = modal->findChild<QPushButton *>("pbNo");
			if (no && no->isVisible())
				QTest::keyClick(no, Qt::Key_Space);
		});
		QTest::keyClick(upgrade, Qt::Key(key));
		// The upgrade's first question: keep the camera connected.
		QTRY_COMPARE(question, LocaleString("Common.MsgTips"));
		QCOMPARE(over, window);
		// Answering No ends the upgrade flow.
		QTRY_VERIFY(!window->flowRunning());
	}

	void minimiseKeepsTheWindow()
	{
		WindowMain *window = cameras.window;
		QWindow *handle = window->windowHandle();
		// An unchanged handle and winId show that minimising and restoring keep the same native
		// window.
		const WId id = window->winId();
		const QRect before = window->geometry();

		QTest::mouseClick(cameras.button("pbTitleMinimum"), Qt::LeftButton);
		QTRY_VERIFY(window->isMinimized());
		QCOMPARE(window->windowHandle(), handle);
		QCOMPARE(window->winId(), id);

		window->showNormal();
		QTRY_VERIFY(!window->isMinimized());
		QVERIFY(window->isVisible());
		QCOMPARE(window->winId(), id);
		// Wayland clients cannot read or set their position, so geometry is compared only
		// elsewhere.
		if (!OnWayland())
			QCOMPARE(window->geometry(), before);
	}

	void titleDragIsLeftToTheCompositor()
	{
		if (!OnWayland())
			QSKIP("without a compositor the window moves itself (toolkit suite)");
		WindowMain *window = cameras.window;
		QWidget *title = cameras.widget<QWidget>("TitleMac");
		const QPoint before = window->pos();
		// Centre of the title bar, in window coordinates.
		const QPoint at = title->mapTo(window, QPoint(title->width() / 2, title->height() / 2));
		QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
		QTest::mouseMove(window, at + QPoint(60, 40));
		QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 40));
		QCOMPARE(window->pos(), before);
	}

	void systemThemeFollowsThePalette_data()
	{
		QTest::addColumn<QColor>("desktopWindow");
		QTest::newRow("dark desktop") << QColor(40, 40, 44);
		QTest::newRow("light desktop") << QColor(239, 239, 239);
	}
	void systemThemeFollowsThePalette()
	{
		QFETCH(QColor, desktopWindow);
		const QPalette before = QApplication::palette();
		// Restores the palette on every exit from this slot, including a failed check.
		const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
		// The desktop's palette as the platform hands it to the program.
		QApplication::setPalette(QPalette(desktopWindow));
		QVERIFY(OpenOnZorin("CurrentTheme=System\n"));
		WindowMain *window = cameras.window;
		// (40, 40, 44) falls under 128 and counts as dark; (239, 239, 239) is light.
		const bool dark = desktopWindow.lightness() < 128;

		auto *title = cameras.widget<QLabel>("lbTitle");
		QVERIFY2(title->fontMetrics().horizontalAdvance(title->text()) <= title->width(), "title clipped");

		QWidget *content = window->centralWidget();
		// A point 4 pixels inside the content's right edge and 40 down, in window coordinates.
		const QPoint inPanel = content->mapTo(window, QPoint(content->width() - 4, 40));
		QCOMPARE(window->grab().toImage().pixelColor(inPanel).lightness() < 128, dark);

		MsgInfo box(window);
		box.setTitle("Notice");
		box.show();
		QVERIFY(QTest::qWaitForWindowExposed(&box));
		// Samples the box's top band, 12 pixels down at its horizontal centre.
		QCOMPARE(box.grab().toImage().pixelColor(box.width() / 2, 12).lightness() < 128, dark);
		box.close();
	}

	// Reopens the window in each language, so it runs last.
	void namesForAssistiveTechnology_data()
	{
		QTest::addColumn<QString>("language");
		QTest::newRow("English") << "en-US";
		QTest::newRow("German") << "de-DE";
	}
	void namesForAssistiveTechnology()
	{
		QFETCH(QString, language);
		// The language goes into a SoftSetting section after the General lines.
		QVERIFY(OpenOnZorin("[SoftSetting]\nLanguage=" + language.toUtf8() + "\n"));
		WindowMain *window = cameras.window;

		QVERIFY(window->windowTitle().startsWith("KESTRO Upgrade"));
		QCOMPARE(AccessibleText(window, QAccessible::Name), window->windowTitle());
		for (QPushButton *button : window->findChildren<QPushButton *>())
			QVERIFY2(!AccessibleText(button, QAccessible::Name).isEmpty(), qPrintable(button->objectName()));
		const std::pair<const char *, const char *> titleButtons[] = {
			{"pbTitleClose", "Title.Close"}, {"pbTitleMinimum", "Title.Minimise"}};
		for (auto [name, key] : titleButtons) {
			const QString spoken = AccessibleText(cameras.button(name), QAccessible::Name);
			QCOMPARE(spoken, LocaleString(key));
			// Besides matching the translation, the name must not be the lookup key itself.
			QVERIFY2(spoken != key, key);
		}
		QPushButton *device = cameras.button("pbDevSelect");
		QCOMPARE(AccessibleText(device, QAccessible::Name), cameras.names().value(0));
		QCOMPARE(AccessibleText(device, QAccessible::Description), LocaleString("Main.Camera"));
		QVERIFY(LocaleString("Main.Camera") != "Main.Camera");

		DialogFlowUi ui(window);
		// A non-null second field names the progress bar's expected translated name; only the two
		// progress views have one here.
		const std::pair<DialogKind, const char *> dialogs[] = {{Ask, nullptr},
								       {UpgradeProgress, "Progress.Upgrade"},
								       {DownloadProgress, "Progress.Download"},
								       {LogExportWait, nullptr}};
		for (auto [kind, measures] : dialogs) {
			QStringList unnamed;
			QString barName;
			AnswerWhenModal([&](QWidget *modal) {
				if (AccessibleText(modal, QAccessible::Name).isEmpty())
					unnamed << "dialog";
				for (QPushButton *button : modal->findChildren<QPushButton *>()) {
					if (AccessibleText(button, QAccessible::Name).isEmpty())
						unnamed << button->objectName();
				}
				// Only the first progress bar of the dialog is read, if there is one.
				if (auto *bar = modal->findChild<QProgressBar *>())
					barName = AccessibleText(bar, QAccessible::Name);
			});
			OpenFlowDialog(ui, kind);
			QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
			if (measures) {
				QCOMPARE(barName, LocaleString(measures));
				QVERIFY(barName != measures);
			}
		}
	}
};

KS_APP_TEST_MAIN(TestDesktop)
#include "test-desktop.moc"
