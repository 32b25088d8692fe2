// The skin actions: all 46 names answer, the equalizer band scale, seeking by the bar, the mode
// cycles and the checked state of toggle visuals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "support/AudioFixtures.h"

namespace {

// The names the first test sends through DispatchAction one by one. They are distinct, and the
// registry must hold exactly as many, so an action registered but not listed here fails that test.
// Adding or removing an action means changing this list and both checks of the count.
constexpr const char* kActions[] = {
    "transport.play",
    "transport.pause",
    "transport.play_pause",
    "transport.stop",
    "transport.prev",
    "transport.next",
    "transport.seek",
    "transport.seek_step",
    "transport.volume",
    "window.close",
    "window.min",
    "window.max",
    "window.menu",
    "menu.audio",
    "window.toggle_eq",
    "window.toggle_playlist",
    "window.toggle_lyrics",
    "window.toggle_settings",
    "track.favorite",
    "mode.shuffle",
    "mode.repeat",
    "mode.cycle",
    "playlist.select",
    "playlist.browse",
    "playlist.activate",
    "playlist.add",
    "playlist.rem",
    "playlist.lib_new",
    "playlist.lib_del",
    "playlist.lib_rename",
    "playlist.lib_save_as",
    "playlist.lib_clear",
    "playlist.sel",
    "playlist.misc",
    "playlist.find",
    "playlist.locate_playing",
    "playlist.opts",
    "eq.enable",
    "eq.auto",
    "eq.limiter",
    "eq.snapshot.save_a",
    "eq.snapshot.apply_a",
    "eq.snapshot.save_b",
    "eq.snapshot.apply_b",
    "eq.presets",
    "eq.band",
};

// Leaves roleId unset, as if no visual had sent the action; tests that depend on a visual fill it
// in afterwards. A band of -1 names no equalizer control.
ActionContext Action(const char* name, float value = 0, int32_t band = -1) {
  ActionContext c;
  c.action = name;
  c.value = value;
  c.band = band;
  return c;
}

// Joins a real player to a SkinApp without a main window. Tests send actions through the app and
// read the outcome from the player, its equalizer or the app's queue.
class SkinAppActionsTest : public ::testing::Test {
 protected:
  SkinAppActionsTest() {
    app.SetPlayer(&player);
    app.BindActions();
  }
  // The destructor body runs before any member is destroyed, so the player is shut down while the
  // app that was given its address still exists.
  ~SkinAppActionsTest() override { player.Shutdown(1000); }
  Equalizer& Eq() { return player.Engine()->equalizer; }

  // Declared before the app, so it is destroyed after it: the app is handed a pointer to this
  // player in the constructor.
  Player player;
  SkinApp app;
};

TEST_F(SkinAppActionsTest, AllFortySixActionsAreRegistered) {
  static_assert(std::size(kActions) == 46);
  EXPECT_EQ(app.Actions().Size(), 46u);
  // With no track and no window every one still answers, doing nothing harmful.
  for (const char* name : kActions) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(app.DispatchAction(Action(name)));
  }
  // Shows that a true result above means something: a name outside the registry is refused.
  EXPECT_FALSE(app.DispatchAction(Action("transport.unknown")));
}

TEST_F(SkinAppActionsTest, EqBandMapsTheControlOntoTwelveDecibelsEitherWay) {
  struct Case {
    float value;
    int32_t band;
    float preamp;
    float band0;
  } const kCases[] = {
      {0.0f, 0, -12.0f, 0.0f}, {0.5f, 0, 0.0f, 0.0f},    {1.0f, 0, 12.0f, 0.0f},
      {1.7f, 0, 12.0f, 0.0f},  {0.0f, 1, 12.0f, -12.0f}, {0.75f, -1, 12.0f, -12.0f},
  };
  // The rows share one equalizer, so each also expects what earlier rows left. The last would give
  // 6 dB if it were applied, but band -1 changes nothing and both gains stay at 12 and -12.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.value << " band " << c.band);
    app.DispatchAction(Action("eq.band", c.value, c.band));
    EXPECT_FLOAT_EQ(Eq().Preamp(), c.preamp);
    EXPECT_FLOAT_EQ(Eq().BandGain(0), c.band0);
  }
}

