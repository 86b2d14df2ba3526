/*
 * Turns scenario JSON into a Scenario of timing values and simulated cameras, and logs each
 * problem instead of failing. loadScenario reads the file and passes the bytes to parseScenario,
 * which checks the root object, reads the optional timing object through parseTiming and each
 * camera entry through parseCamera. Camera values pass through valueText, so settings always
 * receive text, and they are checked by applyCameraSetting and consistentCameraState. A bad timing
 * object falls back to default timing. A bad camera entry is skipped while the others stay, and
 * serials must be valid and distinct.
 */
#include "scenario.hpp"
#include "devlib-log.hpp"
#include "fw-package.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <set>

namespace {

// Upper limit for every timing entry: 600000 ms, ten minutes.
const int maxDelayMs = 600000;

// Every setting takes numbers far below this; larger ones are refused before any conversion.
const double largestWholeNumber = 1e15;

// Scenario values may be JSON numbers, booleans or strings; settings take them as text.
bool valueText(const QJsonValue &value, std::string &text)
{
	// Read before the type is known but used only in the number branch. For example, 40 gives
	// "40", while 40.5 and 1e16 are refused, which keeps the qint64 conversion in range. Null,
	// arrays and objects return false.
	double number = value.toDouble();
	if (value.isString())
		text = value.toString().toStdString();
	else if (value.isBool())
		text = value.toBool() ? "true" : "false";
	else if (value.isDouble() && std::fabs(number) <= largestWholeNumber && number == std::floor(number))
		text = std::to_string(qint64(number));
	else
		return false;
	return true;
}

bool parseTiming(const QJsonObject &object, Timing &timing, std::string &error)
{
	// Maps each accepted JSON key to its Timing member. Keys absent from the object keep the
	// defaults from Timing.
	const std::pair<const char *, int *> fields[] = {
		{"plugMs", &timing.plugMs},     {"restartMs", &timing.restartMs}, {"upgradeMs", &timing.upgradeMs},
		{"logMs", &timing.logMs},       {"copyMs", &timing.copyMs},       {"modeSwitchMs", &timing.modeSwitchMs},
	};
	for (auto it = object.begin(); it != object.end(); ++it) {
		int *field = nullptr;
		for (const auto &known : fields)
			if (it.key() == known.first)
				field = known.second;
		// The default of -1 makes a non-number fail the range test as well. A fraction is
		// truncated on assignment, so 400.7 is stored as 400.
		double ms = it.value().toDouble(-1);
		// One unknown or out-of-range key fails the whole object, even though earlier keys may
		// already have been written.
		if (!field || !it.value().isDouble() || ms < 0 || ms > maxDelayMs) {
			error = "timing '" + it.key().toStdString() + "' is unknown or not 0.." +
				std::to_string(maxDelayMs) + " ms";
			return false;
		}
		*field = int(ms);
	}
	return true;
}

bool parseCamera(const QJsonObject &object, ScenarioCamera &camera, std::string &error)
{
	for (auto it = object.begin(); it != object.end(); ++it) {
		std::string key = it.key().toStdString();
		std::string text;
		// Faults come as a nested object, so they are handled before the plain-value check. Each
		// fault goes to applyCameraSetting with the fault flag set.
		if (key == "faults") {
			if (!it.value().isObject()) {
				error = "faults must be an object";
				return false;
			}
			QJsonObject faults = it.value().toObject();
			for (auto f = faults.begin(); f != faults.end(); ++f) {
				if (!valueText(f.value(), text)) {
					error = "fault '" + f.key().toStdString() + "' has no plain value or a number out of range";
					return false;
				}
				if (!applyCameraSetting(camera.state, f.key().toStdString(), text, true, error))
					return false;
			}
		} else if (!valueText(it.value(), text)) {
			error = "'" + key + "' has no plain value or a number out of range";
			return false;
		} else if (key == "sn") {
			camera.state.sn = text;
		} else if (key == "product") {
			const FwPackage::ProductType *type = FwPackage::findProductType(text);
			if (!type) {
				error = "unknown product '" + text + "'";
				return false;
			}
			camera.state.productType = type->type;
		} else if (key == "plugged") {
			// valueText also accepts strings such as "true", so plugged is checked separately to
			// be a real JSON boolean.
			if (!it.value().isBool()) {
				error = "plugged must be true or false";
				return false;
			}
			camera.plugged = it.value().toBool();
		} else if (!applyCameraSetting(camera.state, key, text, false, error)) {
			return false;
		}
	}
	// Checked after the loop, so product is required wherever it appears among the keys.
	if (!object.contains("product")) {
		error = "no product";
		return false;
	}
	return consistentCameraState(camera.state, error);
}

} // namespace

