/*
 * Parses kestroctl's command line into CliOptions and checks it. parse walks the words once,
 * setting flags, reading option values and taking the first bare word as the command and the rest
 * as its arguments; it stops at the first error. Only when no error, --help or --version came does
 * CheckCommand test the command against the table of argument counts and against which options
 * belong to which command. The help text is a fixed string describing commands, options, exit
 * codes and the JSON output.
 */
#include "cli/cli-options.hpp"

#include <QDateTime>

#include <map>

namespace {

// Allowed argument counts of a command, both ends inclusive: export-logs's {1, 2} takes a serial
// and an optional folder.
struct CommandShape {
	int minArguments;
	int maxArguments; // -1: any number
};

// The only words --result accepts.
const QStringList historyResults{"succeeded", "refused", "failed", "interrupted"};

// Keyed by the exact command word; a word not found here is an unknown command.
const std::map<QString, CommandShape> commands = {
	{"list", {0, 0}},  {"check", {0, -1}},       {"upgrade", {0, -1}},
	{"apply", {1, 1}}, {"export-logs", {1, 2}}, {"history", {0, 0}},
	{"verify", {1, 1}},
};

// The whole number of seconds in text, as milliseconds; -1 when it is none.
int SecondsToMs(const QString &text)
{
	bool ok = false;
	const int seconds = text.toInt(&ok);
	// Accepts 1 to 86400 seconds: "30" gives 30000, while "0", "-5", "1.5", "abc" and "90000" give
	// -1. The bound keeps seconds * 1000 well inside int.
	return ok && seconds > 0 && seconds <= 24 * 3600 ? seconds * 1000 : -1;
}

// Returns the first problem found, as the message to print, or an empty string when the command
// line is usable; the order of the tests decides which of several errors is reported.
QString CheckCommand(const CliOptions &options)
{
	const auto shape = commands.find(options.command);
	if (shape == commands.end())
		return QString("unknown command \"%1\" (see kestroctl --help)").arg(options.command);
	const int count = int(options.arguments.size());
	// A maximum of -1 skips the upper check: check with five serials passes, while list with one
	// fails.
	if (count < shape->second.minArguments || (shape->second.maxArguments >= 0 && count > shape->second.maxArguments))
		return QString("wrong number of arguments for %1 (see kestroctl --help)").arg(options.command);
	if (options.all && options.command != "upgrade")
		return "--all is an option of upgrade";
	if (!options.file.isEmpty() && options.command != "upgrade")
		return "--file is an option of upgrade";
	if (options.checkOnly && options.command != "apply")
		return "--check is an option of apply";
	if (!options.packageDir.isEmpty() && options.command != "apply")
		return "--package-dir is an option of apply";
	if ((!options.since.isEmpty() || !options.serialFilter.isEmpty() || !options.resultFilter.isEmpty() || !options.versionFilter.isEmpty()) &&
	    options.command != "history")
		return "--since, --serial, --result and --version are options of history";
	if (!options.resultFilter.isEmpty() && !historyResults.contains(options.resultFilter))
		return QString("--result takes %1, got \"%2\"").arg(historyResults.join(", "), options.resultFilter);
	// True both when --all and serials are given and when neither is: "upgrade --all KZR1" and a
	// bare "upgrade" are refused alike.
	if (options.command == "upgrade" && options.all == !options.arguments.isEmpty())
		return "upgrade takes either serial numbers or --all";
	// Either an ISO date-time or a bare ISO date passes, so 2026-12-01 alone is accepted.
	if (!options.since.isEmpty() && !QDateTime::fromString(options.since, Qt::ISODate).isValid() &&
	    !QDate::fromString(options.since, Qt::ISODate).isValid())
		return QString("--since needs a date such as 2026-12-01 or 2026-12-01T08:00:00Z, got \"%1\"").arg(options.since);
	return QString();
}

} // namespace

