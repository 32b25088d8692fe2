#pragma once
// Track durations for the lists and the sort by duration: an in-memory LRU of 2,048 durations,
// then the media library, and only then a probe of the file, whose result goes back into both.
// TryGet is for painting (never probes, never touches the database), GetOrProbe for sort workers
// on pool threads, Store for durations the player learns, Prefetch for a pool task that probes
// and tells a window when the duration is known.
//
// Failed probes are counted per generation (the controller starts one for every new browsed
// list). The tenth failure stops GetOrProbe from probing and posts the notice message to the
// notice window once: wParam 2 when the failing probe came from GetOrProbe, 1 from a prefetch
// task, lParam the probe's milliseconds. The next success or store ends the notice (wParam 0).
// Any thread; the state is shared with the prefetch tasks, so a task that outlives the cache
// touches only memory it co-owns.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/AppMessages.h"

class MediaLibrary;

class TrackDurationCache {
 public:
  static constexpr size_t kCapacity = 2048;
  static constexpr size_t kMaxInFlight = 6;
  static constexpr int32_t kFailuresForNotice = 10;
  static constexpr const char* kPrefetchTaskName = "TrackDurationCache::Prefetch";

  // Seconds of a track, 0 or less when it has none.
  using ProbeFn = std::function<double(const std::u16string& path)>;
  // Queues a named task; false when it was refused.
  using SubmitFn = std::function<bool(const char* name, std::function<void()> task)>;

  // Probes with ProbeTrackDuration on the shared thread pool.
  TrackDurationCache();
  TrackDurationCache(ProbeFn probe, SubmitFn submit);
  // Shutdown.
  ~TrackDurationCache();
  TrackDurationCache(const TrackDurationCache&) = delete;
  TrackDurationCache& operator=(const TrackDurationCache&) = delete;

  // Once the main window exists: the library to ask and store into, and where the notice goes.
  void Attach(MediaLibrary* library, MessageTargetRef noticeWindow, uint32_t noticeMessage);
  // A new browsed list: failures count from zero, a standing notice is forgotten without a post,
  // and results of older requests are dropped.
  void NewGeneration();

  // True with the seconds when the path is cached (it becomes the most recent entry).
  bool TryGet(std::u16string_view path, double& seconds);
  // Caches a duration above 0 and ends a standing notice.
  void Store(std::u16string_view path, double seconds);
  // Cache, library, then a probe; -1 when none gives a duration (a stream at once: it has no
  // length to find and is never opened for one).
  double GetOrProbe(std::u16string_view path);
  // Queues one probe task per path (at most kMaxInFlight at a time); the task posts message to
  // window (wParam 0, lParam 0) when it stored a duration. Nothing for a stream, nor for a path
  // whose probe found nothing in this generation.
  void Prefetch(MessageTargetRef window, uint32_t message, std::u16string_view path);
  // Empties the cache and lets go of the library once no task is inside a call to it; it waits
  // for no probe. Tasks still queued or probing afterwards neither write nor post.
  void Shutdown();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The duration of a file: a decoder holder opens it (CD audio or FFmpeg by the location); when
// the decoder knows none, FFmpeg's own probe. 0 or less when neither finds one.
double ProbeTrackDuration(const std::u16string& path);
