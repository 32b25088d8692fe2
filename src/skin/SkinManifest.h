#pragma once
// skin.json, the manifest of a skin package: its format tag, id, title, stylesheet, design
// resolution, engine versions and roles. Read by hand-written scanners over the raw UTF-8 text
// (no JSON object model): the lookup rules decide what a manifest may look like.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "skin/SkinVisualKind.h"

inline constexpr std::string_view kSkinFormatTag = "zelvo-skin/1";
inline constexpr int32_t kSkinEngineVersion = 1;
inline constexpr int32_t kDefaultDesignShortEdge = 2160;

// One role of the manifest: a visual id with its kind, action and named parts.
struct SkinRoleDef {
  std::string id;
  SkinVisualKind kind = SkinVisualKind::Other;
  std::string action;
  std::map<std::string, std::string> parts;
};

// What the skin manager lists of a skin without loading it.
struct SkinManifestInfo {
  std::string id;
  std::u16string title;
  std::u16string version;
  std::u16string author;
  int32_t designShortEdge = kDefaultDesignShortEdge;
  int32_t engineMin = 1;
  int32_t engineMax = 0;
};

// Reads the manifest of a skin folder or skin ZIP. False when it is missing, empty, larger than
// 1 MiB, or of another format. The id defaults to the folder's name or the ZIP file's stem.
bool ReadSkinManifest(std::u16string_view path, SkinManifestInfo* info);

// The scanner primitives of the manifest readers.
namespace skinmanifest {

// The text of the first double-quoted value after the quoted key (searched from start), its
// colon; escapes are not processed. Empty when any piece is missing.
std::string FindString(std::string_view text, size_t start, std::string_view key);
// A decimal integer after the quoted key and its colon, used only when digits were read and it
// lies in 1..32768; otherwise fallback.
int32_t FindInt(std::string_view text, std::string_view key, int32_t fallback);
// True when "action" is missing from start on, has no colon, or its value is null.
bool ActionIsAbsent(std::string_view text, size_t start);
// The key in double quotes, as the scanners search it.
std::string QuotedKey(std::string_view key);
// The offset of the brace that closes the object opening at open (strings skipped), or npos.
size_t MatchingBrace(std::string_view text, size_t open);

}  // namespace skinmanifest
