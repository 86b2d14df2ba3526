#pragma once

#include <QJsonObject>
#include <QString>

#include <util/config-file.h>

#include <string>

class Device;

// The display name the window shows for a camera: the one remembered in global.ini, else the
// product name.
QString DisplayName(config_t *config, const std::string &sn, int productType);

// What list shows of a camera besides its serial, name and product: firmware line, version,
// mode, orientation, battery and SD card.
QJsonObject DescribeCamera(Device &device);

// "uvc", "mtp", "boot", or "unknown".
QString ModeName(int mode);
