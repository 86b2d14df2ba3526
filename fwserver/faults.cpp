/*
 * Keeps the faults the service can be told to play and converts them between text, JSON and a help
 * list. set parses one key's text form into its field. fromJson turns each JSON value into that
 * same text form and passes it through set on a fresh Faults, so both the command line and the
 * run-time endpoint share one parser. toJson writes the fields back out, and appliesTo filters
 * requests by path prefix. The two helpers in the anonymous namespace decide which texts count as
 * numbers and flags.
 */
#include "faults.hpp"

#include <QJsonValue>

namespace {

// Accepts only text that QString::toInt reads whole as an integer of zero or more. On failure
// target keeps its old value, so "-5" or "12ms" return false and change nothing.
bool toCount(const QString &value, int &target)
{
	bool ok = false;
	const int number = value.toInt(&ok);
	if (!ok || number < 0)
		return false;
	target = number;
	return true;
}

// An empty value counts as true, so a bare command-line key such as --fault truncate switches the
// flag on. Only "1"/"true" and "0"/"false" are recognised, and case matters.
bool toFlag(const QString &value, bool &target)
{
	if (value.isEmpty() || value == "1" || value == "true") {
		target = true;
		return true;
	}
	if (value == "0" || value == "false") {
		target = false;
		return true;
	}
	return false;
}

} // namespace

bool Faults::appliesTo(const std::string &requestPath) const
{
	// rfind from position 0 can only match at the start, which makes this a prefix test. An empty
	// path matches every request; path "/packages" matches "/packages/a.bin" and also
	// "/packagesX".
	return requestPath.rfind(path.toStdString(), 0) == 0;
}

bool Faults::set(const QString &key, const QString &value, QString &error)
{
	bool ok = true;
	// status accepts 0 or 100 to 599. The range check runs after toCount has stored the number, so
	// a caller that must keep the old set on failure works on a copy, as fromJson does.
	if (key == "path")
		path = value;
	else if (key == "delay_ms")
		ok = toCount(value, delayMs);
	else if (key == "status")
		ok = toCount(value, status) && (status == 0 || (status >= 100 && status <= 599));
	else if (key == "status_body")
		statusBody = value.toUtf8();
	else if (key == "reply_body") {
		// The flag records that reply_body was given, because an empty text is still a reply body
		// and toJson must tell it apart from an unset one.
		hasReplyBody = true;
		replyBody = value.toUtf8();
	} else if (key == "pieces")
		ok = toCount(value, pieces);
	else if (key == "piece_pause_ms")
		ok = toCount(value, piecePauseMs);
	else if (key == "truncate")
		ok = toFlag(value, truncate);
	else if (key == "stall")
		ok = toFlag(value, stall);
	else if (key == "stall_ms")
		ok = toCount(value, stallMs);
	else if (key == "wrong_md5")
		ok = toFlag(value, wrongMd5);
	else if (key == "trickle_ms")
		ok = toCount(value, trickleMs);
	else if (key == "drop_after")
		ok = toCount(value, dropAfter);
	else if (key == "drop_every_time")
		ok = toFlag(value, dropEveryTime);
	else if (key == "ignore_range")
		ok = toFlag(value, ignoreRange);
	else if (key == "refuse_range")
		ok = toFlag(value, refuseRange);
	else if (key == "change_etag")
		ok = toFlag(value, changeEtag);
	else if (key == "no_length")
		ok = toFlag(value, noLength);
	else {
		// The message lists every accepted key so a typo on the command line can be corrected from
		// the error alone.
		error = QString("unknown fault \"%1\" (known: %2)").arg(key, keysHelp());
		return false;
	}
	if (!ok)
		error = QString("bad value \"%1\" for fault \"%2\"").arg(value, key);
	return ok;
}

bool Faults::fromJson(const QJsonObject &object, Faults &faults, QString &error)
{
	// Parsing into a fresh object means a failure leaves the caller's faults untouched, and any
	// key missing from the object returns to its default; this is how a POST replaces the whole
	// set.
	Faults fresh;
	for (auto it = object.begin(); it != object.end(); ++it) {
		const QJsonValue value = it.value();
		QString text;
		// Booleans become "true"/"false" and whole numbers their decimal text, so set can parse
		// them. A value of 2.5 fails the toInt round-trip and is rejected, as are null, arrays and
		// objects.
		if (value.isString())
			text = value.toString();
		else if (value.isBool())
			text = value.toBool() ? "true" : "false";
		else if (value.isDouble() && value.toDouble() == double(value.toInt()))
			text = QString::number(value.toInt());
		else {
			error = QString("fault \"%1\" needs a string, a boolean or an integer").arg(it.key());
			return false;
		}
		if (!fresh.set(it.key(), text, error))
			return false;
	}
	faults = fresh;
	return true;
}

QJsonObject Faults::toJson() const
{
	// Every field except reply_body is always written; reply_body is added below only when
	// hasReplyBody is set.
	QJsonObject object{
		{"path", path},
		{"delay_ms", delayMs},
		{"status", status},
		{"status_body", QString::fromUtf8(statusBody)},
		{"pieces", pieces},
		{"piece_pause_ms", piecePauseMs},
		{"truncate", truncate},
		{"stall", stall},
		{"stall_ms", stallMs},
		{"wrong_md5", wrongMd5},
		{"trickle_ms", trickleMs},
		{"drop_after", dropAfter},
		{"drop_every_time", dropEveryTime},
		{"ignore_range", ignoreRange},
		{"refuse_range", refuseRange},
		{"change_etag", changeEtag},
		{"no_length", noLength},
	};
	if (hasReplyBody)
		object.insert("reply_body", QString::fromUtf8(replyBody));
	return object;
}

QString Faults::keysHelp()
{
	return "path, delay_ms, status, status_body, reply_body, pieces, piece_pause_ms, truncate, stall, "
	       "stall_ms, wrong_md5, trickle_ms, drop_after, drop_every_time, ignore_range, refuse_range, change_etag, "
	       "no_length";
}
