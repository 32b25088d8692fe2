/*
 * Checks how ListeningStats turns a stream of ticks into seconds heard, play counts and saved
 * files. Time comes from a clock the tests move by hand, and writes wait in a manual pool until a
 * test runs them, so thresholds and save times are exact and need no real waiting. A tick credits
 * the time since the previous tick to a track in TrackStats; a commit closes the open record and
 * decides whether it counts as a play. Saves go through the pool to a JSON file, which some tests
 * read back through a second TrackStats, as a restart would.
 */
#include "app/playback/ListeningStats.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "app/ManualPool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace {

constexpr int64_t kTickMs = 250;  // exact in binary, so sums of ticks compare exactly
constexpr int64_t kUnixNow = 1'700'000'000;

class FakeListeningHost : public ListeningHost {
 public:
  // A path with no entry gives 0, which the counting takes as an unknown length.
  double CachedDuration(std::u16string_view path) override {
    const auto it = durations.find(std::u16string(path));
    return it == durations.end() ? 0 : it->second;
  }
  double PlayerDurationFor(std::u16string_view) override { return 0; }
  std::u16string StableTrackKey(std::u16string_view) override { return {}; }
  int64_t UnixNow() override { return kUnixNow; }
  void OnPlayCommitted() override { ++commits; }

  std::map<std::u16string, double> durations;
  int commits = 0;
};

class ListeningStatsTest : public ::testing::Test {
 protected:
  // Without this tick the first one in Play would only start the clock, and each total would come
  // out 250 ms short.
  ListeningStatsTest() {
    stats_.Load(File());
    listening_.Tick(false, {});  // the first tick only starts the clock
  }
  // Runs tasks still queued while the members are alive: a destructor's body comes before the
  // members are destroyed.
  ~ListeningStatsTest() override { pool_.RunAll(); }

  std::u16string File() const { return Utf8ToWide((dir_ / "track-stats.json").string()); }
  std::filesystem::path FilePath() const { return dir_ / "track-stats.json"; }

  // Plays path for ms, ticking every kTickMs.
  void Play(const std::u16string& path, int64_t ms) {
    // Time moves before the tick, so each tick closes a 250 ms gap: 1000 ms makes four ticks. A
    // length that is no multiple of 250 would be rounded up.
    for (int64_t t = 0; t < ms; t += kTickMs) {
      clock_.AdvanceMs(kTickMs);
      listening_.Tick(true, path);
    }
  }

  ztest::TempDir dir_;
  // The order of the members matters: the clock is installed before listening_ is built, and
  // listening_ comes last because it holds on to the store, the host and the pool.
  zsys::VirtualClock clock_;
  zsys::ScopedClock scoped_{clock_};
  ztest::ManualPool pool_;
  FakeListeningHost host_;
  TrackStats stats_;
  ListeningStats listening_{stats_, host_, pool_.Submitter()};
};

