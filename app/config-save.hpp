#pragma once

#include <QTimer>

#include <util/config-file.h>

// Saves a configuration file once the event loop has handled what is queued, however many
// changes were asked to be saved meanwhile: a burst of camera arrivals costs one write, not one
// each. UI thread.
class CoalescedSave {
public:
	explicit CoalescedSave(config_t *config);
	~CoalescedSave();
	CoalescedSave(const CoalescedSave &) = delete;
	CoalescedSave &operator=(const CoalescedSave &) = delete;

	// A change waits to be saved.
	void request();
	// Saves now if a change waits.
	void flush();

	// Writes the file at once; a failure is logged.
	static void saveNow(config_t *config);

private:
	config_t *config;
	bool pending = false;
	// Zero time: it fires once the events queued before it have been handled.
	QTimer idle;
};
