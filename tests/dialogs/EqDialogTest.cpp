// The equalizer dialog on the headless window system: its scale, its controls against the
// equalizer, the status line and how often it writes the session.
#include "dialogs/EqDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ProgressTestScene.h"
#include "engine/Crossfeed.h"
#include "engine/Equalizer.h"
#include "foundation/Localization.h"
#include "platform/window/VirtualKeys.h"

namespace eq_dialog_test {

namespace {

// Holds a real equalizer and crossfeed, so the tests read back what the dialog did to the engine
// itself. Only saving is replaced.
class Host final : public EqDialogHost {
 public:
  Equalizer eq;
  Crossfeed crossfeed;
  // The size counts the saves and the last element shows which gain the final save saw.
  std::vector<float> savedBand0;  // band 0 at each save
  Equalizer& Eq() override { return eq; }
  Crossfeed& CrossfeedStage() override { return crossfeed; }
  void SaveSession() override { savedBand0.push_back(eq.BandGain(0)); }
};

// These helpers use Instance() without a null check, so they work only while ShowEqDialog is
// running, from inside a scene callback.
std::u16string Text(int32_t id) { return EqDialog::Instance()->Find(id)->Text(); }
int32_t Position(int32_t id) { return EqDialog::Instance()->FindAs<DialogSlider>(id)->Position(); }
bool Enabled(int32_t id) { return EqDialog::Instance()->Find(id)->Enabled(); }

}  // namespace

TEST(EqDialog, TheScaleMapsPositionsAndGains) {
  struct Case {
    double gain;
    int32_t position;
  };
  // A position is 120 minus ten times the gain, so one step is 0.1 dB and the top is the loudest:
  // 3.5 dB gives 120 - 35 = 85. Gains beyond 12 dB stop at the ends and NaN lands on the centre.
  // Rounding is to the nearest step: 0.04 gives 119.6, so 120, and 0.06 gives 119.4, so 119.
  const Case cases[] = {{12.0, 0},
                        {0.0, 120},
                        {-12.0, 240},
                        {3.5, 85},
                        {1e9, 0},
                        {-1e9, 240},
                        {std::numeric_limits<double>::quiet_NaN(), 120},
                        {0.04, 120},
                        {0.06, 119}};
  for (const Case& c : cases) EXPECT_EQ(EqGainToPosition(c.gain), c.position) << c.gain;
  EXPECT_EQ(EqGainText(EqPositionToGain(0)), u"+12.0");
  EXPECT_EQ(EqGainText(EqPositionToGain(120)), u"+0.0");
  EXPECT_EQ(EqGainText(EqPositionToGain(240)), u"-12.0");
  EXPECT_DOUBLE_EQ(EqPositionToGain(85), 3.5);
  EXPECT_DOUBLE_EQ(EqPeakDbfs(0.0f), -180.0);
  EXPECT_NEAR(EqPeakDbfs(0.5f), -6.02, 0.01);
}

// Counting conversions is not enough: "%s %n %f" has three and still falls back to the built-in
// English line, as do a star width, the L modifier, the width 999 and a lone trailing percent
// sign. Flags, small widths, %%, %e and %lg are accepted.
TEST(EqDialog, TheStatusFormatTakesOnlyThreeFloatingConversions) {
  const std::u16string builtIn = u"Headroom 1.5 dB  Limiter 0.2 dB  Peak -180.0 dBFS";
  struct Case {
    const char16_t* format;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"余量 %.1f dB  限幅 %.1f dB  峰值 %.1f dBFS",
       u"余量 1.5 dB  限幅 0.2 dB  峰值 -180.0 dBFS"},
      {u"%+06.2f%% %e %lg", u"+01.50% 2.000000e-01 -180"},
      {u"%s %n %f", builtIn},
      {u"%f %f", builtIn},
      {u"%f %f %f %f", builtIn},
      {u"%*f %f %f", builtIn},
      {u"%Lf %f %f", builtIn},
      {u"%d %f %f", builtIn},
      {u"%999f %f %f", builtIn},
      {u"%f %f %f %", builtIn},
  };
  for (const Case& c : cases) {
    // The message on failure is just the format's length in UTF-16 units, for example 5 for "%f
    // %f".
    EXPECT_EQ(FormatEqStatus(c.format, 1.5, 0.2, -180.0), c.expected)
        << std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format)).size();
  }
  // The line is cut at 160 characters.
  const std::u16string longFormat = std::u16string(200, u'x') + u"%f%f%f";
  EXPECT_EQ(FormatEqStatus(longFormat, 0, 0, 0).size(), 160u);
}

