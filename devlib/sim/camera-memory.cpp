/*
 * Keeps a camera's firmware version, USB mode and free SD space in a small JSON file so they carry
 * over between runs. recall() takes the scenario's state, overlays the file's values when every
 * one of them checks, and records the resulting text. keep() rewrites the file only when the
 * state's text differs from that record. It writes through QSaveFile, so a failed write leaves the
 * previous file whole.
 */
#include "camera-memory.hpp"
#include "devlib-log.hpp"
#include "fw-package.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <filesystem>

namespace {

// Only these three fields are stored, and keep() detects a change by comparing this text.
std::string keptText(const CameraState &state)
{
	QJsonObject object{{"version", QString::fromStdString(state.version)},
			   {"mode", QString::fromStdString(deviceModeName(state.mode))},
			   {"sdFree", state.sdFree}};
	return QJsonDocument(object).toJson().toStdString();
}

// The file's values as settings, all checked by the rules kestro-devsim follows.
bool parseKept(const std::string &text, CameraSettings &settings, std::string &error)
{
	QJsonParseError parseError;
	QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
	if (!document.isObject()) {
		error = "not a JSON object (" + parseError.errorString().toStdString() + ")";
		return false;
	}
	QJsonObject object = document.object();
	// One unknown key or wrongly typed value rejects the whole file. sdFree must be a whole number
	// with absolute value at most 65535, so 12.5 or 70000 fail.
	for (auto it = object.begin(); it != object.end(); ++it) {
		std::string key = it.key().toStdString();
		double number = it.value().toDouble();
		if ((key == "version" || key == "mode") && it.value().isString()) {
			settings.emplace_back(key, it.value().toString().toStdString());
		} else if (key == "sdFree" && it.value().isDouble() && std::fabs(number) <= 65535 &&
			   number == std::floor(number)) {
			settings.emplace_back(key, std::to_string(int(number)));
		} else {
			error = "unknown key or unfit value '" + key + "'";
			return false;
		}
	}
	return true;
}

} // namespace

CameraMemory::CameraMemory(std::string path_) : path(std::move(path_)) {}

void CameraMemory::recall(CameraState &state)
{
	std::error_code ec;
	// With no path, or no file there, the state stays as the scenario set it and nothing is
	// logged.
	if (!path.empty() && std::filesystem::exists(path, ec)) {
		std::string text, error;
		CameraSettings settings;
		if (FwPackage::readFile(path, text, error) && parseKept(text, settings, error) &&
		    applyCameraSettings(state, settings, false, error))
			dev_log(DEV_LOG_INFO, "device %s: firmware %s, usb mode %s, sd free %d from %s", state.sn.c_str(),
				state.version.c_str(), deviceModeName(state.mode).c_str(), state.sdFree, path.c_str());
		else
			dev_log(DEV_LOG_ERROR, "devsim state %s cannot be used (%s): device %s starts as the scenario says",
				path.c_str(), error.c_str(), state.sn.c_str());
	}
	// Recorded even when the file was unusable, so keep() writes only once the state has changed.
	kept = keptText(state);
}

void CameraMemory::keep(const CameraState &state)
{
	std::string text = keptText(state);
	if (path.empty() || text == kept)
		return;
	std::error_code ec;
	// Any failure here shows up later as a failed open.
	std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
	QSaveFile file(QString::fromStdString(path));
	bool written = file.open(QIODevice::WriteOnly) &&
		       file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
	if (!written) {
		dev_log(DEV_LOG_WARNING, "devsim state %s cannot be written: %s", path.c_str(),
			file.errorString().toUtf8().constData());
		return;
	}
	// kept moves only after a successful commit, so a failed write is tried again on the next
	// keep().
	kept = text;
}
