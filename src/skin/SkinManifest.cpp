/*
 * Looks up single values in JSON text by searching for quoted keys, without building a tree or
 * tracking nesting. A lookup takes the first match from its start offset, so key order in the text
 * matters. ReadSkinManifest opens a ZIP or folder as a package source, reads skin.json, checks the
 * format tag and only then fills the result field by field with these lookups.
 */
#include "skin/SkinManifest.h"

#include <algorithm>
#include <string>

#include "foundation/AsciiText.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinPackageSource.h"

namespace skinmanifest {

namespace {

constexpr int32_t kMinValue = 1;
constexpr int32_t kMaxValue = 32768;

// Returns the offset just past the key's closing quote, so callers search on for the colon from
// there.
size_t FindQuotedKey(std::string_view text, size_t start, std::string_view key) {
  if (start > text.size()) return std::string_view::npos;
  const std::string quoted = QuotedKey(key);
  const size_t at = text.find(quoted, start);
  return at == std::string_view::npos ? at : at + quoted.size();
}

}  // namespace

std::string QuotedKey(std::string_view key) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely about operator+ chains here.
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted += '"';
  quoted += key;
  quoted += '"';
  return quoted;
}

std::string FindString(std::string_view text, size_t start, std::string_view key) {
  const size_t afterKey = FindQuotedKey(text, start, key);
  if (afterKey == std::string_view::npos) return std::string();
  const size_t colon = text.find(':', afterKey);
  if (colon == std::string_view::npos) return std::string();
  const size_t open = text.find('"', colon + 1);
  if (open == std::string_view::npos) return std::string();
  const size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::string();
  // For "id": "abc" the opening quote is at 6 and the closing one at 10, giving 10 - 6 - 1 = 3
  // characters. An empty value and a missing key look the same to the caller.
  return std::string(text.substr(open + 1, close - open - 1));
}

int32_t FindInt(std::string_view text, std::string_view key, int32_t fallback) {
  const size_t afterKey = FindQuotedKey(text, 0, key);
  if (afterKey == std::string_view::npos) return fallback;
  size_t pos = text.find(':', afterKey);
  if (pos == std::string_view::npos) return fallback;
  ++pos;
  while (pos < text.size() && IsAsciiSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t value = 0;
  bool digits = false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Held at 32769, one above the largest accepted value, so a long run of digits cannot overflow
    // and still ends out of range: 99999 gives the fallback.
    value = std::min<int64_t>(value * 10 + (text[pos] - '0'), int64_t{kMaxValue} + 1);
    digits = true;
  }
  if (negative) value = -value;
  // Negative numbers and 0 fall below kMinValue, so -5 gives the fallback just as missing digits
  // do.
  return digits && value >= kMinValue && value <= kMaxValue ? static_cast<int32_t>(value)
                                                            : fallback;
}

bool ActionIsAbsent(std::string_view text, size_t start) {
  const size_t afterKey = FindQuotedKey(text, start, "action");
  if (afterKey == std::string_view::npos) return true;
  size_t pos = text.find(':', afterKey);
  if (pos == std::string_view::npos) return true;
  ++pos;
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
    ++pos;
  // A quoted "null" starts with its quote and so counts as a real action. pos is at most
  // text.size() here, which substr accepts.
  return text.substr(pos).starts_with("null");
}

// open must be the offset of the opening brace, so that depth is at least 1 before a closing one
// is met. In {"a":"}"} the brace at 6 lies inside a string and the result is 8.
size_t MatchingBrace(std::string_view text, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Steps over the escaped character, so \" does not end the string.
        if (text[i] == '\\') ++i;
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace skinmanifest

bool ReadSkinManifest(std::u16string_view path, SkinManifestInfo* info) {
  *info = SkinManifestInfo{};
  if (path.empty()) return false;
  SkinPackageSource source;
  std::u16string defaultId;
  // Both tests are needed: a folder whose name looks like a ZIP file is still opened as a folder.
  if (IsZipPath(path) && zfs::IsRegularFile(path)) {
    if (!source.OpenZip(path, nullptr)) return false;
    const std::u16string_view name = MediaSource::FileNamePart(path);
    defaultId = name.substr(0, name.size() - MediaSource::PathExtension(name).size());
  } else {
    std::u16string folder(path);
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    if (!source.OpenFolder(folder, nullptr)) return false;
    defaultId = zfs::LastComponent(folder);
  }
  std::string text;
  if (!source.ReadFileLimited("skin.json", &text) || text.empty()) return false;
  if (skinmanifest::FindString(text, 0, "format") != kSkinFormatTag) return false;

  info->id = skinmanifest::FindString(text, 0, "id");
  if (info->id.empty()) info->id = WideToUtf8(defaultId);
  info->title = Utf8ToWide(skinmanifest::FindString(text, 0, "title"));
  info->version = Utf8ToWide(skinmanifest::FindString(text, 0, "version"));
  info->author = Utf8ToWide(skinmanifest::FindString(text, 0, "author"));
  info->designShortEdge = skinmanifest::FindInt(text, "designShortEdge", kDefaultDesignShortEdge);
  info->engineMin = skinmanifest::FindInt(text, "engineMin", 1);
  // The fallback 0 lies outside the range FindInt accepts, so engineMax is 0 exactly when the
  // manifest gives no usable value.
  info->engineMax = skinmanifest::FindInt(text, "engineMax", 0);
  return true;
}
