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
	static const char *const keys[] = {"Main.Zorin", "Main.Zorin4K", "Main.Zorin2", "Main.ZorinAir",
					   "Main.Pavo",  "Main.Pavo4K",  "Main.Ilo",    "Main.Quillbox"};
	bool known = productType >= ProductZorin && productType <= ProductQuillbox;
	return QString::fromUtf8(LocaleText(known ? keys[productType] : "Main.NoDevice"));
}
