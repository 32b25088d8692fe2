#pragma once
// The sort of a list of track paths by title, artist, album, duration, rating, play count or file
// name: one record of keys per path (from the media library, the track statistics and the
// duration cache), unknown durations probed on up to four threads of the sort's own, a total
// order whose last tie-break is the input position (so reverse is the exact reverse), then the
// paths moved once. Runs on the caller's thread (the UI thread for small lists, a pool task for
// large ones); the progress and cancel callbacks may be called from the probe threads at once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "browser/PathLists.h"
#include "foundation/TrackStats.h"
#include "media/TrackTags.h"

class MediaLibrary;
class TrackDurationCache;

// The track sort keys of the track list and the queue (session key "browseTrackSort").
enum BrowseSortKey : int32_t {
  kBrowseSortTitle = 0,
  kBrowseSortArtist = 1,
  kBrowseSortAlbum = 2,
  kBrowseSortDuration = 3,
  kBrowseSortRating = 4,
  kBrowseSortPlayCount = 5,
  kBrowseSortFileName = 6,
  kBrowseSortCustom = 7,  // the list's own order
};

// The sort menus' items of the track list and the queue pane, in key order: the text, and the
// text while the reverse flag is set.
struct BrowseSortMenuEntry {
  int32_t key;
  const char* text;
  const char* reversedText;
};
inline constexpr BrowseSortMenuEntry kBrowseSortMenu[] = {
    {kBrowseSortTitle, "menu.sort_title", "menu.sort_title"},
    {kBrowseSortArtist, "menu.sort_artist", "menu.sort_artist"},
    {kBrowseSortAlbum, "menu.sort_album", "menu.sort_album"},
    {kBrowseSortDuration, "menu.sort_duration_desc", "menu.sort_duration_asc"},
    {kBrowseSortRating, "menu.sort_rating_desc", "menu.sort_rating_asc"},
    {kBrowseSortPlayCount, "menu.sort_playcount_desc", "menu.sort_playcount_asc"},
    {kBrowseSortFileName, "menu.sort_filename", "menu.sort_filename"},
};

// The keys of one path; only the fields its sort key needs are filled.
struct BrowseSortRecord {
  uint64_t position = 0;  // index in the input
  std::u16string title;
  std::u16string titleSortKey;
  std::u16string artistKey;
  std::u16string albumKey;
  std::u16string fileName;
  int32_t trackNumber = 0;
  double duration = -1;  // seconds, -1 unknown
  int32_t rating = 0;
  int32_t playCount = 0;
};

// Where the keys come from; each may be null or empty.
struct BrowseSortSources {
  MediaLibrary* library = nullptr;
  TrackDurationCache* durations = nullptr;
  // The statistics of a track (any thread); empty: none.
  std::function<TrackStatsEntry(const std::u16string& path)> stats;
  // Starts a probe thread; false when it could not start. Empty: std::thread.
  std::function<bool(std::thread& thread, std::function<void()> body)> startThread;
};

inline constexpr int32_t kMaxDurationProbeThreads = 4;

// x before y under the key.
bool BrowseSortLess(const BrowseSortRecord& x, const BrowseSortRecord& y, int32_t key);
// The title sort keys in the user's locale ignoring case, then the titles likewise: -1, 0 or 1.
int CompareTitleKeys(const BrowseSortRecord& x, const BrowseSortRecord& y);
// The title as the lists show it (the leading artist credit removed).
std::u16string BrowseSortTitle(std::u16string_view path, TrackTags tags, int32_t scriptKind,
                               std::string_view uiLanguage);
// The duration the cache or the library knows (the library's goes into the cache), else -1;
// never probes the file.
double KnownDuration(MediaLibrary* library, TrackDurationCache* durations,
                     std::u16string_view path);

// Reorders paths by the key (reversed: the exact reverse). progress gets 0..99 percent; cancel
// true leaves the paths unchanged. False (paths unchanged) when cancelled or when the sort failed.
bool SortBrowsePaths(PathList& paths, int32_t key, bool reverse, const BrowseSortSources& sources,
                     const std::function<void(int32_t percent)>& progress,
                     const std::function<bool()>& cancel);
