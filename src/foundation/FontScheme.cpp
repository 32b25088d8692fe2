/*
 * Reads, writes, compares and looks up skin font schemes, and sorts visuals into the role groups
 * that overrides are kept for. ReadSkinFontSchemes cuts the settings text into one text per
 * scheme, fills a scheme from each and ends with NormalizeSkinFontSchemes, so a freshly read list
 * has a skin in one scheme at most; AssignSkinToFontScheme keeps that rule on later edits.
 * WriteSkinFontScheme writes the keys that ReadFontOverride looks for, both built from
 * kGroupPrefixes. Nothing is remembered between calls: the lists belong to the caller.
 */
#include "foundation/FontScheme.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "foundation/AppDataDir.h"
#include "foundation/CssColor.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/JsonScan.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "platform/sys/Clock.h"

namespace {

// Indexed by the value of FontRoleGroup, so the order has to follow the enum. Each word also
// starts a settings key ("title" and "FontFamily" make "titleFontFamily"); after a change here,
// overrides saved under the old word are no longer found.
constexpr const char* kGroupPrefixes[kFontRoleGroupCount] = {"title",  "track", "list",
                                                             "lyrics", "lcd",   "other"};
constexpr const char* kGroupLabelKeys[kFontRoleGroupCount] = {
    "dlg.settings.skin_font_group_title", "dlg.settings.skin_font_group_track",
    "dlg.settings.skin_font_group_list",  "dlg.settings.skin_font_group_lyrics",
    "dlg.settings.skin_font_group_lcd",   "dlg.settings.skin_font_group_other",
};

// Manifest spellings of the kinds whose visuals always take overrides.
constexpr std::string_view kTextKinds[] = {
    "list",          "label",         "text-label",        "text_label",
    "duration-info", "duration_info", "durationinfo",      "icon-grid",
    "icon_grid",     "icongrid",      "library-view-grid", "icon-list",
    "icon_list",     "iconlist",      "library-view-list",
};
// Has to be lower case, because DisplayDrawsText lowers only the value it is given.
constexpr std::string_view kDrawsTextDisplays[] = {"font", "text", "type"};

constexpr char kSchemeIdPrefix[] = "scheme-";
constexpr char16_t kDefaultSchemeName[] = u"Scheme";
constexpr uint8_t kOpaque = 255;

// The one case folding for skin ids. Normalising, assigning, finding and comparing all go through
// it, so they agree on which ids are the same.
std::u16string LowerId(std::u16string_view id) { return ToLowerWide(id); }

bool IsWideSpace(char16_t c) { return IsSpaceChar(c); }

// The result is a view into s, so the text behind s must outlive it. Text made of spaces alone
// gives an empty view.
std::u16string_view StripWide(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsWideSpace(s[b])) ++b;
  while (e > b && IsWideSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool EqualIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && LowerId(a) == LowerId(b);
}

bool IsTextKind(std::string_view kind) {
  return std::find(std::begin(kTextKinds), std::end(kTextKinds), kind) != std::end(kTextKinds);
}

}  // namespace

const char* FontRoleGroupPrefix(FontRoleGroup group) {
  return kGroupPrefixes[static_cast<size_t>(group)];
}

const char* FontRoleGroupLabelKey(FontRoleGroup group) {
  return kGroupLabelKeys[static_cast<size_t>(group)];
}

