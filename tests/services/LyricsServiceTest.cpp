/*
 * Runs the lyrics service end to end against temporary files, a fake web client and a recording
 * message target. A request publishes Loading, a pool worker then tries the track's own files, the
 * cache and the web services, and the result is published as a snapshot before the target gets a
 * message carrying the request's generation. Tests wait for that message, then read the snapshot.
 * The retry tests swap in a virtual clock, so a lookup waiting between rounds must be ended before
 * that clock is destroyed.
 */
#include "services/LyricsService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LyricsFakeHttp.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "services/LrcFiles.h"
#include "services/LyricsCache.h"
#include "support/CatalogFixture.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using lyricstest::FakeHttp;
using lyricstest::kUrls;

constexpr uint32_t kMsg = WM_APP_LYRICS_READY;
constexpr double kDuration = 200;
// The artist tag is dropped on parsing, which leaves three lines at 1, 10 and 20 s, enough to pass
// the check for well-timed lyrics.
const std::string kGoodLrc =
    "[ar:Someone]\n[00:01.00]first line here\n[00:10.00]second line here\n[00:20.00]third line";
const std::string kPlainText = "a plain first line\nand a plain second line";

// Posts arrive from pool workers while the test thread waits, so mutex_ guards posts_. The list is
// never cleared, and waits count from the start of the test.
class RecordingTarget final : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    std::lock_guard lock(mutex_);
    posts_.push_back({message, wParam});
    posted_.notify_all();
  }
  // The limit is ten seconds of real time, even in tests that install a virtual clock. Returns at
  // once if enough posts are already there.
  bool WaitForPosts(size_t n) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(10), [&] { return posts_.size() >= n; });
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return posts_.size();
  }
  // Needs at least one post, since back() on an empty vector is undefined; wait for a post first.
  std::pair<uint32_t, uint64_t> Last() {
    std::lock_guard lock(mutex_);
    return posts_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::pair<uint32_t, uint64_t>> posts_;
};

// Builds a FLAC file from metadata block 0 (stream info) and block 4 (Vorbis comment). With empty
// lyrics the LYRICS entry is left out altogether rather than written blank.
std::string FlacWithLyrics(const std::string& lyrics) {
  std::vector<std::string> entries = {"TITLE=Song"};
  if (!lyrics.empty()) entries.push_back("LYRICS=" + lyrics);
  return tagtest::FlacFile(
      {{0, tagtest::StreamInfoBody()}, {4, tagtest::VorbisCommentBody("v", entries)}},
      tagtest::FlacAudio());
}

// Declaration order matters: data_ must exist before env_ reads its path, and pool_ is destroyed
// before the web client, catalogue and folders above it. Each test creates its service locally, so
// the service goes before the pool it points to.
class LyricsServiceTest : public ::testing::Test {
 protected:
  std::u16string Audio(const std::string& name) { return Utf8ToWide((dir_ / name).string()); }
  std::shared_ptr<RecordingTarget> Target() { return target_; }
  // Runs one request for the track and waits until its lookup posted.
  void RunRequest(LyricsService& service, const std::u16string& path, const std::u16string& artist,
                  const std::u16string& title, bool forceOnline = false) {
    // The count is taken before the request because the post may arrive before the wait begins.
    // The generation grows with each call, so a late message from an earlier request would not
    // match. A failed ASSERT leaves just this helper, and the calling test carries on.
    const size_t before = target_->Count();
    service.Request(target_, kMsg, ++generation_, path, artist, title, u"", kDuration, forceOnline);
    ASSERT_TRUE(target_->WaitForPosts(before + 1));
    EXPECT_EQ(target_->Last(), std::make_pair(kMsg, generation_));
  }
  // Has to match the key the service builds for the same track, so it uses the duration passed by
  // RunRequest.
  std::string MainKey(const std::string& artist, const std::string& title) {
    return LyricsCacheKey(artist, title, kDuration, "default");
  }

