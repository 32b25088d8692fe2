// The application object's session, mostly without a window: what the start-up restores (the
// stored queue, or nothing when the command line brought paths, which wait for the open timer
// instead), what a save writes (the library-view keys and other skins' places as read, the resume
// point as read when the start-up audio never ran) and that nothing is written while a session
// clear waits for the relaunch.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/intake/SingleInstance.h"
#include "app/playback/SkinPlayback.h"
#include "app/session/SessionCapture.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/SessionPackedList.h"
#include "foundation/SessionState.h"
#include "foundation/ThreadPool.h"
#include "media/SessionStore.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "platform/sys/System.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_session_test {

namespace {

class SilentDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    shown.push_back(text);
  }
  std::vector<std::u16string> shown;
};

struct App {
  explicit App(const ztest::TempDir& dir) {
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();
    services.exitProcess = [](int) {};
  }
  zsys::VirtualClock clock;
  SilentDialogs dialogs;
  SkinAppServices services;
};

SessionState StoredSession(const ztest::TempDir& dir) {
  SessionState s;
  for (const char* name : {"a.flac", "b.flac", "c.flac"})
    s.items.push_back((dir / name).u16string());
  s.index = 2;
  s.position = 7.5;
  s.volume = 0.25f;
  s.libraryViewMode = 3;
  s.libraryBrowseCategoryKey = "Some Artist";
  SkinWindowLayout other;
  other.hasWindow = true;
  other.windowLeft = 10;
  other.windowTop = 20;
  other.windowRight = 410;
  other.windowBottom = 320;
  s.skinLayouts["Broken Glass"] = other;
  return s;
}

TEST(SkinAppSession, TheStoredQueueComesBackUnlessTheCommandLineBroughtPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    size_t queued;
    int32_t index;
    size_t pending;
  };
  const Case cases[] = {
      {"no arguments", {}, 3, 2, 0},
      {"a file", {"/music/new.flac"}, 0, -1, 1},
      {"only a switch", {"-x"}, 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    const std::u16string path = (dir / "session.json").u16string();
    SessionStore store(path);
    ASSERT_TRUE(store.Save(StoredSession(dir)));
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(path);
    app.StartSession(nullptr, c.args);
    EXPECT_EQ(app.Queue().items.size(), c.queued);
    EXPECT_EQ(app.Queue().index, c.index);
    // The stored and the new queue's temporary list read in the interface's language.
    EXPECT_EQ(app.Queue().sourceName, std::u16string(Localize("name.temp_playlist")));
    app.SaveSession();
    app.FlushSessionWrites();
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_FLOAT_EQ(saved.volume, 0.25f);  // restored with command-line paths too
  }
}

TEST(SkinAppSession, ASaveKeepsTheLibraryKeysAndOtherSkinsPlacesAsRead) {
  ztest::TempDir dir;
  const std::u16string path = (dir / "session.json").u16string();
  SessionStore store(path);
  const SessionState stored = StoredSession(dir);
  ASSERT_TRUE(store.Save(stored));
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  app.StartSession(nullptr, {});
  app.SaveSession();
  app.FlushSessionWrites();
  SessionState saved;
  ASSERT_TRUE(store.Load(saved));
  EXPECT_EQ(saved.items, stored.items);
  EXPECT_EQ(saved.index, 2);
  EXPECT_EQ(saved.libraryViewMode, 3);
  EXPECT_EQ(saved.libraryBrowseCategoryKey, "Some Artist");
  ASSERT_EQ(saved.skinLayouts.count("Broken Glass"), 1u);
  EXPECT_EQ(saved.skinLayouts.at("Broken Glass"), stored.skinLayouts.at("Broken Glass"));
}

