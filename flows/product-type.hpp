#pragma once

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
