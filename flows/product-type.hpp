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

// The product's name as kestroctl lists it and policies name it, e.g. "ZorinAir"; "Unknown"
// for values outside the known types.
inline const char *ProductName(int type)
{
	static const char *const names[] = {"Zorin", "Zorin4K", "Zorin2", "ZorinAir", "Pavo", "Pavo4K", "Ilo", "Quillbox"};
	return type >= ProductZorin && type <= ProductQuillbox ? names[type] : "Unknown";
}
