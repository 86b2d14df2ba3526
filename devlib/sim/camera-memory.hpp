#pragma once

// What a simulated camera keeps between runs of the program, as a real one keeps its firmware:
// its version, USB mode and SD card free space, in a small JSON file of its own (the card's files
// lie beside it). Only with a state folder (KESTRO_DEVSIM_STATE); without one it keeps nothing.

#include "camera-state.hpp"

#include <string>

class CameraMemory {
public:
	// An empty path keeps nothing.
	explicit CameraMemory(std::string path = std::string());

	// Puts what the file holds over state. A file that cannot be read or holds values the camera
	// cannot take is logged and leaves state as it was.
	void recall(CameraState &state);
	// Writes what state has to keep when it differs from what the file holds: into a temporary
	// file first, renamed over the old one, so the file is never half written.
	void keep(const CameraState &state);

private:
	const std::string path;
	std::string kept; // what the state had to keep when last recalled or written
};
