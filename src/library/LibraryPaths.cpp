/*
 * Turns folder and file paths into the keys and ranges that decide what belongs to a folder. The
 * key functions work on text alone and compare the keys as given, while IsPathInsideFolder takes
 * plain paths and has the file system resolve them first. A new folder goes through
 * AcceptsLibraryFolder, which asks LibraryFolderRefusal before it compares path keys with the
 * list.
 */
#include "library/LibraryPaths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/Failure.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "media/LocationText.h"
#include "platform/fs/FileSystem.h"

std::u16string LibraryTextKey(std::u16string_view text) { return MediaSource::ToLowerText(text); }

std::string_view PathDirPart(std::string_view path) {
  // The slash stays with the directory part, so directory and name joined give the path back:
  // "/m/a.flac" splits into "/m/" and "a.flac".
  const size_t sep = path.rfind('/');
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

std::string_view PathNamePart(std::string_view path) {
  const size_t sep = path.rfind('/');
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::u16string_view PathDirPart(std::u16string_view path) {
  const size_t sep = path.rfind(u'/');
  return sep == std::u16string_view::npos ? std::u16string_view() : path.substr(0, sep + 1);
}

bool IsScannedKey(std::u16string_view key) {
  return !key.starts_with(u"cd-disc://") && !key.starts_with(u"zip-audio://");
}

KeyRange FolderKeyRange(std::string_view folderKey) {
  KeyRange range;
  if (folderKey.empty()) return range;
  range.low = folderKey;
  // A key holding a '/' is a path of this system, where a backslash is a letter of a name; a
  // Windows form (c:\music) keeps its own separator.
  if (range.low.back() != '/') {
    if (range.low.find('/') != std::string::npos) {
      range.low += '/';
    } else if (range.low.back() != '\\') {
      range.low += '\\';
    }
  }
  range.high = range.low;
  // low ends in a separator here, so raising its last byte cannot overflow: "/" becomes "0" and
  // "\" becomes "]".
  range.high.back() = static_cast<char>(static_cast<unsigned char>(range.high.back()) + 1);
  return range;
}

bool IsKeyAtOrBelow(std::string_view key, std::string_view folderKey) {
  return !folderKey.empty() && (key == folderKey || FolderKeyRange(folderKey).Contains(key));
}

bool IsKeyAtOrBelow(std::u16string_view key, std::u16string_view folderKey) {
  if (folderKey.empty()) return false;
  if (key == folderKey) return true;
  // The separator FolderKeyRange appends.
  char16_t separator = 0;
  if (folderKey.back() != u'/') {
    if (folderKey.find(u'/') != std::u16string_view::npos) {
      separator = u'/';
    } else if (folderKey.back() != u'\\') {
      separator = u'\\';
    }
  }
  if (!key.starts_with(folderKey)) return false;
  // Zero means the folder key already ends in its separator, so the prefix match is enough.
  // Otherwise the next unit must be the separator, or "/m/Live2" would count as part of "/m/Live".
  return separator == 0 || (key.size() > folderKey.size() && key[folderKey.size()] == separator);
}

std::string FolderSignature(const std::vector<LibraryFolder>& folders) {
  std::vector<std::string> parts;
  parts.reserve(folders.size());
  for (const LibraryFolder& f : folders)
    parts.push_back(PathToBytes(PathKey(f.path)) + (f.recursive ? "|1" : "|0"));
  // Sorting makes the signature independent of the list's order: a flat /b and a recursive /a give
  // "/a|1" before "/b|0" either way.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\n';
    out += parts[i];
  }
  return out;
}

namespace {

// Absolute and weakly canonical; false when the file system refuses either step.
bool CanonicalForm(std::u16string_view text, std::filesystem::path& out) {
  if (text.empty()) return false;
  std::error_code ec;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(PathToBytes(text)), ec);
  if (ec) return false;
  out = std::filesystem::weakly_canonical(absolute, ec);
  return !ec;
}

}  // namespace

bool IsPathInsideFolder(std::u16string_view path, std::u16string_view folder) {
  std::filesystem::path p, f;
  if (!CanonicalForm(path, p) || !CanonicalForm(folder, f)) return false;
  const std::filesystem::path rel = p.lexically_relative(f);
  // An empty result means that no relative path exists, "." that both are the same place.
  if (rel.empty() || rel == ".") return false;
  // The whole first component is compared, so a child named "..x" still counts as inside.
  return *rel.begin() != "..";
}

std::string LibraryFolderRefusal(std::u16string_view path) {
  const auto control = [](char16_t c) { return c < u'\x20' || c == u'\x7F'; };
  const char* key = nullptr;
  // Tested first, so a relative path with a control character is refused for the character. An
  // empty path has none and falls to the relative refusal.
  if (std::any_of(path.begin(), path.end(), control)) {
    key = kFolderControlText;
  } else if (path.empty() || path.front() != u'/') {
    key = kFolderRelativeText;
  }
  return key ? MakeFailure(key, {TerminalText(PathToBytes(path))}) : std::string();
}

bool AcceptsLibraryFolder(const std::vector<LibraryFolder>& list, std::u16string_view path) {
  if (!LibraryFolderRefusal(path).empty()) return false;
  // Stops at one character so that the root keeps its slash; "/m/Live//" and "/m/Live" end up with
  // one key.
  const auto trimmed = [](std::u16string_view p) {
    while (p.size() > 1 && p.back() == u'/') p.remove_suffix(1);
    return PathKey(p);
  };
  const std::u16string key = trimmed(path);
  return std::none_of(list.begin(), list.end(),
                      [&](const LibraryFolder& f) { return trimmed(f.path) == key; });
}
