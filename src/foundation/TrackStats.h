#pragma once
// Listening statistics per track (seconds listened, plays, rating, last play, favourite mark),
// kept in track-stats.json in the application data directory. Feeds the most-played, recently
// played and favourite lists.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TrackStatsEntry {
  std::u16string path;  // as first recorded, in its own letter case
  double playedSeconds = 0;
  int32_t playCount = 0;
  int32_t rating = 0;      // 0 to 5
  int64_t lastPlayed = 0;  // seconds since 1970 UTC, 0 for never
  bool favorite = false;
  int64_t favoritedAt = 0;  // seconds since 1970 UTC; at least 1 when favorite

  bool operator==(const TrackStatsEntry&) const = default;
};

// 64-bit FNV-1a over the key's UTF-16LE bytes (Fnv1a.h).
struct TrackStatsKeyHash {
  size_t operator()(const std::u16string& key) const noexcept;
};

class TrackStats {
 public:
  // Taken by callers around FindOrCreate and the change of an entry; every other operation takes
  // it itself. Not recursive.
  std::mutex mutex;
  // Set by callers after a change (guarded by mutex); cleared by Load and by a successful Save.
  bool dirty = false;

  // Reads the file (empty path: track-stats.json in the data directory). Always true.
  bool Load(std::u16string path = {});
  // Rewrites the file through a temporary sibling; false when it could not be written.
  bool Save();
  // The entry of the path's key, created empty when missing. The caller must hold mutex and may use
  // the reference only while it holds it.
  TrackStatsEntry& FindOrCreate(std::u16string_view path);
  TrackStatsEntry Get(std::u16string_view path);
  std::vector<TrackStatsEntry> Snapshot();

  // At most 200 paths each; the lock is held only while copying.
  std::vector<std::u16string> MostPlayed();
  std::vector<std::u16string> RecentlyPlayed();
  std::vector<std::u16string> Favorites();

  std::u16string Path();
  std::string LastError();

  // The key of a path: its PathKey, so Song.flac and song.flac keep two records on Linux.
  static std::u16string KeyOf(std::u16string_view path);
  // The file text of a set of entries in the given order.
  static std::string BuildText(const std::vector<const TrackStatsEntry*>& entries,
                               const std::vector<const std::u16string*>& keys);

 private:
  std::u16string path_;  // guarded by mutex
  std::unordered_map<std::u16string, TrackStatsEntry, TrackStatsKeyHash> entries_;  // by mutex
  std::string lastError_;  // guarded by mutex
};

namespace TrackStatsJson {

bool FindPath(std::string_view object, std::string& out);
bool FindInt(std::string_view object, std::string_view key, int32_t& out);
bool FindInt64(std::string_view object, std::string_view key, int64_t& out);
bool FindPlayedSeconds(std::string_view object, double& out);

}  // namespace TrackStatsJson
