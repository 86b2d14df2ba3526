#pragma once

// Only one program drives the cameras at a time: the window or one kestroctl, whoever runs it. The
// cameras are the machine's, so the lock is one file for every user and environment (cron,
// systemd, sudo), taken before the device library opens; the system drops it when the owner
// ends, also when it is killed.

#include <functional>
#include <string>

class CameraLock {
public:
	// owner names the program in the message others get, e.g. "kestroctl".
	explicit CameraLock(std::string owner);
	~CameraLock();
	CameraLock(const CameraLock &) = delete;
	CameraLock &operator=(const CameraLock &) = delete;

	// True once this program holds the cameras; false when another one does (holder() names it)
	// or the lock file cannot be used (error() says why). Retries for up to waitMs while another
	// program holds it, unless stopWaiting says to give up (it is asked between tries).
	bool acquire(int waitMs = 0, const std::function<bool()> &stopWaiting = {});
	bool held() const { return fd >= 0; }
	// "kestroctl (pid 1234, user alice)": who held the lock when acquire() failed; empty when unknown.
	const std::string &holder() const { return heldBy; }
	const std::string &error() const { return failure; }

	// The folder holding the lock: $KESTRO_LOCK_DIR, else /run/lock/kestro-upgrade.
	static std::string folder();
	static std::string path();

private:
	bool openFile();
	void readHolder();

	std::string owner;
	std::string heldBy;
	std::string failure;
	int file = -1; // open, not yet locked
	int fd = -1;   // locked
};
