#pragma once
// Font schemes: named sets of font and text-colour overrides for skins, one override per role
// group, kept in settings.json under "skinFontSchemes". A skin belongs to at most one scheme.
// All functions run on the UI thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FontOverride {
  bool HasFont = false;
  std::u16string FontFamily;
  std::u16string FontFile;  // absolute, or relative to the application data directory
  bool HasColor = false;
  uint32_t Color = 0xFFFFFF;  // 0x00BBGGRR
  uint8_t Alpha = 255;

  bool operator==(const FontOverride&) const = default;
};

enum class FontRoleGroup : int { Title = 0, Track = 1, List = 2, Lyrics = 3, Lcd = 4, Other = 5 };
inline constexpr size_t kFontRoleGroupCount = 6;

// File key prefix of a group ("title", "track", ...).
const char* FontRoleGroupPrefix(FontRoleGroup group);
// Localisation key of a group's label in the settings dialog.
const char* FontRoleGroupLabelKey(FontRoleGroup group);

struct SkinFontScheme {
  std::string id;  // "scheme-" and a number
  std::u16string name;
  std::vector<std::u16string> skinIds;                      // compared case-insensitively
  std::array<FontOverride, kFontRoleGroupCount> overrides;  // by FontRoleGroup

  FontOverride& Override(FontRoleGroup g) { return overrides[static_cast<size_t>(g)]; }
  const FontOverride& Override(FontRoleGroup g) const { return overrides[static_cast<size_t>(g)]; }
};

// Reads the "skinFontSchemes" array of a settings text (normalised); false when it is absent.
bool ReadSkinFontSchemes(std::string_view settingsText, std::vector<SkinFontScheme>& out);
FontOverride ReadFontOverride(std::string_view schemeText, std::string_view prefix);
void WriteFontOverride(std::string& out, std::string_view prefix, const FontOverride& o,
                       bool moreFollow);
// Appends the block of one scheme (four-space indent), with a comma when another follows.
void WriteSkinFontScheme(std::string& out, const SkinFontScheme& scheme, bool moreFollow);

// Strips and de-duplicates skin ids across all schemes; true when something changed.
bool NormalizeSkinFontSchemes(std::vector<SkinFontScheme>& schemes);
// Takes the skin out of every scheme and, with assign, adds it to the scheme at index.
void AssignSkinToFontScheme(std::vector<SkinFontScheme>& schemes, size_t index,
                            std::u16string_view skinId, bool assign);
// The first scheme that lists the skin (case-insensitive), or null.
const SkinFontScheme* FindFontSchemeForSkin(const std::vector<SkinFontScheme>& schemes,
                                            std::u16string_view skinId);
bool SkinFontSchemesEqual(const std::vector<SkinFontScheme>& a,
                          const std::vector<SkinFontScheme>& b);

// The path to open for a stored font path: absolute paths as they are, others below the
// application data directory.
std::u16string ResolveFontFilePath(std::u16string_view stored);

bool IsMainStreamRole(std::string_view id);
bool IsTitleRole(std::string_view id);
bool IsPlaylistTextRole(std::string_view id);
bool IsLcdFontRole(std::string_view id, std::string_view kind);
// Whether a visual (id, manifest kind, draws its text with a font) takes overrides, and its group.
bool ClassifyFontRoleGroup(std::string_view id, std::string_view kind, bool drawsText,
                           FontRoleGroup& group);
// True when a "--display" value makes a visual draw text with a font ("font", "text", "type").
bool DisplayDrawsText(std::string_view display);
