/*
 * Drives a TrackSwitchFollower against a fake player and a fake queue. It checks which path the
 * player is handed as its next track, and how queue, listening statistics and stored durations are
 * brought in line after the player has moved on by itself. The fakes answer from public fields
 * that a test sets before the call. One queue fake is host to both the follower and
 * ListeningStats, so a committed play and the queue's own steps land in the same call log and
 * their order can be compared.
 */
#include "app/playback/TrackSwitchFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/ManualPool.h"
#include "app/playback/ListeningStats.h"
#include "support/TempDir.h"

namespace {

class FakePlayer : public PlayerControl {
 public:
  // A switch is reported once: taking it clears the flag, so a second sync without a new switch
  // gets false and leaves the path untouched.
  bool TakeSwitch(std::u16string& path) override {
    if (!switched) return false;
    switched = false;
    path = switchedPath;
    return true;
  }
  void SetNextTrack(const std::u16string& path) override { nextTrack = path; }
  int32_t OutputDsdMode() override { return dsdMode; }
  bool NeedsOutputReopenFor(std::u16string_view path) override { return path == reopenPath; }
  double Duration() override { return duration; }

  bool switched = false;
  std::u16string switchedPath;
  // Neither a path nor empty, so the first preload case, which expects an empty path, passes only
  // if the follower really set one.
  std::u16string nextTrack = u"unset";
  int32_t dsdMode = 0;
  std::u16string reopenPath;
  double duration = 0;
};

class FakeQueueHost : public SwitchHost, public ListeningHost {
 public:
  bool CrossfadeEnabled() override { return crossfade; }
  bool GaplessEnabled() override { return gapless; }
  int32_t QueueSource() override { return source; }
  std::u16string CurrentEntry() override {
    return index < entries.size() ? entries[index] : std::u16string();
  }
  bool PeekNext(std::u16string& path) override {
    // Adding to the index instead of subtracting from the size keeps an empty list from wrapping
    // around: 1 >= 0 gives false. The last entry has no next one either.
    if (index + 1 >= entries.size()) return false;
    path = entries[index + 1];
    return true;
  }
  void AdvanceAtTrackEnd() override {
    ++index;
    calls.push_back("advance");
  }
  // On a path that is not in the list the index stays and nothing is logged.
  bool SelectFirstEntry(std::u16string_view path) override {
    const auto it = std::find(entries.begin(), entries.end(), path);
    if (it == entries.end()) return false;
    index = static_cast<size_t>(it - entries.begin());
    calls.push_back("select");
    return true;
  }
  bool DsdFileNeedsOutputChange(std::u16string_view path) override { return path == dsdChange; }
  // Kept out of the call log, so the expected call sequences say nothing about when the duration
  // is stored.
  void StoreDuration(std::u16string_view path, double seconds) override {
    storedDurations[std::u16string(path)] = seconds;
  }
  void ForgetNowPlaying() override { calls.push_back("forget"); }
  void RefreshTrackTexts() override { calls.push_back("texts"); }
  void AfterSwitch() override { calls.push_back("after"); }

  // Tracks count as 180 seconds long here, which makes the one second heard in the switch test a
  // tiny part of one.
  double CachedDuration(std::u16string_view) override { return 180; }
  double PlayerDurationFor(std::u16string_view) override { return 0; }
  std::u16string StableTrackKey(std::u16string_view) override { return {}; }
  int64_t UnixNow() override { return 1; }
  void OnPlayCommitted() override { calls.push_back("commit"); }