// Saves are written off the UI thread: one after another in the order they were made, so the
// newest record is what the file holds, and a record handed to the writer is in the file when the
// shut-down returns (with a main window the shut-down's own save is waited for as well).
TEST(SkinAppSession, TheNewestSaveWinsAndTheShutDownsSaveIsWrittenBeforeItReturns) {
  ztest::TempDir dir;
  const std::u16string path = (dir / "session.json").u16string();
  SessionStore store(path);
  ASSERT_TRUE(store.Save(StoredSession(dir)));
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  app.StartSession(nullptr, {});
  std::vector<std::u16string> items;
  for (int round = 0; round < 20; ++round) {
    items.push_back((dir / (std::to_string(round) + ".flac")).u16string());
    app.Queue().ReplaceItems(items, 0);
    app.SaveSession();
  }
  app.FlushSessionWrites();
  SessionState saved;
  ASSERT_TRUE(store.Load(saved));
  EXPECT_EQ(saved.items, items);

  items.resize(3);
  app.Queue().ReplaceItems(items, 1);
  app.SaveSession();  // possibly still being written when the shut-down comes
  app.Shutdown();
  ASSERT_TRUE(store.Load(saved));
  EXPECT_EQ(saved.items, items);
}

// The saves pack the queue's list once and write from that packing while the list stays as it
// is: after every kind of edit (the same length with other entries, a new list) the file holds
// what the queue holds.
TEST(SkinAppSession, EverySaveWritesTheQueuesListAsItIsAfterAnyEdit) {
  ztest::TempDir dir;
  const std::u16string path = (dir / "session.json").u16string();
  SessionStore store(path);
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  app.StartSession(nullptr, {});
  const auto entry = [&](const std::string& name) { return (dir / (name + ".flac")).u16string(); };
  PlayQueue& queue = app.Queue();
  struct Edit {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Edit> edits = {
      {"first list", [&] { queue.ReplaceItems({entry("a"), entry("b"), entry("c")}, 0); }},
      {"no edit", [] {}},
      {"same length, other entries",
       [&] { queue.ReplaceItems({entry("x"), entry("b"), entry("c")}, 0); }},
      {"appended", [&] { queue.Append({entry("d")}); }},
      {"inserted", [&] { queue.InsertAt(1, std::vector<std::u16string>{entry("e")}); }},
      {"removed", [&] { queue.RemoveAt(0); }},
      {"moved", [&] { queue.MoveItems({0}, 3); }},
      {"a new list of the same length",
       [&] {
         queue.SetTemporaryList({entry("p"), entry("q"), entry("r"), entry("s")}, 0,
                                PlayMode::Sequential);
       }},
      {"put in whole, longer",
       [&] { queue.items = {entry("p"), entry("q"), entry("r"), entry("s"), entry("t")}; }},
      {"cleared", [&] { queue.Clear(); }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    edit.apply();
    app.SaveSession();
    app.FlushSessionWrites();
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_EQ(saved.items, queue.items);
  }
}

// Entries that leave the queue in one edit the session is told of (a skip walk's removal) are
// written as the list left, with no entry packed on the UI thread: the packed copy of the list is
// made again from the one before on the writer's thread, after one removal or several in a row;
// the shut-down's save writes the list left too.
TEST(SkinAppSession, ARemovalTheSessionFollowsIsSavedWithNothingPackedOnTheUiThread) {
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  const std::u16string path = (dir / "session.json").u16string();
  SessionStore store(path);
  App fixture(dir);
  zsys::ScopedClock clockScope(fixture.clock);
  zwin::SimWindowSystem system(fixture.clock);
  zwin::ScopedWindowSystem scope(system);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  // A main window, so that the shut-down saves.
  MainSkinWindow window(system, app);
  SkinAppStart start;
  start.skinPath = (dir / "no such skin").u16string();
  int exitCode = 0;
  ASSERT_TRUE(StartSkinApplication(system, app, start, window, &exitCode));
  app.StartSession(nullptr, {});
  PlayQueue& queue = app.Queue();
  std::vector<std::u16string> items;
  for (int i = 0; i < 3000; ++i) items.push_back((dir / (std::to_string(i) + ".flac")).u16string());
  queue.ReplaceItems(items, 0);
  app.SaveSession();
  app.FlushSessionWrites();
  // Every third entry left goes, as a walk's pass removes what it found.
  const auto removeFollowed = [&] {
    std::vector<bool> removed(queue.items.size());
    for (size_t i = 0; i < removed.size(); i += 3) removed[i] = true;
    const uint64_t stampBefore = queue.items.Stamp();
    queue.RemoveMarked(removed);
    app.QueueEntriesRemoved(stampBefore, removed);
  };
  for (const int removals : {1, 2}) {
    SCOPED_TRACE(removals);
    for (int i = 0; i < removals; ++i) removeFollowed();
    const uint64_t packedBefore = SessionPackedList::EntriesPackedOnThisThread();
    app.SaveSession();
    app.FlushSessionWrites();
    EXPECT_EQ(SessionPackedList::EntriesPackedOnThisThread(), packedBefore);
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_EQ(saved.items, queue.items);
  }
  removeFollowed();
  app.Shutdown();
  SessionState saved;
  ASSERT_TRUE(store.Load(saved));
  EXPECT_EQ(saved.items, queue.items);
}

// A write that fails on the writer's thread is told once, as a failed save was before.
TEST(SkinAppSession, AFailedWriteIsToldOnce) {
  ztest::TempDir dir;
  const std::filesystem::path blocker = dir / "not-a-folder";
  std::ofstream(blocker) << "x";
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath((blocker / "session.json").u16string());
  app.StartSession(nullptr, {});
  fixture.dialogs.shown.clear();
  app.SaveSession();
  app.FlushSessionWrites();
  ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
  EXPECT_EQ(fixture.dialogs.shown[0],
            LocalizeFormat1("msg.session_save_fail", (blocker / "session.json").u16string()));
  app.SaveSession();
  app.FlushSessionWrites();
  EXPECT_EQ(fixture.dialogs.shown.size(), 1u);
}

TEST(SkinAppSession, NothingIsWrittenWhileASessionClearIsPending) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    ztest::TempDir dir;
    const std::filesystem::path file = dir / "session.json";
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(file.u16string());
    app.StartSession(nullptr, {});
    app.SetSessionClearPending(pending);
    app.SaveSession();
    app.Shutdown();
    EXPECT_EQ(std::filesystem::exists(file), !pending);
  }
}

