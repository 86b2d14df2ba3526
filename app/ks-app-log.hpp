#pragma once

// The run's dated log file: every message of the program and of the device library passes
// through do_log, which copies it to the console and writes it, time-stamped, to the file.

#include <util/config-file.h>

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <string>

extern bool unfiltered_log;
extern std::string currentLogFile;
extern std::string lastLogFile;

// The handler libobs had before the program installed its own; do_log forwards to it.
struct DefaultLogHandler {
	void (*handler)(int, const char *, va_list, void *) = nullptr;
	void *param = nullptr;
};
extern DefaultLogHandler def_log_handler;

std::string CurrentTimeString();
std::string CurrentDateTimeString();
std::string GenerateTimeDateFilename(const char *extension, bool noSpace);

// Opens this run's file in KESTRO_Upgrade/upgradeLogs and installs do_log on it.
void create_log_file(std::fstream &logStream);
// Deletes the oldest dated file of `location` (under the user configuration root) when there are
// more than General/MaxLogs of them; nothing before SetLogConfig named global.ini.
void delete_oldest_file(const char *location);
// global.ini, whose General/MaxLogs delete_oldest_file keeps to; set by the application object
// while it holds the file open, null after.
void SetLogConfig(config_t *config);
// The number of a dated name ("2024-03-07 09-05-41.txt" -> 20240307090541); 0 when it is not one.
uint64_t convert_log_name(const char *name);

void do_log(int level, const char *format, va_list args, void *param);
void LogString(std::fstream &logStream, const char *timeString, char *text);
