/*
 * Chooses and applies the application's theme. InitTheme picks the stored theme name, and SetTheme
 * finds its .qss file, resets the palette, lets ParseThemePalette read the file's KSTheme blocks
 * into palette colours and then loads the file as the style sheet. ReadBlockHeader takes an
 * optional ::group and the brace, ReadBlockEntries reads the name: value; entries, ReadColorValue
 * turns each value into a 24-bit RGB number, and AddExtraThemeColor maps the name to a palette
 * role through paletteRoles. The palette is replaced only when the whole text parsed.
 */
#include "window/ks-app.hpp"
#include "app/platform.hpp"
#include "toolkit/qt-wrappers.hpp"

#include <QFileInfo>

#include <util/base.h>
#include <util/cf-parser.h>
#include <util/platform.h>
#include <util/util.hpp>

#include <cstdlib>

namespace {

struct PaletteRoleName {
	const char *name;
	QPalette::ColorRole role;
};

// "buttons_" names the Button role; a plain "button" names nothing.
const PaletteRoleName paletteRoles[] = {
	{"alternateBase", QPalette::AlternateBase},
	{"base", QPalette::Base},
	{"brightText", QPalette::BrightText},
	{"buttons_", QPalette::Button},
	{"buttonText", QPalette::ButtonText},
	{"dark", QPalette::Dark},
	{"highlight", QPalette::Highlight},
	{"highlightedText", QPalette::HighlightedText},
	{"light", QPalette::Light},
	{"link", QPalette::Link},
	{"linkVisited", QPalette::LinkVisited},
	{"mid", QPalette::Mid},
	{"midlight", QPalette::Midlight},
	{"shadow", QPalette::Shadow},
	{"text", QPalette::Text},
	{"foreground", QPalette::Text},
	{"toolTipBase", QPalette::ToolTipBase},
	{"toolTipText", QPalette::ToolTipText},
	{"windowText", QPalette::WindowText},
	{"window", QPalette::Window},
	{"background", QPalette::Window},
};

std::string TokenText(const cf_parser &parser)
{
	return std::string(parser.cur_token->str.array, parser.cur_token->str.len);
}

bool TokenIsName(const cf_parser &parser)
{
	return parser.cur_token->type == CFTOKEN_NAME;
}

// Reads the number of the next token; false at the end of the tokens.
bool NextNumber(cf_parser *parser, int base, long &number)
{
	if (!cf_next_token(parser))
		return false;
	// strtol stops at the first character that is not a digit of base and yields 0 when there is
	// none, so a bad token reads as black rather than failing.
	number = strtol(TokenText(*parser).c_str(), nullptr, base);
	return true;
}

enum class ValueResult { Read, SkipEntry, EndOfFile };

// "rgb" "(" r "," g "," b ")": a missing "(" or "," skips the entry up to its ";".
ValueResult ReadRgbValue(cf_parser *parser, uint32_t &color)
{
	long red = 0, green = 0, blue = 0;
	int ret = cf_next_token_should_be(parser, "(", ";", nullptr);
	if (ret != PARSE_SUCCESS)
		return ret == PARSE_EOF ? ValueResult::EndOfFile : ValueResult::SkipEntry;
	if (!NextNumber(parser, 10, red))
		return ValueResult::EndOfFile;
	// Green and blue each need a leading comma; e.g. rgb(255, 128, 0) gives 255*65536 + 128*256 +
	// 0 = 16744448, that is 0xFF8000.
	for (long *component : {&green, &blue}) {
		ret = cf_next_token_should_be(parser, ",", ";", nullptr);
		if (ret != PARSE_SUCCESS)
			return ret == PARSE_EOF ? ValueResult::EndOfFile : ValueResult::SkipEntry;
		if (!NextNumber(parser, 10, *component))
			return ValueResult::EndOfFile;
	}
	// Components are not clamped; the sum wraps in 32 bits rather than overflowing.
	color = static_cast<uint32_t>(red) * 65536u + static_cast<uint32_t>(green) * 256u + static_cast<uint32_t>(blue);
	return ValueResult::Read;
}

// Reads the value at the current token: "#RRGGBB", rgb(r, g, b), white, or any other word (black).
ValueResult ReadColorValue(cf_parser *parser, uint32_t &color)
{
	color = 0;
	if (cf_token_is(parser, "#")) {
		long number = 0;
		if (!NextNumber(parser, 16, number))
			return ValueResult::EndOfFile;
		color = static_cast<uint32_t>(number);
		return ValueResult::Read;
	}
	if (cf_token_is(parser, "rgb"))
		return ReadRgbValue(parser, color);
	if (cf_token_is(parser, "white"))
		color = 0xFFFFFF;
	return ValueResult::Read;
}

enum class HeaderResult { Block, Abandoned, EndOfFile };

// After the keyword: an optional "::group" and the "{".
HeaderResult ReadBlockHeader(cf_parser *parser, int &group)
{
	// -1 stands for no group; AddExtraThemeColor then sets the colour in all three groups.
	group = -1;
	if (!cf_next_token(parser))
		return HeaderResult::EndOfFile;

	if (cf_token_is(parser, ":")) {
		if (cf_next_token_should_be(parser, ":", nullptr, nullptr) != PARSE_SUCCESS)
			return HeaderResult::Abandoned;
		if (!cf_next_token(parser))
			return HeaderResult::EndOfFile;
		// e.g. KSTheme::disabled { gives QPalette::Disabled; an unknown group name abandons the
		// header, and ParseThemePalette then looks for the next KSTheme.
		if (cf_token_is(parser, "disabled"))
			group = QPalette::Disabled;
		else if (cf_token_is(parser, "active"))
			group = QPalette::Active;
		else if (cf_token_is(parser, "inactive"))
			group = QPalette::Inactive;
		else
			return HeaderResult::Abandoned;
		if (!cf_next_token(parser))
			return HeaderResult::EndOfFile;
	}

	return cf_token_is(parser, "{") ? HeaderResult::Block : HeaderResult::Abandoned;
}

// Applies the entries of one block to the palette; false when the file ends inside it.
bool ReadBlockEntries(cf_parser *parser, int group, QPalette &palette)
{
	for (;;) {
		if (!cf_next_token(parser))
			return false;
		// A token that is not a name ends the block: normally the closing brace, else everything
		// up to the brace is skipped, and the text counts as complete only if that brace is found.
		if (!TokenIsName(*parser)) {
			if (cf_token_is(parser, "}"))
				return true;
			return cf_go_to_token(parser, "}", nullptr);
		}

		std::string name = TokenText(*parser);
		int ret = cf_next_token_should_be(parser, ":", ";", nullptr);
		if (ret == PARSE_EOF)
			return false;
		if (ret != PARSE_SUCCESS)
			continue;
		if (!cf_next_token(parser))
			return false;

		uint32_t color;
		ValueResult value = ReadColorValue(parser, color);
		if (value == ValueResult::EndOfFile)
			return false;
		if (value == ValueResult::SkipEntry)
			continue;
		// Skips whatever follows the value so the entry ends at its semicolon; the colour is
		// applied only once that semicolon is found.
		if (!cf_go_to_token(parser, ";", nullptr))
			return false;

		KSApp::AddExtraThemeColor(palette, group, name.c_str(), color);
	}
}

} // namespace