  ztest::TempDir dir_;
  ztest::TempDir data_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", data_.Str().c_str()};
  ztest::TestCatalog catalog_{""};
  FakeHttp http_;
  ThreadPool pool_{ThreadPool::Options{-1, [](const std::string&) {}}};
  std::shared_ptr<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
  uint64_t generation_ = 0;
};

TEST_F(LyricsServiceTest, NullTargetPublishesLoadingOnly) {
  LyricsService service(kUrls, &pool_);
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kEmpty);
  service.Request({}, kMsg, 5, Audio("a.flac"), u"A", u"T", u"", kDuration, false);
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kLoading);
  // Waiting for the pool to go idle shows that no lookup is still queued or running, so Loading is
  // the final state and not just an early look.
  EXPECT_TRUE(pool_.WaitIdle("test", ThreadPool::kInfinite));
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kLoading);
  EXPECT_EQ(http_.Count(), 0u);
  service.Clear();
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kEmpty);
}

TEST_F(LyricsServiceTest, LocalFilesAndTagsMustBeWellTimed) {
  struct Case {
    const char* name;
    std::string lrc;       // beside the track; empty: none
    std::string embedded;  // in the track's tags
    uint8_t state;
    LyricsSource source;
  };
  // The second case has too few lines, and the third spans 2.90 - 1.00 = 1.9 s, just short of two.
  // Both fall through to the tags. The last has no file beside the track and untimed tags, which
  // are refused.
  const Case kCases[] = {
      {"good local file", kGoodLrc, kGoodLrc, LyricsSnapshot::kReady, LyricsSource::LocalFile},
      {"two lines go to the tags", "[00:01.00]first line here\n[00:10.00]second line here",
       kGoodLrc, LyricsSnapshot::kReady, LyricsSource::EmbeddedTag},
      {"under 2 s goes to the tags",
       "[00:01.00]first line here\n[00:02.00]second line here\n[00:02.90]third line", kGoodLrc,
       LyricsSnapshot::kReady, LyricsSource::EmbeddedTag},
      {"untimed tags never shown", "", kPlainText, LyricsSnapshot::kNotFound, LyricsSource::None},
  };
  LyricsService service(kUrls, &pool_);
  // With online lookup off, a miss ends in NotFound at once instead of going into the retry loop,
  // so RunRequest gets its post.
  service.SetOnlineEnabled(false);
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new file name per case keeps the .lrc of an earlier case from being found.
    const std::string stem = "Song" + std::to_string(index++);
    ztest::WriteFile(dir_ / (stem + ".flac"), FlacWithLyrics(c.embedded));
    if (!c.lrc.empty()) ztest::WriteFile(dir_ / (stem + ".lrc"), c.lrc);
    RunRequest(service, Audio(stem + ".flac"), u"A", u"T");
    const auto snapshot = service.Snapshot();
    EXPECT_EQ(snapshot->state, c.state);
    EXPECT_EQ(snapshot->source, c.source);
    EXPECT_EQ(service.SnapshotSource(), static_cast<uint8_t>(c.source));
    if (c.state == LyricsSnapshot::kReady) {
      EXPECT_TRUE(snapshot->synced);
      ASSERT_EQ(snapshot->lines.size(), 3u);
    }
  }
  EXPECT_EQ(http_.Count(), 0u);  // online lookup is off
}

TEST_F(LyricsServiceTest, CachedTextIsAcceptedOnlyWhenItLooksLikeLyrics) {
  struct Case {
    const char* name;
    std::string text;
    uint8_t state;
    bool synced;
  };
  // "short\nlines" has two lines but too few characters, and the next case has the characters but
  // one line. A leading bracket marks the text as LRC, so "[Chorus]" without any time is refused
  // although the lines below it would pass as plain text.
  const Case kCases[] = {
      {"timed", kGoodLrc, LyricsSnapshot::kReady, true},
      {"plain, 2 lines and 20 characters", kPlainText, LyricsSnapshot::kReady, false},
      {"plain, too short", "short\nlines", LyricsSnapshot::kNotFound, false},
      {"plain, one line", "one single line of more than twenty", LyricsSnapshot::kNotFound, false},
      {"bracketed but not LRC", "[Chorus]\n" + kPlainText, LyricsSnapshot::kNotFound, false},
  };
  LyricsService service(kUrls, &pool_);
  service.SetOnlineEnabled(false);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // All cases share one key, so each save replaces the text of the case before.
    ASSERT_TRUE(SaveCachedLyrics(MainKey("A", "T"), c.text));
    RunRequest(service, Audio("none.flac"), u"A", u"T");
    EXPECT_EQ(service.Snapshot()->state, c.state);
    EXPECT_EQ(service.Snapshot()->synced, c.synced);
  }
}

