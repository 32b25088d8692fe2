// The start-up: every step in its order, the skin fallback (a broken chosen skin gives way to the
// built-in one and says so; a broken built-in skin ends the start before any action is bound),
// and the audio settings' snapping as the Player takes them.

#include "app/session/StartupSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace {

// Both BuiltInSkinPath and the empty-path case in LoadSkin give this path, so the trace and the
// broken list see one spelling of the built-in skin.
constexpr char16_t kBuiltIn[] = u"/opt/zelvo/skins/kelvaro-ink-jade";

// Plays the application for RunStartup. Steps, the skin choice and skin loads all go into the one
// trace, so their order relative to each other can be compared; error texts are kept apart in
// shown. Set broken, error and chosen before calling RunStartup.
class FakeStartup : public StartupTarget {
 public:
  // Compared whole with the resolved path, so the built-in skin must be listed as kBuiltIn; an
  // empty entry would match nothing.
  std::vector<std::u16string> broken;  // skins that fail
  std::u16string error;                // their load error
  std::u16string chosen;
  std::vector<std::string> trace;
  std::vector<std::u16string> shown;

  void RunStep(StartupStep step) override { trace.push_back(StartupStepName(step)); }
  std::u16string ChooseStartupSkin() override {
    trace.push_back("choose-skin");
    return chosen;
  }
  // An empty path stands for the built-in skin. The attempt is traced before the broken list is
  // searched, so failed loads leave an entry too.
  bool LoadSkin(const std::u16string& path) override {
    const std::u16string p = path.empty() ? kBuiltIn : path;
    trace.push_back("load-skin " + WideToUtf8(p));
    for (const std::u16string& b : broken) {
      if (b == p) return false;
    }
    return true;
  }
  std::u16string SkinLoadError() override { return error; }
  std::u16string BuiltInSkinPath() override { return kBuiltIn; }
  void ShowError(const std::u16string& text) override { shown.push_back(text); }
  // Log texts are dropped, which keeps them out of the exact trace comparison.
  void Log(const char*) override {}
};

TEST(StartupSequence, RunsEveryStepInOrder) {
  // With chosen left empty and nothing broken, the built-in skin is loaded at the first attempt.
  FakeStartup t;
  ASSERT_TRUE(RunStartup(t));
  // The whole vector is compared, so an added, missing or moved step fails the test. The
  // choose-skin and load-skin entries come from the fake's own methods, the others from RunStep.
  const std::vector<std::string> expected = {"store-instance",
                                             "quiet-player-console",
                                             "executable-folder",
                                             "load-settings",
                                             "load-replaygain-cache",
                                             "push-audio-settings",
                                             "ui-language",
                                             "runtime-log",
                                             "choose-skin",
                                             "load-skin /opt/zelvo/skins/kelvaro-ink-jade",
                                             "cover-cache-format",
                                             "skin-font-overrides",
                                             "bind-actions",
                                             "cover-network",
                                             "lyrics-cd-network",
                                             "load-playlists",
                                             "load-track-stats",
                                             "library-panes",
                                             "satellites",
                                             "restore-equalizer",
                                             "script-bridges",
                                             "visibility-listener",
                                             "visibility-bridges",
                                             "ui-effect",
                                             "thread-pool",
                                             "log-ready"};
  EXPECT_EQ(t.trace, expected);
  EXPECT_TRUE(t.shown.empty());
}

