#pragma once

// The running program the release-reply targets feed: the application object offscreen in a
// scratch home, a service address of a scheme no one serves (every request fails at once, without
// a socket: none leaves the process, and no network thread is left busy when the run ends), the
// automatic upgrade tip already used, and one simulated Zorin4K on 1.3.2.0 listed and selected in
// the main window.

#include "fuzz-common.hpp"
#include "window/ks-app.hpp"
#include "window/window-main.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace Fuzz {

inline void writeText(const QString &path, const QByteArray &text)
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
		abort();
}

inline WindowMain *openWindow()
{
	const QString home = QString::fromStdString(scratchFolder()) + "/home";
	qputenv("HOME", home.toUtf8());
	qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	writeText(home + "/.config/KESTRO_Upgrade/global.ini",
		  "[General]\nServerUrl=none://fuzz\nUpgradeTips=false\n");
	const QString scenario = home + "/scenario.json";
	writeText(scenario, R"({"timing": {"plugMs": 0},
		"cameras": [{"sn": "KZ4K0001", "product": "Zorin4K", "version": "1.3.2.0"}]})");
	qputenv("KESTRO_DEVSIM_SCENARIO", scenario.toUtf8());
	qputenv("KESTRO_DEVSIM_SOCKET", (home + "/devsim.sock").toUtf8());

	static int argc = 1;
	static char name[] = "fuzz";
	static char *argv[] = {name, nullptr};
	// Lives to the end of the process, as the program's own does.
	KSApp *app = new KSApp(argc, argv, nullptr);
	try {
		app->appInit();
	} catch (const char *error) {
		fprintf(stderr, "application start failed: %s\n", error);
		abort();
	}
	app->camInit();

	WindowMain *window = app->mainWindow;
	QElapsedTimer waited;
	waited.start();
	while (!window || window->currentSn() != "KZ4K0001") {
		if (waited.elapsed() > 20000) {
			fprintf(stderr, "the simulated camera was never selected\n");
			abort();
		}
		QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
	}
	return window;
}

// Lets the replies of failed requests finish and be deleted.
inline void settle()
{
	QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace Fuzz
