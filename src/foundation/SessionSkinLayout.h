#pragma once
// The window layout the session file keeps per skin: main window rectangle and show state,
// satellite windows, pane sizes and the resolution scale in effect when it was taken.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"

struct SessionState;

// 64-bit FNV-1a over a UTF-8 key's bytes, the hash of every string-keyed map of the session.
using SessionKeyHash = Fnv1aKeyHash;

// Separator key -> size in pixels of the region before it (only values above 0 are kept).
using SeparatorSizeMap = std::unordered_map<std::string, int32_t, SessionKeyHash, std::equal_to<>>;

struct SkinWindowLayout {
  bool hasWindow = false;
  int32_t windowLeft = 0;
  int32_t windowTop = 0;
  int32_t windowRight = 0;
  int32_t windowBottom = 0;
  int32_t showCmd = 1;  // a Win32-style show command; 1 is the normal state
  bool playlistVisible = true;
  bool playlistLayoutEmbedded = false;
  bool playlistDocked = false;
  bool eqVisible = false;
  bool lyricsVisible = false;
  bool lyricsLayoutEmbedded = false;
  int32_t playlistLibraryWidth = 0;
  SeparatorSizeMap separatorBeforeSizes;
  int32_t regionLyricsWidth = 0;
  int32_t regionPlaylistTop = 0;
  bool hasPlaylistWindow = false;
  int32_t playlistLeft = 0;
  int32_t playlistTop = 0;
  int32_t playlistRight = 0;
  int32_t playlistBottom = 0;
  bool hasEqWindow = false;
  int32_t eqLeft = 0;
  int32_t eqTop = 0;
  int32_t eqRight = 0;
  int32_t eqBottom = 0;
  bool hasLyricsWindow = false;
  int32_t lyricsLeft = 0;
  int32_t lyricsTop = 0;
  int32_t lyricsRight = 0;
  int32_t lyricsBottom = 0;
  float resolutionScale = 0;  // 0: not recorded

  bool operator==(const SkinWindowLayout&) const = default;

  // Copies every field onto the session record's top-level window fields.
  void ApplyTo(SessionState& session) const;
  // The inverse copy, from the session record's top-level fields.
  void CaptureFrom(const SessionState& session);

  // Appends the layout's object; its first line continues the key's line and its closing brace
  // sits at four spaces.
  static std::string& WriteJson(std::string& out, const SkinWindowLayout& layout);
  // Resets layout and reads the keys of one layout object's text.
  static void ReadJson(std::string_view text, SkinWindowLayout& layout);
};

// Skin id -> layout.
using SkinLayoutMap =
    std::unordered_map<std::string, SkinWindowLayout, SessionKeyHash, std::equal_to<>>;

namespace SessionJson {

// Appends the map as a one-line object of entries with a key and a value above 0.
std::string& WriteSeparatorSizes(std::string& out, const SeparatorSizeMap& sizes);
// Clears sizes, then reads the first "separatorBeforeSizes" object of text.
void ReadSeparatorSizes(std::string_view text, SeparatorSizeMap& sizes);

}  // namespace SessionJson
