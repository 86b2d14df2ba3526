#pragma once

#include <QString>

#include <string>

// Product types as the device library numbers them (Device::productType()).
enum ProductType {
	ProductZorin = 0,
	ProductZorin4K = 1,
	ProductZorin2 = 2,
	ProductZorinAir = 3,
	ProductPavo = 4,
	ProductPavo4K = 5,
	ProductIlo = 6,
	ProductQuillbox = 7,
	ProductNone = 8,
};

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
