#pragma once
// The one process-wide lock under which FFmpeg contexts are built and torn down (decoder open and
// close, the duration probe), so no two threads do that at the same time.
//
// Background probes (a ScopedFFmpegBackground on their thread) give way: they take the lock only
// while no other caller waits for it, so a run of them never holds up the player's open of the
// next track by more than the one probe under way.

#include <mutex>

std::mutex& FFmpegApiMutex();

// The lock, taken with the precedence above.
std::unique_lock<std::mutex> LockFFmpegApi();

// Background callers held back before the lock now (for tests).
int FFmpegApiBackgroundWaiting();

// Keeps background probes from taking the lock while it lives (the several takes of one open of
// the player's track go without a probe between them).
class ScopedFFmpegPriority {
 public:
  ScopedFFmpegPriority();
  ~ScopedFFmpegPriority();
  ScopedFFmpegPriority(const ScopedFFmpegPriority&) = delete;
  ScopedFFmpegPriority& operator=(const ScopedFFmpegPriority&) = delete;
};

// Marks the calling thread's FFmpeg work as background work until it goes out of scope.
class ScopedFFmpegBackground {
 public:
  ScopedFFmpegBackground();
  ~ScopedFFmpegBackground();
  ScopedFFmpegBackground(const ScopedFFmpegBackground&) = delete;
  ScopedFFmpegBackground& operator=(const ScopedFFmpegBackground&) = delete;

 private:
  bool outer_;
};