TEST_F(ListeningStatsTest, PlayCountsAfterHalfTheTrackAtMostThirtySeconds) {
  struct Case {
    double duration;  // 0: unknown
    int64_t listenedMs;
    int32_t plays;
  };
  // Half of a 50 s track is 25 s, so 24,750 ms falls one tick short. Half of 600 s would be 300 s,
  // so the 30 s cap decides, as it does for an unknown length. At 180 s the cap applies too, and
  // 10 s is too little.
  const Case cases[] = {
      {50, 24750, 0}, {50, 25000, 1},  {600, 29750, 0}, {600, 30000, 1},
      {0, 29750, 0},  {0, 30000, 1},   {180, 10000, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A path of its own for each case, so its totals start from zero.
    const std::u16string path = u"/m/track" + Utf8ToWide(std::to_string(n++)) + u".flac";
    if (c.duration > 0) host_.durations[path] = c.duration;
    Play(path, c.listenedMs);
    clock_.AdvanceMs(kTickMs);
    listening_.Tick(true, u"/m/other.flac");  // switching away commits without force
    const TrackStatsEntry e = stats_.Get(path);
    EXPECT_EQ(e.playCount, c.plays) << c.duration << " s track, " << c.listenedMs << " ms";
    // The 250 ms that end with the other track's tick are not added here: a gap belongs to the
    // track named by the tick that closes it.
    EXPECT_DOUBLE_EQ(e.playedSeconds, static_cast<double>(c.listenedMs) / 1000.0);
    EXPECT_EQ(e.lastPlayed, c.plays ? kUnixNow : 0);
    // Closes the record of other.flac, so the next case starts with none open.
    listening_.CommitPlayCount(false);
  }
}

TEST_F(ListeningStatsTest, OnlyGapsBelowTwoSecondsCount) {
  struct Case {
    int64_t gapMs;
    double counted;
  };
  // A gap of 2000 ms or more is dropped whole, not cut to the limit: 1999 ms adds 1.999 s, 2000 ms
  // adds nothing.
  const Case cases[] = {{0, 0}, {1000, 1.0}, {1999, 1.999}, {2000, 0}, {5000, 0}};
  for (const Case& c : cases) {
    listening_.Tick(true, u"/m/a.flac");
    // The cases share one path and its total keeps growing, so each compares the difference only.
    const double before = stats_.Get(u"/m/a.flac").playedSeconds;
    clock_.AdvanceMs(c.gapMs);
    listening_.Tick(true, u"/m/a.flac");
    EXPECT_DOUBLE_EQ(stats_.Get(u"/m/a.flac").playedSeconds - before, c.counted) << c.gapMs;
  }
}

// A clock whose reading the test sets, backwards too.
class SetClock final : public zsys::Clock {
 public:
  int64_t NowNs() const override { return now; }
  void SleepForNs(int64_t) override {}
  bool WaitUntilNs(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t,
                   const std::function<bool()>& pred) override {
    // Never waits, since this clock moves only when the test sets it.
    return pred();
  }
  int64_t now = 5'000'000'000;
};

TEST(ListeningStatsClockTest, ATickBeforeThePreviousOneCountsNothing) {
  SetClock clock;
  zsys::ScopedClock scoped(clock);
  ztest::ManualPool pool;
  FakeListeningHost host;
  TrackStats stats;
  {
    ListeningStats listening(stats, host, pool.Submitter());
    listening.Tick(true, u"/m/a.flac");
    // The readings go 5.0 s, 4.0 s, 4.5 s: the step back adds nothing, and the next tick adds 0.5
    // s.
    clock.now -= 1'000'000'000;
    listening.Tick(true, u"/m/a.flac");
    EXPECT_EQ(stats.Get(u"/m/a.flac").playedSeconds, 0);
    clock.now += 500'000'000;  // measured from the last tick, not from the earlier high mark
    listening.Tick(true, u"/m/a.flac");
    EXPECT_DOUBLE_EQ(stats.Get(u"/m/a.flac").playedSeconds, 0.5);
  }
  // Whatever is still queued runs after the ListeningStats is gone, but while the store and the
  // host still exist.
  pool.RunAll();
}

TEST_F(ListeningStatsTest, NotPlayingCountsNothing) {
  clock_.AdvanceMs(kTickMs);
  listening_.Tick(false, u"/m/a.flac");
  EXPECT_EQ(stats_.Get(u"/m/a.flac"), TrackStatsEntry{});
  // A tick that is not playing opens no record either, so a later commit has nothing to count.
  EXPECT_TRUE(listening_.RecordPath().empty());
}

TEST_F(ListeningStatsTest, ForcedCommitCountsWhateverWasHeardAndEveryCommitIsReported) {
  // One second of a track of unknown length is far below the 30 s needed, so only force can make
  // it count.
  Play(u"/m/a.flac", 1000);
  listening_.CommitPlayCount(true);
  EXPECT_EQ(stats_.Get(u"/m/a.flac").playCount, 1);
  EXPECT_TRUE(listening_.RecordPath().empty());
  EXPECT_EQ(host_.commits, 1);
  Play(u"/m/b.flac", 1000);
  listening_.CommitPlayCount(false);
  EXPECT_EQ(stats_.Get(u"/m/b.flac").playCount, 0);
  // The host hears of a commit that counted no play as well.
  EXPECT_EQ(host_.commits, 2);
}

TEST_F(ListeningStatsTest, SavesThirtySecondsAfterAChangeOnThePoolAndARestartReadsThemBack) {
  Play(u"/m/a.flac", 29000);  // the save check runs 30,000 ms after the first tick
  EXPECT_EQ(pool_.Pending(), 0u);
  Play(u"/m/a.flac", 1000);
  ASSERT_EQ(pool_.Pending(), 1u);
  EXPECT_FALSE(std::filesystem::exists(FilePath())) << "the UI thread wrote the file";
  pool_.RunAll();
  EXPECT_EQ(listening_.LastSaveError(), "");

  TrackStats restarted;
  restarted.Load(File());
  EXPECT_DOUBLE_EQ(restarted.Get(u"/m/a.flac").playedSeconds, 30.0);
  // Nothing changed since: the next check writes nothing.
  clock_.AdvanceMs(ListeningStats::kSaveIntervalMs);
  // The interval has passed, but a tick that is not playing adds no time, so the store is still
  // clean.
  listening_.Tick(false, {});
  EXPECT_EQ(pool_.Pending(), 0u);
}

TEST_F(ListeningStatsTest, ChangesDuringAWriteAreWrittenAfterItAndNoWritesOverlap) {
  Play(u"/m/a.flac", 1000);
  listening_.RequestSave();
  ASSERT_EQ(pool_.Pending(), 1u);
  // The write runs on another thread while the UI side keeps counting and asking for saves.
  std::thread writer([&] { pool_.RunOne(); });
  // These 200 ticks move the clock on by 50 s, so the timed save check falls due among the
  // requests too.
  for (int i = 0; i < 200; ++i) {
    Play(u"/m/a.flac", kTickMs);
    listening_.RequestSave();
    EXPECT_LE(pool_.Pending(), 1u) << "a second write was queued beside the first";
  }
  // The first write has to be over before the queue is emptied, so that the request below meets no
  // running save.
  writer.join();
  pool_.RunAll();
  listening_.RequestSave();  // whatever is still unsaved
  pool_.RunAll();
  TrackStats restarted;
  restarted.Load(File());
  EXPECT_DOUBLE_EQ(restarted.Get(u"/m/a.flac").playedSeconds, 1.0 + 200 * 0.25);
}

// While a write is on its way to the disk the store is clean already (a change then marks it dirty
// again), but the save still runs: the shut-down waits for it before its time budget starts.
TEST_F(ListeningStatsTest, AWriteOnItsWayToTheDiskStillCountsAsRunning) {
  Play(u"/m/a.flac", 1000);
  EXPECT_FALSE(listening_.SaveRunning());
  listening_.RequestSave();
  // A save counts as running from the moment it is queued, before the pool has started it.
  EXPECT_TRUE(listening_.SaveRunning());
  std::mutex m;
  std::condition_variable cv;
  bool flushing = false;
  bool release = false;
  const std::u16string file = File();
  zfs::ScopedFaultInjector hook([&](zfs::FsOp op, std::u16string_view path) {
    // Matching by prefix also catches a file whose name is the target's with something appended.
    // Other operations pass straight through.
    if (op != zfs::FsOp::Flush || !path.starts_with(file)) return 0;
    std::unique_lock<std::mutex> l(m);
    flushing = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
    return 0;
  });
  // The hook blocks the thread that writes, so the write needs its own: run here, it would wait
  // for a release that only this thread gives.
  std::thread writer([&] { pool_.RunOne(); });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return flushing; });
  }
  {
    // The writer is in the middle of its save, so the flag is read under the store's own mutex.
    std::lock_guard<std::mutex> lock(stats_.mutex);
    EXPECT_FALSE(stats_.dirty);
  }
  EXPECT_TRUE(listening_.SaveRunning());
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  writer.join();
  EXPECT_FALSE(listening_.SaveRunning());
  EXPECT_EQ(listening_.SaveCount(), 1);
}