TEST_F(LyricsServiceTest, OnlineTextIsShownAndCached) {
  // Only this address has an answer; the fake client replies 404 to the other services, so the
  // text can come from nowhere else.
  http_.Serve(kUrls.lyricsFreeApi + "/v1/A/T",
              {200, R"({"lyrics":"a plain first line\nand a plain second line"})"});
  LyricsService service(kUrls, &pool_);
  RunRequest(service, Audio("none.flac"), u"A", u"T");
  const auto snapshot = service.Snapshot();
  EXPECT_EQ(snapshot->state, LyricsSnapshot::kReady);
  EXPECT_EQ(snapshot->source, LyricsSource::CacheOrOnline);
  EXPECT_FALSE(snapshot->synced);
  std::string cached;
  ASSERT_TRUE(LoadCachedLyrics(MainKey("A", "T"), cached));
  // The cache keeps the text as received, without the line end that BuildLrcText puts after the
  // last line. Untimed lyrics are written without time tags.
  EXPECT_EQ(cached, kPlainText);
  EXPECT_EQ(service.BuildLrcText(), u"a plain first line\nand a plain second line\n");
}

TEST_F(LyricsServiceTest, FileStemCandidatesComeInOrderAndTheFindIsCachedTwice) {
  // The virtual clock keeps the lookup in its first retry wait for as long as the test needs, with
  // no real delay.
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  LyricsService service(kUrls, &pool_);
  const std::u16string path = Audio("Singer - Song.mp3");
  // The title is empty, so candidates come from the file name: the whole stem under the tag's
  // artist, then the stem split at " - " into Singer and Song.
  service.Request(target_, kMsg, 1, path, u"Tag", u"", u"", kDuration, false);
  // Every candidate failed: the lookup waits for its first retry, still Loading.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kLoading);
  std::vector<std::string> searches;
  for (const auto& url : http_.Urls()) {
    // Keeps just the database's search requests; other calls to it and to the other services are
    // left out of the comparison.
    if (url.rfind(kUrls.lyricsDatabase + "/api/search?", 0) == 0) {
      searches.push_back(url.substr(kUrls.lyricsDatabase.size()));
    }
  }
  // The repeated addresses are part of the expectation: the whole list is compared, so both the
  // number and the order of searches are fixed.
  const std::vector<std::string> expected = {
      "/api/search?track_name=Singer+-+Song&artist_name=Tag",
      "/api/search?track_name=Singer+-+Song",
      "/api/search?track_name=Song&artist_name=Singer",
      "/api/search?track_name=Song",
      "/api/search?track_name=Song",
      "/api/search?track_name=Song",
      "/api/search?track_name=Singer+-+Song",
      "/api/search?track_name=Singer+-+Song",
  };
  EXPECT_EQ(searches, expected);
  // Switching online lookup off ends the retry loop with NotFound.
  service.SetOnlineEnabled(false);
  // The clock has not moved, so it is the switch itself that wakes the waiting lookup, not the end
  // of its delay.
  ASSERT_TRUE(target_->WaitForPosts(1));
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kNotFound);

  // A forced lookup that finds lyrics for the first candidate caches them under both keys.
  service.SetOnlineEnabled(true);
  // Here spaces are escaped as %20 because the names are part of the path; the search queries
  // above use a plus sign.
  http_.Serve(kUrls.lyricsFreeApi + "/v1/Tag/Singer%20-%20Song",
              {200, R"({"lyrics":"a plain first line\nand a plain second line"})"});
  service.Request(target_, kMsg, 2, path, u"Tag", u"", u"", kDuration, true);
  ASSERT_TRUE(target_->WaitForPosts(2));
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kReady);
  std::string text;
  EXPECT_TRUE(LoadCachedLyrics(MainKey("Tag", "Singer - Song"), text));
  // The second key belongs to the split file name, so a later request tagged Singer and Song finds
  // the same text without going online.
  EXPECT_TRUE(LoadCachedLyrics(MainKey("Singer", "Song"), text));
}

