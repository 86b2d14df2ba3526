/*
 * Holds one upgrade task's parameters and progress callback. start hands copies of them to a
 * worker thread of the opened simulator, and the destructor stops and joins that worker.
 */
#include "devlib.hpp"
#include "devlib-log.hpp"
#include "sim/simulator.hpp"
#include "sim/upgrade-task.hpp"

DevUpgrade::DevUpgrade(const std::string &sn, DevUgTaskType type, const std::string &file)
	: task(new UpgradeTask)
{
	task->params.sn = sn;
	task->params.type = type;
	task->params.file = file;
}

DevUpgrade::~DevUpgrade()
{
	if (task->worker)
		task->worker->stopAndJoin();
}

void DevUpgrade::setFwDir(const std::string &dir)
{
	task->params.fwDir = dir;
}

void DevUpgrade::setUgPatchDir(const std::string &dir)
{
	task->params.patchDir = dir;
}

void DevUpgrade::setLogDir(const std::string &dir)
{
	task->params.logDir = dir;
}

void DevUpgrade::setUgProgressCallback(ProgressCallback callback, void *context)
{
	task->callback = std::move(callback);
	task->context = context;
}

int DevUpgrade::start()
{
	// A task starts at most once; a second start logs a warning and returns -1.
	if (task->worker) {
		dev_log(DEV_LOG_WARNING, "task for %s started twice", task->params.sn.c_str());
		return -1;
	}
	std::shared_ptr<Simulator> sim = openedSimulator();
	// The thread works on copies, so later setter calls never race with it.
	UpgradeParams params = task->params;
	ProgressCallback callback = task->callback;
	void *context = task->context;
	Simulator *simulator = sim.get();
	if (sim)
		task->worker = sim->startWorker([simulator, params, callback, context](StopSignal &stop) {
			// The inner lambda takes callback and context by reference from the outer lambda's own
			// copies, which outlive the call to runUpgradeTask.
			runUpgradeTask(*simulator, params, stop, [&](int progress, DevUgErrType err) {
				if (callback)
					callback(context, progress, err);
			});
		});
	// With no opened simulator the callback is still called once, with progress -1 and
	// DevUgErrNone, before start returns -1.
	if (!task->worker) {
		dev_log(DEV_LOG_ERROR, "task for %s not started: device library closed", params.sn.c_str());
		if (callback)
			callback(context, -1, DevUgErrNone);
		return -1;
	}
	return 0;
}
