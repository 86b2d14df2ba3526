#pragma once

// The camera models: how the device library numbers them and what every part of the program
// calls them. A new model is one row of the table below.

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

struct ProductModel {
	ProductType type;
	const char *name;       // as kestroctl lists it and policies name it, e.g. "ZorinAir"
	const char *reportName; // as the registration report names it
	const char *localeKey;  // the display name in the device menu
};

// Every known model, in the library's numbering.
inline constexpr ProductModel productModels[] = {
	{ProductZorin, "Zorin", "KESTRO Zorin", "Main.Zorin"},
	{ProductZorin4K, "Zorin4K", "KESTRO Zorin4K", "Main.Zorin4K"},
	{ProductZorin2, "Zorin2", "KESTRO Zorin2", "Main.Zorin2"},
	{ProductZorinAir, "ZorinAir", "KESTRO VexaAir", "Main.ZorinAir"},
	{ProductPavo, "Pavo", "KESTRO Pavo", "Main.Pavo"},
	{ProductPavo4K, "Pavo4K", "KESTRO Pavo4K", "Main.Pavo4K"},
	{ProductIlo, "Ilo", "KESTRO Ilo", "Main.Ilo"},
	{ProductQuillbox, "Quillbox", "KESTRO Quillbox", "Main.Quillbox"},
};

// The model of a product type; null for values outside the known types.
inline const ProductModel *FindProductModel(int type)
{
	for (const ProductModel &model : productModels) {
		if (model.type == type)
			return &model;
	}
	return nullptr;
}

// The product's name as kestroctl lists it and policies name it; "Unknown" for other values.
inline const char *ProductName(int type)
{
	const ProductModel *model = FindProductModel(type);
	return model ? model->name : "Unknown";
}
