#pragma once
// M3U and M3U8 playlists, the exchange format with other players: reading one into playable
// locations with their "#EXTINF:" titles, and writing a list as an extended M3U8 file in UTF-8.
//
// Entry lines may come from Windows: '\' and '/' both separate, "file:" URLs are decoded to the
// local path their bytes name, and relative entries are resolved against the playlist's folder. A
// "file:" URL that names no local path here (a Windows drive form such as "file:///C:/x", or
// escapes that are not UTF-8 and name no file) stays as written, and is written back as it
// stands. Locations of other schemes never become paths, and
// ".." never climbs above "/". HTTP Live Streaming media playlists are recognised and not
// imported.
//
// A list here names files by their bytes: an entry line that is not UTF-8 (or, in a list that is
// not UTF-8, not ASCII) names the file its bytes name when there is one, and only else is read as
// the list's form reads it (UTF-8, or the system's code page). A local path is written as its own
// bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/CompactPaths.h"

namespace MediaSource {
class Location;
}

struct M3uItem {
  std::u16string path;   // local path, "zip-audio://" location or network URL
  std::u16string title;  // empty when none
  double duration = -1;  // seconds; -1 when unknown
};

// A list read as locations alone: one path per entry in file order, held compactly, and, apart,
// the titles of the entries that have one (the entry's index and its title, in file order). What
// an import of a million entries holds.
struct M3uPathList {
  bool isHls = false;  // an HLS media playlist; paths is then empty
  CompactPaths paths;
  std::vector<std::pair<size_t, std::u16string>> titles;
  uint64_t skipped = 0;  // entry lines dropped
  std::u16string error;  // empty, or "missing", "size", "read"
};

struct M3uParseResult {
  bool isHls = false;  // an HLS media playlist; items is then empty
  std::vector<M3uItem> items;
  uint64_t skipped = 0;  // entry lines dropped
  std::u16string error;  // empty, or "missing", "size", "read"
};

// Files of 1 byte up to this size are read.
inline constexpr uint64_t kMaxM3uBytes = 8 * 1024 * 1024;
// Entry lines longer than this (in UTF-16 units) are dropped.
inline constexpr size_t kMaxM3uEntryUnits = 32767;

// The path's extension is ".m3u" or ".m3u8" in any letter case.
bool IsM3uPath(const MediaSource::Location& path);
bool IsM3uPath(std::u16string_view path);
// Never throws; the error word says why nothing was read.
M3uParseResult ReadM3u(const std::u16string& path);
// ReadM3u's result as a path list; off the UI thread with a cancel flag, which when set ends the
// read with an empty result.
M3uPathList ReadM3uPaths(const std::u16string& path, const std::atomic<bool>* cancel = nullptr);

// What reading a list entry by entry found besides its entries.
struct M3uReadSummary {
  bool isHls = false;    // an HLS media playlist: no entry was handed on
  size_t entries = 0;    // the entries handed on
  uint64_t skipped = 0;  // entry lines dropped
  std::u16string error;  // empty, or "missing", "size", "read"
};
// Hands each entry of the list to onEntry in file order (its location, and the title of the
// "#EXTINF:" line before it or empty; both may be moved from), holding none of them: a list of a
// million entries is never held whole here. The same entries ReadM3uPaths gives; an HLS playlist
// hands on none. False when the cancel flag (read every 4096 lines) ended the read.
using M3uEntryFn = std::function<void(std::u16string& location, std::u16string& title)>;
bool ForEachM3uEntry(const std::u16string& path, const M3uEntryFn& onEntry, M3uReadSummary* summary,
                     const std::atomic<bool>* cancel = nullptr);
// Replaces the file atomically. error (when given) is emptied, then receives "path" or "write".
bool WriteM3u(const std::u16string& path, const std::vector<M3uItem>& items,
              std::u16string* error = nullptr);

// Steps of ReadM3u: the location an entry line names (base: the playlist's folder), or "" when the
// line is to be dropped; and the local path a "file:" URL names ("" when it is not one, or names
// no local path here).
std::u16string ResolveM3uEntry(std::u16string_view line, std::u16string_view base);
std::u16string FileUrlToPath(std::u16string_view url);