// The callbacks run inside the modal ShowEqDialog call below, so they only record into seen, and
// the checks follow once the dialog has closed.
TEST(EqDialog, TheControlsFollowAndDriveTheEqualizer) {
  SetUiLanguage("en-US");
  ztest::ModalScene scene;
  auto& s = scene.System();
  Host host;
  host.eq.ApplyPreset(13);
  // The edit follows the preset so that band 0 stands at 3.5 dB whatever the preset put there.
  host.eq.SetBandGain(0, 3.5f);  // a gain edit keeps the preset selected
  // Each field starts at a value its check rejects, so a callback that never ran fails the test.
  // The preset fields start at -2 because -1 is a real answer, no selection.
  struct Seen {
    int32_t band0Position = -1;
    std::u16string band0Label;
    int32_t presetSelected = -2;
    bool applyADisabled = false, applyAEnabledAfterSave = false, applyBStillDisabled = false;
    bool levelDisabled = false;
    int32_t levelSelection = -1;
    std::vector<int32_t> afterReset;
    int32_t presetAfterReset = -2;
    int32_t presetAfterSnapshot = -2;
    int32_t syncedFromOutside = -1;
    std::u16string status;
  } seen;
  scene.At(10, [&] {
    EqDialog& d = *EqDialog::Instance();
    seen.band0Position = Position(5711);
    seen.band0Label = Text(5751);
    seen.presetSelected = d.FindAs<DialogDropDown>(5702)->Selected();
    seen.applyADisabled = !Enabled(5777);
    seen.status = Text(5775);
    d.ClickControl(5776);  // save snapshot A
    seen.applyAEnabledAfterSave = Enabled(5777);
    seen.applyBStillDisabled = !Enabled(5779);
    d.ClickControl(5770);  // crossfeed on
    // The level is picked while crossfeed is on; switching it off must disable the list yet keep
    // row 2, both in the list and in the engine.
    d.FindAs<DialogDropDown>(5772)->ClickRow(2, d);
    d.ClickControl(5770);  // and off again
    seen.levelDisabled = !Enabled(5772);
    seen.levelSelection = d.FindAs<DialogDropDown>(5772)->Selected();
    d.ClickControl(5703);  // reset
    // Eleven sliders: 5711 is band 0 and 5720 is band 9, and 5710 must return to the centre with
    // them.
    for (int32_t id = 5710; id <= 5720; ++id) seen.afterReset.push_back(Position(id));
    seen.presetAfterReset = d.FindAs<DialogDropDown>(5702)->Selected();
    d.ClickControl(5777);  // apply snapshot A: no preset any more
    seen.presetAfterSnapshot = d.FindAs<DialogDropDown>(5702)->Selected();
    host.eq.SetBandGain(9, -12.0f);  // the skinned window changes a band
    // The gain was set on the engine directly, so the slider is brought in line by this call: -12
    // dB is position 240.
    SyncEqDialog();
    seen.syncedFromOutside = Position(5720);
    s.InjectKey(zwin::kVkReturn, true);  // Enter does nothing here
    s.InjectKey(zwin::kVkReturn, false);
  });
  bool openAfterEnter = false;
  // Looks for the dialog before sending Escape, which then ends it with result 2.
  scene.At(20, [&] {
    openAfterEnter = EqDialog::Instance() != nullptr;
    s.InjectKey(zwin::kVkEscape, true);
  });
  EXPECT_EQ(ShowEqDialog(scene.Main(), host), 2);
  EXPECT_EQ(EqDialog::Instance(), nullptr);
  EXPECT_EQ(seen.band0Position, 85);
  EXPECT_EQ(seen.band0Label, u"+3.5");
  EXPECT_EQ(seen.presetSelected, 13);
  EXPECT_TRUE(seen.applyADisabled);
  EXPECT_TRUE(seen.applyAEnabledAfterSave);
  EXPECT_TRUE(seen.applyBStillDisabled);
  EXPECT_TRUE(seen.levelDisabled);
  EXPECT_EQ(seen.levelSelection, 2);
  EXPECT_EQ(host.crossfeed.Level(), 2);
  EXPECT_EQ(seen.afterReset, std::vector<int32_t>(11, 120));
  EXPECT_EQ(seen.presetAfterReset, 0);
  EXPECT_EQ(seen.presetAfterSnapshot, -1);
  EXPECT_EQ(seen.syncedFromOutside, 240);
  EXPECT_TRUE(openAfterEnter);
  // No signal: the peak reads -180.
  EXPECT_NE(seen.status.find(u"Peak -180.0 dBFS"), std::u16string::npos);
}

