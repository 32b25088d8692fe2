// The track menu's ReplayGain scan: which tracks it measures, the album values it writes, the
// playing track it leaves alone, Cancel under the progress window, and the setting it gives the
// Player.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ProgressWindow.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/ReplayGainAnalysis.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace skin_app_replay_gain_test {

namespace {

namespace fs = std::filesystem;

// Runs SkinApp's ReplayGain scan against a simulated window system, a virtual clock and dialogs
// that only record their text. A scan test usually installs its own analyzer, calls
// RunReplayGainScan, which returns once the scan has ended, and then compares the recorded message
// with a summary built from the expected counts. The album test keeps the real analyzer and reads
// the tags back from real files. Two tests run no scan: one checks the path rules through static
// calls, the other the mode handed to the Player.
std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

class RecordingDialogs final : public AppDialogs {
 public:
  // Keeps the text alone; the title and the icon are dropped, so no test here can check them.
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    shown.push_back(text);
  }
  std::vector<std::u16string> shown;
};

// Every path it was asked to measure; each gets a track gain of -3 dB.
struct FakeAnalyzer {
  // Guards asked, since the scan may measure several tracks at once on different threads. The
  // tests read asked without it, after the scan has returned.
  std::mutex lock;
  std::vector<std::u16string> asked;
  // The returned function captures this, so the FakeAnalyzer has to live until the last scan using
  // it has ended. It ignores the cancel flag and sets no album values.
  SkinApp::ReplayGainAnalyzer Fn() {
    return [this](const std::u16string& path, ReplayGainValues& out, std::string*,
                  std::vector<double>*, const std::atomic<bool>&) {
      std::lock_guard guard(lock);
      asked.push_back(path);
      out.hasTrackGain = true;
      out.trackGain = -3.0f;
      return true;
    };
  }
};

class SkinAppReplayGainTest : public ::testing::Test {
 protected:
  // Services() runs while app is being built, so it may only use members declared above app. The
  // language switches in the body, after the member language has stored the previous one.
  SkinAppReplayGainTest() : scope(system), app(Services()) { SetUiLanguage("en-US"); }

  ~SkinAppReplayGainTest() override { SetUiLanguage(language); }
  SkinAppServices Services() {
    SkinAppServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.mediaOverlay = false;
    // Settings go into the test's temporary directory, which keeps the user's own settings out of
    // the test.
    services.settingsPath = Wide(dir / "settings.json");
    return services;
  }
  // The message's first number is the sum of written and failed, not a count passed in: Summary(0,
  // 1, 1, 0) fills in 1, 1, 0, 1, 0.
  std::u16string Summary(int written, int failed, int skipped, int notAnalysed) {
    return LocalizeFormat(
        "msg.rg_scan_summary",
        {Utf8ToWide(std::to_string(written + failed)), Utf8ToWide(std::to_string(failed)),
         Utf8ToWide(std::to_string(written)), Utf8ToWide(std::to_string(skipped)),
         Utf8ToWide(std::to_string(notAnalysed))});
  }

  const std::string language = ActiveLanguageCode();
  ztest::TempDir dir;
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system{clock};
  zwin::ScopedWindowSystem scope;
  RecordingDialogs dialogs;
  // Declared last so that it is destroyed first, while the dialogs, clock and window system it was
  // given still exist.
  SkinApp app;
};

}  // namespace

TEST(SkinAppReplayGain, OnlyLocalAudioFilesAndZipMembersAreScannable) {
  struct Case {
    std::u16string path;
    bool scannable;
  };
  // The extension counts whatever its letter case, and for a zip member it is the entry's name
  // that decides: a.mp3 inside x.zip passes, a.dsf inside it does not. The stream URL is refused
  // although it ends in .mp3.
  const Case cases[] = {
      {u"/m/a.mp3", true},
      {u"/m/b.FLAC", true},
      {u"/m/c.dsf", false},
      {u"/m/d.DFF", false},
      {u"/m/e.mp4", false},
      {u"/m/notes.txt", false},
      {u"http://127.0.0.1/stream.mp3", false},
      {u"cd-audio://D/Track 01", false},
      {ZipAudio::MakeZipAudioUrl(u"/m/x.zip", u"a.mp3"), true},
      {ZipAudio::MakeZipAudioUrl(u"/m/x.zip", u"a.dsf"), false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkinApp::IsReplayGainScannable(c.path), c.scannable) << WideToUtf8(c.path);
  }
  const auto member = [](const char16_t* archive, const char16_t* entry) {
    return ZipAudio::MakeZipAudioUrl(archive, entry);
  };
  EXPECT_TRUE(
      SkinApp::IsSameZipArchive(member(u"/m/x.zip", u"a.mp3"), member(u"/m/x.zip", u"b.mp3")));
  // A name differing in letter case is another archive on Linux.
  EXPECT_FALSE(
      SkinApp::IsSameZipArchive(member(u"/m/X.zip", u"a.mp3"), member(u"/m/x.zip", u"b.mp3")));
  EXPECT_FALSE(
      SkinApp::IsSameZipArchive(member(u"/m/x.zip", u"a.mp3"), member(u"/m/y.zip", u"a.mp3")));
  EXPECT_FALSE(SkinApp::IsSameZipArchive(u"", member(u"/m/x.zip", u"a.mp3")));
  // Two equal plain paths still give false, because neither names a member inside an archive.
  EXPECT_FALSE(SkinApp::IsSameZipArchive(u"/m/x.zip", u"/m/x.zip"));
}

