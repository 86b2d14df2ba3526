#pragma once

// The work behind DevUpgrade: blocking code that a library thread runs.

#include "devlib.hpp"

#include <functional>
#include <memory>
#include <string>

class Simulator;
class StopSignal;
class Worker;

struct UpgradeParams {
	std::string sn;
	DevUpgrade::DevUgTaskType type = DevUpgrade::DevUgTaskFirmware;
	std::string file;
	std::string fwDir;
	std::string patchDir;
	std::string logDir;
};

using UpgradeReport = std::function<void(int progress, DevUpgrade::DevUgErrType err)>;

// Runs the whole task and reports as DevUpgrade documents; returns early without a report when
// stopped.
void runUpgradeTask(Simulator &sim, const UpgradeParams &params, StopSignal &stop, const UpgradeReport &report);

class UpgradeTask {
public:
	UpgradeParams params;
	DevUpgrade::ProgressCallback callback;
	void *context = nullptr;
	std::shared_ptr<Worker> worker;
};
