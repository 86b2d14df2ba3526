#pragma once

// The main window as the program opens it, in a fresh user folder, on simulated cameras of a
// scenario of the test; kestro-devsim commands act on those cameras. MsgInfoWatcher follows the
// message boxes the window opens.

#include "../mainwin/mainwin-fixture.hpp"
#include "msg-info.hpp"
#include "window-main.hpp"

#include "sim/control-server.hpp"
#include "sim/simulator.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>

#include <functional>
#include <memory>

class WindowOnCameras {
	std::unique_ptr<TestHome> home;
	std::unique_ptr<QTemporaryDir> scenarioDir;

public:
	QPointer<WindowMain> window;

	// Writes global.ini when given, opens the window on these cameras (timing: delays that
	// differ from the scenario's short defaults); true once `expected` cameras are listed.
	bool open(const QJsonArray &cameras, int expected, const QByteArray &globalIni = QByteArray(),
		  const QJsonObject &timing = QJsonObject())
	{
		home = std::make_unique<TestHome>();
		if (!globalIni.isNull())
			WriteFile(home->kestroDir() + "/global.ini", globalIni);
		App()->appInit();

		scenarioDir = std::make_unique<QTemporaryDir>();
		qputenv("KESTRO_DEVSIM_SCENARIO", WriteScenario(scenarioDir->path(), cameras, timing).toUtf8());
		qputenv("KESTRO_DEVSIM_SOCKET", scenarioDir->filePath("devsim.sock").toUtf8());
		devsim_reopen();

		App()->camInit();
		window = App()->mainWindow;
		return window && QTest::qWaitFor([&] { return window->devList().size() == expected; }, 20000);
	}

	// Closes the window (which closes the device library) and drops the user folder.
	void close()
	{
		if (window)
			window->close();
		QTRY_VERIFY(window.isNull());
		scenarioDir.reset();
		home.reset();
	}

	QString kestroDir() const { return home->kestroDir(); }


	QPushButton *button(const char *name) const { return window->findChild<QPushButton *>(name); }
};

inline QString Text(const char *key)
{
	return QString::fromUtf8(LocaleText(key));
}

// What a message box shows at one moment.
struct BoxState {
	QString title;
	QString text;
	bool yesVisible;
	bool yesEnabled;

	bool operator==(const BoxState &other) const
	{
		return title == other.title && text == other.text && yesVisible == other.yesVisible &&
		       yesEnabled == other.yesEnabled;
	}
};

// Follows the application's message boxes: keeps the state of each at the moment it is shown
// and whenever its Yes button is enabled or disabled, and clicks Yes as soon as it can. A box
// still waiting after 15 s is closed, so a stuck box fails the test instead of hanging it.
class MsgInfoWatcher : public QObject {
	QTimer timer;
	QElapsedTimer clock;
	bool seen = false;

public:
	QList<BoxState> states;
	bool timedOut = false;
	// Runs once, when the event loop first finds a box open.
	std::function<void()> onShown;

	MsgInfoWatcher()
	{
		qApp->installEventFilter(this);
		connect(&timer, &QTimer::timeout, this, &MsgInfoWatcher::poll);
		timer.start(5);
		clock.start();
	}
	~MsgInfoWatcher() override { qApp->removeEventFilter(this); }

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		auto *widget = qobject_cast<QWidget *>(watched);
		auto *box = widget ? qobject_cast<MsgInfo *>(widget->window()) : nullptr;
		const bool shown = event->type() == QEvent::Show && watched == box;
		const bool yesChanged = event->type() == QEvent::EnabledChange && box && box->isVisible() &&
					watched->objectName() == "pbYes";
		if (shown || yesChanged)
			record(box);
		return false;
	}

private:
	void record(MsgInfo *box)
	{
		auto *yes = box->findChild<QPushButton *>("pbYes");
		BoxState state{box->findChild<QLabel *>("lbTitle")->text(),
			       box->findChild<QTextBrowser *>("tbContent")->toPlainText(), yes->isVisible(),
			       yes->isEnabled()};
		if (states.isEmpty() || !(states.last() == state))
			states << state;
	}

	void poll()
	{
		auto *box = qobject_cast<MsgInfo *>(QApplication::activeModalWidget());
		if (!box || !box->isVisible())
			return;
		if (!seen) {
			seen = true;
			if (onShown)
				onShown();
		}
		auto *yes = box->findChild<QPushButton *>("pbYes");
		if (yes->isEnabled()) {
			yes->click();
		} else if (clock.elapsed() > 15000) {
			timedOut = true;
			box->close();
		}
	}
};
