#pragma once

// Faults the stand-in service plays on request, so tests can reach the client's error paths.
// Set on the command line (--fault KEY[=VALUE]) or at run time (POST /_faults with a JSON object
// of the same keys, which replaces the whole set; GET /_faults shows it).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <string>

struct Faults {
	QString path;		 // "path": only requests whose path starts with this (empty: all)
	int delayMs = 0;	 // "delay_ms": wait before answering
	int status = 0;		 // "status": answer with this HTTP status ...
	QByteArray statusBody;	 // "status_body": ... and this body
	bool hasReplyBody = false;
	QByteArray replyBody;	 // "reply_body": the JSON endpoints answer 200 with this text instead
	int pieces = 0;		 // "pieces": JSON replies sent chunked in this many pieces ...
	int piecePauseMs = 200;	 // "piece_pause_ms": ... with this pause between them
	bool truncate = false;	 // "truncate": announce the full length, send half, close
	bool stall = false;	 // "stall": send half, then nothing ...
	int stallMs = 120000;	 // "stall_ms": ... for this long (or until the service stops), then close
	bool wrongMd5 = false;	 // "wrong_md5": records carry a digest that does not match the package
	int trickleMs = 0;	 // "trickle_ms": bodies go out one byte every this many ms (0: at once)
	// Package downloads only:
	int dropAfter = 0;	 // "drop_after": the connection is dropped after this many body bytes (0: never) ...
	bool dropEveryTime = false; // "drop_every_time": ... on every download, not only the first
	bool ignoreRange = false; // "ignore_range": a range request gets the whole file (200)
	bool refuseRange = false; // "refuse_range": a range request gets 416
	bool changeEtag = false;  // "change_etag": every answer names another ETag, so If-Range never matches
	bool noLength = false;	  // "no_length": the whole file, chunked, without Content-Length

	bool appliesTo(const std::string &requestPath) const;

	// Sets one key from its text form; false with `error` for an unknown key or a bad value.
	bool set(const QString &key, const QString &value, QString &error);
	// A fresh set from a JSON object of these keys (numbers, booleans or strings).
	static bool fromJson(const QJsonObject &object, Faults &faults, QString &error);
	QJsonObject toJson() const;
	static QString keysHelp();
};
