#pragma once

// Shared by the toolkit's test suites: answering modal dialogs by the names of their buttons.

#include "ks-test.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <functional>

// Calls answer with the active modal widget as soon as one is up (polled from a UI-thread timer).
inline void whenModal(const std::function<void(QWidget *)> &answer)
{
	auto *timer = new QTimer;
	timer->setInterval(10);
	QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
		QWidget *modal = QApplication::activeModalWidget();
		if (!modal)
			return;
		timer->stop();
		timer->deleteLater();
		answer(modal);
	});
	timer->start();
}

inline QAbstractButton *namedButton(QWidget *dialog, const char *name)
{
	return dialog->findChild<QAbstractButton *>(name);
}

// Clicks the named button of the next modal dialog.
inline void clickWhenModal(const char *buttonName)
{
	whenModal([buttonName](QWidget *modal) {
		QAbstractButton *button = namedButton(modal, buttonName);
		QVERIFY2(button, buttonName);
		button->click();
	});
}
