#include "app/camera-lock.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

std::string AccountName()
{
	const struct passwd *account = getpwuid(getuid());
	return account && account->pw_name ? std::string(account->pw_name) : "uid " + std::to_string(getuid());
}

// Anyone may write the file, so its text reaches a message only as printable ASCII.
std::string Printable(const char *text, size_t length)
{
	std::string kept;
	for (size_t i = 0; i < length; ++i)
		if (text[i] >= 0x20 && text[i] < 0x7f)
			kept += text[i];
	return kept;
}

} // namespace

CameraLock::CameraLock(std::string owner) : owner(std::move(owner)) {}

CameraLock::~CameraLock()
{
	if (fd >= 0)
		close(fd);
	if (file >= 0)
		close(file);
}

std::string CameraLock::folder()
{
	const char *dir = getenv("KESTRO_LOCK_DIR");
	return dir && *dir ? std::string(dir) : std::string("/run/lock/kestro-upgrade");
}

std::string CameraLock::path()
{
	return folder() + "/cameras.lock";
}

bool CameraLock::openFile()
{
	const std::string dir = folder();
	const std::string lockFile = path();
	auto fail = [&](const std::string &what) {
		failure = "cannot use the camera lock " + lockFile + ": " + what;
		return false;
	};
	// Shared by all users like /run/lock itself; the first one makes it.
	if (mkdir(dir.c_str(), 01777) == 0)
		chmod(dir.c_str(), 01777);
	struct stat info;
	if (lstat(dir.c_str(), &info) != 0)
		return fail(strerror(errno));
	// Another user could swap files in a folder of theirs unless it is sticky and shared.
	if (!S_ISDIR(info.st_mode) ||
	    (info.st_uid != 0 && info.st_uid != getuid() && (info.st_mode & 01002) != 01002))
		return fail("its folder is not a shared folder");
	// Never follow a link planted in the shared folder.
	int opened = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
	// Made by another user without write access for others: a read-only descriptor locks as well.
	if (opened < 0 && errno == EACCES)
		opened = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (opened < 0)
		return fail(strerror(errno));
	// A hard link planted there must not have root write the holder's name into another file.
	if (fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
		close(opened);
		return fail("not a regular file of its own");
	}
	// The umask must not keep the next user from writing the holder's name.
	if (info.st_uid == getuid())
		fchmod(opened, 0666);
	file = opened;
	return true;
}

void CameraLock::readHolder()
{
	char text[256] = {};
	const ssize_t length = pread(file, text, sizeof(text) - 1, 0);
	heldBy = length > 0 ? Printable(text, size_t(length)) : std::string();
}

bool CameraLock::acquire(int waitMs, const std::function<bool()> &stopWaiting)
{
	if (fd >= 0)
		return true;
	if (file < 0 && !openFile())
		return false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
	while (flock(file, LOCK_EX | LOCK_NB) != 0) {
		if (errno != EWOULDBLOCK && errno != EINTR) {
			failure = "cannot lock " + path() + ": " + strerror(errno);
			return false;
		}
		if (std::chrono::steady_clock::now() >= deadline || (stopWaiting && stopWaiting())) {
			readHolder();
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	std::swap(fd, file);
	heldBy.clear();
	const std::string name = owner + " (pid " + std::to_string(getpid()) + ", user " + AccountName() + ")";
	// Should this fail (a read-only file), others only miss the owner's name: the lock holds all the same.
	const bool named = ftruncate(fd, 0) == 0 && pwrite(fd, name.data(), name.size(), 0) == ssize_t(name.size());
	(void)named;
	return true;
}