// A close before the deferred start-up audio ran (a termination signal while the start-up's skin
// error box is open) writes back the resume point it read, not the idle Player's.
TEST(SkinAppSession, AResumePointIsKeptWhenTheStartUpAudioNeverRan) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  struct Case {
    double position;
    bool playing;
  };
  for (const Case& c : {Case{7.5, true}, Case{3.25, false}}) {
    SCOPED_TRACE(c.playing);
    ztest::TempDir dir;
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
    const std::u16string path = (dir / "session.json").u16string();
    SessionStore store(path);
    SessionState stored = StoredSession(dir);
    stored.position = c.position;
    stored.wasPlaying = c.playing;
    ASSERT_TRUE(store.Save(stored));
    App fixture(dir);
    zsys::ScopedClock clockScope(fixture.clock);
    zwin::SimWindowSystem system(fixture.clock);
    zwin::ScopedWindowSystem scope(system);
    Player player;
    {
      SkinApp app(fixture.services);
      app.SetPlayer(&player);
      app.SetSessionPath(path);
      MainSkinWindow window(system, app);
      SkinAppStart start;
      start.skinPath = (dir / "no such skin").u16string();  // its error box holds the start-up
      int exitCode = 0;
      ASSERT_TRUE(StartSkinApplication(system, app, start, window, &exitCode));
      app.StartSession(nullptr, {});
      app.Shutdown();  // before the first frame's posted start-up audio is taken
    }
    player.Shutdown(1000);
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_EQ(saved.items, stored.items);
    EXPECT_EQ(saved.index, stored.index);
    EXPECT_DOUBLE_EQ(saved.position, c.position);
    EXPECT_EQ(saved.wasPlaying, c.playing);
  }
}

