/*
 * Holds the library's single simulator in a function-local static and serves it to the Devices
 * registry. Every registry call fetches it through openedSimulator(), which creates it on first
 * use and yields null once the library is closed. close() marks the library closed under the mutex
 * but shuts the simulator down outside it. reopen() clears the mark, so the next call builds a
 * fresh simulator.
 */
#include "devlib.hpp"
#include "devlib-log.hpp"
#include "sim/control-server.hpp"
#include "sim/simulator.hpp"

#include <cstdlib>
#include <mutex>

namespace {

// The library's one simulator. Closed at exit at the latest, so that no thread outlives the
// program.
class Library {
public:
	~Library() { close(); }

	std::shared_ptr<Simulator> opened()
	{
		std::lock_guard<std::mutex> lock(mutex);
		// The closed mark blocks re-creation, so calls after close() get null instead of a new
		// simulator.
		if (!sim && !closed) {
			const char *scenarioPath = getenv("KESTRO_DEVSIM_SCENARIO");
			bool fromScenario = scenarioPath && *scenarioPath;
			if (!fromScenario)
				dev_log(DEV_LOG_INFO, "KESTRO_DEVSIM_SCENARIO not set: no simulated cameras until "
						      "kestro-devsim adds some");
			const char *stateFolder = getenv("KESTRO_DEVSIM_STATE");
			// The control socket is open in every run, so cameras can be added to any program.
			sim = Simulator::create(fromScenario ? loadScenario(scenarioPath) : Scenario(), devsimSocketPath(),
						stateFolder ? stateFolder : "");
		}
		return closed ? nullptr : sim;
	}

	void close()
	{
		std::shared_ptr<Simulator> closing;
		{
			std::lock_guard<std::mutex> lock(mutex);
			closed = true;
			closing = sim;
		}
		// Runs after the lock is released, so code reached during shutdown that calls opened()
		// cannot block on this mutex; it finds closed and gets null.
		if (closing)
			closing->close();
	}

	void reopen()
	{
		close();
		std::lock_guard<std::mutex> lock(mutex);
		// The old simulator is released only here, so after close() it stays referenced until
		// reopen or exit.
		sim.reset();
		closed = false;
	}

private:
	std::mutex mutex;
	std::shared_ptr<Simulator> sim;
	bool closed = false;
};

Library &library()
{
	static Library instance;
	return instance;
}

} // namespace

std::shared_ptr<Simulator> openedSimulator()
{
	return library().opened();
}

void devsim_reopen()
{
	library().reopen();
}

Devices &Devices::get()
{
	static Devices devices;
	// Opening here means the first get() starts the simulator even when no other call follows.
	library().opened();
	return devices;
}

void Devices::close()
{
	library().close();
}

void Devices::setDevChangedCallback(DevChangedCallback callback, void *context)
{
	if (std::shared_ptr<Simulator> sim = openedSimulator())
		sim->setDevChangedCallback(std::move(callback), context);
}

std::shared_ptr<Device> Devices::getDevBySn(const std::string &sn)
{
	std::shared_ptr<Simulator> sim = openedSimulator();
	return sim ? sim->connectedDevice(sn) : nullptr;
}

std::list<std::shared_ptr<Device>> Devices::getDevList()
{
	std::shared_ptr<Simulator> sim = openedSimulator();
	return sim ? sim->connectedDevices() : std::list<std::shared_ptr<Device>>();
}
