#pragma once

// Everything that depends on the operating system in the application core; its window-level calls
// are in toolkit/platform-window.hpp. A build for another platform replaces the platform-*.cpp
// source behind this header.

#include <string>
#include <vector>

// Makes the platform's application object exist before Qt creates its own (nothing to do on Linux).
void InstallNSApplicationSubclass();

// True when the program runs from its installed layout (resources folder beside bin/).
bool isInBundle();

// Sets the flag when another copy of the program runs for this user; leaves it unchanged when
// that cannot be found out.
void CheckIfAlreadyRunning(bool &alreadyRunning);

// Lets a relaunched copy start without seeing this one as already running.
void ReleaseRunningInstanceLock();

// Full path of the resource file `file` (e.g. "locale/en-US.ini"), filled in either case;
// true only when the file exists and is readable.
bool GetDataFilePath(const char *file, std::string &path);

// The user configuration root: $XDG_CONFIG_HOME, or $HOME/.config where that is unset, empty or
// relative. False when neither gives a folder.
bool GetUserConfigRoot(std::string &root);

// The folder holding the program's resources, without a trailing slash.
std::string GetDataDirectory();

// The user's preferred language tags ("de-DE", "en"), most preferred first.
std::vector<std::string> GetSystemPreferredLanguages();

// Switches the window server's vsync; does nothing where there is none to switch.
void EnableOSXVSync(bool enable);

std::string GetDefaultVideoSavePath();
bool SetDisplayAffinitySupported();
void EnableOSXDockIcon(bool enable);