TEST_F(SkinAppActionsTest, SeekBeyondTheEndLandsAtTheEndAndNeedsATrack) {
  // Comes before the fixture is looked up, so the case without a track is checked even when the
  // rest is skipped.
  app.DispatchAction(Action("transport.seek", 0.5f));
  EXPECT_EQ(player.Position(), 0.0);
  const auto path = ztest::FixturePath(ztest::AudioFixture::Wav);
  if (path.empty()) GTEST_SKIP() << ztest::FixtureError();
  ASSERT_TRUE(player.Open(path.u16string()));
  const double duration = app.Playback().duration;
  // With a duration of zero the last check would pass without any seek.
  ASSERT_GT(duration, 0);
  app.DispatchAction(Action("transport.seek", 1.3f));
  EXPECT_NEAR(player.Position(), duration, 0.05);
}

TEST_F(SkinAppActionsTest, ModeCycleWithoutARoleGoesSequentialRepeatAllShuffleRepeatOne) {
  app.Queue().Append({u"/a.flac", u"/b.flac", u"/c.flac"});
  const PlayMode kExpected[] = {PlayMode::RepeatAll, PlayMode::Shuffle, PlayMode::RepeatOne,
                                PlayMode::Sequential};
  // Each step starts from the mode the previous one left, and the fourth returns to sequential.
  // The shuffle order may exist only while shuffle is the mode.
  for (PlayMode expected : kExpected) {
    app.DispatchAction(Action("mode.cycle"));
    EXPECT_EQ(app.Queue().mode, expected);
    EXPECT_EQ(app.Queue().shuffleOrder.empty(), expected != PlayMode::Shuffle);
  }
  // The repeat cycle from shuffle: repeat all, the shuffle order emptied.
  app.Queue().mode = PlayMode::Shuffle;
  // Assigning the mode directly bypasses the action, so the order is built by hand; otherwise
  // finding it empty at the end would prove little.
  app.Queue().RebuildShuffleOrder();
  app.DispatchAction(Action("mode.repeat"));
  EXPECT_EQ(app.Queue().mode, PlayMode::RepeatAll);
  EXPECT_TRUE(app.Queue().shuffleOrder.empty());
}

// The shuffle button changes the mode as the menu does: the back history goes and the shuffle
// order starts at the current track.
TEST_F(SkinAppActionsTest, TheShuffleButtonChangesTheModeAsTheMenuDoes) {
  PlayQueue& queue = app.Queue();
  queue.Append({u"/a.flac", u"/b.flac", u"/c.flac", u"/d.flac", u"/e.flac"});
  // A current track other than the first, with some history, makes both effects visible: the
  // history must go, and the shuffle order must hold 3 at its current position.
  queue.index = 3;
  queue.history = {0, 1};
  app.DispatchAction(Action("mode.shuffle"));
  EXPECT_EQ(queue.mode, PlayMode::Shuffle);
  EXPECT_TRUE(queue.history.empty());
  // Guards the indexing in the next check, which would read out of range on an empty order.
  ASSERT_LT(queue.shufflePos, queue.shuffleOrder.size());
  EXPECT_EQ(queue.shuffleOrder[queue.shufflePos], 3);
  EXPECT_TRUE(app.IsActionChecked("mode.shuffle"));
  app.DispatchAction(Action("mode.shuffle"));
  EXPECT_EQ(queue.mode, PlayMode::Sequential);
  EXPECT_FALSE(app.IsActionChecked("mode.shuffle"));
}

