#include <gtest/gtest.h>

#include "DockTestSupport.h"
#include "windows/DockGroup.h"

namespace {

using docktest::At;
using docktest::Str;

class SatelliteDragTest : public docktest::DockFixture {
 protected:
  // The default arrangement: playlist (400,420)-(700,620), equalizer right, lyrics left.
  void Arrange() {
    MakeGroup(At(0, 0, 300, 200), At(1000, 0, 250, 80), At(0, 800, 150, 60));
    group.ResetLayout(main, playlist, equalizer, lyrics);
  }
  void Drag(int satellite, zwin::WindowHandle w, zwin::Point to) {
    MoveCursor(to, sim().ModifierState());
    group.OnSatelliteMoving(satellite, w, main, playlist, equalizer, lyrics);
  }
};

TEST_F(SatelliteDragTest, DockedPlaylistDragsTheGroupUntilCtrlDetachesIt) {
  Arrange();
  const zwin::ScreenRect eq = RectOf(equalizer);
  MoveCursor({500, 500});
  group.BeginSatelliteDrag(DockGroup::kPlaylist, playlist, main);
  EXPECT_TRUE(group.Satellite(DockGroup::kPlaylist).dragMovesWithGroup);
  Drag(DockGroup::kPlaylist, playlist, {600, 550});
  EXPECT_EQ(StrOf(main), Str(At(500, 350, 300, 120)));
  EXPECT_EQ(StrOf(playlist), Str(At(500, 470, 300, 200)));
  EXPECT_EQ(StrOf(equalizer), Str({eq.left + 100, eq.top + 50, eq.right + 100, eq.bottom + 50}));

  SetCtrl(true);  // in the middle of the drag: the group stays, the playlist goes on alone
  Drag(DockGroup::kPlaylist, playlist, {620, 560});
  EXPECT_FALSE(group.Satellite(DockGroup::kPlaylist).dragMovesWithGroup);
  EXPECT_EQ(StrOf(main), Str(At(500, 350, 300, 120)));
  Drag(DockGroup::kPlaylist, playlist, {620, 760});
  EXPECT_EQ(StrOf(main), Str(At(500, 350, 300, 120)));
  EXPECT_EQ(StrOf(playlist), Str(At(500, 670, 300, 200)));
  group.EndSatelliteDrag(DockGroup::kPlaylist, main, playlist, equalizer, lyrics);
  EXPECT_FALSE(group.Satellite(DockGroup::kPlaylist).docked);
}

TEST_F(SatelliteDragTest, CtrlAtTheStartMovesTheSatelliteAlone) {
  Arrange();
  SetCtrl(true);
  MoveCursor({800, 350}, zwin::kModControl);
  group.BeginSatelliteDrag(DockGroup::kEqualizer, equalizer, main);
  EXPECT_FALSE(group.Satellite(DockGroup::kEqualizer).docked);
  Drag(DockGroup::kEqualizer, equalizer, {1100, 650});
  EXPECT_EQ(StrOf(main), Str(At(400, 300, 300, 120)));
  EXPECT_EQ(StrOf(equalizer), Str(At(1000, 600, 250, 120)));
}

TEST_F(SatelliteDragTest, FreeSatelliteSnapsToTheMainFrameWithStickyAlignment) {
  main = Make(At(400, 300, 300, 120));
  equalizer = Make(At(1200, 600, 200, 60));
  MoveCursor({1200, 600});
  group.BeginSatelliteDrag(DockGroup::kEqualizer, equalizer, main);
  EXPECT_FALSE(group.Satellite(DockGroup::kEqualizer).dragMovesWithGroup);
  // Proposed tops beside the main frame's right edge (left 740 snaps to 700). Top candidate 300,
  // bottom candidate 360, hysteresis 16.
  struct Step {
    int32_t top;
    int32_t expectedTop;
  } steps[] = {
      {330, 300},  // a tie goes to the top
      {335, 300},  // the bottom is nearer (25 < 35) but not by 16: the top holds
      {345, 360},  // 15 + 16 < 45: the bottom wins
      {325, 360},  // and holds the same way
      {315, 300},
      {500, 500},  // out of reach of both: no alignment
  };
  for (const Step& s : steps) {
    Drag(DockGroup::kEqualizer, equalizer, {740, s.top});
    EXPECT_EQ(StrOf(equalizer), Str(At(700, s.expectedTop, 200, 60))) << s.top;
  }
}

TEST_F(SatelliteDragTest, FreeSatelliteIsPushedOutOfAnother) {
  main = Make(At(400, 300, 300, 120));
  playlist = Make(At(1200, 700, 200, 100));
  lyrics = Make(At(100, 800, 150, 80));
  MoveCursor({100, 800});
  group.BeginSatelliteDrag(DockGroup::kLyrics, lyrics, main);
  Drag(DockGroup::kLyrics, lyrics, {1230, 720});
  EXPECT_EQ(StrOf(lyrics), Str(At(1230, 800, 150, 80)));  // down 80 is the shortest way out
}

TEST_F(SatelliteDragTest, WithSnappingOffSatellitesMoveFreelyAndNeverDock) {
  Arrange();
  group.SetSnappingEnabled(false);
  MoveCursor({800, 350});
  group.BeginSatelliteDrag(DockGroup::kEqualizer, equalizer, main);
  Drag(DockGroup::kEqualizer, equalizer, {810, 360});
  EXPECT_EQ(StrOf(equalizer), Str(At(710, 310, 250, 120)));
  EXPECT_EQ(StrOf(main), Str(At(400, 300, 300, 120)));
  group.EndSatelliteDrag(DockGroup::kEqualizer, main, playlist, equalizer, lyrics);
  EXPECT_FALSE(group.Satellite(DockGroup::kEqualizer).docked);
}

TEST_F(SatelliteDragTest, DetachTipShowsAfterTwoSecondsOfRest) {
  Arrange();
  sim().PlugMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
  MoveCursor({500, 500});
  group.UpdateDetachTip(playlist, DockGroup::kPlaylist, main, true);
  EXPECT_TRUE(group.DetachTipArmed());
  EXPECT_TRUE(sim().HasTimer(playlist, TIMER_DOCK_DETACH_TIP));
  sim().Advance(1999);
  EXPECT_FALSE(group.DetachTipShown());
  sim().Advance(1);
  ASSERT_TRUE(group.DetachTipShown());
  const zwin::WindowHandle tip = group.DetachTipWindow();
  EXPECT_TRUE(sim().IsVisible(tip));
  EXPECT_EQ(StrOf(tip), Str(At(514, 518, 234, 28)));  // 220 × 18 measured, plus padding
  EXPECT_NE(sim().WindowAt({520, 525}), tip);          // clicks pass through
  EXPECT_FALSE(sim().HasTimer(playlist, TIMER_DOCK_DETACH_TIP));

  MoveCursor({506, 494});  // within 6 pixels: the tip follows
  group.UpdateDetachTip(playlist, DockGroup::kPlaylist, main, true);
  EXPECT_EQ(StrOf(tip), Str(At(520, 512, 234, 28)));
  MoveCursor({513, 494});  // 7 pixels from the anchor: hidden, the wait starts again
  group.UpdateDetachTip(playlist, DockGroup::kPlaylist, main, true);
  EXPECT_FALSE(sim().IsVisible(tip));
  EXPECT_TRUE(group.DetachTipArmed());
  sim().Advance(2000);
  EXPECT_TRUE(sim().IsVisible(tip));

  group.BeginSatelliteDrag(DockGroup::kPlaylist, playlist, main);  // any drag hides it
  EXPECT_FALSE(sim().IsVisible(tip));
  EXPECT_FALSE(group.DetachTipArmed());
}

TEST_F(SatelliteDragTest, DetachTipStaysInTheWorkAreaAndNeedsADockedSatellite) {
  Arrange();
  sim().PlugMonitors({{{0, 0, 800, 700}, {0, 0, 800, 640}}});
  MoveCursor({690, 600});
  group.UpdateDetachTip(playlist, DockGroup::kPlaylist, main, true);
  sim().Advance(2000);
  // Right edge pulled back to 800; bottom past 640, so above the cursor.
  EXPECT_EQ(StrOf(group.DetachTipWindow()), Str(At(566, 564, 234, 28)));
  group.OnSatelliteMouseLeave(playlist);
  EXPECT_FALSE(group.DetachTipShown());

  group.UpdateDetachTip(playlist, DockGroup::kPlaylist, main, false);  // over a control
  EXPECT_FALSE(group.DetachTipArmed());
  sim().SetRect(lyrics, At(0, 900, 150, 60));
  group.Capture(main, playlist, equalizer, lyrics);
  group.UpdateDetachTip(lyrics, DockGroup::kLyrics, main, true);  // free and far
  EXPECT_FALSE(group.DetachTipArmed());
}

}  // namespace
