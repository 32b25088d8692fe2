#pragma once
// Finds the lyrics of the playing track and holds them as an immutable snapshot that windows and
// painters read while drawing. A request runs on the thread pool and tries, in order, the ".lrc"
// beside the track, the lyrics in its tags, the lyrics cache and the online sources; the result
// becomes the current snapshot and is announced to the requesting window with
// WM_APP_LYRICS_READY (AppMessages.h). The service also keeps the user's timing offset of the
// current lyrics.
//
// Lookups share the service's state rather than the service itself: a newer request, Clear and
// the destructor cancel the transfers of the lookups they make stale and wake their waits, and a
// stale lookup publishes and posts nothing. A lookup that finds nothing anywhere asks the online
// sources again a few times, then shows "no lyrics" until the track is asked for again.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/AppMessages.h"
#include "render/LyricsSnapshot.h"
#include "services/LyricsSources.h"

class ThreadPool;

class LyricsService final : public LyricsSnapshotSource {
 public:
  // urls: the online sources' base addresses; pool: where lookups run (null: the process's pool).
  explicit LyricsService(LyricsSourceUrls urls = {}, ThreadPool* pool = nullptr);
  ~LyricsService() override;
  LyricsService(const LyricsService&) = delete;
  LyricsService& operator=(const LyricsService&) = delete;

  // UI thread. Makes a Loading snapshot current and, for a live window, starts a lookup. Texts are
  // the track's tags; forceOnline skips the files and the cache and asks the online sources anew.
  void Request(MessageTargetRef window, uint32_t msg, uint64_t generation,
               const std::u16string& audioPath, const std::u16string& artist,
               const std::u16string& title, const std::u16string& album, double durationSeconds,
               bool forceOnline);
  // UI thread. Back to Empty; running lookups stop at their next wait.
  void Clear();

  // Any thread (painters call these per frame): a pointer copy and a double under the lock.
  std::shared_ptr<const LyricsSnapshot> Snapshot() const override;
  int LineIndexAt(double positionSeconds) const;
  double OffsetSeconds() const;
  // LyricsSource of the current snapshot as a number (0 while there is none).
  uint8_t SnapshotSource() const;

  // The current lyrics as LRC text with the pending offset added to every time; empty unless
  // Ready with lines.
  std::u16string BuildLrcText() const;

  // Shifts every time of the current synced lyrics by delta (never below 0). False for a shift
  // under 0.5 ms or without synced lyrics.
  bool ApplyOffset(double deltaSeconds);
  // Rewrites the track's ".lrc" (keeping its name) as UTF-8 with a byte-order mark.
  bool SaveLocalLrc(const std::u16string& audioPath);
  // Moves the pending offset (kept within 30 s either way) and stores it for cached lyrics.
  void NudgeOffset(double deltaSeconds);
  void ResetOffset();

  void SetOnlineEnabled(bool enabled);
  // The online sources' base addresses for the lookups that start from now on.
  void SetSourceUrls(LyricsSourceUrls urls);

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};
