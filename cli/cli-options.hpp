#pragma once

#include <QString>
#include <QStringList>

// kestroctl's command line, checked against what each command takes.
struct CliOptions {
	QString command; // empty with --help or --version alone
	QStringList arguments;
	bool json = false;
	bool yes = false;
	bool verbose = false;
	bool all = false;
	bool checkOnly = false;
	bool quiet = false;
	bool help = false;
	bool version = false;
	QString file;
	QString packageDir;
	// history's filters
	QString since;
	QString serialFilter;
	QString resultFilter;
	QString versionFilter;
	int serviceTimeoutMs = 30000;
	int restartTimeoutMs = 120000;
	int waitLockMs = 0; // 0: exit at once when another program holds the cameras

	QString error; // set when the command line is wrong

	static CliOptions parse(const QStringList &arguments);
	static const char *helpText();
	// Commands that open the device library, and so need the cameras to themselves.
	bool touchesCameras() const;
};