// The saved playback comes back once the main window is on the screen: its first frame and the
// window system's map come first, so the track's opening never holds the first map up. A close
// before the map keeps the resume point as it was read; a desktop that never maps the window
// holds the playback back only for the map's longest wait.
TEST(SkinAppSession, TheSavedPlaybackResumesOnlyOnceTheMainWindowIsOnTheScreen) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  enum class Then { Map, Close, NeverMap };
  struct Case {
    const char* name;
    Then then;
    bool playing;  // as saved; a row that opens the track restores it paused (no sound device)
  };
  const Case cases[] = {
      {"mapped", Then::Map, false},
      {"closed before the map: the saved playback is kept", Then::Close, true},
      {"never mapped", Then::NeverMap, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
    for (const char* name : {"a.flac", "b.flac", "c.flac"})
      ztest::WriteFile(dir.Path() / name, flac);
    const std::u16string path = (dir / "session.json").u16string();
    SessionStore store(path);
    SessionState stored = StoredSession(dir);
    stored.position = 3.5;
    stored.wasPlaying = c.playing;
    ASSERT_TRUE(store.Save(stored));
    App fixture(dir);
    zsys::ScopedClock clockScope(fixture.clock);
    zwin::SimWindowSystem system(fixture.clock);
    zwin::ScopedWindowSystem scope(system);
    Player player;
    {
      SkinApp app(fixture.services);
      app.SetPlayer(&player);
      app.SetSessionPath(path);
      MainSkinWindow window(system, app);
      window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
      int frames = 0;
      window.SetFramePresented([&] {
        ++frames;
        app.OnFramePresented();
      });
      system.HoldMapNotices(true);  // a window manager that has not mapped the window yet
      SkinAppStart start;
      start.skinPath = (dir / "no such skin").u16string();  // the built-in skin stands in
      int exitCode = 0;
      ASSERT_TRUE(StartSkinApplication(system, app, start, window, &exitCode));
      app.StartSession(nullptr, {});
      system.Advance(100);
      ASSERT_GT(frames, 0);
      EXPECT_TRUE(player.CurrentPath().empty()) << "opened before the map";
      switch (c.then) {
        case Then::Map:
          system.HoldMapNotices(false);
          system.Advance(10);
          break;
        case Then::Close:
          app.Shutdown();
          break;
        case Then::NeverMap:
          system.Advance(kMainMapWaitMs - 200);
          EXPECT_TRUE(player.CurrentPath().empty()) << "opened before the map's wait ran out";
          system.Advance(300);
          break;
      }
      if (c.then == Then::Close) {
        EXPECT_TRUE(player.CurrentPath().empty());
      } else {
        EXPECT_EQ(player.CurrentPath(), stored.items[2]);
        EXPECT_NEAR(player.Position(), 3.5, 0.1);
      }
      app.Shutdown();
    }
    player.Shutdown(1000);
    if (c.then != Then::Close) continue;
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_EQ(saved.index, stored.index);
    EXPECT_DOUBLE_EQ(saved.position, 3.5);
    EXPECT_TRUE(saved.wasPlaying);
  }
}

