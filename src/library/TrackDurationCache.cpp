#include "library/TrackDurationCache.h"

#include <atomic>
#include <list>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/AudioDecoderHost.h"
#include "foundation/ThreadPool.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "media/FFmpegApiMutex.h"
#include "media/NetworkLocations.h"
#include "metadata/FFmpegTags.h"
#include "platform/sys/Clock.h"

namespace {

constexpr uint64_t kNoticeFromProbe = 2;     // wParam: GetOrProbe failed
constexpr uint64_t kNoticeFromPrefetch = 1;  // wParam: a prefetch task failed
constexpr uint64_t kNoticeEnded = 0;
// The paths whose probe found nothing in a generation, at most this many (then forgotten).
constexpr size_t kMaxFoundNothing = 65536;

int64_t NowMs() { return zsys::Clock::Instance().NowMs(); }

}  // namespace

struct TrackDurationCache::State {
  struct Entry {
    double seconds = 0;
    std::list<std::u16string>::iterator place;
  };

  ProbeFn probe;
  SubmitFn submit;
  MediaLibrary* library = nullptr;  // guarded by libraryMutex
  std::atomic<uint64_t> generation{0};
  std::atomic<int32_t> failures{0};
  std::atomic<bool> noticePosted{false};
  std::atomic<bool> closed{false};  // Shutdown ran: late tasks neither write nor post

  // A task's calls into the library count as uses: Shutdown and a new library wait for the uses
  // under way (short database calls), never for a probe, which may wait on the player's opens.
  std::mutex libraryMutex;
  std::condition_variable libraryIdle;
  int libraryUses = 0;  // guarded by libraryMutex

  std::mutex mutex;  // guards everything below
  std::unordered_map<std::u16string, Entry, Fnv1aWideKeyHash> seconds;
  std::list<std::u16string> lru;  // most recently used first
  std::unordered_set<std::u16string, Fnv1aWideKeyHash> inFlight;
  // Keys a prefetch of this generation probed without finding a duration (a file gone, or one
  // that does not open): rows repaint every second and are not probed again for it.
  std::unordered_set<std::u16string, Fnv1aWideKeyHash> foundNothing;
  MessageTargetRef noticeWindow;
  uint32_t noticeMessage = 0;

  // Runs use(library) as one use of the attached library; nothing when none is attached or the
  // cache was shut down.
  template <typename Use>
  void WithLibrary(const Use& use) {
    MediaLibrary* lib = nullptr;
    {
      std::lock_guard<std::mutex> lock(libraryMutex);
      if (closed.load() || !library) return;
      lib = library;
      ++libraryUses;
    }
    use(*lib);
    {
      std::lock_guard<std::mutex> lock(libraryMutex);
      --libraryUses;
    }
    libraryIdle.notify_all();
  }

  // Swaps the attached library once no use of the old one is under way.
  void SetLibrary(MediaLibrary* next) {
    std::unique_lock<std::mutex> lock(libraryMutex);
    libraryIdle.wait(lock, [&] { return libraryUses == 0; });
    library = next;
  }

  // Caches seconds under key as the most recent entry, evicting the least recent beyond the
  // capacity. Mutex held.
  void LruStore(const std::u16string& key, double value) {
    const auto found = seconds.find(key);
    if (found != seconds.end()) {
      found->second.seconds = value;
      lru.splice(lru.begin(), lru, found->second.place);
    } else {
      lru.push_front(key);
      seconds.emplace(key, Entry{value, lru.begin()});
    }
    while (seconds.size() > kCapacity && !lru.empty()) {
      seconds.erase(lru.back());
      lru.pop_back();
    }
  }

  void PostNotice(uint64_t wParam, int64_t lParam) {
    MessageTargetRef window;
    uint32_t message = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      window = noticeWindow;
      message = noticeMessage;
    }
    if (!closed.load()) PostToWindow(window, message, wParam, lParam);
  }

  // The failure rule, for a result of the current generation: a success ends a standing notice;
  // the failure that brings the count to the threshold posts it, exactly once.
  void Report(bool success, uint64_t wParam, int64_t elapsedMs) {
    if (success) {
      failures.store(0);
      if (noticePosted.exchange(false)) PostNotice(kNoticeEnded, elapsedMs);
      return;
    }
    if (failures.fetch_add(1) + 1 >= kFailuresForNotice && !noticePosted.exchange(true))
      PostNotice(wParam, elapsedMs);
  }

  void Store(std::u16string_view path, double value) {
    if (path.empty() || !(value > 0)) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      LruStore(PathKey(path), value);
    }
    Report(true, kNoticeEnded, 0);
  }

  void Prefetch(const MessageTargetRef& window, uint32_t message, const std::u16string& path,
                const std::u16string& key, uint64_t requested) {
    const auto leave = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      inFlight.erase(key);
    };
    if (closed.load() || requested != generation.load()) return leave();

    double value = -1.0;
    WithLibrary([&](MediaLibrary& lib) { value = lib.GetDuration(path); });
    bool probed = false;
    int64_t elapsedMs = 0;
    if (!(value > 0)) {
      const int64_t start = NowMs();
      // A probe for the rows on show gives way to the player's opens.
      const ScopedFFmpegBackground background;
      value = probe ? probe(path) : -1.0;
      elapsedMs = NowMs() - start;
      probed = true;
    }

    const bool current = requested == generation.load();
    bool stored = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      inFlight.erase(key);
      if (value > 0 && current && !closed.load()) {
        LruStore(key, value);
        stored = true;
      } else if (probed && current && !(value > 0)) {
        if (foundNothing.size() >= kMaxFoundNothing) foundNothing.clear();
        foundNothing.insert(key);
      }
    }
    if (!current || closed.load()) return;
    if (probed && value > 0) WithLibrary([&](MediaLibrary& lib) { lib.SetDuration(path, value); });
    Report(value > 0, kNoticeFromPrefetch, elapsedMs);
    if (stored) PostToWindow(window, message, 0, 0);
  }
};

