// The real program, with every modal box answered from a timer: KS_ANSWER lists button texts
// (comma-separated) to click; "escape" presses Escape instead. Each box's title and texts are
// printed as "modal: ..." so a test can read what the user would have seen.
// KS_RESTART_ONCE asks for a restart as soon as the main window is up, as a language change does;
// the relaunched copy no longer sees the variable.

#include "ks-app.hpp"
#include "window-main.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

void AnswerModal()
{
	QWidget *modal = QApplication::activeModalWidget();
	if (!modal || !modal->isVisible())
		return;

	QStringList texts{modal->windowTitle()};
	for (QLabel *label : modal->findChildren<QLabel *>()) {
		if (!label->text().isEmpty())
			texts << label->text();
	}
	// Message bodies of the application's dialogs are text browsers.
	for (QTextEdit *body : modal->findChildren<QTextEdit *>()) {
		if (!body->toPlainText().isEmpty())
			texts << body->toPlainText();
	}
	printf("modal: %s\n", texts.join(" | ").toUtf8().constData());
	fflush(stdout);

	QStringList answers = qEnvironmentVariable("KS_ANSWER").split(',');
	for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
		if (button->isVisible() && answers.contains(button->text())) {
			button->click();
			return;
		}
	}
	QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
	QApplication::sendEvent(modal, &escape);
	// The application's own dialogs ignore Escape: dismiss them without an answer.
	if (modal->isVisible())
		modal->close();
}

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
	auto *timer = new QTimer(QCoreApplication::instance());
	QObject::connect(timer, &QTimer::timeout, AnswerModal);
	QObject::connect(timer, &QTimer::timeout, RestartOnceWhenUp);
	timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(ArmAnswering)

int main(int argc, char **argv)
{
	return RunProgram(argc, argv);
}
