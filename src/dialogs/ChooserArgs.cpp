/*
 * Turns a chooser request into command-line switches and back. Building, parsing and the usage
 * text draw on the same kind table and prefix constants, so a switch changed there changes for all
 * three. Parsing skips arguments it does not know and reports no errors; of a repeated switch the
 * last one counts. A separate helper turns a language code into a gettext language list.
 */
#include "dialogs/ChooserArgs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "engine/EngineText.h"
#include "foundation/AsciiText.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace {

struct KindSwitch {
  const char* name;
  ChooserKind kind;
};

// The order matters: the usage text lists the kinds in it, and the first entry is the fallback for
// a kind the table does not hold.
constexpr std::array<KindSwitch, 7> kKindSwitches = {{
    {"--pick-audio-files", ChooserKind::AudioFiles},
    {"--pick-m3u", ChooserKind::M3uImport},
    {"--save-m3u8", ChooserKind::M3u8Export},
    {"--pick-folder", ChooserKind::Folder},
    {"--pick-image", ChooserKind::Image},
    {"--pick-skin-zip", ChooserKind::SkinZip},
    {"--save-log-zip", ChooserKind::LogArchive},
}};

constexpr std::string_view kOwner = "--owner=";
constexpr std::string_view kOut = "--out=";
constexpr std::string_view kMode = "--mode=";
constexpr std::string_view kName = "--name=";
constexpr std::string_view kLang = "--lang=";
constexpr std::string_view kFolder = "--folder=";
constexpr std::string_view kParent = "--parent=";
constexpr int kHex = 16;
constexpr int kOctal = 8;
constexpr int kDecimal = 10;

// The value after a "--switch=" prefix matched ignoring case.
bool Value(std::string_view arg, std::string_view prefix, std::string* out) {
  // The length is tested first, so the compare sees a full prefix. The value may be empty
  // ("--out=" gives ""), and out stays as it was when nothing matches.
  if (arg.size() < prefix.size() || !EqualsNoCaseAscii(arg.substr(0, prefix.size()), prefix))
    return false;
  *out = std::string(arg.substr(prefix.size()));
  return true;
}

const char* KindSwitchName(ChooserKind kind) {
  for (const KindSwitch& s : kKindSwitches) {
    if (s.kind == kind) return s.name;
  }
  return kKindSwitches[0].name;
}

}  // namespace

