#pragma once

// The simulated bus: which cameras exist, which are plugged, who hears about it, and every
// library thread. One Simulator lives from the library's opening to Devices::close().

#include "devlib.hpp"
#include "job-thread.hpp"
#include "scenario.hpp"
#include "worker.hpp"

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ControlServer;
class SimCamera;

class Simulator : public std::enable_shared_from_this<Simulator> {
public:
	// Cameras of the scenario are plugged after timing.plugMs; with a control socket path,
	// kestro-devsim can reach the simulator there. With a state folder, each camera keeps its
	// version, USB mode and SD card there across runs, and starts from what it kept.
	static std::shared_ptr<Simulator> create(const Scenario &scenario, const std::string &controlSocket,
						 const std::string &stateFolder = std::string());
	~Simulator();

	void close();
	const Timing &timing() const { return delays; }

	void setDevChangedCallback(Devices::DevChangedCallback callback, void *context);
	std::shared_ptr<Device> connectedDevice(const std::string &sn);
	std::list<std::shared_ptr<Device>> connectedDevices();
	// Every known camera, plugged or not, in the order they were added.
	std::vector<std::shared_ptr<SimCamera>> cameras();
	std::shared_ptr<SimCamera> camera(const std::string &sn);

	// Adds a camera, plugged after timing.plugMs when plug is true. A camera that kept a state
	// in the state folder starts from it.
	bool addCamera(const CameraState &state, bool plug, std::string &error);
	// Each request replaces whatever plugging the camera still had pending: a camera unplugged
	// while it plugs in or restarts stays away until it is plugged again.
	void plug(const std::string &sn, int delayMs);
	void unplug(const std::string &sn);
	// On the bus, or about to come (plugging in, restarting, switching USB mode).
	bool pluggedOrComing(const std::string &sn);
	// Unplugged now, plugged again after downMs (restart, USB mode switch).
	void reenumerate(const std::string &sn, int downMs);

	// The camera's own folder (its SD card's files live there): in the state folder, or else in a
	// temporary folder of this run that close() removes; empty when none could be made.
	std::string cameraFolder(const std::string &sn) const;

	// A task on its own library thread; null once closed. close() stops and joins it.
	std::shared_ptr<Worker> startWorker(std::function<void(StopSignal &)> body);

	// Work that blocks a caller's thread (the MTP copy) registers itself, so that close() can
	// cut it short and wait for it. enterBlockingCall is false once closed.
	bool enterBlockingCall();
	void leaveBlockingCall();
	// Sleeps, or returns false at once when the library closes.
	bool sleepUnlessClosing(int ms);

private:
	struct Entry {
		std::shared_ptr<SimCamera> camera;
		std::shared_ptr<Device> device; // the handle of the latest plugging
		uint64_t pendingRequest = 0; // plug jobs of older requests do nothing
		bool plugComing = false;     // the pending request ends plugged
		bool reportedPlugged = false; // what the current callback was last told
	};

	explicit Simulator(const Timing &timing);
	// The state folder when one is given and can be made, else a temporary folder of this run.
	void openCamerasFolder(const std::string &stateFolder);
	void setPlugged(const std::string &sn, bool plugged, uint64_t request);
	// Reports run on the job thread, holding lock (on mutex) before and after, but not while
	// the callback runs.
	void replayPlugged(std::unique_lock<std::mutex> &lock);
	void report(std::unique_lock<std::mutex> &lock, const std::string &sn, bool plugged);
	uint64_t newRequest(Entry &entry, bool endsPlugged);

	const Timing delays;
	// Set once in create(): the state folder, or a temporary one.
	std::string camerasFolder;
	bool keepsState = false;

	std::mutex mutex;
	std::map<std::string, Entry> entries;
	std::vector<std::string> addedOrder;
	std::list<std::string> pluggedOrder;
	uint64_t lastRequest = 0;
	bool closed = false;
	std::vector<std::shared_ptr<Worker>> workers;
	int blockingCalls = 0;
	std::condition_variable blockingCallsDone;
	StopSignal closing;

	// Under mutex. No lock is held while the callback runs, so that replacing it never waits for
	// more than the one report under way, however many follow.
	Devices::DevChangedCallback callback;
	void *callbackContext = nullptr;
	uint64_t callbackGeneration = 0; // counts replacements
	bool replayPending = false;
	bool reporting = false;
	uint64_t reportingGeneration = 0; // of the callback a report under way calls
	std::thread::id reportingThread;
	std::condition_variable reportDone;

	std::unique_ptr<ControlServer> control;
	JobThread jobs;
};

// Closes the library and lets the next Devices::get() open it again with a fresh scenario.
// For tests, which need several libraries in one process.
void devsim_reopen();

// The library's simulator, opened on first use; null once Devices::close() ran.
std::shared_ptr<Simulator> openedSimulator();
