#pragma once
// Measured ReplayGain values of files whose tags do not carry them, kept in
// "replaygain-cache.jsonl" in the data directory: one JSON object per line, keyed by the path and
// valid only while the file's last-write time and size are unchanged. Read once per process;
// written whole (temporary sibling, flushed, renamed) by Flush. Each entry carries the version of
// the measuring rule ("v"); entries of an older rule are not used, so the next scan measures
// their files again.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ReplayGainValues.h"

class ReplayGainCache {
 public:
  static constexpr char16_t kFileName[] = u"replaygain-cache.jsonl";
  // Version of the measuring rule: 2 sums the channel powers and gates an album's blocks
  // together (entries without "v" are of rule 1).
  static constexpr uint32_t kRuleVersion = 2;

  // The process-wide cache of the data directory.
  static ReplayGainCache& Instance();
  // A cache kept in file (an empty file: the data directory's, found at each use).
  explicit ReplayGainCache(std::u16string file = {});

  // Reads the file once; later calls do nothing.
  void Load();
  // The cached values of the file in its current state (same path, case-sensitive, same write time
  // and size, the current rule). True when they hold a track or an album gain.
  bool Lookup(const std::u16string& path, ReplayGainValues& out);
  // Records values with the file's current write time and size (0 and 0 when unreadable),
  // replacing an entry of the same path. Memory only.
  void Store(const std::u16string& path, const ReplayGainValues& values);
  // Replaces the file with all entries. False when it could not be written; the old file then
  // stays whole.
  bool Flush();

  // One line of the file (without the line feed) and its reading; false for a line that is no
  // entry.
  struct Entry {
    std::u16string path;
    uint64_t modified = 0;  // 100 ns ticks since 1601
    uint64_t size = 0;
    ReplayGainValues values;
    uint32_t version = kRuleVersion;
  };
  static std::string FormatLine(const Entry& entry);
  static bool ParseLine(std::string_view line, Entry& entry);

 private:
  std::u16string FilePath() const;
  void LoadLocked();

  const std::u16string file_;
  std::mutex lock_;  // guards everything below
  std::vector<Entry> entries_;
  bool loaded_ = false;
};
