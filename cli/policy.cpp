#include "cli/policy.hpp"

#include "service/product-type.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Policy files are a few lines; anything far larger is not one.
const qint64 maxPolicySize = 1024 * 1024;

bool KnownProduct(const QString &name)
{
	for (const ProductModel &model : productModels) {
		if (name == model.name)
			return true;
	}
	return false;
}

bool IsVersion(const QString &text)
{
	static const QRegularExpression version("^(0|[1-9][0-9]{0,2})(\\.(0|[1-9][0-9]{0,2})){3}$");
	if (!version.match(text).hasMatch())
		return false;
	for (const QString &part : text.split('.')) {
		if (part.toInt() > 255)
			return false;
	}
	return true;
}

} // namespace

bool Policy::load(const QString &path, Policy &policy, QString &error)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		error = QString("cannot read the policy %1: %2").arg(path, file.errorString());
		return false;
	}
	if (file.size() > maxPolicySize) {
		error = QString("the policy %1 is too large").arg(path);
		return false;
	}
	QJsonParseError parseError;
	const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
	if (!document.isObject()) {
		error = QString("the policy %1 is no JSON object: %2").arg(path, parseError.errorString());
		return false;
	}
	const QJsonObject root = document.object();
	if (root.value("schema").toInt() != 1 || !root.value("products").isObject()) {
		error = QString("the policy %1 needs \"schema\": 1 and a \"products\" object").arg(path);
		return false;
	}
	const QJsonObject products = root.value("products").toObject();
	for (auto it = products.begin(); it != products.end(); ++it) {
		const QString want = it.value().toString();
		if (!KnownProduct(it.key())) {
			error = QString("the policy names an unknown product \"%1\"").arg(it.key());
			return false;
		}
		if (want != "newest" && !IsVersion(want)) {
			error = QString("the policy wants \"newest\" or a version a.b.c.d for %1").arg(it.key());
			return false;
		}
		policy.products.insert(it.key(), want);
	}
	return true;
}
