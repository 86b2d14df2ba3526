/*
 * Pure list rules over shared DevObject records: lookup by serial, the choice of display name, and
 * the selection outcome of a removal. ChooseDisplayName collects every listed name and keeps a
 * user-given remembered name as it is. Otherwise it reuses the name of an older entry with the
 * same serial, or takes the first free numbered name. RemoveDevice erases one entry and works out
 * from the remaining selected flags what the caller should select.
 */
#include "window/device-list.hpp"

#include <algorithm>

namespace {

const int namesPerType = 10;

DevList::const_iterator FindEntry(const DevList &list, const std::string &sn)
{
	return std::find_if(list.cbegin(), list.cend(), [&](const auto &dev) { return dev->sn == sn; });
}

} // namespace

std::shared_ptr<DevObject> FindDevice(const DevList &list, const std::string &sn)
{
	auto found = FindEntry(list, sn);
	return found == list.cend() ? nullptr : *found;
}

QString FirstFreeName(const QString &typeText, const QStringList &names)
{
	const QString prefix = typeText + "-";
	for (int i = 1; i <= namesPerType; i++) {
		// With typeText Cam and the names Cam and Cam-2, the loop returns Cam-3.
		QString candidate = i == 1 ? typeText : prefix + QString::number(i);
		if (!names.contains(candidate))
			return candidate;
	}
	return prefix + QString::number(namesPerType);
}

bool IsGeneratedName(const QString &name, const QString &typeText)
{
	if (name.isEmpty() || name == typeText)
		return true;
	// Compared by code point: a digit may lie outside the basic plane.
	return name.startsWith(typeText + "-") && QChar::isDigit(name.toUcs4().back());
}

NameChoice ChooseDisplayName(const DevObject &dev, const std::optional<QString> &remembered, const DevList &list)
{
	const QString typeText = dev.productTypeString();
	QStringList names;
	for (const auto &listed : list)
		names << listed->name;

	if (!remembered)
		return {FirstFreeName(typeText, names), true};
	if (!IsGeneratedName(*remembered, typeText))
		return {*remembered, false};

	std::shared_ptr<DevObject> older = FindDevice(list, dev.sn);
	QString name = older ? older->name : FirstFreeName(typeText, names);
	// A trailing " 1" is dropped, so Cam 1 becomes Cam.
	if (name.endsWith(" 1"))
		name.chop(2);
	return {name, true};
}

SelectionAfterRemoval RemoveDevice(DevList &list, const std::string &sn)
{
	auto found = FindEntry(list, sn);
	if (found != list.cend())
		list.erase(found);

	if (list.isEmpty())
		return SelectionAfterRemoval::Nothing;
	bool anySelected = std::any_of(list.begin(), list.end(), [](const auto &dev) { return dev->selected; });
	return anySelected ? SelectionAfterRemoval::Unchanged : SelectionAfterRemoval::First;
}