bool KSApp::InitTheme()
{
	// Kept before any theme touches the palette; each SetTheme starts again from it.
	basePalette = palette();

	const char *stored = config_get_string(globalConfig, "General", "CurrentTheme");
	// No stored name means the Dark theme; the name Default means System.
	std::string name = stored ? stored : "Dark";
	if (name == "Default")
		name = "System";

	// A named theme whose file is missing falls back to System; if System fails too, InitTheme
	// returns false.
	if (name != "System" && SetTheme(name, ""))
		return true;
	return SetTheme("System", "");
}

bool KSApp::SetTheme(std::string name, std::string path)
{
	themeName = name;

	if (path.empty()) {
		std::string file = "themes/" + name + ".qss";
		const QString userPath = ConfigPath(("upgrade/" + file).c_str());
		std::string resourcePath;
		// A theme file under the user's config folder wins over the one shipped among the
		// program's data files.
		if (!userPath.isEmpty() && QFileInfo(userPath).isFile()) {
			path = userPath.toStdString();
		} else if (GetDataFilePath(file.c_str(), resourcePath)) {
			path = resourcePath;
		} else {
			KSErrorBox(nullptr, "failed to find %s.", file.c_str());
			return false;
		}
	}

	// Resetting first keeps colours of the previous theme from carrying into a theme that does not
	// set them.
	setPalette(basePalette);
	ParseExtraThemeData(path.c_str());
	setStyleSheet(QString("file:///") + QString::fromUtf8(path.c_str()));

	Q_EMIT StyleChanged();
	return true;
}

void KSApp::ParseExtraThemeData(const char *path)
{
	BPtr<char> data = os_quick_read_utf8_file(path);
	// An unreadable or empty file leaves the base palette that SetTheme has just set.
	if (!data || !*data)
		return;

	QPalette themePalette = palette();
	// Parsed into a copy, so a text that ends inside a block changes nothing.
	if (ParseThemePalette(data, path, themePalette))
		setPalette(themePalette);
}

bool KSApp::ParseThemePalette(const char *text, const char *origin, QPalette &palette)
{
	cf_parser parser;
	cf_parser_init(&parser);

	bool complete = cf_parser_parse(&parser, text, origin);
	while (complete && cf_go_to_token(&parser, "KSTheme", nullptr)) {
		int group;
		HeaderResult header = ReadBlockHeader(&parser, group);
		if (header == HeaderResult::EndOfFile)
			complete = false;
		else if (header == HeaderResult::Block)
			complete = ReadBlockEntries(&parser, group, palette);
	}

	cf_parser_free(&parser);
	return complete;
}

void KSApp::AddExtraThemeColor(QPalette &palette, int group, const char *name, uint32_t color)
{
	for (const PaletteRoleName &entry : paletteRoles) {
		// Case-insensitive, so BUTTONTEXT and buttontext both name ButtonText; the first match
		// wins, and foreground and background share their roles with text and window.
		if (astrcmpi(entry.name, name) != 0)
			continue;

		QBrush brush(QColor::fromRgb(color));
		if (group == QPalette::Active || group == QPalette::Disabled || group == QPalette::Inactive) {
			palette.setBrush(static_cast<QPalette::ColorGroup>(group), entry.role, brush);
		} else {
			palette.setBrush(QPalette::Disabled, entry.role, brush);
			palette.setBrush(QPalette::Active, entry.role, brush);
			palette.setBrush(QPalette::Inactive, entry.role, brush);
		}
		return;
	}
}
