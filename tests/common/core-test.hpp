#pragma once

// Shared fixtures of every suite, the widget-free ones too: a private user folder, captured log
// lines, the build's folders and small file helpers.

#include "app/ks-app-base.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <devlib.hpp>
#include <util/base.h>
#include <util/text-lookup.h>
#include <util/util.hpp>

#include <cstdarg>
#include <cstdio>
#include <functional>

// A fresh user folder: HOME and XDG_CONFIG_HOME point into it while the object lives.
class TestHome {
	QTemporaryDir dir;
	QByteArray oldHome = qgetenv("HOME");
	QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");

public:
	TestHome()
	{
		QDir().mkpath(configRoot());
		qputenv("HOME", dir.path().toUtf8());
		qputenv("XDG_CONFIG_HOME", configRoot().toUtf8());
	}
	~TestHome()
	{
		qputenv("HOME", oldHome);
		qputenv("XDG_CONFIG_HOME", oldConfig);
	}
	QString path() const { return dir.path(); }
	QString configRoot() const { return dir.path() + "/.config"; }
	QString kestroDir() const { return configRoot() + "/KESTRO_Upgrade"; }
};

// Collects every line logged through libobs while the object lives.
class LogCapture {
	log_handler_t oldHandler = nullptr;
	void *oldParam = nullptr;
	QMutex mutex;
	QStringList captured;

	static void Handler(int, const char *format, va_list args, void *param)
	{
		char text[4096];
		vsnprintf(text, sizeof(text), format, args);
		auto *self = static_cast<LogCapture *>(param);
		QMutexLocker lock(&self->mutex);
		self->captured << QString::fromUtf8(text);
	}

	bool deviceLibraryToo;

public:
	// deviceLibraryToo: the device library's own lines are captured as well.
	explicit LogCapture(bool deviceLibraryToo = false) : deviceLibraryToo(deviceLibraryToo)
	{
		base_get_log_handler(&oldHandler, &oldParam);
		base_set_log_handler(Handler, this);
		if (deviceLibraryToo)
			dev_set_log_handler(Handler, this);
	}
	~LogCapture()
	{
		if (deviceLibraryToo)
			dev_set_log_handler(nullptr, nullptr);
		base_set_log_handler(oldHandler, oldParam);
	}

	QStringList lines()
	{
		QMutexLocker lock(&mutex);
		return captured;
	}
	bool contains(const QString &line) { return lines().contains(line); }
};

// Where text holds a byte or character that commands a terminal rather than shows: C0 controls
// but tab and newline, DEL, C1 controls, line separators, direction overrides and isolates.
// Empty when there is none.
inline QString RawControl(const QString &text)
{
	for (int i = 0; i < text.size(); i++) {
		const char16_t c = text.at(i).unicode();
		const bool control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c <= 0x9f) ||
				     c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
		if (control)
			return QString("U+%1 at %2 in: %3").arg(uint(c), 4, 16, QChar('0')).arg(i).arg(text.mid(qMax(0, i - 40), 80));
	}
	return QString();
}

inline QString BinDir()
{
	return qEnvironmentVariable("KS_BIN_DIR", QCoreApplication::applicationDirPath());
}

inline QString DataDir()
{
	return QDir::cleanPath(BinDir() + "/../share/kestro-upgrade");
}

// The text a shipped locale file gives a key, read on its own.
inline QString LocaleFileText(const QString &code, const char *key)
{
	std::string path = (DataDir() + "/locale/" + code + ".ini").toStdString();
	TextLookup lookup(text_lookup_create(path.c_str()));
	const char *out = nullptr;
	return lookup && text_lookup_getstr(lookup, key, &out) ? QString::fromUtf8(out) : QString();
}

inline void WriteFile(const QString &path, const QByteArray &content)
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
	file.write(content);
}

// The whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList ReadLines(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return {};
	QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
	if (!lines.isEmpty() && lines.last().isEmpty())
		lines.removeLast();
	return lines;
}

// The keys and values of one section of an INI file, as the file on disk holds them.
inline QMap<QString, QString> IniSection(const QString &path, const QString &section)
{
	QMap<QString, QString> values;
	bool inSection = false;
	for (const QString &line : ReadLines(path)) {
		if (line.startsWith('[')) {
			inSection = line == "[" + section + "]";
			continue;
		}
		int equals = line.indexOf('=');
		if (inSection && equals > 0)
			values.insert(line.left(equals), line.mid(equals + 1));
	}
	return values;
}
