#include "app/config-save.hpp"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <util/base.h>

CoalescedSave::CoalescedSave(config_t *config) : config(config)
{
	// Every event loop of the thread, modal ones included, goes through its dispatcher.
	if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
		idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { flush(); });
}

CoalescedSave::~CoalescedSave()
{
	QObject::disconnect(idle);
	flush();
}

void CoalescedSave::flush()
{
	if (!pending)
		return;
	pending = false;
	saveNow(config);
}

void CoalescedSave::saveNow(config_t *config)
{
	const int result = config_save_safe(config, "tmp", nullptr);
	if (result != CONFIG_SUCCESS)
		blog(LOG_WARNING, "failed to save global.ini: %d", result);
}
