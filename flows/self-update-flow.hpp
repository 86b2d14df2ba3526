#pragma once

#include "flows/flow.hpp"

#include <QJsonObject>

// Offers a newer release of this program; on the user's consent downloads its installer, checks
// it against the release's digests and its signature, and opens it.
class SelfUpdateFlow : public Flow {
	Q_OBJECT

public:
	using Flow::Flow;

	// True once the installer was opened: the program closes then, so it can be replaced.
	bool run(const QJsonObject &record, const QString &notes);
};
