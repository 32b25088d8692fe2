/*
 * Keeps a table of per-track listening records, keyed by KeyOf(path), and moves it to and from a
 * JSON text file. Load rebuilds the table by slicing the text at braces and picking fields out of
 * each slice with the TrackStatsJson helpers; Save renders it through BuildText, so the field
 * names in both must match. The ranked lists take a Snapshot, then filter, sort and cut that copy
 * in TopPaths without the lock. To edit an entry, callers lock mutex, call FindOrCreate, change
 * the entry and set dirty.
 */
#include "foundation/TrackStats.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/Fnv1a.h"
#include "foundation/JsonEscape.h"
#include "foundation/PathText.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/SessionJson.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char16_t kStatsFileName[] = u"track-stats.json";
constexpr char kErrOpen[] = "error.stats.write";  // locale key
constexpr size_t kMaxListSize = 200;
constexpr int32_t kMaxRating = 5;

std::u16string DefaultStatsPath() { return zfs::JoinPath(GetAppDataDir(true), kStatsFileName); }

// Takes its own copy of the entries, so it can erase, reorder and move paths out freely. The
// stable sort leaves ties in the order they came in, which for a Snapshot is the hash table's
// arbitrary order.
std::vector<std::u16string> TopPaths(std::vector<TrackStatsEntry> all,
                                     bool (*keep)(const TrackStatsEntry&),
                                     bool (*before)(const TrackStatsEntry&,
                                                    const TrackStatsEntry&)) {
  std::erase_if(all, [&](const TrackStatsEntry& e) { return e.path.empty() || !keep(e); });
  std::stable_sort(all.begin(), all.end(), before);
  std::vector<std::u16string> out;
  // The cut comes after the sort, so the best ranked survive: 350 matches give 200 paths, 12 give
  // 12.
  const size_t n = std::min(all.size(), kMaxListSize);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(std::move(all[i].path));
  return out;
}

}  // namespace

size_t TrackStatsKeyHash::operator()(const std::u16string& key) const noexcept {
  return static_cast<size_t>(Fnv1a64(key));
}

namespace TrackStatsJson {

// Decodes the quoted value up to its first unescaped quote. The text gathers in a local and
// reaches out only at that quote, so an unterminated string returns false and leaves out
// untouched.
bool FindPath(std::string_view object, std::string& out) {
  const size_t v = SessionJson::FindValue(object, "path");
  if (v == std::string_view::npos) return false;
  const size_t open = object.find('"', v);
  if (open == std::string_view::npos) return false;
  std::string value;
  for (size_t i = open + 1; i < object.size(); ++i) {
    const char c = object[i];
    if (c == '"') {
      out = std::move(value);
      return true;
    }
    if (c == '\\' && i + 1 < object.size()) {
      // Decoding resumes at the index the helper returns; the minus one offsets the loop's ++i.
      // Taking the escape as a unit keeps an escaped quote from ending the path.
      i = AppendJsonUnescaped(value, object, i) - 1;
      continue;
    }
    value += c;
  }
  return false;
}

// Writes out only after a successful parse, so in Load a missing or unreadable field keeps the
// default of TrackStatsEntry.
bool FindInt64(std::string_view object, std::string_view key, int64_t& out) {
  const size_t v = SessionJson::FindValue(object, key);
  if (v == std::string_view::npos) return false;
  int64_t value = 0;
  if (SessionJson::ParseLong(object.substr(v), value) == 0) return false;
  out = value;
  return true;
}

bool FindInt(std::string_view object, std::string_view key, int32_t& out) {
  int64_t value = 0;
  if (!FindInt64(object, key, value)) return false;
  // Clamping instead of plain narrowing turns 3000000000 into 2147483647; a bare cast would make
  // it negative, and Load would then reset a play count to 0.
  out = static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
  return true;
}

bool FindPlayedSeconds(std::string_view object, double& out) {
  const size_t v = SessionJson::FindValue(object, "playedSeconds");
  if (v == std::string_view::npos) return false;
  double value = 0;
  if (SessionJson::ParseDouble(object.substr(v), value) == 0) return false;
  out = value;
  return true;
}

}  // namespace TrackStatsJson

