// The real program, with every modal box answered from a timer: KS_ANSWER lists button texts
// (comma-separated) to click; "escape" presses Escape instead. Each box's title and texts are
// printed as "modal: ..." so a test can read what the user would have seen.

#include "ks-app.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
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
}

void ArmAnswering()
{
	auto *timer = new QTimer(QCoreApplication::instance());
	QObject::connect(timer, &QTimer::timeout, AnswerModal);
	timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(ArmAnswering)

int main(int argc, char **argv)
{
	return RunProgram(argc, argv);
}
