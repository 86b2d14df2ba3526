/*
 * Writes each run's dated log. create_log_file records the newest existing log as lastLogFile,
 * opens a new file named from the current time, prunes the oldest files beyond MaxLogs and
 * installs do_log for libobs and the device library. do_log formats each message, hands it to the
 * previous handler, drops long runs of repeats and writes each line with a time stamp under a
 * single stream mutex. convert_log_name turns dated names into numbers that both the pruning and
 * the newest-file search compare.
 */
#include "app/ks-app-log.hpp"
#include "app/ks-app-base.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/lexer.h>
#include <util/platform.h>

#include <devlib.hpp>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

// When true, too_many_repeated_entries lets every message through.
bool unfiltered_log = false;
std::string currentLogFile;
std::string lastLogFile;
DefaultLogHandler def_log_handler;

namespace {

const char *logDirectory = "KESTRO_Upgrade/upgradeLogs";
const int maxRepeatsWritten = 30;

// Serialises every write to the log stream, so lines of two threads never interleave.
std::mutex &StreamMutex()
{
	static std::mutex mutex;
	return mutex;
}

struct tm LocalTime(time_t now)
{
	struct tm local;
	localtime_r(&now, &local);
	return local;
}

// Calls `visit(name)` for every plain entry of a folder under the user configuration root.
template<typename Visit> void ForEachFileIn(const char *location, Visit visit)
{
	char *path = GetConfigPathPtr(location);
	if (!path)
		return;
	// libobs keeps using the path while the folder is open.
	os_dir_t *dir = os_opendir(path);
	if (!dir) {
		bfree(path);
		return;
	}

	struct os_dirent *entry;
	while ((entry = os_readdir(dir)) != nullptr) {
		if (entry->directory || *entry->d_name == '.')
			continue;
		visit(entry->d_name);
	}
	os_closedir(dir);
	bfree(path);
}

// True when the message is a repeat beyond the ones still written; writes the summary of a run of
// repeats when a different message ends it.
bool too_many_repeated_entries(std::fstream &logStream, const char *msg, const char *output_str)
{
	// This state is shared by all threads and read or changed only under log_mutex; StreamMutex is
	// taken inside it, never the other way round in this file.
	static std::mutex log_mutex;
	static const char *last_msg_ptr = nullptr;
	static int last_char_sum = 0;
	static int rep_count = 0;

	int new_sum = 0;
	for (const char *c = output_str; *c; c++)
		new_sum += static_cast<signed char>(*c);

	std::lock_guard<std::mutex> guard(log_mutex);

	if (unfiltered_log)
		return false;

	// A message counts as a repeat when it uses the same format pointer and its formatted text
	// sums within 765 of the last one. The first 30 repeats are written (rep_count 0 to 29), and
	// the 31st onward are dropped.
	if (last_msg_ptr == msg) {
		int diff = std::abs(new_sum - last_char_sum);
		if (diff < 3 * 255)
			return rep_count++ >= maxRepeatsWritten;
	}

	// After 35 repeats, rep_count is 35, so the summary reports 5 more lines before the new
	// message is written.
	if (rep_count > maxRepeatsWritten) {
		std::lock_guard<std::mutex> streamGuard(StreamMutex());
		logStream << CurrentTimeString() << ": Last log entry repeated for " << (rep_count - maxRepeatsWritten)
			  << " more lines" << std::endl;
	}

	last_msg_ptr = msg;
	last_char_sum = new_sum;
	rep_count = 0;
	return false;
}

bool NextToken(struct lexer *lex, struct base_token *token, enum base_token_type type)
{
	return lexer_getbasetoken(lex, token, IGNORE_WHITESPACE) && token->type == type;
}

bool NextTokenIs(struct lexer *lex, struct base_token *token, char character)
{
	return NextToken(lex, token, BASETOKEN_OTHER) && token->text.len == 1 && *token->text.array == character;
}

} // namespace

std::string CurrentTimeString()
{
	using namespace std::chrono;

	auto now = system_clock::now();
	auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
	struct tm local = LocalTime(system_clock::to_time_t(now));

	char buf[80];
	size_t written = strftime(buf, sizeof(buf), "%T", &local);
	// "%T" gives 8 characters, and ".mmm" needs 5 more with its terminator, so the milliseconds
	// are appended only when the buffer has that room, e.g. "09:05:41.123".
	if (written > 0 && sizeof(buf) - written >= 6)
		snprintf(buf + written, sizeof(buf) - written, ".%03u", static_cast<unsigned>(ms));
	return buf;
}

std::string CurrentDateTimeString()
{
	struct tm local = LocalTime(time(nullptr));
	char buf[80];
	strftime(buf, sizeof(buf), "%Y-%m-%d, %X", &local);
	return buf;
}

