/*
 * Reads a policy file from a descriptor in one bounded pass and parses it as a JSON object with
 * schema 1. Each entry under products is checked against the known product models and then parsed
 * into a ProductPolicy. Parsing stops at the first bad entry with an error naming that product.
 * holdReason later judges a single release version against the block list and the maximum.
 */
#include "cli/policy.hpp"

#include "service/common-util.hpp"
#include "service/product-type.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Policy files are a few lines; anything far larger is not one.
const qint64 maxPolicySize = 1024 * 1024;

// Only a name exactly equal to a productModels entry's name is known, so differences in case or
// spacing are refused.
bool KnownProduct(const QString &name)
{
	for (const ProductModel &model : productModels) {
		if (name == model.name)
			return true;
	}
	return false;
}

// Reads the whole of a regular file of at most maxPolicySize bytes. Opened without blocking and
// judged by its descriptor, so a FIFO, a device or a folder is refused at once and never read.
bool ReadPolicyFile(const QString &path, QByteArray &text, QString &error)
{
	const auto failed = [&](const QString &why) {
		error = QString("the policy %1 %2").arg(path, why);
		return false;
	};
	// O_NONBLOCK makes open return at once even on a FIFO with no writer, so the fstat check below
	// can refuse it.
	const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return failed("cannot be read: " + QString::fromLocal8Bit(strerror(errno)));
	struct stat status;
	if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
		close(fd);
		return failed("is not a regular file");
	}
	// One byte more than allowed tells a file that is too large, also one that grows while read.
	text.resize(maxPolicySize + 1);
	qint64 got = 0;
	// read may return fewer bytes than asked, so this loops until the buffer is full or end of
	// file is reached.
	while (got < text.size()) {
		const ssize_t read = ::read(fd, text.data() + got, size_t(text.size() - got));
		if (read < 0 && errno == EINTR)
			continue;
		if (read < 0) {
			const int readError = errno;
			close(fd);
			return failed("cannot be read: " + QString::fromLocal8Bit(strerror(readError)));
		}
		if (read == 0)
			break;
		got += read;
	}
	close(fd);
	// Example: a 1048577-byte file fills all 1048577 bytes and is refused, while a file of exactly
	// 1048576 bytes reaches end of file and passes.
	if (got > maxPolicySize)
		return failed(QString("is larger than %1 bytes").arg(maxPolicySize));
	text.truncate(got);
	return true;
}

bool IsVersion(const QJsonValue &value)
{
	return value.isString() && CommUtil::isVersionString(value.toString());
}

// One product's entry: "newest", "a.b.c.d", or {"minimum", "maximum", "block"}, each optional.
bool ParseProduct(const QJsonValue &value, ProductPolicy &product, QString &error)
{
	product.written = value;
	if (value.isString()) {
		if (value.toString() == "newest")
			return true;
		// A plain string other than "newest" is stored as the minimum first and only then checked
		// to be a version.
		product.minimum = value.toString();
		if (IsVersion(value))
			return true;
		error = "wants \"newest\", a version a.b.c.d, or {\"minimum\", \"maximum\", \"block\"}";
		return false;
	}
	if (!value.isObject()) {
		error = "wants \"newest\", a version a.b.c.d, or {\"minimum\", \"maximum\", \"block\"}";
		return false;
	}
	const QJsonObject pins = value.toObject();
	// Any key outside the three is an error, so a misspelt key is reported rather than ignored.
	for (const QString &key : pins.keys()) {
		if (key != "minimum" && key != "maximum" && key != "block") {
			error = QString("unknown key \"%1\" (minimum, maximum, block)").arg(key);
			return false;
		}
	}
	const QJsonValue minimum = pins.value("minimum");
	// An absent minimum reads as an empty string and passes; a present value that is not a string
	// fails IsVersion.
	if (!minimum.isUndefined() && minimum.toString() != "newest" && !IsVersion(minimum)) {
		error = "\"minimum\" wants \"newest\" or a version a.b.c.d";
		return false;
	}
	// Both "newest" and an absent minimum leave minimum empty, which wantsNewest reads as wanting
	// the newest release.
	if (minimum.toString() != "newest")
		product.minimum = minimum.toString();
	const QJsonValue maximum = pins.value("maximum");
	if (!maximum.isUndefined() && !IsVersion(maximum)) {
		error = "\"maximum\" wants a version a.b.c.d";
		return false;
	}
	product.maximum = maximum.toString();
	if (!product.minimum.isEmpty() && !product.maximum.isEmpty() &&
	    CommUtil::verStrToUint(product.minimum) > CommUtil::verStrToUint(product.maximum)) {
		error = "\"minimum\" is above \"maximum\"";
		return false;
	}
	const QJsonValue block = pins.value("block");
	if (!block.isUndefined() && !block.isArray()) {
		error = "\"block\" wants a list of versions a.b.c.d";
		return false;
	}
	for (const QJsonValue &version : block.toArray()) {
		if (!IsVersion(version)) {
			error = "\"block\" wants a list of versions a.b.c.d";
			return false;
		}
		product.block.append(version.toString());
	}
	return true;
}

} // namespace

bool Policy::load(const QString &path, Policy &policy, QString &error)
{
	QByteArray text;
	return ReadPolicyFile(path, text, error) && parse(text, path, policy, error);
}

bool Policy::parse(const QByteArray &text, const QString &path, Policy &policy, QString &error)
{
	QJsonParseError parseError;
	const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
	if (!document.isObject()) {
		error = QString("the policy %1 is no JSON object: %2").arg(path, parseError.errorString());
		return false;
	}
	const QJsonObject root = document.object();
	// A missing schema reads as 0 and fails this check.
	if (root.value("schema").toInt() != 1 || !root.value("products").isObject()) {
		error = QString("the policy %1 needs \"schema\": 1 and a \"products\" object").arg(path);
		return false;
	}
	const QJsonObject products = root.value("products").toObject();
	// Entries parsed before a failing one stay in policy, so policy is complete only when true is
	// returned.
	for (auto it = products.begin(); it != products.end(); ++it) {
		if (!KnownProduct(it.key())) {
			error = QString("the policy names an unknown product \"%1\"").arg(it.key());
			return false;
		}
		ProductPolicy product;
		if (!ParseProduct(it.value(), product, error)) {
			error = QString("the policy's %1: %2").arg(it.key(), error);
			return false;
		}
		policy.products.insert(it.key(), product);
	}
	return true;
}

QString ProductPolicy::holdReason(const QString &version) const
{
	if (block.contains(version))
		return QString("%1 is blocked by the policy").arg(version);
	// The maximum itself may be installed; only versions strictly above it are held back.
	if (!maximum.isEmpty() && CommUtil::verStrToUint(version) > CommUtil::verStrToUint(maximum))
		return QString("%1 is above the policy's maximum %2").arg(version, maximum);
	return QString();
}