TEST_F(SkinAppReplayGainTest, OnlyTheMp3OfASelectionIsMeasuredAndNoneScannableSaysSo) {
  FakeAnalyzer analyzer;
  app.SetReplayGainAnalyzer(analyzer.Fn());
  const std::u16string mp3 = Wide(dir / "a.mp3");
  // Unscannable entries are filtered out before the counting: the summary expects 0 skipped
  // although two of the three paths are dropped.
  app.RunReplayGainScan({mp3, Wide(dir / "b.dsf"), u"http://127.0.0.1/live"}, false);
  EXPECT_EQ(analyzer.asked, std::vector<std::u16string>{mp3});
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // The file is no real MP3: its write fails, and the values still go to the cache.
  EXPECT_EQ(dialogs.shown[0], Summary(0, 1, 0, 0));
  EXPECT_FALSE(app.ReplayGainScanRunning());

  // Cleared so that the checks below see only what the second scan did.
  dialogs.shown.clear();
  analyzer.asked.clear();
  app.RunReplayGainScan({Wide(dir / "b.dsf"), u"http://127.0.0.1/live"}, false);
  EXPECT_TRUE(analyzer.asked.empty());
  EXPECT_EQ(dialogs.shown, std::vector<std::u16string>{Localize("msg.rg_scan_none")});
}

TEST_F(SkinAppReplayGainTest, AnAlbumScanGivesEveryTrackTheAlbumsGainAndPeak) {
  std::vector<std::u16string> paths;
  // The volumes come out as 0.2, 0.5 and 0.8, so each track has its own loudness while the album
  // and artist tags are the same.
  for (int i = 0; i < 3; ++i) {
    const fs::path file = dir / ("t" + std::to_string(i) + ".flac");
    ASSERT_TRUE(
        ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 "
                         "-af volume=" +
                         std::to_string(0.2 + 0.3 * i) +
                         " -metadata album=Same -metadata artist=Band \"" + file.string() + "\""));
    paths.push_back(Wide(file));
  }
  app.RunReplayGainScan(paths, true);
  ASSERT_EQ(dialogs.shown, std::vector<std::u16string>{Summary(3, 0, 0, 0)});
  std::vector<ReplayGainValues> tagged(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    ReplayGainValues measured;
    std::string error;
    // The fourth argument receives the values already stored in the file's tags; those are what
    // the test compares. The fresh measurement is not used.
    ASSERT_TRUE(ReplayGain::AnalyzeFile(paths[i], measured, &error, &tagged[i])) << error;
    ASSERT_TRUE(tagged[i].hasAlbumGain && tagged[i].hasAlbumPeak && tagged[i].hasTrackGain);
  }
  for (size_t i = 1; i < paths.size(); ++i) {
    EXPECT_FLOAT_EQ(tagged[i].albumGain, tagged[0].albumGain);
    EXPECT_FLOAT_EQ(tagged[i].albumPeak, tagged[0].albumPeak);
    // Differing track gains show that the shared album gain does not come from tracks that merely
    // measure alike.
    EXPECT_NE(tagged[i].trackGain, tagged[0].trackGain);
  }
}

TEST_F(SkinAppReplayGainTest, ThePlayingTrackIsNeverRewritten) {
  const fs::path playing = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(playing.empty()) << ztest::FixtureError();
  Player player;
  ASSERT_TRUE(player.Open(Wide(playing)));
  app.SetPlayer(&player);
  FakeAnalyzer analyzer;
  app.SetReplayGainAnalyzer(analyzer.Fn());
  const std::u16string other = Wide(dir / "other.mp3");
  app.RunReplayGainScan({Wide(playing), other}, false);
  EXPECT_EQ(analyzer.asked, std::vector<std::u16string>{other});
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // other.mp3 was never created, so its write fails and counts as the 1 failed; the playing track
  // is the 1 skipped and adds its own line below the summary.
  EXPECT_EQ(dialogs.shown[0], Summary(0, 1, 1, 0) + u"\n" + Localize("msg.rg_scan_skip_playing"));
  // The player is a local and app outlives it, so the pointer is taken back before the player
  // goes.
  app.SetPlayer(nullptr);
}

