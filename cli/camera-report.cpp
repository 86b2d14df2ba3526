/*
 * Turns what the device library reports about a camera into kestroctl's output: a display name
 * that prefers the remembered name over the product name, a mode word, and a JSON object whose
 * status keys are filled only when the status query succeeds.
 */
#include "cli/camera-report.hpp"

#include "app/app-config.hpp"
#include "service/product-type.hpp"

#include <devlib.hpp>

QString DisplayName(config_t *config, const std::string &sn, int productType)
{
	// A null config skips the lookup, and an empty remembered name also falls through to the
	// product name.
	const std::optional<QString> remembered = config ? RememberedName(config, sn) : std::nullopt;
	if (remembered && !remembered->isEmpty())
		return *remembered;
	return QString::fromUtf8(ProductName(productType));
}

QString ModeName(int mode)
{
	switch (mode) {
	case Device::DevModeUvc:
		return "uvc";
	case Device::DevModeMtp:
		return "mtp";
	case Device::DevModeBoot:
		return "boot";
	default:
		return "unknown";
	}
}

QJsonObject DescribeCamera(Device &device)
{
	const Device::DevInfo info = device.devInfo();
	Device::CameraStatus status{};
	// A nonzero return from the status query leaves orientation, battery and sd as JSON null
	// below, so those keys are present either way.
	const bool hasStatus = device.cameraGetCameraStatusU(status) == 0;

	QJsonObject camera;
	camera.insert("product_type", device.productType());
	camera.insert("line", QJsonObject{{"product", QString::fromStdString(info.product)},
					  {"branch", QString::fromStdString(info.branch)},
					  {"platform", QString::fromStdString(info.platform)}});
	camera.insert("version", QString::fromStdString(device.devVersion()));
	camera.insert("mode", ModeName(device.devMode()));
	if (!hasStatus) {
		camera.insert("orientation", QJsonValue());
		camera.insert("battery", QJsonValue());
		camera.insert("sd", QJsonValue());
		return camera;
	}
	camera.insert("orientation", status.orientation == 0 ? "landscape" : "portrait");
	camera.insert("battery", QJsonObject{{"percent", status.battery & 0x7f},
					     {"charging", (status.flags & Device::StatusFlagCharging) != 0}});
	const bool sd = (status.flags & Device::StatusFlagSdPresent) != 0;
	// The raw SD figures are divided by 100: an sdTotal of 6400 reports total_gb 64.
	camera.insert("sd", sd ? QJsonValue(QJsonObject{{"present", true},
							{"total_gb", status.sdTotal / 100.0},
							{"free_gb", status.sdFree / 100.0}})
			       : QJsonValue(QJsonObject{{"present", false}}));
	return camera;
}