// The JsonFind calls leave their target untouched when a key is missing, so absent keys read as
// empty texts and false flags, and the override keeps its defaults.
FontOverride ReadFontOverride(std::string_view schemeText, std::string_view prefix) {
  const std::string p(prefix);
  FontOverride o;
  std::string family;
  std::string file;
  std::string color;
  bool hasFont = false;
  bool hasColor = false;
  JsonFindString(schemeText, (p + "FontFamily").c_str(), family);
  JsonFindString(schemeText, (p + "FontFile").c_str(), file);
  JsonFindString(schemeText, (p + "Color").c_str(), color);
  const bool hasFontFound = JsonFindBool(schemeText, (p + "HasFont").c_str(), hasFont);
  const bool hasColorFound = JsonFindBool(schemeText, (p + "HasColor").c_str(), hasColor);
  o.FontFamily = Utf8ToWide(family);
  o.FontFile = PathFromJsonString(file);
  // A family or a file is enough to count as a font, even when the flag is false or missing.
  o.HasFont = (hasFontFound && hasFont) || !o.FontFamily.empty() || !o.FontFile.empty();
  // A colour that parses sets HasColor whatever the flag says. The flag alone sets it too; with no
  // colour text the defaults then stay, 0xFFFFFF at alpha 255.
  if (!color.empty() && ParseCssColor(color, &o.Color, &o.Alpha)) o.HasColor = true;
  if (hasColorFound && hasColor) o.HasColor = true;
  return o;
}

// out is emptied first and stays empty on false. False also covers an array that breaks off or
// holds something other than objects, even if some schemes before that point could be read.
bool ReadSkinFontSchemes(std::string_view settingsText, std::vector<SkinFontScheme>& out) {
  out.clear();
  std::vector<std::string> objects;
  if (!JsonFindObjectArray(settingsText, "skinFontSchemes", objects)) return false;
  for (const auto& text : objects) {
    SkinFontScheme scheme;
    std::string name;
    JsonFindString(text, "id", scheme.id);
    JsonFindString(text, "name", name);
    scheme.name = Utf8ToWide(name);
    if (scheme.id.empty()) {
      scheme.id = kSchemeIdPrefix + std::to_string(zsys::Clock::Instance().NowMs());
    }
    if (scheme.name.empty()) scheme.name = kDefaultSchemeName;
    std::vector<std::string> ids;
    JsonFindStringArray(text, "skinIds", ids);
    for (const auto& id : ids) {
      // Drops empty ids only; ids made of spaces go in the normalising at the end.
      if (!id.empty()) scheme.skinIds.push_back(Utf8ToWide(id));
    }
    for (size_t g = 0; g < kFontRoleGroupCount; ++g) {
      // text is this scheme's object alone, so a key it lacks is not picked up from the scheme
      // after it.
      scheme.overrides[g] = ReadFontOverride(text, kGroupPrefixes[g]);
    }
    out.push_back(std::move(scheme));
  }
  NormalizeSkinFontSchemes(out);
  return true;
}

// Writes the fields of one group as lines inside an object the caller has opened. HasFont,
// FontFamily and FontFile can end in a comma unconditionally because HasColor follows them;
// moreFollow decides the comma after the last field.
void WriteFontOverride(std::string& out, std::string_view prefix, const FontOverride& o,
                       bool moreFollow) {
  auto line = [&](std::string_view field) {
    out += "      \"";
    out += prefix;
    out += field;
    out += "\": ";
  };
  line("HasFont");
  out += o.HasFont ? "true,\n" : "false,\n";
  line("FontFamily");
  out += '"' + JsonEscapeBasic(WideToUtf8(o.FontFamily)) + "\",\n";
  line("FontFile");
  out += '"' + JsonEscapePath(o.FontFile) + "\",\n";
  line("HasColor");
  out += o.HasColor ? "true" : "false";
  // Color is left out when HasColor is false, because ReadFontOverride would take a readable
  // colour as HasColor true.
  if (o.HasColor) {
    out += ",\n";
    line("Color");
    // Red sits in the lowest byte, so the bytes are taken from the bottom up to give the CSS
    // order. Color 0x0000FF with Alpha 128 becomes "#ff000080"; at Alpha 255 it is the shorter
    // "#ff0000".
    const unsigned r = o.Color & 0xFF;
    const unsigned g = (o.Color >> 8) & 0xFF;
    const unsigned b = (o.Color >> 16) & 0xFF;
    if (o.Alpha == kOpaque) {
      fmt::format_to(std::back_inserter(out), "\"#{:02x}{:02x}{:02x}\"", r, g, b);
    } else {
      fmt::format_to(std::back_inserter(out), "\"#{:02x}{:02x}{:02x}{:02x}\"", r, g, b,
                     static_cast<unsigned>(o.Alpha));
    }
  }
  if (moreFollow) out += ',';
  out += '\n';
}

