#pragma once

#include <QJsonObject>
#include <QString>

#include <util/config-file.h>

#include <string>

class Device;

// The display name the window shows for a camera: the one remembered in global.ini, else the
// product name.
QString DisplayName(config_t *config, const std::string &sn, int productType);

// The fields every camera result starts with: serial, name, product.
QJsonObject CameraHeader(const std::string &sn, const QString &name, int productType);

// What list shows of a camera: the header, firmware line, version, mode, battery and SD card.
QJsonObject DescribeCamera(Device &device, const QString &name);

// "uvc", "mtp", "boot", or "unknown".
QString ModeName(int mode);