TEST_F(LyricsServiceTest, RetryLoopAsksAgainAtGrowingIntervals) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  LyricsService service(kUrls, &pool_);
  service.Request(target_, kMsg, 1, Audio("none.flac"), u"A", u"T", u"", kDuration, false);
  // Until the lookup is in its next wait, every round it was due to make is made.
  auto settled = [&] { return clock.WaitForDueSleepers() && clock.WaitForSleepers(1); };
  ASSERT_TRUE(settled());
  size_t asked = http_.Count();
  EXPECT_GT(asked, 0u);
  // Each wait is one and a half times the one before: 800, 1200, 1800, then 2700 ms.
  for (const int64_t delay : {800, 1200, 1800}) {
    SCOPED_TRACE(delay);
    // Stopping one millisecond early and then adding it pins the delay exactly: no request before
    // the moment, a full round at it.
    clock.AdvanceMs(delay - 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(http_.Count(), asked);  // not yet
    clock.AdvanceMs(1);
    ASSERT_TRUE(settled());
    EXPECT_GT(http_.Count(), asked);  // one more round
    asked = http_.Count();
  }
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kLoading);
  http_.Serve(kUrls.lyricsFreeApi + "/v1/A/T",
              {200, R"({"lyrics":"a plain first line\nand a plain second line"})"});
  // The fourth wait is 1800 * 1.5 = 2700 ms; the round it starts is the first to find the newly
  // served text.
  clock.AdvanceMs(2700);
  ASSERT_TRUE(target_->WaitForPosts(1));
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kReady);
}

// With the network on and no lyrics anywhere the services are asked a few more times only; then
// the track has "no lyrics" and nothing more is asked until it is requested again.
TEST_F(LyricsServiceTest, RetriesStopAfterFiveRoundsWithNoLyrics) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  LyricsService service(kUrls, &pool_);
  service.Request(target_, kMsg, 1, Audio("none.flac"), u"A", u"T", u"", kDuration, false);
  auto settled = [&] { return clock.WaitForDueSleepers() && clock.WaitForSleepers(1); };
  ASSERT_TRUE(settled());
  // The number of requests in one full round; later counts are checked as multiples of it.
  const size_t firstSearch = http_.Count();
  for (const int64_t delay : {800, 1200, 1800, 2700}) {
    clock.AdvanceMs(delay);
    ASSERT_TRUE(settled());
  }
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kLoading);
  // The last wait is again one and a half times longer: 2700 * 1.5 = 4050 ms.
  clock.AdvanceMs(4050);  // the fifth round
  // A plain if, not an ASSERT, so that a failure still reaches the cleanup at the end. Returning
  // early would destroy the clock while a lookup may be sleeping on it.
  if (target_->WaitForPosts(1)) {
    EXPECT_TRUE(pool_.WaitIdle("test", 10000));
    EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kNotFound);
    EXPECT_EQ(target_->Last(), std::make_pair(kMsg, uint64_t{1}));
    // The first search plus five retries makes six rounds.
    EXPECT_EQ(http_.Count(), firstSearch * 6);
    // A further minute must bring no request, which shows that the lookup has ended and is not
    // merely in a longer wait.
    clock.AdvanceMs(60000);
    EXPECT_EQ(http_.Count(), firstSearch * 6);

    // The next request (a track change or an explicit reload) searches again.
    service.Request(target_, kMsg, 2, Audio("none.flac"), u"A", u"T", u"", kDuration, true);
    // Checks without leaving the test, because this lookup is now waiting on the clock and has to
    // be cleared below.
    EXPECT_TRUE(settled());
    EXPECT_EQ(http_.Count(), firstSearch * 7);
  } else {
    ADD_FAILURE() << "the lookup still asks after five rounds";
  }
  service.Clear();  // the lookup leaves its wait on the clock before the clock goes
  EXPECT_TRUE(pool_.WaitIdle("test", 10000));
}

