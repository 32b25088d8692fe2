// The track duration cache: LRU eviction, the failure notice per generation, prefetch limits and
// stale results, library-known durations, shutdown with a late task, and the real probe.
#include "library/TrackDurationCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/AudioDecoderHost.h"
#include "library/LibraryFixture.h"
#include "platform/sys/Clock.h"
#include "support/AudioFixtures.h"
#include "support/FakeDecoder.h"

namespace {

using libtest::LibraryTest;
using libtest::Record;

struct Posted {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  bool operator==(const Posted&) const = default;
};

// A window that records what is posted to it.
class RecordingWindow : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t lParam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back({message, wParam, lParam});
  }
  std::vector<Posted> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(posted_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

// The cache with a scripted probe on the virtual clock and a task queue the test runs by hand.
class DurationCacheHarness {
 public:
  DurationCacheHarness() : scoped_(clock_) {
    cache_ = std::make_unique<TrackDurationCache>(
        [this](const std::u16string& path) {
          ++probes;
          clock_.AdvanceMs(probeMs);
          if (onProbe) onProbe();
          const auto found = durations.find(path);
          return found == durations.end() ? -1.0 : found->second;
        },
        [this](const char* name, std::function<void()> task) {
          EXPECT_STREQ(name, TrackDurationCache::kPrefetchTaskName);
          if (!acceptTasks) return false;
          tasks.push_back(std::move(task));
          return true;
        });
    cache_->Attach(nullptr, main, WM_APP_DURATION_PROBE_STATE);
  }
  ~DurationCacheHarness() {
    RunTasks();
    cache_.reset();
  }

  TrackDurationCache& Cache() { return *cache_; }
  void Destroy() { cache_.reset(); }
  zsys::VirtualClock& Clock() { return clock_; }
  size_t RunTasks() {
    size_t ran = 0;
    while (!tasks.empty()) {
      std::vector<std::function<void()>> batch = std::exchange(tasks, {});
      for (auto& task : batch) task();
      ran += batch.size();
    }
    return ran;
  }
  void Prefetch(const std::u16string& path) {
    cache_->Prefetch(list, WM_APP_BROWSE_DURATION_READY, path);
  }

  std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>();
  std::shared_ptr<RecordingWindow> list = std::make_shared<RecordingWindow>();
  std::unordered_map<std::u16string, double> durations;
  std::atomic<int> probes{0};
  int64_t probeMs = 7;
  std::function<void()> onProbe;
  bool acceptTasks = true;
  std::vector<std::function<void()>> tasks;

 private:
  zsys::VirtualClock clock_;
  zsys::ScopedClock scoped_;
  std::unique_ptr<TrackDurationCache> cache_;
};

std::u16string P(int i) { return u"/m/" + Utf8ToWide(std::to_string(i)) + u".mp3"; }

const Posted kReady{WM_APP_BROWSE_DURATION_READY, 0, 0};

TEST(TrackDurationCache, LeastRecentlyUsedLeavesAndUnknownDurationsAreIgnored) {
  DurationCacheHarness h;
  TrackDurationCache& cache = h.Cache();
  for (int i = 0; i < 2048; ++i) cache.Store(P(i), 100 + i);
  double seconds = 0;
  EXPECT_FALSE(cache.TryGet(u"/M/0.MP3", seconds));  // another file on Linux
  ASSERT_TRUE(cache.TryGet(P(0), seconds));          // a hit protects the oldest entry
  EXPECT_EQ(seconds, 100);
  cache.Store(P(2048), 1);
  EXPECT_TRUE(cache.TryGet(P(0), seconds));
  EXPECT_FALSE(cache.TryGet(P(1), seconds));
  EXPECT_TRUE(cache.TryGet(P(2), seconds));
  cache.Store(P(2), 5.5);  // a store of a cached path updates it
  EXPECT_TRUE(cache.TryGet(P(2), seconds));
  EXPECT_EQ(seconds, 5.5);

  for (const double unknown : {0.0, -1.0, -0.5}) {
    cache.Store(u"/m/x.mp3", unknown);
    EXPECT_FALSE(cache.TryGet(u"/m/x.mp3", seconds)) << unknown;
  }
  cache.Store(u"", 10);
  EXPECT_FALSE(cache.TryGet(u"", seconds));
  EXPECT_EQ(h.probes, 0);
  EXPECT_TRUE(h.main->Take().empty());
}

TEST(TrackDurationCache, TenthFailurePostsTheNoticeOnceAndStopsSynchronousProbes) {
  struct Case {
    const char* name;
    bool prefetch;
    uint64_t wParam;
  };
  for (const Case& c : {Case{"GetOrProbe", false, 2}, Case{"Prefetch", true, 1}}) {
    SCOPED_TRACE(c.name);
    DurationCacheHarness h;
    const auto fail = [&](int i) {
      if (c.prefetch) {
        h.Prefetch(P(i));
        h.RunTasks();
      } else {
        EXPECT_EQ(h.Cache().GetOrProbe(P(i)), -1);
      }
    };
    for (int i = 0; i < 9; ++i) fail(i);
    EXPECT_TRUE(h.main->Take().empty());
    fail(9);
    EXPECT_EQ(h.main->Take(), (std::vector<Posted>{{WM_APP_DURATION_PROBE_STATE, c.wParam, 7}}));
    fail(10);
    EXPECT_TRUE(h.main->Take().empty());
    EXPECT_EQ(h.probes, c.prefetch ? 11 : 10);  // prefetch tasks go on probing

    // Stopped: GetOrProbe answers at once, even for a file that would work.
    h.durations[P(50)] = 180;
    EXPECT_EQ(h.Cache().GetOrProbe(P(50)), -1);
    // A prefetch success ends the notice with its probe's milliseconds.
    h.probeMs = 3;
    h.Prefetch(P(50));
    h.RunTasks();
    EXPECT_EQ(h.main->Take(), (std::vector<Posted>{{WM_APP_DURATION_PROBE_STATE, 0, 3}}));
    EXPECT_EQ(h.list->Take(), std::vector<Posted>{kReady});

    // A new generation probes again and counts from zero, without a post of its own.
    for (int i = 60; i < 69; ++i) fail(i);
    h.Cache().NewGeneration();
    const int before = h.probes;
    h.durations[P(70)] = 90;
    EXPECT_EQ(h.Cache().GetOrProbe(P(70)), 90);
    EXPECT_EQ(h.probes, before + 1);
    EXPECT_TRUE(h.main->Take().empty());
  }
}

TEST(TrackDurationCache, ConcurrentFailuresPostTheNoticeExactlyOnce) {
  DurationCacheHarness h;
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) h.Cache().GetOrProbe(P(t * 100 + i));
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(h.main->Take().size(), 1u);
}