void WriteSkinFontScheme(std::string& out, const SkinFontScheme& scheme, bool moreFollow) {
  out += "    {\n";
  out += "      \"id\": \"" + JsonEscapeBasic(scheme.id) + "\",\n";
  out += "      \"name\": \"" + JsonEscapeBasic(WideToUtf8(scheme.name)) + "\",\n";
  out += "      \"skinIds\": [\n";
  for (size_t i = 0; i < scheme.skinIds.size(); ++i) {
    out += "        \"" + JsonEscapeBasic(WideToUtf8(scheme.skinIds[i])) + '"';
    if (i + 1 < scheme.skinIds.size()) out += ',';
    out += '\n';
  }
  // The comma is unconditional because the override fields come next. An empty id list still
  // writes its brackets.
  out += "      ],\n";
  for (size_t g = 0; g < kFontRoleGroupCount; ++g) {
    WriteFontOverride(out, kGroupPrefixes[g], scheme.overrides[g], g + 1 < kFontRoleGroupCount);
  }
  out += "    }";
  if (moreFollow) out += ',';
  out += '\n';
}

// The earliest scheme that lists a skin keeps it, in the spelling found there without outer
// spaces. Lists {" A ", "b"} and {"a", "c"} become {"A", "b"} and {"c"}: "a" is claimed by the
// first scheme, so the second loses it.
bool NormalizeSkinFontSchemes(std::vector<SkinFontScheme>& schemes) {
  bool changed = false;
  // Lower-cased ids kept so far, shared by all schemes; a hash set keeps long lists linear.
  std::unordered_set<std::u16string> claimed;
  for (auto& scheme : schemes) {
    std::vector<std::u16string> kept;
    for (const auto& id : scheme.skinIds) {
      const std::u16string_view stripped = StripWide(id);
      if (stripped.size() != id.size()) changed = true;
      // An id already kept in this scheme is also claimed, so one test covers both rules.
      if (stripped.empty() || !claimed.insert(LowerId(stripped)).second) {
        changed = true;
        continue;
      }
      kept.emplace_back(stripped);
    }
    scheme.skinIds = std::move(kept);
  }
  return changed;
}

// An empty id or an index past the end leaves the list as it was, even when assign is false.
// skinId must not be a view of an id stored in schemes, since the erasing comes before it is
// copied in. The id is added as given, without stripping.
void AssignSkinToFontScheme(std::vector<SkinFontScheme>& schemes, size_t index,
                            std::u16string_view skinId, bool assign) {
  if (skinId.empty() || index >= schemes.size()) return;
  const std::u16string lower = LowerId(skinId);
  for (auto& scheme : schemes) {
    // The target scheme is cleared of the id as well, so assigning twice does not list it twice;
    // the id moves to the end of that scheme.
    std::erase_if(scheme.skinIds, [&](const std::u16string& id) { return LowerId(id) == lower; });
  }
  if (assign) schemes[index].skinIds.emplace_back(skinId);
}

// The pointer leads into schemes and is good only until that vector or its elements are moved or
// removed. The search walks the ids in order and lowers each one.
const SkinFontScheme* FindFontSchemeForSkin(const std::vector<SkinFontScheme>& schemes,
                                            std::u16string_view skinId) {
  if (skinId.empty()) return nullptr;
  const std::u16string lower = LowerId(skinId);
  for (const auto& scheme : schemes) {
    for (const auto& id : scheme.skinIds) {
      if (LowerId(id) == lower) return &scheme;
    }
  }
  return nullptr;
}

// Order counts, both of the schemes and of the ids within one. Only skin ids ignore case; scheme
// ids, names and overrides have to match exactly.
bool SkinFontSchemesEqual(const std::vector<SkinFontScheme>& a,
                          const std::vector<SkinFontScheme>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.id != y.id || x.name != y.name || x.skinIds.size() != y.skinIds.size()) return false;
    for (size_t k = 0; k < x.skinIds.size(); ++k) {
      if (!EqualIgnoreCase(x.skinIds[k], y.skinIds[k])) return false;
    }
    if (x.overrides != y.overrides) return false;
  }
  return true;
}