std::string GenerateTimeDateFilename(const char *extension, bool noSpace)
{
	struct tm local = LocalTime(time(nullptr));
	char file[256];
	snprintf(file, sizeof(file), "%d-%02d-%02d%c%02d-%02d-%02d.%s", local.tm_year + 1900, local.tm_mon + 1,
		 local.tm_mday, noSpace ? '_' : ' ', local.tm_hour, local.tm_min, local.tm_sec, extension);
	return file;
}

uint64_t convert_log_name(const char *name)
{
	struct lexer lex;
	lexer_init(&lex);
	lexer_start(&lex, name);

	// year - month - day hour - minute - second
	static const char pattern[] = "d-d-dd-d-d";
	struct base_token token;
	std::string digits;
	bool matched = true;
	for (const char *p = pattern; *p && matched; p++) {
		if (*p == 'd') {
			matched = NextToken(&lex, &token, BASETOKEN_DIGIT);
			if (matched)
				digits.append(token.text.array, token.text.len);
		} else {
			matched = NextTokenIs(&lex, &token, *p);
		}
	}
	lexer_free(&lex);
	if (!matched)
		return 0;

	errno = 0;
	char *end = nullptr;
	// The digit groups are joined into one number. Names from GenerateTimeDateFilename pad every
	// field, so a larger number means a later time. An overflowing value gives 0, the same as an
	// undated name.
	unsigned long long number = strtoull(digits.c_str(), &end, 10);
	if (errno == ERANGE || *end != '\0')
		return 0;
	return number;
}

namespace {

config_t *logConfig = nullptr;

} // namespace

void SetLogConfig(config_t *config)
{
	logConfig = config;
}

void delete_oldest_file(const char *location)
{
	if (!logConfig)
		return;
	uint64_t maxLogs = config_get_uint(logConfig, "General", "MaxLogs");

	std::string oldestName;
	uint64_t oldestNumber = 0;
	uint64_t count = 0;
	// Only dated names are counted, so other files in the folder are never deleted.
	ForEachFileIn(location, [&](const char *name) {
		uint64_t number = convert_log_name(name);
		if (number == 0)
			return;
		if (count == 0 || number < oldestNumber) {
			oldestNumber = number;
			oldestName = name;
		}
		count++;
	});

	// At most one file goes per call. With MaxLogs 10 and 11 dated files, the oldest is removed
	// and 10 remain.
	if (count > maxLogs) {
		char *path = GetConfigPathPtr(location);
		if (!path)
			return;
		std::string file = std::string(path) + "/" + oldestName;
		bfree(path);
		os_unlink(file.c_str());
	}
}

void create_log_file(std::fstream &logStream)
{
	uint64_t newest = 0;
	// The folder is scanned before the new file exists, so lastLogFile names the previous run's
	// log.
	ForEachFileIn(logDirectory, [&](const char *name) {
		uint64_t number = convert_log_name(name);
		if (number > newest) {
			newest = number;
			lastLogFile = name;
		}
	});

	currentLogFile = GenerateTimeDateFilename("txt", false);

	std::string relative = std::string(logDirectory) + "/" + currentLogFile;
	char *path = GetConfigPathPtr(relative.c_str());
	if (path) {
		logStream.open(path, std::ios_base::in | std::ios_base::out | std::ios_base::trunc);
		bfree(path);
	}

	if (logStream.is_open()) {
		delete_oldest_file(logDirectory);
		// Handlers are installed only when the file opened, and pruning runs after the new file
		// exists so that it is counted.
		base_set_log_handler(do_log, &logStream);
		dev_set_log_handler(do_log, &logStream);
	} else {
		blog(LOG_ERROR, "failed to open log file");
	}
}

void LogString(std::fstream &logStream, const char *timeString, char *text)
{
	std::lock_guard<std::mutex> guard(StreamMutex());
	logStream << timeString << text << std::endl;
}

void do_log(int level, const char *msg, va_list args, void *param)
{
	std::fstream &logFile = *static_cast<std::fstream *>(param);
	char str[4096];

	va_list args2;
	// vsnprintf uses up args, so the previous handler gets its own copy.
	va_copy(args2, args);
	vsnprintf(str, sizeof(str) - 1, msg, args);

	if (def_log_handler.handler)
		def_log_handler.handler(level, msg, args2, def_log_handler.param);
	va_end(args2);

	// The repeat filter runs after forwarding, so the previous handler still receives every
	// message.
	if (too_many_repeated_entries(logFile, msg, str))
		return;

	std::string timeString = CurrentTimeString() + ": ";
	char *text = str;
	char *newline;
	// Each line of a multi-line message gets its own stamped entry, with the same time for all of
	// them, and a "\r" before each newline is removed.
	while ((newline = strchr(text, '\n')) != nullptr) {
		*newline = '\0';
		if (newline > text && newline[-1] == '\r')
			newline[-1] = '\0';
		LogString(logFile, timeString.c_str(), text);
		text = newline + 1;
	}
	LogString(logFile, timeString.c_str(), text);
}
