// End to end: three generated FLAC files queued in the skinned application play through the real
// Player into a simulated device, in order, following the Player's own switches as the main
// window's tick does, with heartbeat lines that match the state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/console/ConsoleEngineFixture.h"
#include "app/intake/SingleInstance.h"
#include "app/playback/SkinPlayback.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SessionState.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace {

// Virtual seconds the whole queue may take (three half-second files).
constexpr int64_t kMaxVirtualMs = 60000;
// How far the device's clock may run past the test's last look at the state: far less than a
// file lasts, so no file plays through unseen however the machine schedules the test.
constexpr int64_t kLookAheadMs = 100;

// A heartbeat taken when the queue's index had changed. The line's path is the Player's and its
// index the queue's: between a switch of the Player and the tick that follows it they differ, so
// the test reads them once the tick has followed (the queue changes on this thread only).
struct Observed {
  int32_t index = -1;
  std::string heartbeat;
};

TEST(SkinPlaybackEndToEnd, ThreeFlacFilesPlayInOrderWithHeartbeats) {
  ztest::SimAudioHarness audio;
  zaudio::SimEndpointConfig cfg;
  cfg.id = u"{sim}.dac";
  cfg.mixFormat = zaudio::WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
  auto endpoint = audio.AddEndpoint(cfg);
  ztest::ClockPump pump(audio.Clock(), 5);
  pump.Start();

  ztest::TempDir dir;
  std::vector<std::u16string> files;
  for (int i = 1; i <= 3; ++i) {
    const std::string path = (dir / ("t" + std::to_string(i) + ".flac")).string();
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=" + std::to_string(220 * i) +
                                 ":sample_rate=48000:duration=0.5 -ac 2 " + path));
    files.push_back(Utf8ToWide(path));
  }

  {
    Player player;
    SkinApp app;
    app.SetPlayer(&player);
    ASSERT_EQ(app.OpenFiles(files), 0);
    app.PlayAtIndex(0, 1);
    SkinPlayback* side = app.PlaybackSide();
    ASSERT_NE(side, nullptr);
    EXPECT_TRUE(app.AutoAdvance());

    std::vector<Observed> seen;
    bool done = false;
    while (!done && audio.NowMs() < kMaxVirtualMs) {
      // The main window's tick, in its order.
      app.SyncWithPlayerTrackSwitch();
      MainWindowPlayback pb = app.Playback();
      if (app.AutoAdvance() && pb.open && !pb.busy && pb.state == 0) {
        if (pb.ended) {
          app.CommitPlayCount(true);
          if (app.AdvanceAtTrackEnd()) {
            app.PlayAtIndex(app.QueueIndex(), 1);
          } else {
            app.StopPlayback();
            done = true;
          }
        } else if (pb.aborted) {
          ADD_FAILURE() << "aborted: " << player.LastError();
          done = true;
        }
        pb = app.Playback();
      }
      const int32_t index = app.QueueIndex();
      if (pb.state == 1 && (seen.empty() || seen.back().index != index)) {
        const std::string heartbeat = RuntimeLog::FormatHeartbeat(side->Controller().Heartbeat());
        if (heartbeat.rfind("HB state=Playing ", 0) == 0) seen.push_back({index, heartbeat});
      }
      pump.LimitTo(audio.NowMs() + kLookAheadMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pump.LimitTo(-1);
    ASSERT_TRUE(done) << "the queue did not finish";
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].index, static_cast<int32_t>(i));
      EXPECT_EQ(seen[i].heartbeat.rfind("HB state=Playing idx=" + std::to_string(i) + "/3", 0), 0u)
          << seen[i].heartbeat;
      EXPECT_NE(seen[i].heartbeat.find("path=\"" + WideToUtf8(files[i]) + "\""), std::string::npos);
    }
    // The ended track stays open; the tick must not stop it (and repaint) again and again.
    EXPECT_FALSE(app.AutoAdvance());
    const std::string idle = RuntimeLog::FormatHeartbeat(side->Controller().Heartbeat());
    EXPECT_EQ(idle.rfind("HB state=Idle idx=2/3", 0), 0u) << idle;
    EXPECT_GT(endpoint->PlayedFrames(), 48000u);  // about 1.5 s of the three files reached it
    // Two of the three were counted as played through the Player's own switch and the last at
    // its end.
    for (const std::u16string& f : files)
      EXPECT_EQ(side->Stats().Get(f).playCount, 1) << WideToUtf8(f);
    player.Shutdown(1000);
  }
  pump.Stop();
}