CliOptions CliOptions::parse(const QStringList &arguments)
{
	CliOptions options;
	// A script that asked for JSON gets it also when the rest of its command line is wrong.
	options.json = arguments.mid(1).contains("--json");
	// Index 0, the program name, is skipped; the loop ends at the first error, leaving later words
	// unread.
	for (int i = 1; i < arguments.size() && options.error.isEmpty(); ++i) {
		const QString &word = arguments.at(i);
		// Both helpers read and advance the loop's i through the capture, and set options.error
		// instead of returning it.
		auto value = [&](QString &into) {
			// The value is the next word whatever it is, so "--file --yes" sets file to "--yes"; a
			// missing or empty next word is the error. ++i consumes the value so the loop does not
			// read it again.
			if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
				options.error = word + " needs a value";
			else
				into = arguments.at(++i);
		};
		auto seconds = [&](int &into) {
			QString text;
			value(text);
			if (!options.error.isEmpty())
				return;
			// A missing value leaves into as it was; a bad number stores -1 and sets the error.
			into = SecondsToMs(text);
			if (into < 0)
				options.error = word + " needs a number of seconds, got \"" + text + "\"";
		};
		// Order matters: the history --version test comes before the plain --version and applies
		// only once history has been read as the command, so "history --version 2.1" filters while
		// a --version before the command is the program's version flag. A following word starting
		// with '-' also leaves --version as the flag. A lone "-" is not an option and is taken as
		// a word.
		if (word == "--json")
			options.json = true;
		else if (word == "--yes" || word == "-y")
			options.yes = true;
		else if (word == "--verbose")
			options.verbose = true;
		else if (word == "--help" || word == "-h")
			options.help = true;
		// history --version V filters; --version alone is the program's.
		else if (word == "--version" && options.command == "history" && i + 1 < arguments.size() &&
			 !arguments.at(i + 1).startsWith('-'))
			value(options.versionFilter);
		else if (word == "--version" || word == "-V")
			options.version = true;
		else if (word == "--all")
			options.all = true;
		else if (word == "--check")
			options.checkOnly = true;
		else if (word == "--quiet" || word == "-q")
			options.quiet = true;
		else if (word == "--package-dir")
			value(options.packageDir);
		else if (word == "--serial")
			value(options.serialFilter);
		else if (word == "--result")
			value(options.resultFilter);
		else if (word == "--file")
			value(options.file);
		else if (word == "--since")
			value(options.since);
		else if (word == "--service-timeout")
			seconds(options.serviceTimeoutMs);
		else if (word == "--restart-timeout")
			seconds(options.restartTimeoutMs);
		else if (word == "--wait-lock")
			seconds(options.waitLockMs);
		else if (word.startsWith('-') && word.size() > 1)
			options.error = QString("unknown option %1 (see kestroctl --help)").arg(word);
		else if (options.command.isEmpty())
			options.command = word;
		else
			options.arguments.append(word);
	}
	// With an error, --help or --version the command is not checked, so "kestroctl --help
	// frobnicate" shows help instead of an unknown-command error.
	if (!options.error.isEmpty() || options.help || options.version)
		return options;
	// A missing command is reported before any table lookup.
	if (options.command.isEmpty())
		options.error = "no command given (see kestroctl --help)";
	else
		options.error = CheckCommand(options);
	return options;
}

bool CliOptions::touchesCameras() const
{
	// Only history and verify work without cameras; every other command, unknown ones included,
	// counts as touching them.
	return command != "history" && command != "verify";
}

