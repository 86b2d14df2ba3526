#pragma once

// The program's version, user folders, global.ini and locale without the application object: the
// window and the command line open them the same way. The paths of ks-app-base.hpp live here too.

#include <util/config-file.h>
#include <util/util.hpp>

#include <QString>

#include <optional>
#include <string>
#include <vector>

// "2.0.12.0": the release's version with its candidate number as the fourth part.
std::string ProgramVersion();

// Makes these folders of KESTRO_Upgrade (e.g. "upgradeLogs"), the ones a program writes into,
// and KESTRO_Upgrade with them; false with error naming the folder that could not be made.
bool MakeUserFolders(const std::vector<std::string> &folders, std::string &error);
// The window's: it may do anything, so it has them all.
extern const std::vector<std::string> windowFolders;

// Opens KESTRO_Upgrade/global.ini under the configuration root, created when missing, with the
// program's defaults; false with error set when it cannot be opened.
bool OpenGlobalConfig(ConfigFile &config, std::string &error);
// The defaults every reader of global.ini sees: server, log count, theme, language.
void SetGlobalConfigDefaults(config_t *config);

// Loads English and then the language global.ini names (or, when the user chose none, the first
// of the system's preferred ones that is available) into lookup and makes it the source of
// LocaleText. localeCode is the language in use; false with error when no locale can be read.
bool LoadLocale(config_t *config, TextLookup &lookup, std::string &localeCode, std::string &error);

// The name stored for the serial in global.ini ([Devices]), if the user's file holds one.
std::optional<QString> RememberedName(config_t *config, const std::string &sn);