TEST_F(SkinAppReplayGainTest, CancelDuringTheSecondOfFiveTracksWritesNothing) {
  std::vector<std::u16string> paths;
  for (int i = 0; i < 5; ++i) {
    const fs::path file = dir / ("t" + std::to_string(i) + ".mp3");
    ztest::WriteFile(file, "not audio");
    paths.push_back(Wide(file));
  }
  // The second track's measuring lasts until the scan saw the user's Cancel; the others, measured
  // beside it, are quick and good, yet nothing is written.
  std::atomic<int> measured{0};
  // Set on a measuring thread and read in the timer callback, hence atomic.
  std::atomic<bool> secondStarted{false};
  std::atomic<bool> cancelPressed{false};
  app.SetReplayGainAnalyzer([&](const std::u16string& path, ReplayGainValues& out, std::string*,
                                std::vector<double>*, const std::atomic<bool>& cancel) {
    measured.fetch_add(1);
    // Only the second track waits, and it ends only through the cancel flag; if the timer below
    // never pressed Cancel, the scan would not return.
    if (path == paths[1]) {
      secondStarted.store(true);
      while (!cancel.load()) std::this_thread::yield();
    }
    // The second track reports success even after the Cancel, so the test also covers a good
    // result that arrives too late to be written.
    out.hasTrackGain = true;
    return true;
  });
  // The user: Cancel on the progress window once the second track is being measured.
  system.RegisterClass({"user", false});
  struct User final : zwin::WindowHandler {
    std::atomic<bool>* started;
    std::atomic<bool>* pressed;
    // Fires while RunReplayGainScan is still on the stack. It does nothing until the second track
    // has started and a progress window is active, then cancels once; pressed keeps later ticks
    // from cancelling again.
    void OnTimer(zwin::WindowHandle, uint64_t) override {
      ProgressWindow* window = ProgressWindow::Active();
      if (!started->load() || !window || pressed->load()) return;
      window->Cancel();
      pressed->store(true);
    }
  };
  auto user = std::make_shared<User>();
  user->started = &secondStarted;
  user->pressed = &cancelPressed;
  zwin::WindowParams params;
  params.className = "user";
  params.rect = {0, 0, 10, 10};
  const zwin::WindowHandle driver = system.Create(params, user);
  // Has to be running before the scan starts, because the test's own code gets no turn until the
  // scan returns.
  system.SetTimer(driver, 1, 10);

  app.RunReplayGainScan(paths, false);
  // The handler points at atomics local to this test, while the window system belongs to the
  // fixture and lives longer, so the window and its timer go first.
  system.Destroy(driver);
  // Only a lower bound holds: how many of the other tracks began before the Cancel depends on
  // thread timing.
  EXPECT_GE(measured.load(), 2);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0],
            std::u16string(Localize("msg.rg_scan_cancelled")) + u"\n" + Summary(0, 0, 0, 0));
  for (const std::u16string& path : paths)
    EXPECT_EQ(ztest::ReadFile(WideToUtf8(path)), "not audio");
}

TEST_F(SkinAppReplayGainTest, TheSettingGivesThePlayerItsModeWithTheClipGuardOn) {
  Player player;
  app.SetPlayer(&player);
  struct Case {
    bool enabled;
    int sourceMode;
    int playerMode;
  };
  // Disabled gives player mode 0 even with source mode 1; enabled gives the source mode plus one,
  // so 0 becomes 1 and 1 becomes 2.
  const Case cases[] = {{false, 1, 0}, {true, 0, 1}, {true, 1, 2}};
  for (const Case& c : cases) {
    AppSettings settings = app.Settings();
    settings.replayGainEnabled = c.enabled;
    settings.replayGainSourceMode = c.sourceMode;
    // Reset in each round, so that a true value below was set by this round's calls and is not
    // left from the one before.
    player.Engine()->clipGuard.store(false);
    app.ApplySettings(settings);
    app.ApplyReplayGainSetting();
    EXPECT_EQ(player.Engine()->replayGainMode.load(), c.playerMode);
    EXPECT_TRUE(player.Engine()->clipGuard.load());
  }
  app.SetPlayer(nullptr);
}

}  // namespace skin_app_replay_gain_test