const char *CliOptions::helpText()
{
	// A single string literal, so the pointer stays valid for the whole program and needs no
	// freeing.
	return "Usage: kestroctl [OPTIONS] COMMAND [ARGUMENTS]\n"
	       "Upgrades the firmware of KESTRO USB cameras from scripts and fleets.\n"
	       "\n"
	       "Commands:\n"
	       "  list                          the connected cameras: serial, name, product, firmware line,\n"
	       "                                version, mode, orientation, battery, SD card\n"
	       "  check [SERIAL...]             the newest release of each camera (all when none given), and\n"
	       "                                whether its upgrade would be refused (battery, SD, orientation)\n"
	       "  upgrade (SERIAL...|--all) [--file PACKAGE] [--yes]\n"
	       "                                upgrades the cameras one after another, online or from a package\n"
	       "  apply POLICY [--check] [--package-dir DIR]\n"
	       "                                upgrades what falls short of a policy file; --check only says\n"
	       "                                what the run would do; --package-dir takes packages from DIR\n"
	       "                                instead of the release service\n"
	       "  export-logs SERIAL [FOLDER]   copies the camera's log files (default: deviceLogs in the\n"
	       "                                configuration folder)\n"
	       "  history [--since DATE] [--serial SN] [--result RESULT] [--version V]\n"
	       "                                the upgrade history of the window and kestroctl\n"
	       "  verify PACKAGE                whether PACKAGE.minisig signs the package, by which key, whether\n"
	       "                                that key is trusted and what it binds (exit 0 only when trusted)\n"
	       "\n"
	       "Options:\n"
	       "  --json                  print exactly one JSON document on stdout; nothing is ever asked\n"
	       "  --yes, -y               answer the questions the window would ask (connection mode, upgrade)\n"
	       "  --quiet, -q             only the summary lines of cameras that did not end well, and errors\n"
	       "  --service-timeout SEC   give up on the release service after SEC seconds (30)\n"
	       "  --restart-timeout SEC   wait SEC seconds for a camera's return after its upgrade (120)\n"
	       "  --wait-lock SEC         wait up to SEC seconds for cameras another program uses (else exit 6)\n"
	       "  --verbose               log lines on stderr (each run also logs to upgradeLogs/)\n"
	       "  --help, -h              this text\n"
	       "  --version, -V           the program's version\n"
	       "\n"
	       "Data goes to stdout: list's table, check's and history's lines, and after upgrade, apply and\n"
	       "export-logs one summary line per camera (serial, name, before -> after, outcome and why).\n"
	       "Questions, progress and notices go to stderr. Without a terminal on stdin, or with --json,\n"
	       "nothing is asked: a question that needs an answer without --yes is a refusal (exit 3).\n"
	       "A refusal of the camera (portrait, battery, SD card) is never overridden.\n"
	       "SIGINT, SIGTERM and SIGHUP let a camera being written finish, start no further one, and end\n"
	       "the wait for a restarted camera at once (verdict \"unknown\", exit 5).\n"
	       "\n"
	       "Policy file: {\"schema\": 1, \"products\": {\"Zorin\": \"newest\", \"ZorinAir\": \"2.2.0.0\",\n"
	       "  \"Zorin4K\": {\"minimum\": \"1.3.0.0\", \"maximum\": \"1.4.0.0\", \"block\": [\"1.3.5.0\"]}}}\n"
	       "  per product name as list prints it: \"newest\", the minimum version, or pins; a release\n"
	       "  above the maximum or blocked is not installed (\"held\").\n"
	       "\n"
	       "Signatures: the public keys (minisign .pub files) in /etc/kestro-upgrade/trusted-keys.d/ and\n"
	       "~/.config/KESTRO_Upgrade/trusted-keys.d/ are trusted. [Trust] Require=true in\n"
	       "/etc/kestro-upgrade/trust.ini (which wins) or in global.ini refuses every package without a\n"
	       "trusted key's signature; with keys but without it, only a signature that is invalid or vouches\n"
	       "for another release is refused. check says whether an offered release is signed and trusted.\n"
	       "\n"
	       "Exit codes (with several cameras the most severe wins: 5, 1, 4, 3, 6, then 0):\n"
	       "  0  success, also when there was nothing to do\n"
	       "  1  an operation failed (also a package that could not be saved: disk-full, not-writable)\n"
	       "  2  usage error (also a bad policy file)\n"
	       "  3  refused by a condition (battery, SD card, orientation, mode) or a question without --yes;\n"
	       "     apply --check: a camera would be refused\n"
	       "  4  the release service could not be reached or answered badly (also package-corrupt: a\n"
	       "     package whose digest differs from the release's), or a package was refused for its\n"
	       "     signature (unsigned, bad-signature, untrusted-key, signature-mismatch)\n"
	       "  5  the camera did not come back after its restart, or came back with its old firmware\n"
	       "  6  the cameras are in use by another program (the window or another kestroctl, of any\n"
	       "     user: the lock is /run/lock/kestro-upgrade/cameras.lock)\n"
	       "\n"
	       "JSON: every document has \"schema\" (1), \"command\", \"changed\" (true only when a camera's\n"
	       "firmware or mode was changed), \"exit_code\" and, on failure, \"error\": {\"code\", \"message\"};\n"
	       "commands on cameras list each camera's own result under \"cameras\". The JSON Schema is\n"
	       "share/kestro-upgrade/kestroctl.schema.json.\n";
}
