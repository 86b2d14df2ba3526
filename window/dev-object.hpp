#pragma once

#include "service/product-type.hpp"

#include <QString>

#include <string>

// The program's record of one connected camera; the camera itself is looked up again by serial
// whenever it must be asked something. Shared through std::shared_ptr.
class DevObject {
public:
	QString name;
	std::string sn;
	// Set by the creator as soon as the library confirms the camera.
	int productType = ProductNone;
	bool selected;

	DevObject(std::string sn, QString name);
	~DevObject();

	// Display text of the product type; "no device" for values outside the known types.
	QString productTypeString() const;
};
