/*
 * Owns the simulated cameras keyed by serial, keeps the order they were added and the order they
 * were plugged, and reports plug changes to a single callback. plug, unplug and reenumerate only
 * stamp the entry with a new request number and post jobs. setPlugged applies a job only while its
 * number is still the latest, so a newer request cancels older ones. Reports run with the mutex
 * unlocked, and a new callback first receives a replay of every plugged camera. close() ends
 * everything in a fixed order: the control server, the closing signal, blocking calls, workers,
 * jobs, and finally the cameras and folder.
 */
#include "simulator.hpp"
#include "camera-memory.hpp"
#include "control-server.hpp"
#include "devlib-log.hpp"
#include "sim-camera.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

Simulator::Simulator(const Timing &timing) : delays(timing) {}

std::shared_ptr<Simulator> Simulator::create(const Scenario &scenario, const std::string &controlSocket,
					      const std::string &stateFolder)
{
	// The Simulator lives in a shared_ptr because addCamera passes weak_from_this to every camera.
	// The folder is opened first, since addCamera reads keepsState and cameraFolder.
	std::shared_ptr<Simulator> sim(new Simulator(scenario.timing));
	sim->openCamerasFolder(stateFolder);
	for (const ScenarioCamera &camera : scenario.cameras) {
		std::string error;
		sim->addCamera(camera.state, camera.plugged, error);
	}
	if (!controlSocket.empty())
		sim->control = ControlServer::start(*sim, controlSocket);
	dev_log(DEV_LOG_INFO, "device library opened: %zu simulated cameras", scenario.cameras.size());
	return sim;
}

void Simulator::openCamerasFolder(const std::string &stateFolder)
{
	// State is kept only when the given folder could be made. Otherwise a temporary folder is
	// used, which close() removes.
	if (!stateFolder.empty()) {
		std::error_code ec;
		std::filesystem::create_directories(stateFolder, ec);
		if (!ec) {
			camerasFolder = stateFolder;
			keepsState = true;
			dev_log(DEV_LOG_INFO, "simulated cameras keep their firmware, usb mode and sd card in %s",
				stateFolder.c_str());
			return;
		}
		dev_log(DEV_LOG_ERROR, "devsim state folder %s cannot be made (%s): the cameras keep nothing this run",
			stateFolder.c_str(), ec.message().c_str());
	}
	std::string pattern = (std::filesystem::temp_directory_path() / "kestro-devsim-XXXXXX").string();
	// mkdtemp fills in the XXXXXX in place, which is why it gets the string's own buffer. On
	// failure camerasFolder stays empty, and SD copies are then refused.
	if (mkdtemp(&pattern[0]))
		camerasFolder = pattern;
	else
		dev_log(DEV_LOG_ERROR, "no folder for the simulated cameras' files in %s: %s", pattern.c_str(),
			strerror(errno));
}

Simulator::~Simulator()
{
	close();
}

// Running close() a second time does nothing. Setting closed first makes startWorker,
// enterBlockingCall and setDevChangedCallback refuse from then on.
void Simulator::close()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (closed)
			return;
		closed = true;
	}
	control.reset();
	// Wakes the sleeps in copies, so the blocking-call wait below can end.
	closing.requestStop();

	std::vector<std::shared_ptr<Worker>> running;
	{
		std::unique_lock<std::mutex> lock(mutex);
		// The workers are taken out under the lock but joined without it, because they call back
		// into the Simulator.
		running.swap(workers);
		blockingCallsDone.wait(lock, [this] { return blockingCalls == 0; });
	}
	for (const std::shared_ptr<Worker> &worker : running)
		worker->stopAndJoin();
	// Stopped after the workers have been joined, since worker tasks may still post plug jobs.
	jobs.stop();

	std::lock_guard<std::mutex> lock(mutex);
	callback = nullptr;
	callbackContext = nullptr;
	// Detaching every plugged camera makes any claim still open fail its holds() check.
	for (const std::string &sn : pluggedOrder)
		entries[sn].camera->detach();
	pluggedOrder.clear();
	std::error_code ec;
	if (!keepsState && !camerasFolder.empty())
		std::filesystem::remove_all(camerasFolder, ec);
	if (ec)
		dev_log(DEV_LOG_WARNING, "cannot remove %s: %s", camerasFolder.c_str(), ec.message().c_str());
	dev_log(DEV_LOG_INFO, "device library closed");
}

