#pragma once
// Path text helpers that many subsystems use, and the one rule whether two paths name one file.

#include <algorithm>
#include <string>
#include <string_view>

// The text with every '\' replaced by '/'.
inline std::u16string ToForwardSlashes(std::u16string_view text) {
  std::u16string out(text);
  std::replace(out.begin(), out.end(), u'\\', u'/');
  return out;
}

// The lexically normal form of a '/'-separated path, by the POSIX rules of
// std::filesystem::path::lexically_normal: repeated separators collapse, "." goes, ".." takes away
// the name before it, ".." right after the root is dropped (so the path never climbs above "/"),
// a trailing separator stays, and a path that becomes empty is ".". One pass, no file access.
std::u16string LexicallyNormalPath(std::u16string_view path);
// The same for a path given away: one already normal (no empty, "." or ".." name) is returned
// as it is, with no new text made; a million list entries are mostly such.
std::u16string LexicallyNormalPath(std::u16string&& path);

// Whether the file systems this program reads tell names apart by letter case. Linux's do:
// Song.flac and song.flac are two files.
inline constexpr bool kCaseSensitivePaths = true;

// The one rule whether two local paths name the same file: the same text where letter case
// counts, else the same with every UTF-16 unit lower-cased on its own. A '\' is a letter like any
// other, never a '/'.
bool SamePath(std::u16string_view a, std::u16string_view b);
// The key paths are kept under in sets, maps and hashes: two paths get one key exactly when
// SamePath holds.
std::u16string PathKey(std::u16string_view path);
// One UTF-16 unit of that key, for hashes made unit by unit without a copy.
char16_t PathKeyUnit(char16_t unit);
