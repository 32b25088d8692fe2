#pragma once
// Path text helpers of the application controller that other subsystems use too.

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

// A local path of this system split at its last '/': here a '\' is part of a name ("AC\DC.flac"
// is one file); only stored Windows-style paths, where lists are read, take it for a separator.
// The folder: empty when there is no '/', "/" for a child of the root.
std::u16string LocalFolderOf(std::u16string_view path);
// The name after the last '/' (the whole path when there is none).
std::u16string LocalNameOf(std::u16string_view path);