  bool crossfade = false, gapless = true;
  int32_t source = 0;
  std::vector<std::u16string> entries{u"/m/1.flac", u"/m/2.flac", u"/m/3.flac"};
  size_t index = 0;
  std::u16string dsdChange;
  std::map<std::u16string, double> storedDurations;
  std::vector<std::string> calls;
};

class TrackSwitchFollowerTest : public ::testing::Test {
 protected:
  // A destructor's body runs before the members are destroyed, so jobs still queued in the pool
  // find the statistics and the host alive.
  ~TrackSwitchFollowerTest() override { pool_.RunAll(); }
  // Members are built in this order and destroyed in reverse: the clock is replaced before the
  // listening statistics exist, and the follower comes last because it is given the player, the
  // host and the statistics.
  zsys::VirtualClock clock_;
  zsys::ScopedClock scoped_{clock_};
  ztest::TempDir dir_;
  ztest::ManualPool pool_;
  FakePlayer player_;
  FakeQueueHost host_;
  TrackStats stats_;
  ListeningStats listening_{stats_, host_, pool_.Submitter()};
  TrackSwitchFollower follower_{player_, host_, listening_};
};

// The queue holds two entries with the first one current, so the row's next path is what PeekNext
// returns. An empty wanted path means that no track is preloaded.
TEST_F(TrackSwitchFollowerTest, NextTrackPreload) {
  struct Case {
    const char* name;
    bool crossfade, gapless;
    int32_t dsdMode, source;
    std::u16string next, reopen, dsdChange;
    std::u16string want;
  };
  // The first four rows show that gapless, crossfade or a non-zero DSD output mode is each enough
  // for a preload. The others keep gapless on and add one obstacle each, so the empty result can
  // only come from that obstacle. The player is shared by the rows: "cd queue" follows a row that
  // left a path behind, so it also shows that an old preload is cleared.
  const Case cases[] = {
      {"neither, pcm output", false, false, 0, 0, u"/m/2.flac", u"", u"", u""},
      {"gapless", false, true, 0, 0, u"/m/2.flac", u"", u"", u"/m/2.flac"},
      {"crossfade", true, false, 0, 0, u"/m/2.flac", u"", u"", u"/m/2.flac"},
      {"native dsd output", false, false, 3, 0, u"/m/2.dsf", u"", u"", u"/m/2.dsf"},
      {"cd queue", false, true, 0, 3, u"/m/2.flac", u"", u"", u""},
      {"next is a cd track", false, true, 0, 0, u"cd-audio://E/Track 02", u"", u"", u""},
      {"next is a stream", false, true, 0, 0, u"https://host/live", u"", u"", u""},
      {"next needs a reopen", false, true, 0, 0, u"/m/2.flac", u"/m/2.flac", u"", u""},
      {"next needs another dsd path", false, true, 0, 0, u"/m/2.dsf", u"", u"/m/2.dsf", u""},
  };
  for (const Case& c : cases) {
    host_.crossfade = c.crossfade;
    host_.gapless = c.gapless;
    host_.source = c.source;
    player_.dsdMode = c.dsdMode;
    host_.entries = {u"/m/1.flac", c.next};
    host_.index = 0;
    player_.reopenPath = c.reopen;
    host_.dsdChange = c.dsdChange;
    follower_.UpdateNextTrackPreload();
    EXPECT_EQ(player_.nextTrack, c.want) << c.name;
  }
}

TEST_F(TrackSwitchFollowerTest, FollowsThePlayersOwnSwitch) {
  EXPECT_FALSE(follower_.SyncWithPlayerTrackSwitch());  // no switch: nothing happens
  EXPECT_TRUE(host_.calls.empty());

  listening_.Tick(true, u"/m/1.flac");
  clock_.AdvanceMs(1000);
  listening_.Tick(true, u"/m/1.flac");  // 1 s heard: short of a play, but a switch counts it
  player_.switched = true;
  player_.switchedPath = u"/m/2.flac";
  player_.duration = 201;
  // The reported path equals the entry after index 0, so the queue advances to 1, and the preload
  // then looks from there and finds the third entry.
  ASSERT_TRUE(follower_.SyncWithPlayerTrackSwitch());
  EXPECT_EQ(host_.index, 1u);
  EXPECT_EQ(stats_.Get(u"/m/1.flac").playCount, 1);
  EXPECT_EQ(listening_.RecordPath(), u"/m/2.flac");
  EXPECT_EQ(host_.storedDurations[u"/m/2.flac"], 201);
  EXPECT_EQ(player_.nextTrack, u"/m/3.flac");
  // The commit has to come before the advance: the play belongs to the track being left, not to
  // the one the queue moves to.
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"commit", "advance", "forget", "texts", "after"}));

  // A switch to an entry that is not the next one selects its first occurrence.
  host_.calls.clear();
  player_.switched = true;
  player_.switchedPath = u"/m/1.flac";
  follower_.SyncWithPlayerTrackSwitch();
  EXPECT_EQ(host_.index, 0u);
  // The select stands second, in the place the advance had in the first switch.
  EXPECT_EQ(host_.calls[1], "select");
  // The preload follows the new index 0, so the track that was just left is up next again.
  EXPECT_EQ(player_.nextTrack, u"/m/2.flac");
}

}  // namespace