std::u16string TrackStats::KeyOf(std::u16string_view path) { return PathKey(path); }

// State is cleared before the read, so a missing file gives an empty, clean table, and records not
// yet saved are dropped.
bool TrackStats::Load(std::u16string path) {
  std::lock_guard lock(mutex);
  path_ = path.empty() ? DefaultStatsPath() : std::move(path);
  entries_.clear();
  dirty = false;
  lastError_.clear();

  std::string text;
  // A replacement that never completed leaves the only copy in the temporary sibling.
  if (!DataFile::Read(path_, &text)) {
    return true;
  }

  // Objects are found outside quoted strings, so a brace inside a path cannot cut an entry.
  size_t pos = 0;
  for (;;) {
    // In the text BuildText writes, the first '{' is the one around the whole file, so the first
    // slice runs from there to the first track's '}' and still contains that track's fields. Later
    // slices begin at their own track, and after the last one no '{' is left.
    const size_t open = SessionJson::FindOutsideStrings(text, '{', pos);
    if (open == std::string_view::npos || open + 1 >= text.size()) break;
    const size_t close = SessionJson::FindOutsideStrings(text, '}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view object(text.data() + open, close - open + 1);
    pos = close + 1;

    std::string utf8Path;
    // pos has already moved past this object, so skipping it cannot stall the loop.
    if (!TrackStatsJson::FindPath(object, utf8Path) || utf8Path.empty()) continue;
    TrackStatsEntry e;
    e.path = PathFromJsonString(utf8Path);
    TrackStatsJson::FindPlayedSeconds(object, e.playedSeconds);
    TrackStatsJson::FindInt(object, "playCount", e.playCount);
    TrackStatsJson::FindInt(object, "rating", e.rating);
    TrackStatsJson::FindInt64(object, "lastPlayed", e.lastPlayed);
    TrackStatsJson::FindInt64(object, "favoritedAt", e.favoritedAt);
    int64_t favorite = 0;
    // Accepts a number, where nonzero means marked, as well as the true or false that BuildText
    // writes.
    if (TrackStatsJson::FindInt64(object, "favorite", favorite)) {
      e.favorite = favorite != 0;
    } else if (size_t v = SessionJson::FindValue(object, "favorite"); v != std::string_view::npos) {
      while (v < object.size() && (object[v] == ' ' || object[v] == '\t')) ++v;
      e.favorite = object.substr(v).starts_with("true");
    }
    e.rating = std::clamp(e.rating, 0, kMaxRating);
    if (e.playCount < 0) e.playCount = 0;
    // The negated test also catches NaN, which a plain "less than 0" would let through.
    if (!(e.playedSeconds >= 0)) e.playedSeconds = 0;
    // Restores the rule that a marked entry has a time of at least 1 and an unmarked one has 0. A
    // mark without a time gets 1 and so sorts behind those with real dates in Favorites.
    if (e.favorite) {
      if (e.favoritedAt < 1) e.favoritedAt = 1;
    } else {
      e.favoritedAt = 0;
    }
    // When two records share a key, the later one in the file wins. std::move is only a cast here,
    // so KeyOf still reads an intact path.
    entries_.insert_or_assign(KeyOf(e.path), std::move(e));
  }
  return true;
}

// keys runs parallel to entries and supplies the path for an entry that has none of its own.
std::string TrackStats::BuildText(const std::vector<const TrackStatsEntry*>& entries,
                                  const std::vector<const std::u16string*>& keys) {
  std::string out = "{\n  \"version\": 1,\n  \"tracks\": [\n";
  bool first = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TrackStatsEntry& e = *entries[i];
    // An entry that FindOrCreate made but nobody filled in is left out, so it is gone after the
    // next Load.
    if (e.playedSeconds <= 0 && e.playCount <= 0 && e.rating <= 0 && e.lastPlayed <= 0 &&
        !e.favorite) {
      continue;
    }
    if (!first) out += ",\n";
    // Cleared only when an entry is written; testing i > 0 instead would put a stray comma first
    // whenever the leading entries are skipped.
    first = false;
    const std::u16string& path = e.path.empty() ? *keys[i] : e.path;
    // Doubled braces are fmt's escape for single ones. Seconds keep three decimals, so 12.34567 is
    // stored as 12.346.
    fmt::format_to(std::back_inserter(out),
                   "    {{\n"
                   "      \"path\": \"{}\",\n"
                   "      \"playedSeconds\": {:.3f},\n"
                   "      \"playCount\": {},\n"
                   "      \"rating\": {},\n"
                   "      \"lastPlayed\": {},\n"
                   "      \"favorite\": {},\n"
                   "      \"favoritedAt\": {}\n"
                   "    }}",
                   JsonEscapePath(path, JsonControlEscape::ShortForms), e.playedSeconds,
                   e.playCount, e.rating, e.lastPlayed, e.favorite ? "true" : "false",
                   e.favoritedAt);
  }
  out += "\n  ]\n}\n";
  return out;
}