// A newer request or Clear makes a running lookup stale: its transfer ends at once instead of
// holding a pool worker.
TEST_F(LyricsServiceTest, ClearingEndsTheTransferOfTheStaleLookup) {
  // The third field makes the fake client hold this transfer until it is cancelled. The address
  // must match exactly, including the order of the query fields and the duration in whole seconds.
  http_.Serve(kUrls.lyricsDatabase + "/api/get?track_name=T&artist_name=A&duration=200",
              {200, "", true});
  LyricsService service(kUrls, &pool_);
  service.Request(target_, kMsg, 1, Audio("none.flac"), u"A", u"T", u"", kDuration, false);
  // Makes sure the transfer is under way; clearing earlier could stop the lookup before it asked
  // anything and test nothing.
  ASSERT_TRUE(http_.WaitForRequests(1));
  service.Clear();
  EXPECT_TRUE(pool_.WaitIdle("test", 10000));
  EXPECT_EQ(target_->Count(), 0u);
  EXPECT_EQ(http_.Count(), 1u);  // the stale lookup asked nothing more
}

TEST_F(LyricsServiceTest, ForcedLookupDropsTheCacheAndSkipsLocalFiles) {
  ztest::WriteFile(dir_ / "Song.flac", FlacWithLyrics(""));
  ztest::WriteFile(dir_ / "Song.lrc", kGoodLrc);
  // The .lrc and the cached text are both good enough to be shown, so NotFound can only mean that
  // the forced lookup used neither.
  ASSERT_TRUE(SaveCachedLyrics(MainKey("A", "T"), kGoodLrc));
  LyricsService service(kUrls, &pool_);
  service.SetOnlineEnabled(false);
  RunRequest(service, Audio("Song.flac"), u"A", u"T", true);
  EXPECT_EQ(service.Snapshot()->state, LyricsSnapshot::kNotFound);
  std::string text;
  EXPECT_FALSE(LoadCachedLyrics(MainKey("A", "T"), text));
}

