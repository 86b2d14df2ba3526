#pragma once

// Shared by the toolkit's test suites: answering modal dialogs and capturing log lines.

#include <QAbstractButton>
#include <QApplication>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <util/base.h>

#include <cstdarg>
#include <cstdio>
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

// Collects every libobs log line while it lives.
class LogCapture {
public:
	LogCapture()
	{
		base_get_log_handler(&previous, &previousParam);
		base_set_log_handler(&LogCapture::handler, this);
	}
	~LogCapture() { base_set_log_handler(previous, previousParam); }

	QStringList lines() const
	{
		QMutexLocker lock(&mutex);
		return captured;
	}
	bool contains(const QString &line) const { return lines().contains(line); }

private:
	static void handler(int level, const char *format, va_list args, void *param)
	{
		Q_UNUSED(level);
		char text[4096];
		vsnprintf(text, sizeof(text), format, args);
		auto *self = static_cast<LogCapture *>(param);
		QMutexLocker lock(&self->mutex);
		self->captured.append(QString::fromUtf8(text));
	}

	log_handler_t previous = nullptr;
	void *previousParam = nullptr;
	mutable QMutex mutex;
	QStringList captured;
};