// A close a moment after the start-up audio took the saved track up keeps its resume point:
// while the Player's thread still opens the output (the Player says stopped until then) and while
// the track still opens on the pool, the record holds the saved position and whether it played.
TEST(SkinAppSession, ACloseWhileTheSavedTrackStartsKeepsItsResumePoint) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  enum class Road { File, Pool };
  // Missing and NotAudio: the start-up audio opened nothing, its track gone or not audio.
  enum class Then { NotStarted, Starting, Started, Missing, NotAudio };
  struct Case {
    const char* name;
    Road road;
    bool playing;  // as saved
    Then then;     // where the start-up audio is when the close comes
  };
  const Case cases[] = {
      {"paused, its output still opening", Road::File, false, Then::Starting},
      {"playing, its output still opening", Road::File, true, Then::Starting},
      {"paused, its output open", Road::File, false, Then::Started},
      {"paused, still opening on the pool", Road::Pool, false, Then::Starting},
      {"playing, still opening on the pool", Road::Pool, true, Then::Starting},
      {"closed before the start-up audio", Road::File, true, Then::NotStarted},
      {"playing, its file gone", Road::File, true, Then::Missing},
      {"paused, its file gone", Road::File, false, Then::Missing},
      {"paused, its file not audio", Road::File, false, Then::NotAudio},
  };
  constexpr double kPosition = 3.5;
  constexpr auto kWait = std::chrono::seconds(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
    const std::u16string path = (dir / "session.json").u16string();
    SessionStore store(path);
    SessionState stored;
    if (c.road == Road::File) {
      for (const char* name : {"a.flac", "b.flac", "c.flac"})
        ztest::WriteFile(dir.Path() / name, flac);
      // The saved entry is c.flac; the others are gone too, so no walk plays one of them.
      if (c.then == Then::Missing || c.then == Then::NotAudio) {
        for (const char* name : {"a.flac", "b.flac", "c.flac"})
          std::filesystem::remove(dir.Path() / name);
      }
      if (c.then == Then::NotAudio) ztest::WriteFile(dir.Path() / "c.flac", "not audio");
      stored = StoredSession(dir);
      stored.position = kPosition;
      stored.wasPlaying = c.playing;
    } else {
      // A URL list: its entry opens on the pool (the address answers nothing).
      PlayQueue queue;
      ASSERT_TRUE(queue.SetTemporaryList({u"http://127.0.0.1:9/one", u"http://127.0.0.1:9/two"},
                                         1, PlayMode::Sequential));
      queue.SetSourceRadioUrls(u"URL");
      SessionCaptureFacts facts;
      facts.queue = &queue;
      facts.hasPlayer = true;
      facts.position = kPosition;
      facts.playing = c.playing;
      stored = CaptureSessionRecord(facts);
    }
    ASSERT_TRUE(store.Save(stored));

    ztest::ScriptedOutput::Script script;
    ztest::HeldOpenOutput::Gate gate;
    AudioOut::SetFactory(
        [&](int32_t) { return std::make_unique<ztest::HeldOpenOutput>(script, gate); });
    App fixture(dir);
    zsys::ScopedClock clockScope(fixture.clock);
    zwin::SimWindowSystem system(fixture.clock);
    zwin::ScopedWindowSystem scope(system);
    Player player;
    {
      SkinApp app(fixture.services);
      app.SetPlayer(&player);
      app.SetSessionPath(path);
      MainSkinWindow window(system, app);
      window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
      window.SetFramePresented([&] { app.OnFramePresented(); });
      system.HoldMapNotices(true);  // the start-up audio waits for the map
      SkinAppStart start;
      start.skinPath = (dir / "no such skin").u16string();  // the built-in skin stands in
      int exitCode = 0;
      ASSERT_TRUE(StartSkinApplication(system, app, start, window, &exitCode));
      app.StartSession(nullptr, {});
      system.Advance(100);
      ASSERT_TRUE(player.CurrentPath().empty()) << "opened before the map";
      // The pool's workers held until the close drops the open on the pool.
      ThreadPool& pool = ThreadPool::Instance();
      const PlaybackController& controller = app.PlaybackSide()->Controller();
      std::mutex holdMutex;
      std::condition_variable holdChanged;
      uint32_t holding = 0;
      if (c.road == Road::Pool) {
        for (uint32_t i = 0; i < pool.WorkerCount(); ++i) {
          ASSERT_TRUE(pool.Submit("hold", [&] {
            {
              std::lock_guard lock(holdMutex);
              ++holding;
              holdChanged.notify_all();
            }
            const auto until = std::chrono::steady_clock::now() + kWait;
            while (controller.OpenPending() && std::chrono::steady_clock::now() < until)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }));
        }
        std::unique_lock lock(holdMutex);
        ASSERT_TRUE(holdChanged.wait_for(lock, kWait, [&] { return holding == pool.WorkerCount(); }));
      }
      if (c.then != Then::NotStarted) {
        system.HoldMapNotices(false);
        system.Advance(10);
      }
      if (c.then == Then::Missing || c.then == Then::NotAudio) {
        EXPECT_EQ(player.GetState(), 0);
      } else if (c.road == Road::File && c.then != Then::NotStarted) {
        ASSERT_TRUE(gate.WaitEntered());
        EXPECT_EQ(player.GetState(), 0);
        EXPECT_EQ(player.IntendedState(), c.playing ? 1 : 2);
      }
      if (c.road == Road::Pool) {
        EXPECT_TRUE(controller.OpenPending());
      }
      if (c.then == Then::Started) {
        gate.LetGo();
        ASSERT_TRUE(ztest::Eventually([&] { return player.GetState() == 2; }));
      }
      app.Shutdown();
    }
    player.Shutdown(1000);
    AudioOut::SetFactory({});
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_EQ(saved.index, stored.index);
    EXPECT_NEAR(saved.position, kPosition, 1e-6);
    EXPECT_EQ(saved.wasPlaying, c.playing);
  }
}