TEST_F(LyricsServiceTest, OffsetsShiftLinesAndRewriteTheLocalFileInPlace) {
  ztest::WriteFile(dir_ / "Song.flac", FlacWithLyrics(""));
  // The upper-case extension is deliberate: saving later has to write to this file rather than
  // create a Song.lrc next to it.
  ztest::WriteFile(dir_ / "Song.LRC", kGoodLrc);
  LyricsService service(kUrls, &pool_);
  service.SetOnlineEnabled(false);
  RunRequest(service, Audio("Song.flac"), u"A", u"T");
  ASSERT_EQ(service.SnapshotSource(), static_cast<uint8_t>(LyricsSource::LocalFile));

  // Lines become current 0.05 s early; a pending offset moves them later.
  struct IndexCase {
    double offset;
    double position;
    int index;
  };
  const IndexCase kIndexCases[] = {
      {0, 0.94, -1}, {0, 0.95, 0}, {0, 9.96, 1}, {0, 100, 2}, {1.5, 11.44, 0}, {1.5, 11.45, 1},
  };
  for (const IndexCase& c : kIndexCases) {
    // NudgeOffset adds to the current offset, so the difference is passed to land on the case's
    // value.
    service.NudgeOffset(c.offset - service.OffsetSeconds());
    EXPECT_EQ(service.LineIndexAt(c.position), c.index) << c.offset << " " << c.position;
  }
  service.ResetOffset();
  EXPECT_EQ(service.OffsetSeconds(), 0);

  // A shift of less than a millisecond is refused and leaves the lines untouched.
  EXPECT_FALSE(service.ApplyOffset(0.0004));
  EXPECT_DOUBLE_EQ(service.Snapshot()->lines[0].time, 1.0);
  // The first line moves to 1.0 - 1.5 = -0.5, which prints as 00:00.00; the others become 8.5 and
  // 18.5.
  EXPECT_TRUE(service.ApplyOffset(-1.5));
  EXPECT_EQ(service.BuildLrcText(),
            u"[00:00.00]first line here\n[00:08.50]second line here\n[00:18.50]third line\n");

  // The saved file starts with a UTF-8 byte order mark and holds the shifted lines only; the
  // artist tag of the original text is gone.
  ASSERT_TRUE(service.SaveLocalLrc(Audio("Song.flac")));
  EXPECT_EQ(ztest::ReadFile(dir_ / "Song.LRC"),
            "\xEF\xBB\xBF[00:00.00]first line here\n[00:08.50]second line here\n"
            "[00:18.50]third line\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted; upper case sorts first. Exactly two
  // names means that no temporary file and no second .lrc was left behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Song.LRC", "Song.flac"}));
}

TEST_F(LyricsServiceTest, NudgedOffsetOfCachedLyricsIsStoredClampedAndDeletedAtZero) {
  ASSERT_TRUE(SaveCachedLyrics(MainKey("A", "T"), kGoodLrc));
  LyricsService service(kUrls, &pool_);
  service.SetOnlineEnabled(false);
  RunRequest(service, Audio("none.flac"), u"A", u"T");
  ASSERT_EQ(service.SnapshotSource(), static_cast<uint8_t>(LyricsSource::CacheOrOnline));
  // The offset has its own key, with "offset" where the text's key has "default".
  const std::string offsetKey = LyricsCacheKey("A", "T", kDuration, "offset");
  const fs::path file = WideToUtf8(LyricsOffsetPath(offsetKey));

  service.NudgeOffset(20);
  service.NudgeOffset(20);
  // The limit applies to the running total: 20 + 20 stops at 30, so the next nudge of -27.5 gives
  // 2.5 and not 12.5.
  EXPECT_DOUBLE_EQ(service.OffsetSeconds(), 30);
  EXPECT_EQ(ztest::ReadFile(file), "30.000");
  service.NudgeOffset(-27.5);
  EXPECT_EQ(ztest::ReadFile(file), "2.500");
  // The stored offset comes back with the lyrics.
  RunRequest(service, Audio("none.flac"), u"A", u"T");
  EXPECT_DOUBLE_EQ(service.OffsetSeconds(), 2.5);
  // Text is built with the pending offset included, although ApplyOffset was not called: 1.00 +
  // 2.5 = 3.50. Ten characters are exactly one time tag.
  EXPECT_EQ(service.BuildLrcText().substr(0, 10), u"[00:03.50]");
  // Returns to exactly zero, which removes the stored file instead of writing 0.000.
  service.NudgeOffset(-2.5);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LyricsServiceTest, DestructionCancelsTheTransferAndTheLookupPublishesNothing) {
  http_.Serve(kUrls.lyricsDatabase + "/api/get?track_name=T&artist_name=A&duration=200",
              {200, "", true});
  auto service = std::make_unique<LyricsService>(kUrls, &pool_);
  service->Request(target_, kMsg, 1, Audio("none.flac"), u"A", u"T", u"", kDuration, false);
  // The service must be destroyed during the transfer, so wait until the request has reached the
  // fake client.
  ASSERT_TRUE(http_.WaitForRequests(1));
  service.reset();  // returns while the transfer still runs
  // The fake transfer ends only when cancelled, so an idle pool shows that destruction cancelled
  // it. The worker finishes after the service object is gone and must not post.
  EXPECT_TRUE(pool_.WaitIdle("test", 10000));
  EXPECT_EQ(target_->Count(), 0u);
  // The cancelled lookup asked nothing more.
  EXPECT_EQ(http_.Count(), 1u);
}

}  // namespace
