#pragma once
// The lists that wait beside the play queue: only one list plays at a time, and the temporary,
// CD, ZIP and stream-URL lists keep their own entries, entry and play mode here while another
// list plays, so switching back restores them. Saved playlists live in the playlist store and
// categories in the media library, so neither has a snapshot. The library play source records
// which category (with which filter) seeded a library-backed queue. Owned by the application,
// shared by the media intake and the browsing code; the session file stores them. UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/LibraryFilter.h"
#include "foundation/ZipPlaylistState.h"
#include "library/PlayQueue.h"

struct TemporaryListSnapshot {
  std::vector<std::u16string> items;
  int32_t index = -1;
  PlayMode mode = PlayMode::Sequential;
  bool present = false;  // items were not empty at the last snapshot
};

struct CdListSnapshot {
  std::vector<std::u16string> items;
  int32_t index = -1;
  PlayMode mode = PlayMode::Sequential;
  std::u16string name;  // without the CD mark
  char16_t drive = 0;   // drive letter, 0 unknown
  std::string discId;
  bool present = false;
};

struct UrlListSnapshot {
  std::vector<std::u16string> items;  // normalised when they came from the session file
  int32_t index = -1;
  PlayMode mode = PlayMode::Sequential;
  bool present = false;  // the list exists (it is not empty)
};

// FNV-1a (64-bit) over a key's UTF-16LE bytes.
struct WideKeyHash {
  size_t operator()(const std::u16string& key) const;
};
// Display titles of stream URLs by NormalizedPathKey. They outlive the URL list.
using UrlTitleMap = std::unordered_map<std::u16string, std::u16string, WideKeyHash>;
// Stores a stream's title (trimmed) unless it is empty, a playlist file's name or garbled, or the
// URL is no stream; without overwrite a title stored already stays. True when the map changed.
bool StoreUrlTitle(UrlTitleMap& titles, std::u16string_view url, std::u16string title,
                   bool overwrite);
// The stored title of a stream, else the name its URL gives.
std::u16string UrlDisplayTitleIn(const UrlTitleMap& titles, std::u16string_view url);

// Smart-list keys of the library play source (and of the smart rows of the library pane).
inline constexpr char16_t kSmartMostPlayedKey[] = u"smart:most";
inline constexpr char16_t kSmartRecentKey[] = u"smart:recent";
inline constexpr char16_t kSmartFavoritesKey[] = u"smart:favorites";
inline constexpr char16_t kSmartKeyPrefix[] = u"smart:";

struct LibraryPlaySource {
  int32_t viewMode = 0;  // 0: the queue is not library-backed
  std::u16string categoryKey;
  LibraryFilter filter;
  // Path hashes of the whole category list that seeded the queue.
  std::vector<uint64_t> baseHashes;
};

struct ListSnapshots {
  TemporaryListSnapshot temporary;
  CdListSnapshot cd;
  std::vector<ZipPlaylistState> zipPlaylists;
  UrlListSnapshot urls;
  UrlTitleMap urlTitles;
  LibraryPlaySource libraryPlay;
};

// The seven value lists of both filters are equal list by list.
bool LibraryFiltersEqual(const LibraryFilter& a, const LibraryFilter& b);
// The name trimmed, without a trailing "(<mark>)" (any case, with the space before it) or else
// without a leading mark and the separators after it (white space, '-', '·', '|', ':'), so a
// name never carries its mark twice.
std::u16string StripListMark(const std::u16string& name, const std::u16string& mark);
// A ZIP list's shown name: without any ZIP mark or ".zip", "zip" when nothing is left, with the
// localised ZIP mark in brackets behind it.
std::u16string ZipListDisplayName(const std::u16string& name);
// The form two stream URLs compare in (ignoring case): NormalizeNetworkUrl of the URL with
// forward slashes, else of the URL as it is; false when neither is a network URL.
bool UrlComparisonForm(std::u16string_view url, std::u16string& out);
// Whether an entry of the list has the comparison form of url (given normalised).
bool UrlListContains(std::u16string_view url, PathsView list);
// The first such entry's index, -1 when none.
int32_t UrlListIndexOf(std::u16string_view url, PathsView list);
// FNV-1a over the UTF-16 units of the path's key (PathKey): the path hashes of a library play
// source's base list.
uint64_t HashPathKey(std::u16string_view path);
std::vector<uint64_t> HashPathKeys(PathsView paths);
// The temporary list's snapshot taken from the queue (which must be the temporary list).
void SnapshotTemporaryList(const PlayQueue& queue, TemporaryListSnapshot& snapshot);