// A batch handed over gives the freed heap back twice once its session record is written: at the
// next housekeeping beat, and ten beats later what its follow-up (the track's opening, the new
// list's first frames) freed after that; then no more.
TEST(SkinAppSession, AHandedBatchTrimsTheHeapTwiceTenBeatsApart) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::WriteFile(dir.Path() / "a.flac", flac);
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath((dir / "session.json").u16string());
  app.StartSession(nullptr, {(dir.Path() / "a.flac").string()});
  ThreadPool::Instance().WaitIdle("test", 10000);
  const uint64_t before = zsys::FreeHeapReleases();
  app.TakeHandedPaths();
  app.FlushSessionWrites();
  std::vector<int> trimBeats;
  for (int beat = 0; beat < 30; ++beat) {
    app.LogHeartbeat();
    ASSERT_TRUE(ThreadPool::Instance().WaitIdle("test", 10000));
    if (zsys::FreeHeapReleases() - before > trimBeats.size()) trimBeats.push_back(beat);
  }
  EXPECT_EQ(trimBeats, (std::vector<int>{0, 11}));
  app.Shutdown();
}

// Files handed over (the command line's road), then an M3U list, then a ZIP archive that takes
// the queue: after a restart the archive's list plays on and the temporary list holds every file
// added before the archive.
TEST(SkinAppSession, AddedFilesOutliveAZipListAndARestart) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  for (const char* name : {"a.flac", "b.flac", "c.flac", "d.flac"})
    ztest::WriteFile(dir.Path() / name, flac);
  std::ofstream((dir.Path() / "list.m3u").string()) << "c.flac\nd.flac\n";
  const std::filesystem::path zip = dir.Path() / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac}, {"02.flac", flac}}));
  const std::u16string path = (dir / "session.json").u16string();
  auto wide = [&](const char* name) { return (dir.Path() / name).u16string(); };

  {
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(path);
    app.StartSession(nullptr, {(dir.Path() / "a.flac").string(), (dir.Path() / "b.flac").string()});
    app.TakeHandedPaths();
    ASSERT_TRUE(app.IntakeMainWindowDrop({wide("list.m3u")}));
    ASSERT_EQ(app.Queue().items.size(), 4u);
    ASSERT_TRUE(app.IntakeMainWindowDrop({zip.u16string()}));
    ASSERT_EQ(app.Queue().sourceKind, PlaylistSource::Zip);
    app.Shutdown();
  }
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  app.StartSession(nullptr, {});
  // The archive's list played last and comes back as the queue; the temporary list waits beside.
  EXPECT_EQ(app.Queue().sourceKind, PlaylistSource::Zip);
  EXPECT_EQ(app.Lists().temporary.items,
            (std::vector<std::u16string>{wide("c.flac"), wide("d.flac"), wide("a.flac"),
                                         wide("b.flac")}));
}

// Stream addresses handed over (or on the command line) go to the URL list as the open-URL prompt
// puts them there, never into the temporary list: alone, the first plays in the URL list; beside
// files, the files play and the address waits in the URL list; one listed already plays where it
// is, not added again.
TEST(SkinAppSession, HandedStreamAddressesGoToTheUrlList) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::WriteFile(dir.Path() / "a.flac", flac);
  const std::u16string file = (dir / "a.flac").u16string();
  const std::u16string one = u"http://radio.example/one";
  const std::u16string two = u"http://radio.example/two";
  const std::u16string path = (dir / "session.json").u16string();
  struct Start {
    const char* name;
    std::vector<std::string> args;
    PlaylistSource playing;
    std::u16string current;
    std::vector<std::u16string> urls;  // the URL list, in the queue or beside it
  };
  const Start starts[] = {
      {"two addresses",
       {"http://radio.example/one", "http://radio.example/two"},
       PlaylistSource::Url,
       one,
       {one, two}},
      {"a file and an address",
       {(dir.Path() / "a.flac").string(), "http://radio.example/three"},
       PlaylistSource::Temporary,
       file,
       {one, two, u"http://radio.example/three"}},
      {"an address listed already",
       {"http://radio.example/two"},
       PlaylistSource::Url,
       two,
       {one, two, u"http://radio.example/three"}},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(path);
    app.StartSession(nullptr, start.args);
    app.TakeHandedPaths();
    const PlayQueue& queue = app.Queue();
    EXPECT_EQ(queue.sourceKind, start.playing);
    ASSERT_GE(queue.index, 0);
    ASSERT_LT(static_cast<size_t>(queue.index), queue.items.size());
    EXPECT_EQ(queue.items[static_cast<size_t>(queue.index)], start.current);
    EXPECT_EQ(start.playing == PlaylistSource::Url ? queue.items : app.Lists().urls.items,
              start.urls);
    const std::vector<std::u16string> temporary = start.playing == PlaylistSource::Temporary
                                                      ? queue.items.ToVector()
                                                      : app.Lists().temporary.items;
    for (const std::u16string& url : start.urls) {
      EXPECT_EQ(std::count(temporary.begin(), temporary.end(), url), 0);
    }
    app.Shutdown();
  }
}

