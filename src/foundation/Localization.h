#pragma once
// Interface texts by dotted key ("msg.rip_partial") from the locale files in the "locales" folder
// beside the executable. The active table merges three files: the chosen language over English
// over Simplified Chinese; a key found nowhere is shown as the key itself.
//
// The tables and the language state belong to the UI thread (no lock); only the missing-key cache
// has a guard of its own so that a stray call from another thread cannot corrupt it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Fnv1a.h"

// 64-bit FNV-1a over the key's bytes, with lookup by std::string_view (no allocation on a hit).
using LocaleKeyHash = Fnv1aKeyHash;

// Dotted UTF-8 key -> UI text.
using LocaleTable = std::unordered_map<std::string, std::u16string, LocaleKeyHash, std::equal_to<>>;

// Text of a key in the active table; a missing key gives the key itself, a null or empty key an
// empty text. Never null. The pointer stays valid until the next SetUiLanguage.
const char16_t* Localize(const char* key);

// The key's text with every "{i}" replaced by args[i] (FillPlaceholders). A key without a text is
// shown as itself followed by its arguments, never read as a template.
std::u16string LocalizeFormat(const char* key, const std::vector<std::u16string>& args);
// text with every "{i}" that has an argument replaced by args[i], in one pass over text: what an
// argument brings in is never searched; any other brace stays as written. The failure channel's
// mark characters (U+001D to U+001F) in an argument become U+FFFD: words never start a code.
std::u16string FillPlaceholders(std::u16string_view text, const std::vector<std::u16string>& args);
std::u16string LocalizeFormat1(const char* key, const std::u16string& a0);
std::u16string LocalizeFormat2(const char* key, const std::u16string& a0, const std::u16string& a1);
// The same in UTF-8, for console texts: the key's text with "{i}" replaced by args[i].
std::string LocalizeUtf8(const char* key, std::initializer_list<std::string_view> args = {});
// The key to use for a text about count things: the key's ".one" form when the language treats
// the count as one (its "format.plural_one" lists those counts: "1" in English and German, "0 1"
// in French, "none" where nouns have one form) and that form exists; else the key itself.
std::string CountKey(std::string_view key, uint64_t count);
// A count's own phrase ("3 files", "1 file"): the text of CountKey(key, count) with the count as
// its "{0}", written by LocalizeNumber.
std::string LocalizeCountUtf8(std::string_view key, uint64_t count);
// A count as the language writes whole numbers: its digits in groups of three, parted by the
// language's "format.group_separator" ("1,234,567" in English, "1.234.567" in German, "1 234 567"
// with narrow no-break spaces in French); plain digits when the language names none.
std::string LocalizeNumber(uint64_t count);
std::u16string LocalizeNumberWide(uint64_t count);
// The digits of count in groups of three parted by separator (none: the plain digits).
std::u16string GroupDigits(uint64_t count, std::u16string_view separator);
// LocalizeUtf8 for a terminal: each argument shown as TerminalText shows it, so that outside text
// in it (a name, a tag, a script's or a server's words) can neither steer the terminal nor be cut.
std::string LocalizeTerminal(const char* key, std::initializer_list<std::string_view> args = {});
// value with the given digits after the language's decimal separator ("0,69" in German and French).
std::string LocalizeDecimal(double value, int digits);
// The rip's report when fewer tracks were ripped than asked for; the asked count picks the form.
std::u16string LocalizeRipPartial(uint64_t ripped, uint64_t asked, const std::u16string& error,
                                  const std::u16string& folder);

// Switches the language ("system" or a supported code; empty means "system"). Discards every text
// handed out before.
void SetUiLanguage(std::string_view setting);
// The code whose table is active; "zh-CN" until the first SetUiLanguage. Any thread: the text
// handed out stays valid and unchanged across later switches.
const std::string& CurrentUiLanguageCode();
// A copy of the active language code ("zh-CN" until the first SetUiLanguage); any thread.
std::string ActiveLanguageCode();

// Builds a merged table for a requested language without touching the active one.
void LoadLocaleTables(std::string_view requested, std::string& resolved, LocaleTable& table);

// The supported code that follows the user's locale (LC_ALL, LC_MESSAGES, LANG).
std::string ResolveSystemLanguage();
// The same rule for a given locale name such as "zh_HK" or "zh-Hans-SG"; empty gives "en-US".
std::string ResolveSystemLanguageFromName(std::string_view localeName);

bool IsSupportedUiLanguage(std::string_view code);
// First existing of <exe>/locales, <exe>/../../locales, <exe>/../../../locales; empty when none.
std::u16string FindLocaleFile(std::string_view code);
// Reads the code's file into table; true when found, read and parsed completely.
bool LoadLocaleFile(std::string_view code, LocaleTable& table);
// Parses a locale file's text into table (pairs read before a fault stay).
bool ParseLocaleJson(std::string_view text, LocaleTable& table);

// (code, display name) pairs for the settings dialog, "system" first.
std::vector<std::pair<std::string, std::u16string>> GetUiLanguageChoices();

// The executable's folder ('/' separators). Until set, the folder of the running executable.
const std::u16string& ExecutableDir();
void SetExecutableDir(std::u16string dir);