TEST(TrackDurationCache, StoreEndsAStandingNotice) {
  DurationCacheHarness h;
  for (int i = 0; i < 10; ++i) h.Cache().GetOrProbe(P(i));
  EXPECT_EQ(h.main->Take().size(), 1u);
  h.Cache().Store(P(0), 12);
  EXPECT_EQ(h.main->Take(), (std::vector<Posted>{{WM_APP_DURATION_PROBE_STATE, 0, 0}}));
  h.Cache().Store(P(1), 12);
  EXPECT_TRUE(h.main->Take().empty());
}

TEST(TrackDurationCache, PrefetchQueuesOneTaskPerPathAndAtMostSix) {
  DurationCacheHarness h;
  for (int i = 0; i < 8; ++i) h.durations[P(i)] = 10 + i;
  h.Cache().Store(P(7), 17);
  h.Prefetch(P(7));  // cached: nothing
  for (int i = 0; i < 6; ++i) h.Prefetch(P(i));
  h.Prefetch(u"/M/0.MP3");  // in flight
  h.Prefetch(P(6));         // a seventh
  EXPECT_EQ(h.tasks.size(), 6u);
  EXPECT_EQ(h.RunTasks(), 6u);
  EXPECT_EQ(h.list->Take(), std::vector<Posted>(6, kReady));
  double seconds = 0;
  EXPECT_TRUE(h.Cache().TryGet(P(5), seconds));
  EXPECT_EQ(seconds, 15);
  EXPECT_FALSE(h.Cache().TryGet(P(6), seconds));

  h.acceptTasks = false;  // a refused task leaves no trace
  h.Prefetch(P(6));
  h.acceptTasks = true;
  h.Prefetch(P(6));
  EXPECT_EQ(h.RunTasks(), 1u);
  EXPECT_TRUE(h.Cache().TryGet(P(6), seconds));
}

// A stream has no length to find: neither a row's prefetch nor a sort opens it. A file whose probe
// found nothing is not probed again for the rows of the same list (they repaint every second); a
// new list asks again.
TEST(TrackDurationCache, StreamsAreNeverProbedAndAFileThatGaveNothingIsProbedOncePerList) {
  DurationCacheHarness h;
  for (const char16_t* stream : {u"http://127.0.0.1:8000/one", u"https://radio.example/live"}) {
    h.Prefetch(stream);
    EXPECT_EQ(h.Cache().GetOrProbe(stream), -1);
  }
  EXPECT_TRUE(h.tasks.empty());
  EXPECT_EQ(h.probes, 0);

  const std::u16string gone = u"/m/gone.flac";
  for (int paint = 0; paint < 5; ++paint) {
    h.Prefetch(gone);
    h.RunTasks();
  }
  EXPECT_EQ(h.probes, 1);
  h.Cache().NewGeneration();
  h.durations[gone] = 42;  // back again
  h.Prefetch(gone);
  h.RunTasks();
  EXPECT_EQ(h.probes, 2);
  double seconds = 0;
  EXPECT_TRUE(h.Cache().TryGet(gone, seconds));
  EXPECT_EQ(seconds, 42);
}