TEST_F(ListeningStatsTest, RefusedSubmitKeepsTheStoreDirtyForTheNextCheck) {
  Play(u"/m/a.flac", 1000);
  pool_.refuse = true;
  // The refused save must not stay marked as running, or the second request would queue nothing.
  // It is not counted as a save either.
  listening_.RequestSave();
  pool_.refuse = false;
  listening_.RequestSave();
  pool_.RunAll();
  EXPECT_EQ(listening_.SaveCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(FilePath()));
}

TEST(ListeningStatsLoadTest, UnreadableFileIsKeptAsideAndCountingStartsFromZero) {
  struct Case {
    const char* name;
    std::string text;
    bool bad;
  };
  const std::string good =
      "{\n  \"version\": 1,\n  \"tracks\": [\n    {\n      \"path\": \"/m/a.flac\",\n"
      "      \"playedSeconds\": 12.500,\n      \"playCount\": 3\n    }\n  ]\n}\n";
  // A leading byte-order mark is accepted. Text cut in half, an array at the top level, NaN as a
  // number and plain garbage each make the whole file bad, even where an entry in it could be
  // read.
  const Case cases[] = {
      {"good", good, false},
      {"byte-order mark", "\xEF\xBB\xBF" + good, false},
      {"truncated", good.substr(0, good.size() / 2), true},
      {"array", "[{\"path\": \"/m/a.flac\", \"playCount\": 3}]", true},
      {"nan", "{\"tracks\": [{\"path\": \"/m/a.flac\", \"playedSeconds\": NaN}]}", true},
      {"garbage", "\x01\x02not json", true},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so a .bad file from one is not found by the next.
    ztest::TempDir dir;
    const auto file = dir / "track-stats.json";
    ztest::WriteFile(file, c.text);
    zsys::VirtualClock clock;
    zsys::ScopedClock scoped(clock);
    ztest::ManualPool pool;
    FakeListeningHost host;
    TrackStats stats;
    ListeningStats listening(stats, host, pool.Submitter());
    listening.Load(Utf8ToWide(file.string()));
    const auto aside = dir / "track-stats.json.bad";
    EXPECT_EQ(std::filesystem::exists(aside), c.bad) << c.name;
    EXPECT_EQ(stats.Get(u"/m/a.flac").playCount, c.bad ? 0 : 3) << c.name;
    if (!c.bad) continue;
    EXPECT_EQ(ztest::ReadFile(aside), c.text) << c.name;
    // The first tick starts the clock and the second adds 250 ms, which gives the save a change to
    // write.
    listening.Tick(true, u"/m/b.flac");
    clock.AdvanceMs(kTickMs);
    listening.Tick(true, u"/m/b.flac");
    listening.RequestSave();
    pool.RunAll();
    EXPECT_EQ(ztest::ReadFile(aside), c.text) << c.name << ": the save overwrote the kept copy";
    EXPECT_TRUE(IsWellFormedStatsText(ztest::ReadFile(file))) << c.name;
  }
}

}  // namespace
