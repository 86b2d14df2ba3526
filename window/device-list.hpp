#pragma once

// Rules of the main window's device list that need no widget: the display name a camera gets and
// what becomes selected after an unplug.

#include "window/dev-object.hpp"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

typedef QList<std::shared_ptr<DevObject>> DevList;

// The first entry with this serial, null when none.
std::shared_ptr<DevObject> FindDevice(const DevList &list, const std::string &sn);

// The first of T, T-2 ... T-10 (T = typeText) not among names; T-10 when all are taken.
QString FirstFreeName(const QString &typeText, const QStringList &names);

// True for a name the program made up: empty, the type text itself, or the type text, "-" and
// something ending in a digit. Any other name was given by the user.
bool IsGeneratedName(const QString &name, const QString &typeText);

struct NameChoice {
	QString name;
	bool store; // false when the user's own name stays: nothing is written then
};

// The display name of a camera being added to `list` (which may still hold an older entry of the
// same serial), given the name remembered for its serial, if any.
NameChoice ChooseDisplayName(const DevObject &dev, const std::optional<QString> &remembered, const DevList &list);

enum class SelectionAfterRemoval {
	Unchanged, // another camera is still selected
	Nothing,   // the list is empty
	First,     // the selected camera went: the first remaining one takes over
};

// Removes the first entry with this serial, if any, and says what the selection becomes.
SelectionAfterRemoval RemoveDevice(DevList &list, const std::string &sn);