TEST(TrackDurationCache, PrefetchOfAnOlderGenerationTouchesNeitherCacheNorWindow) {
  DurationCacheHarness h;
  h.durations[P(1)] = 30;
  h.Prefetch(P(1));
  h.Cache().NewGeneration();  // before the task ran
  h.RunTasks();
  // Changed while the probe ran.
  h.Prefetch(P(1));
  h.onProbe = [&] { h.Cache().NewGeneration(); };
  h.RunTasks();
  EXPECT_EQ(h.probes, 1);
  double seconds = 0;
  EXPECT_FALSE(h.Cache().TryGet(P(1), seconds));
  EXPECT_TRUE(h.list->Take().empty());
  EXPECT_TRUE(h.main->Take().empty());
  h.onProbe = nullptr;
  h.Prefetch(P(1));  // the key left the in-flight set
  EXPECT_EQ(h.RunTasks(), 1u);
  EXPECT_EQ(h.list->Take(), std::vector<Posted>{kReady});
}

// Shutdown waits for no queued or probing task (a probe may wait on the player's opens, and a
// closing window must not wait on it); the late tasks touch only their shared state.
TEST(TrackDurationCache, ShutdownWaitsForNoTaskAndLateTasksUseOnlyTheirSharedState) {
  DurationCacheHarness h;
  h.durations[P(1)] = 30;
  h.Prefetch(P(1));
  std::vector<std::function<void()>> late = std::exchange(h.tasks, {});
  const int64_t start = h.Clock().NowMs();
  h.Destroy();
  EXPECT_EQ(h.Clock().NowMs() - start, 0);
  for (auto& task : late) task();
  EXPECT_EQ(h.probes, 0);
  EXPECT_TRUE(h.list->Take().empty());
}

class DurationCacheLibraryTest : public LibraryTest {};

TEST_F(DurationCacheLibraryTest, LibraryDurationsNeedNoProbeAndProbesAreWrittenBack) {
  MediaLibrary::TrackRecord known = Record(u"/m/known.mp3");
  known.duration = 321.5;
  Store({known, Record(u"/m/unknown.mp3")});
  DurationCacheHarness h;
  h.Cache().Attach(&Lib(), h.main, WM_APP_DURATION_PROBE_STATE);

  PeerExec("BEGIN IMMEDIATE");  // any write of the library would fail now
  h.Prefetch(u"/m/known.mp3");
  h.RunTasks();
  EXPECT_EQ(h.list->Take(), std::vector<Posted>{kReady});
  double seconds = 0;
  EXPECT_TRUE(h.Cache().TryGet(u"/m/known.mp3", seconds));
  EXPECT_EQ(seconds, 321.5);
  EXPECT_EQ(h.probes, 0);
  EXPECT_EQ(Lib().LastError(), "");
  PeerExec("COMMIT");

  h.durations[u"/m/unknown.mp3"] = 42.25;
  EXPECT_EQ(h.Cache().GetOrProbe(u"/m/unknown.mp3"), 42.25);
  EXPECT_EQ(h.probes, 1);
  EXPECT_EQ(Query("SELECT duration_sec FROM tracks WHERE filename='unknown.mp3'"), "42.25");
  h.Cache().Store(u"/m/unknown.mp3", 1);  // later answers come from the cache
  EXPECT_EQ(h.Cache().GetOrProbe(u"/m/unknown.mp3"), 1);
}

// The cache shut down while a task probes: the task's result goes into neither the library nor
// a window.
TEST_F(DurationCacheLibraryTest, AProbeThatOutlivesTheCacheWritesNothingBack) {
  Store({Record(u"/m/unknown.mp3")});
  DurationCacheHarness h;
  h.Cache().Attach(&Lib(), h.main, WM_APP_DURATION_PROBE_STATE);
  const std::string sql = "SELECT duration_sec FROM tracks WHERE filename='unknown.mp3'";
  const std::optional<std::string> before = Query(sql);
  h.durations[u"/m/unknown.mp3"] = 42.25;
  h.Prefetch(u"/m/unknown.mp3");
  h.onProbe = [&] { h.Destroy(); };
  EXPECT_EQ(h.RunTasks(), 1u);
  EXPECT_EQ(h.probes, 1);
  EXPECT_EQ(Query(sql), before);
  EXPECT_TRUE(h.list->Take().empty());
  EXPECT_TRUE(h.main->Take().empty());
}

TEST(ProbeTrackDuration, DecoderFirstThenFfmpegsProbe) {
  const std::filesystem::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  const std::u16string path = Utf8ToWide(flac.string());
  EXPECT_NEAR(ProbeTrackDuration(path), ztest::kFixtureSeconds, 0.05);
  EXPECT_LE(ProbeTrackDuration(path + u".missing"), 0);

  // A decoder that knows no duration leaves it to FFmpeg's probe.
  ztest::FakeDecoderFactory decoders;
  decoders.AddPcmTrack(path, 44100, 2, 0);
  AudioDecoderHost::SetFactory([&](int32_t) { return decoders.Create(); });
  EXPECT_NEAR(ProbeTrackDuration(path), ztest::kFixtureSeconds, 0.05);
  EXPECT_EQ(decoders.OpenCount(), 1);
  AudioDecoderHost::SetFactory({});
}

}  // namespace
