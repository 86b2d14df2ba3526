#include "app/camera-lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

CameraLock::CameraLock(std::string owner) : owner(std::move(owner)) {}

CameraLock::~CameraLock()
{
	if (fd >= 0)
		close(fd);
}

std::string CameraLock::path()
{
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime && *runtime)
		return std::string(runtime) + "/kestro-cameras.lock";
	return "/tmp/kestro-cameras-" + std::to_string(getuid()) + ".lock";
}

bool CameraLock::acquire()
{
	if (fd >= 0)
		return true;
	const std::string file = path();
	// Without a runtime folder the file lies in a shared folder: never follow a link planted
	// there, and use only a file of this user.
	const int opened = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	struct stat info;
	if (opened < 0 || fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
		failure = "cannot use the camera lock " + file + (opened < 0 ? ": " + std::string(strerror(errno)) : "");
		if (opened >= 0)
			close(opened);
		return false;
	}
	if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
		char text[256] = {};
		const ssize_t length = pread(opened, text, sizeof(text) - 1, 0);
		heldBy = length > 0 ? std::string(text, size_t(length)) : std::string();
		close(opened);
		return false;
	}
	const std::string name = owner + " (pid " + std::to_string(getpid()) + ")";
	// Should this fail, others only miss the owner's name: the lock holds all the same.
	const bool named = ftruncate(opened, 0) == 0 && pwrite(opened, name.data(), name.size(), 0) == ssize_t(name.size());
	(void)named;
	fd = opened;
	return true;
}
