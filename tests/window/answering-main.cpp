// The real program, with every modal box answered from a timer: KS_ANSWER lists button texts
// (comma-separated) to click; "escape" presses Escape instead; "wait" leaves the boxes open. Each box's title and texts are
// printed as "modal: ..." so a test can read what the user would have seen.
// KS_RESTART_ONCE asks for a restart as soon as the main window is up, as a language change does;
// the relaunched copy no longer sees the variable.

#include "window/ks-app.hpp"
#include "ks-test.hpp"
#include "window/window-main.hpp"

#include <cstdio>

namespace {

void RestartOnceWhenUp()
{
	KSApp *app = App();
	if (!app->mainWindow || !app->mainWindow->isVisible() || qEnvironmentVariableIsEmpty("KS_RESTART_ONCE"))
		return;
	qunsetenv("KS_RESTART_ONCE");
	restart = true;
	app->mainWindow->close();
}

void ArmAnswering()
{
	auto print = [](const QString &box) {
		printf("modal: %s\n", box.toUtf8().constData());
		fflush(stdout);
	};
	new ModalAnswerer(qEnvironmentVariable("KS_ANSWER").split(','), print, QCoreApplication::instance());
	auto *timer = new QTimer(QCoreApplication::instance());
	QObject::connect(timer, &QTimer::timeout, RestartOnceWhenUp);
	timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(ArmAnswering)

int main(int argc, char **argv)
{
	return ProcessMain(argc, argv);
}
