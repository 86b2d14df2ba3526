/*
 * Turns many save requests into one write. request marks a change as pending and starts a
 * single-shot zero-interval timer whose timeout calls flush. flush stops the timer and saves only
 * while a change is pending, and the destructor flushes, so a pending change is not dropped.
 */
#include "app/config-save.hpp"

#include <util/base.h>

CoalescedSave::CoalescedSave(config_t *config) : config(config)
{
	idle.setSingleShot(true);
	idle.setInterval(0);
	QObject::connect(&idle, &QTimer::timeout, [this] { flush(); });
}

CoalescedSave::~CoalescedSave()
{
	flush();
}

void CoalescedSave::request()
{
	pending = true;
	if (!idle.isActive())
		idle.start();
}

void CoalescedSave::flush()
{
	idle.stop();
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