// With a data directory of "/data", a stored "a.ttf" gives "/data/a.ttf". "C:a.ttf" has no
// separator after the colon, so it is not taken as absolute and goes below the directory too.
std::u16string ResolveFontFilePath(std::u16string_view stored) {
  if (stored.empty()) return {};
  const auto isSep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  const auto isLetter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  // "D:\x.ttf" and "D:/x.ttf" are absolute.
  if (stored.size() >= 3 && isLetter(stored[0]) && stored[1] == u':' && isSep(stored[2])) {
    return std::u16string(stored);
  }
  // Root names other than a drive: "\\server\share", "\\?\..." and "\\.\...".
  if (stored.size() >= 2 && isSep(stored[0]) && isSep(stored[1])) return std::u16string(stored);
  // A POSIX absolute path.
  if (stored[0] == u'/') return std::u16string(stored);
  std::u16string base = GetAppDataDir(true);
  if (!base.empty() && base.back() != u'/') base += u'/';
  // A single leading backslash does not make a path absolute here. It is removed so that joining
  // does not put two separators in a row.
  std::u16string_view rest = stored;
  while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
  return base + ToForwardSlashes(rest);
}

// The dot in the prefix matters: "main.stream.info" matches, "main.streams" does not.
bool IsMainStreamRole(std::string_view id) {
  return id == "main.stream" || id.starts_with("main.stream.");
}

bool IsTitleRole(std::string_view id) { return id.ends_with(".title"); }

bool IsPlaylistTextRole(std::string_view id) {
  return id == "playlist.opts" || id == "playlist.lib_new" || id == "playlist.lib_del";
}

bool IsLcdFontRole(std::string_view id, std::string_view kind) {
  return kind == "lcd" || kind == "digit-clock" || id == "main.lcd" || id.ends_with(".lcd");
}

// The whole value has to match one of the words, with ASCII capitals lowered: "Font" passes, "
// font" fails on its length.
bool DisplayDrawsText(std::string_view display) {
  for (const auto word : kDrawsTextDisplays) {
    if (display.size() != word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      const char c = display[i];
      same = ((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c) == word[i];
    }
    if (same) return true;
  }
  return false;
}

// Works in two steps: first whether the visual takes overrides at all, then which group it falls
// in. group is left untouched on false. drawsText matters for LCD visuals only; others qualify by
// their kind or by a known id.
bool ClassifyFontRoleGroup(std::string_view id, std::string_view kind, bool drawsText,
                           FontRoleGroup& group) {
  const bool lcd = IsLcdFontRole(id, kind);
  const bool textKind = IsTextKind(kind);
  if (lcd) {
    if (!drawsText) return false;
  } else if (!textKind) {
    const bool named = id == "main.track" || IsMainStreamRole(id) || id == "main.device" ||
                       id == "main.lyrics" || id == "lyrics.body" || IsTitleRole(id) ||
                       IsPlaylistTextRole(id);
    if (!named) return false;
  }
  // The order of the tests decides where several fit. An LCD visual named "main.title" goes to
  // Lcd, and a "label" with the id "playlist.title" goes to Title; List takes the text kinds that
  // no earlier test claimed.
  if (lcd) {
    group = FontRoleGroup::Lcd;
  } else if (IsTitleRole(id)) {
    group = FontRoleGroup::Title;
  } else if (id == "main.lyrics" || id == "lyrics.body") {
    group = FontRoleGroup::Lyrics;
  } else if (id == "main.track" || IsMainStreamRole(id) || id == "main.device") {
    group = FontRoleGroup::Track;
  } else if (textKind || IsPlaylistTextRole(id)) {
    group = FontRoleGroup::List;
  } else {
    group = FontRoleGroup::Other;
  }
  return true;
}