// A ZIP or URL list that played at its second entry when the program closed: the next start plays
// that list again, at that entry and (for a file) at the saved position, not the temporary list
// beside it.
TEST(SkinAppSession, TheZipOrUrlListThatPlayedStartsAgainAtItsEntry) {
  struct Case {
    const char* name;
    PlaylistSource kind;
  };
  for (const Case& c : {Case{"zip", PlaylistSource::Zip}, Case{"url", PlaylistSource::Url}}) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
    ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
    std::vector<std::u16string> temporary;
    for (const char* name : {"t1.flac", "t2.flac", "t3.flac"}) {
      ztest::WriteFile(dir.Path() / name, flac);
      temporary.push_back((dir / name).u16string());
    }
    const std::filesystem::path zip = dir.Path() / "album.zip";
    ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac}, {"02.flac", flac}}));
    std::vector<std::u16string> playing;
    if (c.kind == PlaylistSource::Zip) {
      playing = {ZipAudio::MakeZipAudioUrl(zip.u16string(), u"01.flac"),
                 ZipAudio::MakeZipAudioUrl(zip.u16string(), u"02.flac")};
    } else {
      playing = {u"http://127.0.0.1:9/one", u"http://127.0.0.1:9/two"};
    }
    // What a close while that list plays at its second entry saves.
    PlayQueue queue;
    ASSERT_TRUE(queue.SetTemporaryList(playing, 1, PlayMode::Sequential));
    if (c.kind == PlaylistSource::Zip) {
      queue.SetSourceZip(u"album (ZIP)");
    } else {
      queue.SetSourceRadioUrls(u"URL");
    }
    SessionCaptureFacts facts;
    facts.queue = &queue;
    facts.hasPlayer = true;
    facts.position = c.kind == PlaylistSource::Zip ? 3.5 : 0;
    facts.temporary = {true, temporary, 2, 0, {}, 0};
    const std::u16string path = (dir / "session.json").u16string();
    ASSERT_TRUE(SessionStore(path).Save(CaptureSessionRecord(facts)));

    App fixture(dir);
    Player player;
    SkinApp app(fixture.services);
    app.SetPlayer(&player);
    app.SetSessionPath(path);
    app.StartSession(nullptr, {});
    EXPECT_EQ(app.Queue().sourceKind, c.kind);
    EXPECT_EQ(app.Queue().items, playing);
    EXPECT_EQ(app.Queue().index, 1);
    // The temporary list waits beside it as it was.
    EXPECT_EQ(app.Lists().temporary.items, temporary);
    EXPECT_EQ(app.Lists().temporary.index, 2);
    // The deferred start-up audio opens the list's entry (a file at its position; a stream is
    // only tried, as it opens on the pool once a window asks it to play).
    testing::internal::CaptureStderr();
    app.OnFramePresented();
    ASSERT_TRUE(app.HandleAppMessage(WM_APP_DEFERRED_STARTUP, 0, 0));
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.kind == PlaylistSource::Zip) {
      EXPECT_EQ(player.CurrentPath(), playing[1]);
      EXPECT_NEAR(player.Position(), 3.5, 0.1);
    } else {
      EXPECT_NE(log.find("path=" + WideToUtf8(playing[1])), std::string::npos) << log;
    }
    player.Shutdown(1000);
  }
}

}  // namespace

}  // namespace skin_app_session_test