// Reads a number by its prefix: "0x1F" is 31, "017" is 15, "42" is 42. A lone "0" is too short for
// the octal branch and reads as decimal zero; a lone "0x" ends up there and fails on the "x".
uint64_t ParseAutoBase(std::string_view text) {
  int base = kDecimal;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = kHex;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = kOctal;
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits of the base: "12ab", "-1", an empty text and a value beyond 64
  // bits all give 0, which callers cannot tell from a real zero.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string OwnerSwitchValue(uint64_t owner) {
  // A 64-bit value has at most 16 hex digits, so the conversion cannot run out of room.
  std::array<char, 17> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), owner, kHex);
  std::string out = "0x";
  for (const char* p = digits.data(); p != end; ++p) {
    // to_chars writes small letters; they are raised here, so 48879 becomes "0xBEEF". The "0x" in
    // front makes ParseAutoBase read it back as hex.
    out.push_back(*p >= 'a' && *p <= 'f' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
  (void)ec;
  return out;
}

ChooserRequest ParseChooserArgs(const std::vector<std::string>& args) {
  ChooserRequest request;
  std::string value;
  for (const std::string& arg : args) {
    bool matched = false;
    for (const KindSwitch& s : kKindSwitches) {
      if (EqualsNoCaseAscii(arg, s.name)) {
        // Only a kind switch sets picker; without one, kind keeps the request's default.
        request.picker = true;
        request.kind = s.kind;
        matched = true;
      }
    }
    if (matched) continue;
    if (arg == "--help" || arg == "-h") {
      request.help = true;
    } else if (Value(arg, kOwner, &value)) {
      request.owner = ParseAutoBase(value);
    } else if (Value(arg, kOut, &value)) {
      // Moving out of value is fine although it is used again: Value assigns it afresh before the
      // next read.
      request.out = std::move(value);
    } else if (Value(arg, kMode, &value)) {
      // An empty mode becomes the default here as in BuildChooserArgs, so both directions agree.
      request.mode = value.empty() ? std::string(kDefaultPickerMode) : std::move(value);
    } else if (Value(arg, kName, &value)) {
      request.suggestedName = std::move(value);
    } else if (Value(arg, kLang, &value)) {
      request.language = std::move(value);
    } else if (Value(arg, kFolder, &value)) {
      request.folder = std::move(value);
    } else if (Value(arg, kParent, &value)) {
      request.parent = ParseAutoBase(value);
    }
  }
  return request;
}

std::string ChooserUsage() {
  const auto meta = [](const char* key) { return WideToUtf8(Localize(key)); };
  std::string kinds;
  for (const KindSwitch& s : kKindSwitches) {
    if (!kinds.empty()) kinds += '|';
    kinds += s.name;
  }
  // The lines after the first start under the kinds, by the lead's width on a terminal.
  const std::string lead = meta("console.usage.lead") + " " + kChooserProgram + " ";
  // Measured in terminal columns because the localised lead can take more bytes than it takes
  // places on the line.
  const std::string indent(ConsoleColumns(lead), ' ');
  std::string text = lead + kinds + "\n";
  text += indent + "[" + std::string(kOwner) + meta("console.usage.meta.window") + "] [" +
          std::string(kOut) + meta("console.usage.meta.file") + "] [" + std::string(kMode) +
          "open|add|insert|" + std::string(kLibraryFolderMode) + "] [" + std::string(kName) +
          meta("console.usage.meta.name") + "]\n";
  text += indent + "[" + std::string(kLang) + meta("console.usage.meta.code") + "] [" +
          std::string(kFolder) + meta("console.usage.meta.path") + "] [" + std::string(kParent) +
          meta("console.usage.meta.process") + "] [--help]\n";
  return text;
}

std::vector<std::string> BuildChooserArgs(const ChooserRequest& request) {
  std::vector<std::string> args;
  args.emplace_back(KindSwitchName(request.kind));
  // Kind, owner, out and mode are written even when empty or zero; the switches after them appear
  // only when they hold something. Each switch with its value is one element, so spaces in a path
  // need no quoting here.
  args.push_back(std::string(kOwner) + OwnerSwitchValue(request.owner));
  args.push_back(std::string(kOut) + request.out);
  args.push_back(std::string(kMode) + (request.mode.empty() ? kDefaultPickerMode : request.mode));
  // Both save kinds take the name (the log archive's dated name as well as a list's).
  const bool save =
      request.kind == ChooserKind::M3u8Export || request.kind == ChooserKind::LogArchive;
  if (save && !request.suggestedName.empty())
    args.push_back(std::string(kName) + request.suggestedName);
  if (!request.language.empty()) args.push_back(std::string(kLang) + request.language);
  if (!request.folder.empty()) args.push_back(std::string(kFolder) + request.folder);
  // Written in decimal, which has no leading zero and so is not taken for octal when parsed.
  if (request.parent != 0) args.push_back(std::string(kParent) + std::to_string(request.parent));
  return args;
}

std::string GettextLanguages(std::string_view code) {
  // "de-DE" -> "de_DE", then the bare language; Chinese keeps its region only (the two scripts
  // must not fall back to each other).
  std::string full(code);
  std::replace(full.begin(), full.end(), '-', '_');
  const size_t cut = full.find('_');
  // A code without a region is returned as it is ("fr" stays "fr"), while "de-DE" gives "de_DE:de"
  // and "zh-TW" gives just "zh_TW".
  if (cut == std::string::npos || full.starts_with("zh_")) return full;
  return full + ":" + full.substr(0, cut);
}
