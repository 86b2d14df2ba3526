#pragma once

// Only one program drives the cameras at a time: the window or one kestroctl. The owner holds an
// advisory lock on a file in the user's runtime folder, taken before the device library opens;
// the system drops it when the owner ends, also when it is killed.

#include <string>

class CameraLock {
public:
	// owner names the program in the message others get, e.g. "kestroctl".
	explicit CameraLock(std::string owner);
	~CameraLock();
	CameraLock(const CameraLock &) = delete;
	CameraLock &operator=(const CameraLock &) = delete;

	// True once this program holds the cameras; false when another one does (holder() names it)
	// or the lock file cannot be used (error() says why).
	bool acquire();
	bool held() const { return fd >= 0; }
	// "kestroctl (pid 1234)": who held the lock when acquire() failed; empty when unknown.
	const std::string &holder() const { return heldBy; }
	const std::string &error() const { return failure; }

	// $XDG_RUNTIME_DIR/kestro-cameras.lock, or /tmp/kestro-cameras-UID.lock without that folder.
	static std::string path();

private:
	std::string owner;
	std::string heldBy;
	std::string failure;
	int fd = -1;
};