// Holds the lock through the disk write, so the pointers into the table stay valid and no change
// can slip in between building the text and clearing dirty. Other callers wait that long.
bool TrackStats::Save() {
  std::lock_guard lock(mutex);
  if (path_.empty()) path_ = DefaultStatsPath();
  std::vector<const TrackStatsEntry*> entries;
  std::vector<const std::u16string*> keys;
  entries.reserve(entries_.size());
  keys.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) {
    keys.push_back(&key);
    entries.push_back(&entry);
  }
  // Written beside the file and renamed over it, so a crash or a full disk never leaves the play
  // counts, ratings and favourites half written. A failed save keeps the changes marked dirty.
  if (!DataFile::Save(path_, BuildText(entries, keys), {.tempNotCreated = kErrOpen}, lastError_)) {
    return false;
  }
  dirty = false;
  return true;
}

// The first spelling of a path sticks; a later one with the same key finds the same entry and does
// not rename it. Further inserts do not move the entry, but Load destroys it.
TrackStatsEntry& TrackStats::FindOrCreate(std::u16string_view path) {
  TrackStatsEntry& e = entries_[KeyOf(path)];
  if (e.path.empty()) e.path = std::u16string(path);
  return e;
}

// An unknown path yields a default entry without inserting one, so lookups never grow the table.
TrackStatsEntry TrackStats::Get(std::u16string_view path) {
  std::lock_guard lock(mutex);
  const auto it = entries_.find(KeyOf(path));
  return it == entries_.end() ? TrackStatsEntry{} : it->second;
}

std::vector<TrackStatsEntry> TrackStats::Snapshot() {
  std::lock_guard lock(mutex);
  std::vector<TrackStatsEntry> out;
  out.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) out.push_back(entry);
  return out;
}

std::vector<std::u16string> TrackStats::MostPlayed() {
  return TopPaths(
      Snapshot(), [](const TrackStatsEntry& e) { return e.playCount > 0; },
      [](const TrackStatsEntry& a, const TrackStatsEntry& b) {
        // Equal counts are ranked by the latest play: of two tracks with 7 plays, the one heard
        // yesterday precedes the one heard last month.
        if (a.playCount != b.playCount) return a.playCount > b.playCount;
        return a.lastPlayed > b.lastPlayed;
      });
}

std::vector<std::u16string> TrackStats::RecentlyPlayed() {
  return TopPaths(
      Snapshot(), [](const TrackStatsEntry& e) { return e.lastPlayed > 0; },
      [](const TrackStatsEntry& a, const TrackStatsEntry& b) {
        return a.lastPlayed > b.lastPlayed;
      });
}

std::vector<std::u16string> TrackStats::Favorites() {
  return TopPaths(
      Snapshot(), [](const TrackStatsEntry& e) { return e.favorite; },
      [](const TrackStatsEntry& a, const TrackStatsEntry& b) {
        // Entries that share a mark time, such as those Load raised to 1, fall back to the latest
        // play.
        if (a.favoritedAt != b.favoritedAt) return a.favoritedAt > b.favoritedAt;
        return a.lastPlayed > b.lastPlayed;
      });
}

std::u16string TrackStats::Path() {
  std::lock_guard lock(mutex);
  return path_;
}

std::string TrackStats::LastError() {
  std::lock_guard lock(mutex);
  return lastError_;
}
