#pragma once

#include <devlib.hpp>

// A handle of the device library answers for one plugging of a camera; once that has ended it
// answers as gone (devMode() -1), also when the camera is back since under a new handle.
inline bool HandleGone(const Device &device)
{
	return device.devMode() == -1;
}