TEST(StartupSequence, ABrokenChosenSkinGivesWayToTheBuiltInOne) {
  // Must come before the table: its second row calls Localize while the table is being built.
  SetUiLanguage("en-US");
  struct Case {
    const char* name;
    std::u16string error;
    std::u16string reasonShown;
  };
  // When the loader gives a reason, the message must carry it; when the reason is empty, the
  // general localized text takes its place.
  const Case cases[] = {
      {"with a reason", u"theme.css: bad rule", u"theme.css: bad rule"},
      {"without a reason", u"", Localize("msg.skin_load_fail")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStartup t;
    t.chosen = u"/home/u/skins/Broken Glass";
    // Only the chosen skin fails, so the second load, of the built-in one, succeeds and RunStartup
    // returns true.
    t.broken = {t.chosen};
    t.error = c.error;
    ASSERT_TRUE(RunStartup(t));
    ASSERT_EQ(t.shown.size(), 1u);
    EXPECT_NE(t.shown[0].find(u"Broken Glass"), std::u16string::npos) << WideToUtf8(t.shown[0]);
    EXPECT_NE(t.shown[0].find(c.reasonShown), std::u16string::npos) << WideToUtf8(t.shown[0]);
    // Reaching the last step shows that the fallback went on with the full start.
    EXPECT_EQ(t.trace.back(), "log-ready");
  }
}

TEST(StartupSequence, ABrokenBuiltInSkinEndsTheStartBeforeAnythingIsBound) {
  // Two ways to the same end: a broken chosen skin followed by the broken built-in one, and no
  // choice at all, where the built-in skin is the first to be tried. Either way exactly one
  // message is shown.
  for (const std::u16string& chosen : {std::u16string(u"/home/u/skins/Broken"), std::u16string()}) {
    FakeStartup t;
    t.chosen = chosen;
    t.broken = {kBuiltIn};
    if (!chosen.empty()) t.broken.push_back(chosen);
    EXPECT_FALSE(RunStartup(t));
    ASSERT_EQ(t.shown.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the localized text.
    EXPECT_EQ(t.shown[0].rfind(Localize("msg.skin_load_fail"), 0), 0u);
    for (const char* later : {"bind-actions", "satellites", "thread-pool"}) {
      EXPECT_EQ(std::find(t.trace.begin(), t.trace.end(), later), t.trace.end()) << later;
    }
  }
}

TEST(StartupSequence, AudioSettingsSnapAsThePlayerTakesThem) {
  struct Case {
    // Pointers to members let one table cover different settings: field names the input in
    // AppSettings, out the result it must produce.
    int32_t AppSettings::*field;
    int32_t value;
    int32_t AudioStartupValues::*out;
    int32_t expected;
  };
  // Each setting has its own rounding. The PCM settle time goes to the nearest 100 with halves up
  // (149 gives 100, 150 gives 200) and stays within 100 to 2000. The native one goes down at the
  // midpoint of 150 and 350, so 250 gives 150 and 251 gives 350; 99999 gives 2000, yet 200000
  // gives 1000. The crossfade also takes halves down (450 gives 400) and ends at 500.
  const Case cases[] = {
      {&AppSettings::dsdBitPerfectMode, 2, &AudioStartupValues::dsdOutputMode, 3},
      {&AppSettings::dsdBitPerfectMode, 7, &AudioStartupValues::dsdOutputMode, 0},
      {&AppSettings::dsdBitPerfectMode, 1, &AudioStartupValues::dsdOutputMode, 1},
      {&AppSettings::dsdToPcmSwitchSettleMs, 149, &AudioStartupValues::dsdToPcmSettleMs, 100},
      {&AppSettings::dsdToPcmSwitchSettleMs, 150, &AudioStartupValues::dsdToPcmSettleMs, 200},
      {&AppSettings::dsdToPcmSwitchSettleMs, 1949, &AudioStartupValues::dsdToPcmSettleMs, 1900},
      {&AppSettings::dsdToPcmSwitchSettleMs, 1950, &AudioStartupValues::dsdToPcmSettleMs, 2000},
      {&AppSettings::dsdToPcmSwitchSettleMs, 5000, &AudioStartupValues::dsdToPcmSettleMs, 2000},
      {&AppSettings::dsdToPcmSwitchSettleMs, 0, &AudioStartupValues::dsdToPcmSettleMs, 100},
      {&AppSettings::dsdNativeSwitchSettleMs, 250, &AudioStartupValues::dsdNativeSettleMs, 150},
      {&AppSettings::dsdNativeSwitchSettleMs, 251, &AudioStartupValues::dsdNativeSettleMs, 350},
      {&AppSettings::dsdNativeSwitchSettleMs, 99999, &AudioStartupValues::dsdNativeSettleMs, 2000},
      {&AppSettings::dsdNativeSwitchSettleMs, 200000, &AudioStartupValues::dsdNativeSettleMs, 1000},
      {&AppSettings::dsdNativeSwitchSettleMs, -5, &AudioStartupValues::dsdNativeSettleMs, 0},
      {&AppSettings::seekCrossfadeMs, 250, &AudioStartupValues::seekCrossfadeMs, 200},
      {&AppSettings::seekCrossfadeMs, 450, &AudioStartupValues::seekCrossfadeMs, 400},
      {&AppSettings::seekCrossfadeMs, 1000, &AudioStartupValues::seekCrossfadeMs, 500},
  };
  for (const Case& c : cases) {
    // A fresh object for each row leaves every other setting at its default.
    AppSettings s;
    s.*c.field = c.value;
    EXPECT_EQ(AudioStartupValuesOf(s).*c.out, c.expected) << c.value;
  }
  // One object is carried through the three checks, so their order matters: disabled gives 0,
  // enabled with the default source gives 1, and source mode 1 gives 2.
  AppSettings rg;
  EXPECT_EQ(AudioStartupValuesOf(rg).replayGainMode, 0);
  rg.replayGainEnabled = true;
  EXPECT_EQ(AudioStartupValuesOf(rg).replayGainMode, 1);
  rg.replayGainSourceMode = 1;
  EXPECT_EQ(AudioStartupValuesOf(rg).replayGainMode, 2);
}

}  // namespace
