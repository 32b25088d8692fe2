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

struct LyricsLine {
  double time = 0;  // seconds
  std::u16string text;
  std::vector<LyricsWord> words;
};

struct LyricsSnapshot {
  static constexpr uint8_t kLoading = 1;
  static constexpr uint8_t kPresent = 2;

  uint8_t state = 0;  // 1 loading, 2 lyrics present
  bool synced = false;
  std::vector<LyricsLine> lines;  // sorted by time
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