// origin is used only in log messages. A root that is not an object gives default timing and no
// cameras.
Scenario parseScenario(const std::string &json, const std::string &origin)
{
	Scenario scenario;
	QJsonParseError parseError;
	QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
	if (!document.isObject()) {
		dev_log(DEV_LOG_ERROR, "scenario %s: not a JSON object (%s at offset %d), no cameras", origin.c_str(),
			qPrintable(parseError.errorString()), int(parseError.offset));
		return scenario;
	}
	QJsonObject root = document.object();
	for (auto it = root.begin(); it != root.end(); ++it) {
		if (it.key() != "timing" && it.key() != "cameras")
			dev_log(DEV_LOG_WARNING, "scenario %s: unknown key '%s' ignored", origin.c_str(),
				qPrintable(it.key()));
	}

	// error is shared by the timing and camera steps. If it is still empty after a timing failure,
	// the timing value was not an object.
	std::string error;
	if (root.contains("timing") && (!root.value("timing").isObject() ||
					!parseTiming(root.value("timing").toObject(), scenario.timing, error))) {
		dev_log(DEV_LOG_ERROR, "scenario %s: bad timing: %s; default timing used", origin.c_str(),
			error.empty() ? "not an object" : error.c_str());
		// Reset because parseTiming may have stored some fields before it failed.
		scenario.timing = Timing();
	}

	// A missing "cameras" key is not an array either, so it also gives no cameras.
	if (!root.value("cameras").isArray()) {
		dev_log(DEV_LOG_ERROR, "scenario %s: 'cameras' is not a list, no cameras", origin.c_str());
		return scenario;
	}
	// The first entry with a serial is kept. A later entry with the same serial fails the insert
	// and is skipped as "listed twice".
	std::set<std::string> serials;
	QJsonArray cameras = root.value("cameras").toArray();
	for (int i = 0; i < cameras.size(); i++) {
		ScenarioCamera camera;
		// Every branch sets or clears error, because it may still hold a message from the timing
		// step or from an earlier camera. When parseCamera fails, its own message stands.
		bool ok = cameras.at(i).isObject() && parseCamera(cameras.at(i).toObject(), camera, error);
		if (!cameras.at(i).isObject())
			error = "not an object";
		else if (ok && !validSerial(camera.state.sn))
			error = "missing or invalid serial '" + camera.state.sn + "'";
		else if (ok && !serials.insert(camera.state.sn).second)
			error = "serial " + camera.state.sn + " listed twice";
		else if (ok)
			error.clear();
		if (!error.empty()) {
			// i + 1 gives the 1-based position of the entry in the list.
			dev_log(DEV_LOG_ERROR, "scenario %s: camera %d skipped: %s", origin.c_str(), i + 1, error.c_str());
			continue;
		}
		scenario.cameras.push_back(camera);
	}
	return scenario;
}

// A read failure returns a Scenario with default timing and no cameras. The path serves as the
// origin in log messages.
Scenario loadScenario(const std::string &path)
{
	std::string bytes, error;
	if (!FwPackage::readFile(path, bytes, error)) {
		dev_log(DEV_LOG_ERROR, "scenario: %s, no cameras", error.c_str());
		return Scenario();
	}
	return parseScenario(bytes, path);
}
