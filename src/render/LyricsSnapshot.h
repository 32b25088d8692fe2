#pragma once
// The lyrics of one track as the lyrics service hands them out: an immutable snapshot shared by
// pointer, which the lyrics painter and the windows read while the service prepares the next.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct LyricsWord {
  double time = 0;  // seconds
  std::u16string text;
};
// The segment of a line that starts at one word-timing tag.
using TimedWord = LyricsWord;

struct LyricsLine {
  double time = 0;  // seconds
  std::u16string text;
  std::vector<LyricsWord> words;
};

// Where Ready lyrics came from.
enum class LyricsSource : uint8_t {
  None = 0,
  LocalFile = 1,      // the ".lrc" beside the track
  EmbeddedTag = 2,    // the track's tags
  CacheOrOnline = 3,  // the lyrics cache or an online service
};

struct LyricsSnapshot {
  static constexpr uint8_t kEmpty = 0;    // no request since the last clear
  static constexpr uint8_t kLoading = 1;  // a request is running
  static constexpr uint8_t kReady = 2;    // lyrics present
  static constexpr uint8_t kPresent = kReady;
  static constexpr uint8_t kNotFound = 3;  // the lookup ended without lyrics

  uint8_t state = kEmpty;
  LyricsSource source = LyricsSource::None;  // None unless Ready
  bool synced = false;                       // the lines carry real times
  std::vector<LyricsLine> lines;             // ascending by time when synced, else text order
};

// What readers ask of the lyrics service: the current snapshot, never null.
class LyricsSnapshotSource {
 public:
  virtual ~LyricsSnapshotSource() = default;
  virtual std::shared_ptr<const LyricsSnapshot> Snapshot() const = 0;
};

// A settable source: the service keeps its current snapshot here. Any thread.
class LyricsSnapshotHolder final : public LyricsSnapshotSource {
 public:
  // The current snapshot, or the process-wide empty one.
  std::shared_ptr<const LyricsSnapshot> Snapshot() const override;
  // Replaces the snapshot (null: none).
  void Set(std::shared_ptr<const LyricsSnapshot> snapshot);

  static const std::shared_ptr<const LyricsSnapshot>& Empty();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const LyricsSnapshot> current_;  // guarded by mutex_
};