TEST_F(SkinAppActionsTest, CheckedStatesFollowTheModesTheEqualizerAndTheHooks) {
  bool eqShown = false;
  // The hook reads the local flag by reference, so a later row can show the equalizer window just
  // by setting it.
  app.SkinState().hooks.eqVisible = [&] { return eqShown; };
  struct Case {
    const char* action;
    std::function<void()> set;
    bool checked;
  } const kCases[] = {
      {"transport.play_pause", [] {}, false},
      {"mode.shuffle", [&] { app.Queue().mode = PlayMode::Shuffle; }, true},
      {"mode.repeat", [] {}, false},
      {"mode.repeat", [&] { app.Queue().mode = PlayMode::RepeatOne; }, true},
      {"mode.repeat", [&] { app.Queue().mode = PlayMode::RepeatAll; }, true},
      {"eq.enable", [&] { Eq().SetEnabled(true); }, true},
      {"eq.enable", [&] { Eq().SetEnabled(false); }, false},
      {"eq.auto", [&] { Eq().SetAutoHeadroom(true); }, true},
      {"eq.limiter", [&] { Eq().SetLimiter(true); }, true},
      {"window.toggle_eq", [] {}, false},
      {"window.toggle_eq", [&] { eqShown = true; }, true},
      {"window.toggle_lyrics", [] {}, false},
      {"track.favorite", [] {}, false},
      {"transport.stop", [] {}, false},
  };
  // Rows run in order and their changes add up. The first mode.repeat row therefore runs while
  // shuffle is still on, and shows that shuffle alone does not check the repeat button.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.action);
    c.set();
    EXPECT_EQ(app.IsActionChecked(c.action), c.checked);
  }
}

}  // namespace

namespace {

// The playModes bits seen here are 2 for repeat all, 4 for repeat one and 8 for shuffle. With 2 |
// 8 the cycle alternates between repeat all and shuffle, passing over repeat one and sequential.
TEST_F(SkinAppActionsTest, ModeCycleOnAPlayModeVisualKeepsToItsModes) {
  SkinPackage& p = app.Skin()->package;
  p.loaded = true;
  app.Skin()->runtime.package = &p;
  SkinRoleVisual v;
  v.id = "main.mode";
  v.kind = SkinVisualKind::PlayMode;
  v.hasPlayModes = true;
  v.playModes = 2 | 8;  // repeat all and shuffle
  // The map keeps its own copy, so the later change of playModes has to go through the map and not
  // through v.
  p.visuals.insert_or_assign(v.id, v);
  ActionContext c = Action("mode.cycle");
  // Ties the action to the visual above; without a role the cycle would run through all four
  // modes.
  c.roleId = "main.mode";
  // Sequential is not among them: the mode the visual shows for it.
  const PlayMode kExpected[] = {PlayMode::RepeatAll, PlayMode::Shuffle, PlayMode::RepeatAll};
  for (PlayMode expected : kExpected) {
    app.DispatchAction(c);
    EXPECT_EQ(app.Queue().mode, expected);
  }
  // One mode only: it is selected once, then nothing changes.
  p.visuals.at("main.mode").playModes = 4;
  app.DispatchAction(c);
  EXPECT_EQ(app.Queue().mode, PlayMode::RepeatOne);
  app.DispatchAction(c);
  EXPECT_EQ(app.Queue().mode, PlayMode::RepeatOne);
  // Takes back the link made above before the fixture is torn down.
  app.Skin()->runtime.package = nullptr;
}

TEST_F(SkinAppActionsTest, SeekStepMovesOnlyFromASeekStepVisual) {
  const auto path = ztest::FixturePath(ztest::AudioFixture::Wav);
  if (path.empty()) GTEST_SKIP() << ztest::FixtureError();
  ASSERT_TRUE(player.Open(path.u16string()));
  SkinPackage& p = app.Skin()->package;
  p.loaded = true;
  SkinRoleVisual step;
  step.id = "main.back";
  step.kind = SkinVisualKind::SeekStep;
  step.seekForward = false;
  step.seekSeconds = 1;  // below 2: one second
  p.visuals.insert_or_assign(step.id, step);
  // A copy that differs only in id and kind, so the kind alone can explain why the same action
  // does not move the position.
  SkinRoleVisual button = step;
  button.id = "main.button";
  button.kind = SkinVisualKind::Button;
  p.visuals.insert_or_assign(button.id, button);
  // Far enough in for one full step back, 1.5 to 0.5; the next would reach -0.5 and is held at 0.
  // The fixture must last longer than 1.5 seconds.
  player.Seek(1.5);
  ActionContext c = Action("transport.seek_step");
  c.roleId = "main.button";
  app.DispatchAction(c);
  EXPECT_NEAR(player.Position(), 1.5, 0.05);
  c.roleId = "main.back";
  app.DispatchAction(c);
  EXPECT_NEAR(player.Position(), 0.5, 0.05);
  app.DispatchAction(c);
  EXPECT_NEAR(player.Position(), 0.0, 0.05);  // never before the start
}

}  // namespace