TrackDurationCache::TrackDurationCache()
    : TrackDurationCache(ProbeTrackDuration, [](const char* name, std::function<void()> task) {
        return ThreadPool::Instance().Submit(name, std::move(task));
      }) {}

TrackDurationCache::TrackDurationCache(ProbeFn probe, SubmitFn submit)
    : state_(std::make_shared<State>()) {
  state_->probe = std::move(probe);
  state_->submit = std::move(submit);
}

TrackDurationCache::~TrackDurationCache() { Shutdown(); }

void TrackDurationCache::Attach(MediaLibrary* library, MessageTargetRef noticeWindow,
                                uint32_t noticeMessage) {
  State& s = *state_;
  s.SetLibrary(library);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.noticeWindow = std::move(noticeWindow);
  s.noticeMessage = noticeMessage;
}

void TrackDurationCache::NewGeneration() {
  State& s = *state_;
  s.generation.fetch_add(1);
  s.failures.store(0);
  s.noticePosted.store(false);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.foundNothing.clear();
}

bool TrackDurationCache::TryGet(std::u16string_view path, double& seconds) {
  if (path.empty()) return false;
  State& s = *state_;
  const std::u16string key = PathKey(path);
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto found = s.seconds.find(key);
  if (found == s.seconds.end() || !(found->second.seconds > 0)) return false;
  seconds = found->second.seconds;
  s.lru.splice(s.lru.begin(), s.lru, found->second.place);
  return true;
}

void TrackDurationCache::Store(std::u16string_view path, double seconds) {
  state_->Store(path, seconds);
}

double TrackDurationCache::GetOrProbe(std::u16string_view path) {
  // A stream has no length to find: it is never opened for one.
  if (path.empty() || MediaSource::IsNetworkStream(path)) return -1.0;
  double seconds = 0;
  if (TryGet(path, seconds)) return seconds;
  State& s = *state_;
  s.WithLibrary([&](MediaLibrary& lib) { seconds = lib.GetDuration(path); });
  if (seconds > 0) {
    s.Store(path, seconds);
    return seconds;
  }
  if (s.failures.load() >= kFailuresForNotice) return -1.0;

  const uint64_t requested = s.generation.load();
  const std::u16string owned(path);
  const int64_t start = NowMs();
  seconds = s.probe ? s.probe(owned) : -1.0;
  const int64_t elapsedMs = NowMs() - start;
  if (requested == s.generation.load()) s.Report(seconds > 0, kNoticeFromProbe, elapsedMs);
  if (!(seconds > 0)) return -1.0;
  s.Store(path, seconds);
  s.WithLibrary([&](MediaLibrary& lib) { lib.SetDuration(path, seconds); });
  return seconds;
}

void TrackDurationCache::Prefetch(MessageTargetRef window, uint32_t message,
                                  std::u16string_view path) {
  if (path.empty() || MediaSource::IsNetworkStream(path)) return;
  State& s = *state_;
  const uint64_t requested = s.generation.load();
  std::u16string key = PathKey(path);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed.load() || s.seconds.contains(key) || s.inFlight.contains(key) ||
        s.foundNothing.contains(key) || s.inFlight.size() >= kMaxInFlight)
      return;
    s.inFlight.insert(key);
  }
  const bool queued =
      s.submit && s.submit(kPrefetchTaskName, [state = state_, window = std::move(window), message,
                                               path = std::u16string(path), key, requested] {
        state->Prefetch(window, message, path, key, requested);
      });
  if (!queued) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.inFlight.erase(key);
  }
}

void TrackDurationCache::Shutdown() {
  State& s = *state_;
  s.closed.store(true);
  s.SetLibrary(nullptr);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.seconds.clear();
  s.lru.clear();
}

double ProbeTrackDuration(const std::u16string& path) {
  double seconds = -1.0;
  {
    AudioDecoderHost host;
    if (host.Open(path) && host.IsOpen()) seconds = host.GetTrackInfo().duration;
  }
  if (seconds > 0) return seconds;
  const double probed = ProbeDurationSeconds(path);
  return probed > 0 ? probed : -1.0;
}