void Simulator::setDevChangedCallback(Devices::DevChangedCallback newCallback, void *context)
{
	std::unique_lock<std::mutex> lock(mutex);
	if (closed)
		return;
	callback = std::move(newCallback);
	callbackContext = context;
	// The generation separates reports to this callback from reports to earlier ones.
	uint64_t generation = ++callbackGeneration;
	// The new callback has heard of nothing yet: plugged cameras are reported to it first.
	for (auto &item : entries)
		item.second.reportedPlugged = false;
	replayPending = true;
	jobs.post(
		0,
		[this] {
			std::unique_lock<std::mutex> replayLock(mutex);
			replayPlugged(replayLock);
		},
		true);
	// A report to an earlier callback may be under way; once it ends, none follows. A callback
	// replacing itself from its own report has nothing to wait for.
	if (reporting && reportingThread == std::this_thread::get_id())
		return;
	// Waits until no report is running, or until the running one is for this callback or a later
	// one.
	reportDone.wait(lock, [&] { return !reporting || reportingGeneration >= generation; });
}

void Simulator::report(std::unique_lock<std::mutex> &lock, const std::string &sn, bool plugged)
{
	// The callback is copied before unlocking, so a replacement made during the call does not
	// affect this report. Unlocking lets the callback call back into the Simulator.
	Devices::DevChangedCallback current = callback;
	void *context = callbackContext;
	reporting = true;
	reportingGeneration = callbackGeneration;
	reportingThread = std::this_thread::get_id();
	lock.unlock();
	current(sn, plugged, context);
	lock.lock();
	reporting = false;
	reportDone.notify_all();
}

// Runs on the job thread before any other report reaches a new callback.
void Simulator::replayPlugged(std::unique_lock<std::mutex> &lock)
{
	// A callback replaced during the replay starts a replay of its own.
	while (replayPending && !closed) {
		replayPending = false;
		// Copied because report unlocks the mutex and pluggedOrder may change during a call.
		std::list<std::string> plugged = pluggedOrder;
		for (const std::string &sn : plugged) {
			if (replayPending || closed || !callback)
				break;
			Entry &entry = entries[sn];
			if (entry.reportedPlugged)
				continue;
			// Marked before the report, so a setPlugged that runs meanwhile does not report the
			// same plug again.
			entry.reportedPlugged = true;
			report(lock, sn, true);
		}
	}
}

std::shared_ptr<Device> Simulator::connectedDevice(const std::string &sn)
{
	std::lock_guard<std::mutex> lock(mutex);
	for (const std::string &plugged : pluggedOrder)
		if (plugged == sn)
			return entries[sn].device;
	return nullptr;
}

std::list<std::shared_ptr<Device>> Simulator::connectedDevices()
{
	std::lock_guard<std::mutex> lock(mutex);
	std::list<std::shared_ptr<Device>> devices;
	for (const std::string &sn : pluggedOrder)
		devices.push_back(entries[sn].device);
	return devices;
}

// Lists every camera in the order it was added, plugged or not.
std::vector<std::shared_ptr<SimCamera>> Simulator::cameras()
{
	std::lock_guard<std::mutex> lock(mutex);
	std::vector<std::shared_ptr<SimCamera>> all;
	for (const std::string &sn : addedOrder)
		all.push_back(entries[sn].camera);
	return all;
}

std::shared_ptr<SimCamera> Simulator::camera(const std::string &sn)
{
	std::lock_guard<std::mutex> lock(mutex);
	auto it = entries.find(sn);
	return it == entries.end() ? nullptr : it->second.camera;
}

bool Simulator::addCamera(const CameraState &state, bool plugNow, std::string &error)
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (closed) {
			error = "library closed";
			return false;
		}
		if (!validSerial(state.sn)) {
			error = "invalid serial '" + state.sn + "' (1-32 letters, digits, '-' or '_')";
			return false;
		}
		if (entries.count(state.sn)) {
			error = "camera " + state.sn + " exists already";
			return false;
		}
		// The memory file is cameraFolder/sn/state.json, used only when state is kept. recall lets
		// saved values replace the scenario's values.
		CameraMemory memory(keepsState ? (std::filesystem::path(cameraFolder(state.sn)) / "state.json").string()
					       : std::string());
		CameraState recalled = state;
		memory.recall(recalled);
		std::shared_ptr<SimCamera> camera =
			std::make_shared<SimCamera>(recalled, weak_from_this(), std::move(memory));
		entries[state.sn] = Entry{camera, nullptr};
		addedOrder.push_back(state.sn);
	}
	// Called after the lock is released, because plug takes the lock itself.
	if (plugNow)
		plug(state.sn, delays.plugMs);
	return true;
}

