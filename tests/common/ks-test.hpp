#pragma once

// Shared fixtures of the suites that need the window's library: answered modal boxes, and a main()
// that runs the suite inside the program's own application object.

#include "core-test.hpp"
#include "window/ks-app.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>

// Answers every modal box that opens while the object lives: clicks the first visible button
// whose text is in `answers`, else presses Escape. Keeps each box's title and label texts.
class ModalAnswerer : public QObject {
	QStringList answers;
	std::function<void(const QString &)> report;
	QTimer timer;
	QPointer<QWidget> waitingFor;

public:
	QStringList seen;

	explicit ModalAnswerer(QStringList answers = {}, std::function<void(const QString &)> report = nullptr,
			       QObject *parent = nullptr)
		: QObject(parent), answers(std::move(answers)), report(std::move(report))
	{
		connect(&timer, &QTimer::timeout, this, &ModalAnswerer::answer);
		timer.start(20);
	}

	void answer()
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
		// "wait" leaves every box open, reported once, for a test that ends it otherwise.
		const bool waits = answers == QStringList{"wait"};
		if (waits && modal == waitingFor)
			return;
		waitingFor = modal;
		seen << texts.join(" | ");
		if (report)
			report(seen.last());
		if (waits)
			return;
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
	bool sawText(const QString &text) const
	{
		for (const QString &box : seen) {
			if (box.contains(text))
				return true;
		}
		return false;
	}
};

// Runs the suite inside a KSApp, as the program's units expect.
#define KS_APP_TEST_MAIN(TestObject)                   \
	int main(int argc, char **argv)                \
	{                                              \
		KSApp app(argc, argv, nullptr);        \
		TestObject tc;                         \
		QTEST_SET_MAIN_SOURCE_PATH             \
		return QTest::qExec(&tc, argc, argv); \
	}