// The main window's tick, in its order: the Player's own switches followed, an ended track
// moved on. False once the queue stopped at its end.
bool TickLikeTheMainWindow(SkinApp& app) {
  app.SyncWithPlayerTrackSwitch();
  const MainWindowPlayback pb = app.Playback();
  if (!app.AutoAdvance() || !pb.open || pb.busy || pb.state != 0) return true;
  if (pb.aborted) {
    ADD_FAILURE() << "aborted";
    return false;
  }
  if (!pb.ended) return true;
  app.CommitPlayCount(true);
  if (!app.AdvanceAtTrackEnd()) {
    app.StopPlayback();
    return false;
  }
  app.PlayAtIndex(app.QueueIndex(), 1);
  return true;
}

// A list restored at start-up plays on through its end like one opened in the running program,
// and the next command goes to the entry after the playing one.
TEST(SkinPlaybackEndToEnd, ARestoredListPlaysThroughAndNextGoesOneOn) {
  ztest::SimAudioHarness audio;
  zaudio::SimEndpointConfig cfg;
  cfg.id = u"{sim}.dac";
  cfg.mixFormat = zaudio::WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
  auto endpoint = audio.AddEndpoint(cfg);
  ztest::ClockPump pump(audio.Clock(), 5);
  pump.Start();

  ztest::TempDir dir;
  SessionState stored;
  for (int i = 0; i < 4; ++i) {
    const std::string path = (dir / ("r" + std::to_string(i) + ".flac")).string();
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=" + std::to_string(300 + 100 * i) +
                                 ":sample_rate=48000:duration=0.4 -ac 2 " + path));
    stored.items.push_back(Utf8ToWide(path));
  }
  stored.index = 0;
  stored.wasPlaying = true;
  const std::u16string sessionPath = (dir / "session.json").u16string();
  ASSERT_TRUE(SessionStore(sessionPath).Save(stored));

  {
    Player player;
    SkinAppServices services;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();  // defaults: resume on start
    SkinApp app(services);
    app.SetPlayer(&player);
    app.SetSessionPath(sessionPath);
    app.StartSession(nullptr, {});
    app.OnFramePresented();
    app.HandleAppMessage(WM_APP_DEFERRED_STARTUP, 0, 0);
    EXPECT_TRUE(app.AutoAdvance());

    std::vector<std::u16string> seen;
    bool skipped = false;
    bool running = true;
    while (running && audio.NowMs() < kMaxVirtualMs) {
      running = TickLikeTheMainWindow(app);
      const MainWindowPlayback pb = app.Playback();
      // Stopped with nothing meant to play: the virtual clock stands still from here on.
      if (running && !app.AutoAdvance() && pb.state == 0) break;
      if (pb.state == 1 && (seen.empty() || seen.back() != pb.path)) seen.push_back(pb.path);
      if (!skipped && seen.size() == 2) {
        skipped = true;
        ASSERT_TRUE(app.PlayNext());
        EXPECT_EQ(app.QueueIndex(), 2);
      }
      pump.LimitTo(audio.NowMs() + kLookAheadMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pump.LimitTo(-1);
    EXPECT_FALSE(running) << "the list did not play to its end";
    EXPECT_EQ(seen, stored.items);
    EXPECT_GT(endpoint->PlayedFrames(), 0u);
    player.Shutdown(1000);
  }
  pump.Stop();
}

// Opens `entries` in `app` playing through `player` and plays from the first: what the walk over
// them wrote on the terminal.
std::string PlayFromTheFirstCapturingTheTerminal(Player& player, SkinApp& app,
                                                 const std::vector<std::u16string>& entries) {
  app.SetPlayer(&player);
  EXPECT_EQ(app.OpenFiles(entries), 0);
  testing::internal::CaptureStderr();
  app.PlayAtIndex(0, 1);
  return testing::internal::GetCapturedStderr();
}

// Bad entries: each is skipped with one line naming it and stays listed.
TEST(SkinPlaybackEndToEnd, BadEntriesAreSkippedWithOneLineEachAndKept) {
  ztest::TempDir dir;
  const std::string good = (dir / "good.flac").string();
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2 " + good));
  const std::string truncated = ztest::ReadFile(good).substr(0, 30);
  ztest::WriteFile(dir / "truncated.flac", truncated);
  ztest::WriteFile(dir / "empty.flac", "");
  std::filesystem::create_directories(dir / "folder.flac");
  const std::vector<std::u16string> entries = {
      (dir / "truncated.flac").u16string(), (dir / "empty.flac").u16string(),
      (dir / "folder.flac").u16string(), Utf8ToWide(dir.Str() + "/bad\xff\xfename.flac")};
  Player player;
  SkinApp app;
  const std::string err = PlayFromTheFirstCapturingTheTerminal(player, app, entries);
  EXPECT_EQ(app.Queue().items, entries);
  for (const std::u16string& e : entries) {
    // Named once (the reason names the file, and the line does not name it again).
    const std::string name = WideToUtf8(e);
    size_t count = 0;
    for (size_t at = err.find(name); at != std::string::npos; at = err.find(name, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << name << "\n" << err;
  }
  // The end of the walk is told in the interface language, not by the code's own name.
  EXPECT_NE(err.find("zelvo: " + LocalizeUtf8("console.no_playable_track") + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("TryPlayCurrentOrSkip"), std::string::npos) << err;
  EXPECT_FALSE(app.Playback().open);
  player.Shutdown(1000);
}

// A long walk names its first 20 entries on the terminal and counts the rest in one line in the
// interface language, before the line that says none plays.
TEST(SkinPlaybackEndToEnd, ALongWalkNamesItsFirstEntriesAndCountsTheRest) {
  ztest::TempDir dir;
  constexpr size_t kNamed = 20;
  for (const size_t n : {size_t{1}, kNamed, kNamed + 1, size_t{300}}) {
    SCOPED_TRACE(n);
    std::vector<std::u16string> entries;
    for (size_t i = 0; i < n; ++i) {
      entries.push_back((dir / (std::to_string(n) + "-" + std::to_string(i) + ".flac")).u16string());
      ztest::WriteFile(entries.back(), "");
    }
    Player player;
    SkinApp app;
    const std::string err = PlayFromTheFirstCapturingTheTerminal(player, app, entries);
    // The first entries are named, in order, and no other.
    size_t named = 0;
    for (size_t at = err.find("zelvo: "); at != std::string::npos;
         at = err.find("zelvo: ", at + 1)) {
      const std::string line = err.substr(at, err.find('\n', at) - at);
      if (line.find(dir.Str()) == std::string::npos) continue;
      ASSERT_LT(named, entries.size());
      EXPECT_NE(line.find(WideToUtf8(entries[named])), std::string::npos) << line;
      ++named;
    }
    EXPECT_EQ(named, std::min(n, kNamed)) << err;
    const std::string none = "zelvo: " + LocalizeUtf8("console.no_playable_track") + "\n";
    if (n > kNamed) {
      const std::string more = "zelvo: " +
                               LocalizeUtf8(CountKey("console.more_unplayable", n - kNamed).c_str(),
                                            {std::to_string(n - kNamed)}) +
                               "\n";
      EXPECT_NE(err.find(more), std::string::npos) << err;
      EXPECT_LT(err.find(more), err.find(none)) << err;
    }
    // Nothing else is said: the named entries, the count of the rest and the end.
    size_t said = 0;
    for (size_t at = err.find("zelvo: "); at != std::string::npos; at = err.find("zelvo: ", at + 1))
      ++said;
    EXPECT_EQ(said, named + (n > kNamed ? 1 : 0) + 1) << err;
    EXPECT_NE(err.find(none), std::string::npos) << err;
    player.Shutdown(1000);
  }
}

// The boxes the program shows, counted.
class CountingDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageBoxIcon) override {
    boxes.push_back({text, caption});
  }
  std::vector<std::pair<std::u16string, std::u16string>> boxes;
};

// An output that cannot be used, at a track's start or while it plays, gives the user one box
// with the failure's words, and the list does not walk on.
TEST(SkinPlaybackEndToEnd, AnOutputFailureGivesOneBox) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  const std::filesystem::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  SetUiLanguage("en-US");
  enum class Fault { NoDevice, BusyAtStart, GoneAtStart, InitFails, LostPlaying, LostThenBusy };
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"no device", Fault::NoDevice},        {"busy at start", Fault::BusyAtStart},
      {"gone at start", Fault::GoneAtStart}, {"init fails", Fault::InitFails},
      {"lost playing", Fault::LostPlaying},  {"lost, then busy", Fault::LostThenBusy},
  };
  constexpr int kTickMs = 33;          // the main window's fast timer
  constexpr int64_t kLimitMs = 30000;  // virtual: far past any retry of the Player
  constexpr int64_t kSettleMs = 3000;  // virtual: ticks after the failure settled
  constexpr int kFiles = 20;
  constexpr int kForever = 1'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
    ztest::SimAudioHarness audio;
    zsys::VirtualClock& clock = audio.Clock();
    std::shared_ptr<zaudio::SimEndpoint> endpoint;
    if (c.fault != Fault::NoDevice) {
      zaudio::SimEndpointConfig cfg;
      cfg.id = u"{sim}.dac";
      endpoint = audio.AddEndpoint(cfg);
      if (c.fault == Fault::BusyAtStart)
        endpoint->FailActivate(zaudio::Result::kDeviceInUse, kForever);
      if (c.fault == Fault::GoneAtStart)
        endpoint->FailActivate(zaudio::Result::kDeviceInvalidated, kForever);
      if (c.fault == Fault::InitFails) endpoint->FailInitialize(zaudio::Result::kFail, kForever);
    }
    std::vector<std::u16string> files;
    for (int i = 0; i < kFiles; ++i) {
      const std::filesystem::path to = dir / ("t" + std::to_string(i) + ".flac");
      std::filesystem::copy_file(flac, to);
      files.push_back(to.u16string());
    }
    CountingDialogs dialogs;
    zwin::SimWindowSystem system(clock);
    zwin::ScopedWindowSystem scope(system);
    SkinAppServices services;
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();
    services.exitProcess = [](int) {};
    Player player;
    SkinApp app(services);
    app.SetPlayer(&player);
    MainSkinWindow window(system, app);
    int exitCode = 0;
    ASSERT_TRUE(StartSkinApplication(system, app, {}, window, &exitCode));
    ASSERT_EQ(app.OpenFiles(files), 0);
    const auto running = [&] { return player.Engine()->running.load(); };
    // One step of the main window's timer, once the Player's thread waits on the clock (or has
    // ended) and every thread whose time came has woken: the clock never runs ahead of it.
    const auto tick = [&] {
      if (running()) clock.WaitForSleepers(1, 1000);
      clock.WaitForDueSleepers();
      system.Advance(kTickMs);
    };
    const auto tickUntil = [&](const auto& done) {
      const int64_t limit = audio.NowMs() + kLimitMs;
      while (!done() && audio.NowMs() < limit) tick();
      return done();
    };
    app.PlayAtIndex(0, 1);
    if (c.fault == Fault::LostPlaying || c.fault == Fault::LostThenBusy) {
      ASSERT_TRUE(tickUntil([&] { return player.GetState() == 1 && player.Position() > 1.0; }));
      if (c.fault == Fault::LostThenBusy)
        endpoint->FailActivate(zaudio::Result::kDeviceInUse, kForever);
      endpoint->InvalidateAt(clock.NowNs());
      // The Player pauses itself, and the busy report of the tick shows its box.
      EXPECT_TRUE(tickUntil([&] { return player.GetState() == 2 && !dialogs.boxes.empty(); }));
    } else {
      // The start failed: the thread raised its notice before it ended.
      EXPECT_TRUE(tickUntil([&] { return !running(); }));
    }
    const int64_t settled = audio.NowMs() + kSettleMs;
    while (audio.NowMs() < settled) tick();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    for (const auto& [text, caption] : dialogs.boxes) {
      EXPECT_EQ(caption, u"Audio output");
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text, app.PlaybackSide()->Controller().BuildOutputFailureText(player.LastError()));
    }
    EXPECT_EQ(app.QueueIndex(), 0);
    audio.RunWhileClockMoves([&] { player.Shutdown(1000); });
    system.Destroy(window.Hwnd());
  }
}

}  // namespace
