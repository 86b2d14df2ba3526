/*
 * Creates and destroys the per-camera record, logging each destruction with the escaped serial,
 * and turns the product type into localised text.
 */
#include "window/dev-object.hpp"

#include "service/common-util.hpp"
#include "window/ks-app.hpp"

#include <util/base.h>

#include <utility>

DevObject::DevObject(std::string sn, QString name) : name(std::move(name)), sn(std::move(sn)), selected(false) {}

DevObject::~DevObject()
{
	blog(LOG_INFO, "delete device object: %s", CommUtil::logEscaped(sn).constData());
}

QString DevObject::productTypeString() const
{
	const ProductModel *model = FindProductModel(productType);
	return QString::fromUtf8(LocaleText(model ? model->localeKey : "Main.NoDevice"));
}
