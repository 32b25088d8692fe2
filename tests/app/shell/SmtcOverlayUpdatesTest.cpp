// The overlay updates against a fake overlay and a fake now-playing source.

#include "app/shell/SmtcOverlayUpdates.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/AppMessages.h"
#include "platform/sys/Clock.h"

namespace {

// Checks how the overlay updater turns a now-playing track into calls on a system media overlay,
// with both ends replaced by in-memory fakes. A test edits the fake source, calls Update or
// RefreshTimeline, then reads what the fake overlay recorded. Requests for a later repeat don't
// reach the overlay; they land as messages in a recording target, compared by message and wParam.
// The updater keeps what it last pushed, so the order of calls inside a test matters.
struct Posted {
  uint32_t message;
  uint64_t wParam;
  bool operator==(const Posted&) const = default;
};

class RecordingTarget : public MessageTarget {
 public:
  // The third argument is dropped, so a test comparing posts says nothing about it.
  void Post(uint32_t message, uint64_t wParam, int64_t) override { posted.push_back({message, wParam}); }
  std::vector<Posted> posted;
};

class FakeOverlay : public SmtcSink {
 public:
  bool IsAttached() const override { return attached; }
  void SetDisplay(const std::u16string& t, const std::u16string& a, const std::u16string& b,
                  const std::vector<uint8_t>& thumb, bool update) override {
    ++displays;
    title = t;
    artist = a;
    album = b;
    // The old picture stays unless an update is asked for, so a test can tell "left alone" from
    // "replaced by nothing".
    if (update) thumbnail = thumb;
    // Runs inside the push, after the texts are recorded, which lets a test call the updater again
    // while its own Update is still on the stack.
    if (onDisplay) onDisplay();
  }
  void ClearDisplay() override { ++clears; }
  void SetPlaybackStatus(int s) override { status = s; }
  void SetTimeline(double p, double d) override {
    ++timelines;
    position = p;
    duration = d;
  }
  void SetVolume(double v) override { volume = v; }
  bool attached = true;
  // The -1 starting values here and below differ from the values the tests expect, so a setter
  // that was not called shows up.
  int displays = 0, clears = 0, timelines = 0, status = -1;
  double position = -1, duration = -1, volume = -1;
  std::u16string title, artist, album;
  std::vector<uint8_t> thumbnail;
  std::function<void()> onDisplay;
};

class FakeSource : public SmtcNowPlayingSource {
 public:
  Track CurrentTrack() override { return track; }
  uint64_t CoverGeneration() override { return generation; }
  bool OverlayThumbnail(std::vector<uint8_t>* bytes) override {
    *bytes = cover;
    // An empty cover counts as no thumbnail. CoverShown follows the same bytes, so this fake
    // cannot report a shown cover whose bytes are missing.
    return !cover.empty();
  }
  bool CoverShown() override { return !cover.empty(); }
  double Volume() override { return volume; }
  Track track;
  double volume = 0.75;
  uint64_t generation = 0;
  std::vector<uint8_t> cover;
};

class SmtcOverlayUpdatesTest : public ::testing::Test {
 protected:
  SmtcOverlayUpdatesTest() {
    // Open and playing (state 1), 10 seconds into 200. The members are built before this body
    // runs, so updates_ is constructed while the track is still a default one.
    source_.track = {true, u"/m/a.flac", u"A", u"Artist", u"Album", 1, 10, 200};
  }
  std::shared_ptr<RecordingTarget> window_ = std::make_shared<RecordingTarget>();
  FakeOverlay overlay_;
  FakeSource source_;
  // Declared last because it is built from the three members above; it is also destroyed first,
  // while they still exist.
  SmtcOverlayUpdates updates_{overlay_, source_, MessageTargetRef(window_)};
};

TEST(SmtcSeekMillis, RoundsAndClampsToZero) {
  const struct {
    double seconds;
    // Rounds to the nearest millisecond with a half going up: 0.0004 s is 0.4 ms and gives 0,
    // 0.0005 s is 0.5 ms and gives 1. A negative time must become 0, since the result is unsigned.
    uint64_t ms;
  } cases[] = {{83.2, 83'200}, {-3, 0}, {0.0004, 0}, {0.0005, 1}};
  for (const auto& c : cases) EXPECT_EQ(SmtcSeekMillis(c.seconds), c.ms) << c.seconds;
}

TEST_F(SmtcOverlayUpdatesTest, PushesTextsStatusAndTimeline) {
  updates_.Update(false);
  EXPECT_EQ(overlay_.title, u"A");
  EXPECT_EQ(overlay_.artist, u"Artist");
  EXPECT_EQ(overlay_.status, 1);
  EXPECT_EQ(overlay_.position, 10);
  EXPECT_EQ(overlay_.duration, 200);
  // A track switch pushes the new texts at once.
  source_.track.entry = u"/m/b.flac";
  source_.track.title = u"B";
  updates_.Update(false);
  EXPECT_EQ(overlay_.title, u"B");
  EXPECT_EQ(updates_.LastPushedPath(), u"/m/b.flac");
}

// What the overlay shows is judged against what the push read, not against a later read: a
// track that began playing just after a push read it as not yet playing is pushed again.
TEST_F(SmtcOverlayUpdatesTest, ATrackThatMovedOnAfterThePushReadItShowsAsOther) {
  using Track = SmtcNowPlayingSource::Track;
  const Track playing = source_.track;
  Track starting = playing;
  // The same open entry as playing, but with state 0 and no texts, as a push may read it just
  // before playback begins.
  starting.playerState = 0;
  starting.title.clear();
  starting.artist.clear();
  starting.album.clear();
  EXPECT_TRUE(updates_.ShowsOtherThan(playing));  // nothing pushed yet
  source_.track = starting;
  updates_.Update(false);
  const struct {
    const char* name;
    std::function<void(Track&)> change;
    bool other;
  } cases[] = {
      {"the same", [](Track&) {}, false},
      {"the timeline only", [](Track& t) { t.positionSeconds += 5; }, false},
      {"playing with its texts", [&](Track& t) { t = playing; }, true},
      {"the status only", [](Track& t) { t.playerState = 1; }, true},
      {"another entry", [](Track& t) { t.entry = u"/m/b.flac"; }, true},
      {"a title", [](Track& t) { t.title = u"A"; }, true},
      {"an artist", [](Track& t) { t.artist = u"Artist"; }, true},
      {"an album", [](Track& t) { t.album = u"Album"; }, true},
      {"closed", [](Track& t) { t.open = false; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a fresh copy so changes don't add up over the rows. The source stays at starting
    // and nothing is pushed in the loop, so the answer depends on the last push and the argument
    // alone.
    Track now = starting;
    c.change(now);
    EXPECT_EQ(updates_.ShowsOtherThan(now), c.other);
  }
  source_.track = playing;
  updates_.Update(false);
  EXPECT_FALSE(updates_.ShowsOtherThan(playing));
  EXPECT_EQ(overlay_.title, u"A");
  EXPECT_EQ(overlay_.status, 1);
}

TEST_F(SmtcOverlayUpdatesTest, RefreshesDuringAPushGiveOneRepeat) {
  // Two calls made during one push collapse into a single posted repeat, whose wParam is 1 if
  // either call was forced: (true, false) and (false, true) both give 1.
  const struct {
    bool first, second;
    uint64_t repeatForce;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}};
  for (const auto& c : cases) {
    window_->posted.clear();
    overlay_.onDisplay = [&] {
      overlay_.onDisplay = nullptr;
      updates_.Update(c.first);
      updates_.Update(c.second);
    };
    updates_.Update(false);
    EXPECT_EQ(window_->posted, (std::vector<Posted>{{WM_APP_SMTC_REFRESH, c.repeatForce}}));
  }
}

TEST_F(SmtcOverlayUpdatesTest, DetachedPushesNothing) {
  overlay_.attached = false;
  // Would ask for a repeat if the display were reached, so the empty post list below also covers
  // the nested path.
  overlay_.onDisplay = [&] { updates_.Update(true); };
  updates_.Update(true);
  EXPECT_EQ(overlay_.displays, 0);
  EXPECT_TRUE(window_->posted.empty());
}

TEST_F(SmtcOverlayUpdatesTest, GarbledTagsShowNothing) {
  source_.track.artist = u"\u00C3\u00A4\u00C3\u00B6\u00C3\u00BC\u00C3\u00A5\u00C2\u00B1";
  updates_.Update(false);
  EXPECT_EQ(overlay_.artist, u"");
  // Only the garbled field is blanked; the album of the same track still goes out.
  EXPECT_EQ(overlay_.album, u"Album");
}

TEST_F(SmtcOverlayUpdatesTest, ThumbnailFollowsTheCoverGeneration) {
  updates_.Update(false);  // new track: forced, no cover yet
  EXPECT_TRUE(overlay_.thumbnail.empty());
  source_.generation = 4;
  source_.cover = {9};
  updates_.Update(false);  // a new generation is taken without force
  EXPECT_EQ(overlay_.thumbnail, std::vector<uint8_t>{9});
  // The generation stays at 4, so the removal below comes from the forced call and not from a new
  // generation.
  source_.cover = {};
  updates_.Update(true);  // forced, no bytes, nothing shown: removed
  EXPECT_TRUE(overlay_.thumbnail.empty());
}

TEST_F(SmtcOverlayUpdatesTest, NothingOpenClears) {
  updates_.Update(false);
  // The entry still names the file; closing alone must clear the display, set status 0 and forget
  // the pushed path.
  source_.track.open = false;
  updates_.Update(false);
  EXPECT_EQ(overlay_.clears, 1);
  EXPECT_EQ(overlay_.status, 0);
  EXPECT_TRUE(updates_.LastPushedPath().empty());
}

TEST_F(SmtcOverlayUpdatesTest, TimerRefreshesTheTimelineAtMostEvery900Ms) {
  zsys::VirtualClock clock;
  // Installed before the first push so that push is timed by the virtual clock. Declared after the
  // clock, it is destroyed before it.
  zsys::ScopedClock scoped(clock);
  updates_.Update(false);
  const struct {
    int64_t advanceMs;
    // The push itself is timeline 1. At 100 and 899 ms nothing is sent, at 900 ms the second goes
    // out, and the wait restarts there: 899 ms later still 2, one more gives 3.
    int timelines;
  } steps[] = {{100, 1}, {799, 1}, {1, 2}, {899, 2}, {1, 3}};
  for (const auto& s : steps) {
    clock.AdvanceMs(s.advanceMs);
    updates_.RefreshTimeline();
    EXPECT_EQ(overlay_.timelines, s.timelines) << s.advanceMs;
  }
  // Ticks send the timeline without pushing the texts again.
  EXPECT_EQ(overlay_.displays, 1);
}

// The volume reaches the overlay with every push and every tick, also with no track open (a
// volume changed in the window while stopped shows on the bus too).
TEST_F(SmtcOverlayUpdatesTest, TheVolumeIsPushedAlsoWithNothingOpen) {
  const struct {
    bool open;
    bool tick;  // the timer's refresh, else a push
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.open) + std::to_string(c.tick));
    source_.track.open = c.open;
    // A new value each round, so a volume left from the round before fails. Steps of 1/16 from
    // 0.75 are exact in binary and end at 1.0, which allows the plain equality check.
    source_.volume += 0.0625;
    if (c.tick) {
      updates_.RefreshTimeline();
    } else {
      updates_.Update(false);
    }
    EXPECT_EQ(overlay_.volume, source_.volume);
  }
}

}  // namespace