// plugComing records whether the latest request ends plugged. The new number makes any earlier job
// still pending for this entry do nothing.
uint64_t Simulator::newRequest(Entry &entry, bool endsPlugged)
{
	entry.plugComing = endsPlugged;
	return entry.pendingRequest = ++lastRequest;
}

bool Simulator::pluggedOrComing(const std::string &sn)
{
	std::lock_guard<std::mutex> lock(mutex);
	auto it = entries.find(sn);
	return it != entries.end() && (it->second.camera->isConnected() || it->second.plugComing);
}

void Simulator::plug(const std::string &sn, int delayMs)
{
	std::lock_guard<std::mutex> lock(mutex);
	auto it = entries.find(sn);
	if (it == entries.end())
		return;
	uint64_t request = newRequest(it->second, true);
	jobs.post(delayMs, [this, sn, request] { setPlugged(sn, true, request); });
}

void Simulator::unplug(const std::string &sn)
{
	std::lock_guard<std::mutex> lock(mutex);
	auto it = entries.find(sn);
	if (it == entries.end())
		return;
	uint64_t request = newRequest(it->second, false);
	jobs.post(0, [this, sn, request] { setPlugged(sn, false, request); });
}

void Simulator::reenumerate(const std::string &sn, int downMs)
{
	std::lock_guard<std::mutex> lock(mutex);
	auto it = entries.find(sn);
	if (it == entries.end())
		return;
	// Both jobs share one number, so a later unplug, such as the staysAwayAfterRestart fault, also
	// cancels the coming replug. With restartMs 4000 the camera is away for about 4 s.
	uint64_t request = newRequest(it->second, true);
	jobs.post(0, [this, sn, request] { setPlugged(sn, false, request); });
	jobs.post(downMs, [this, sn, request] { setPlugged(sn, true, request); });
}

void Simulator::setPlugged(const std::string &sn, bool plugged, uint64_t request)
{
	std::unique_lock<std::mutex> lock(mutex);
	// A job taken up just before a new callback came must not overtake the cameras' replay.
	replayPlugged(lock);
	Entry &entry = entries[sn];
	if (closed || entry.pendingRequest != request)
		return;
	// Cleared once the plug job runs, even if the camera was already connected.
	if (plugged)
		entry.plugComing = false;
	if (entry.camera->isConnected() == plugged)
		return;
	if (plugged) {
		// Each plugging is a new handle; those of earlier ones answer as a camera that is gone.
		entry.device = std::make_shared<Device>(entry.camera, entry.camera->attach());
		pluggedOrder.push_back(sn);
	} else {
		entry.camera->detach();
		pluggedOrder.remove(sn);
	}
	dev_log(DEV_LOG_INFO, "device %s: %s", plugged ? "plugged" : "unplugged", sn.c_str());
	// Reported only when the callback's view differs, so the replay and live changes never report
	// the same state twice.
	if (entry.reportedPlugged == plugged || !callback)
		return;
	entry.reportedPlugged = plugged;
	report(lock, sn, plugged);
}

std::string Simulator::cameraFolder(const std::string &sn) const
{
	return camerasFolder.empty() ? std::string() : (std::filesystem::path(camerasFolder) / sn).string();
}

std::shared_ptr<Worker> Simulator::startWorker(std::function<void(StopSignal &)> body)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (closed)
		return nullptr;
	// Finished workers of earlier tasks are let go here, so the list stays short.
	for (auto it = workers.begin(); it != workers.end();)
		it = (*it)->finished() ? workers.erase(it) : it + 1;
	workers.push_back(std::make_shared<Worker>(std::move(body)));
	return workers.back();
}

bool Simulator::enterBlockingCall()
{
	std::lock_guard<std::mutex> lock(mutex);
	if (closed)
		return false;
	blockingCalls++;
	return true;
}

void Simulator::leaveBlockingCall()
{
	std::lock_guard<std::mutex> lock(mutex);
	// Wakes close(), which waits for the count to reach zero.
	if (--blockingCalls == 0)
		blockingCallsDone.notify_all();
}

bool Simulator::sleepUnlessClosing(int ms)
{
	// Returns false once close() has asked to stop; copyToSd reads that as "library closing".
	return closing.sleepFor(ms);
}