TEST(EqDialog, ADragWritesTheSessionAtMostEveryQuarterSecondAndAtItsEnd) {
  ztest::ModalScene scene;
  Host host;
  // One move every 10 ms for 1 s: 60 positions down from the top of band 0.
  constexpr int kMoves = 100;
  scene.At(5, [&] {
    EqDialog& d = *EqDialog::Instance();
    auto* slider = d.FindAs<DialogSlider>(5711);
    zwin::MouseEvent e;
    e.button = zwin::MouseButton::Left;
    e.kind = zwin::MouseKind::Down;
    // Pressing at the slider's current position starts the drag without moving it.
    e.client = slider->PointOf(slider->Position());
    d.HandleMouse(e);
  });
  for (int i = 1; i <= kMoves; ++i) {
    // Captures i by value because the callback runs after the loop has ended.
    scene.At(5 + 10 * i, [&, i] {
      EqDialog& d = *EqDialog::Instance();
      auto* slider = d.FindAs<DialogSlider>(5711);
      zwin::MouseEvent e;
      e.kind = zwin::MouseKind::Move;
      // Integer division makes some moves repeat a position: i = 1 still asks for 120, i = 2 for
      // 119, and i = 100 for 60, which is 6 dB.
      e.client = slider->PointOf(120 - (i * 60) / kMoves);
      d.HandleMouse(e);
    });
  }
  scene.At(5 + 10 * kMoves + 5, [&] {
    EqDialog& d = *EqDialog::Instance();
    zwin::MouseEvent e;
    e.button = zwin::MouseButton::Left;
    e.kind = zwin::MouseKind::Up;
    e.client = d.FindAs<DialogSlider>(5711)->PointOf(60);
    d.HandleMouse(e);
    d.End(2);
  });
  ShowEqDialog(scene.Main(), host);
  EXPECT_FLOAT_EQ(host.eq.BandGain(0), 6.0f);
  // 1 s of moves: the first move, then one save a quarter second, then the end.
  EXPECT_GE(host.savedBand0.size(), 4u);
  // At most one first save, four quarter-second saves and one at the end; the lower bound of 4
  // leaves room for timing. The last save must hold the final 6 dB, so the rate limit may not
  // swallow the end of a drag.
  EXPECT_LE(host.savedBand0.size(), 6u);
  EXPECT_FLOAT_EQ(host.savedBand0.back(), 6.0f);
}

}  // namespace eq_dialog_test
