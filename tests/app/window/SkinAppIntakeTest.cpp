// The application's intake of handed-over paths on the simulated window system: a large batch
// shows its progress window, and a close of the main window while it shows (the desktop's close,
// sent to the window the progress window holds disabled) cancels the batch and closes the program;
// a long list comes into the session's record as the queue holds it, and a stop at any moment of
// its opening leaves the record before it or the whole new list; the first progress window never
// waits for the desktop's look; what arrives while a batch opens (a hand-off, a drop, the open
// chooser) opens after it, the last to arrive playing.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/console/ConsolePlayback.h"
#include "app/intake/MediaIntake.h"
#include "app/playback/NowPlayingTexts.h"
#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/DialogAppearanceWatch.h"
#include "dialogs/DialogStyle.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/ProgressWindow.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "foundation/AppMessages.h"
#include "foundation/SessionPackedList.h"
#include "lib/ffmpeg/FFmpeg.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/FakePortal.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"
#include "windows/DialogTheme.h"
#include "windows/LibraryViewMode.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowText.h"

namespace {

constexpr size_t kFiles = MediaIntake::kProgressWindowThreshold + 50;
constexpr int64_t kRunMs = 60000;  // on the virtual clock: far past the open timer

class SilentDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

// Looks at every round of the loop, nested ones included (the watch of a descriptor that is
// always readable is called each round, whatever the clocks do); the first time the progress
// window shows, the desktop asks the main window to close. The close arrives at the round after,
// while the batch still runs: each of its stages pumps a round.
class CloseWhenProgressShows {
 public:
  CloseWhenProgressShows(zwin::SimWindowSystem& system, zwin::WindowHandle main)
      : system_(system), main_(main) {
    if (pipe(fds_) != 0 || write(fds_[1], "x", 1) != 1) return;
    watch_ = system_.WatchFd(fds_[0], [this] { Look(); });
  }
  ~CloseWhenProgressShows() {
    system_.UnwatchFd(watch_);
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  bool Watching() const { return watch_ != 0; }
  bool Sent() const { return sent_; }

 private:
  void Look() {
    if (sent_ || !ProgressWindow::Active()) return;
    sent_ = true;
    system_.UnwatchFd(watch_);
    system_.InjectCloseRequest(main_);
  }
  zwin::SimWindowSystem& system_;
  zwin::WindowHandle main_;
  int fds_[2] = {-1, -1};
  uint64_t watch_ = 0;
  bool sent_ = false;
};

constexpr int kPortalWaitMs = 20000;  // an upper bound for a loaded machine; waits end on events

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kPortalWaitMs) > 0;
}

// Looks at every round of the loop, nested ones included (as CloseWhenProgressShows): whether a
// progress window showed and handed a frame over, and in which look.
class ProgressSeen {
 public:
  explicit ProgressSeen(zwin::SimWindowSystem& system) : system_(system) {
    if (pipe(fds_) != 0 || write(fds_[1], "x", 1) != 1) return;
    watch_ = system_.WatchFd(fds_[0], [this] { Look(); });
  }
  ~ProgressSeen() {
    system_.UnwatchFd(watch_);
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  bool Watching() const { return watch_ != 0; }
  bool Framed() const { return framed_; }
  bool Dark() const { return dark_; }

 private:
  void Look() {
    const ProgressWindow* progress = ProgressWindow::Active();
    if (!progress || system_.FramesOf(progress->Window()) == 0) return;
    framed_ = true;
    dark_ = dark_ || CurrentDialogPalette().dark;
  }
  zwin::SimWindowSystem& system_;
  int fds_[2] = {-1, -1};
  uint64_t watch_ = 0;
  bool framed_ = false;
  bool dark_ = false;
};

// The running program on a simulated window system (a virtual clock): the main window with the
// built-in skin, started, with a Player when one is given.
struct SimProgram {
  SimProgram(const std::filesystem::path& settings, Player* player,
             const std::function<void(SkinAppServices&)>& adjust = {})
      : clockScope(clock), system(clock), scope(system) {
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = settings.u16string();
    services.exitProcess = [](int) {};
    if (adjust) adjust(services);
    app.emplace(services);
    if (player) app->SetPlayer(player);
    window.emplace(system, *app);
    int exitCode = 0;
    started = StartSkinApplication(system, *app, {}, *window, &exitCode);
  }
  zsys::VirtualClock clock;
  zsys::ScopedClock clockScope;
  zwin::SimWindowSystem system;
  zwin::ScopedWindowSystem scope;
  SilentDialogs dialogs;
  SkinAppServices services;
  std::optional<SkinApp> app;
  std::optional<MainSkinWindow> window;
  bool started = false;
};

TEST(SkinAppIntake, ACloseWhileABigHandOffOpensEndsTheBatchAndClosesTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  const std::filesystem::path folder = dir / "music";
  for (size_t i = 0; i < kFiles; ++i)
    ztest::WriteFile(folder / ("t" + std::to_string(i) + ".flac"), "fLaC" + std::string(124, '\0'));
  const std::u16string sessionPath = (dir / "session.json").u16string();

  SimProgram program(dir / "settings.json", nullptr);
  ASSERT_TRUE(program.started);
  zwin::SimWindowSystem& system = program.system;
  SkinApp& app = *program.app;
  MainSkinWindow& window = *program.window;
  app.SetSessionPath(sessionPath);
  // The folder as a second start hands it over: opened by the main window's timer.
  app.StartSession(nullptr, {folder.string()});
  const zwin::WindowHandle main = window.Hwnd();

  CloseWhenProgressShows watch(system, main);
  ASSERT_TRUE(watch.Watching());

  system.Advance(kRunMs);
  // The batch showed its progress window, and the close that came then was not lost: the program
  // shut down (the main window went) before the batch changed the list.
  EXPECT_TRUE(watch.Sent());
  EXPECT_FALSE(system.IsWindow(main));
  EXPECT_EQ(ProgressWindow::Active(), nullptr);
  EXPECT_TRUE(app.Queue().items.empty()) << app.Queue().items.size() << " entries";
  // The shut-down saved the session, whole: the list as it was.
  SessionStore store(sessionPath);
  SessionState saved;
  ASSERT_TRUE(store.Load(saved)) << store.LastError();
  EXPECT_TRUE(saved.items.empty());
}

// Decoder libraries whose load is held back (a loaded machine's): the load waits until the test
// lets it go.
class HeldLoader {
 public:
  ~HeldLoader() { Release(); }
  void Install(SkinAppServices& services) {
    services.loadDecoderLibraries = [this] {
      std::unique_lock lock(mutex_);
      asked_ = true;
      changed_.wait(lock, [this] { return released_; });
    };
    services.decoderLibrariesLoaded = [this] {
      std::lock_guard lock(mutex_);
      return released_;
    };
  }
  bool Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
};

// Looks at every round of the loop, nested ones included (the watch of an always readable
// descriptor is called each round); the first time when() holds, the program is asked to stop (the
// desktop's close, or the exit a termination signal posts), and from then on the rounds are
// counted.
class StopWhen {
 public:
  StopWhen(zwin::SimWindowSystem& system, MainSkinWindow& main, bool signal,
           std::function<bool()> when)
      : system_(system), main_(main), signal_(signal), when_(std::move(when)) {
    if (pipe(fds_) != 0 || write(fds_[1], "x", 1) != 1) return;
    watch_ = system_.WatchFd(fds_[0], [this] { Look(); });
  }
  ~StopWhen() {
    system_.UnwatchFd(watch_);
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  bool Watching() const { return watch_ != 0; }
  bool Sent() const { return sent_; }
  size_t RoundsSince() const { return rounds_; }

 private:
  void Look() {
    if (sent_) {
      ++rounds_;
      return;
    }
    if (!when_()) return;
    sent_ = true;
    if (signal_) {
      main_.PostExit();
    } else {
      system_.InjectCloseRequest(main_.Hwnd());
    }
  }
  zwin::SimWindowSystem& system_;
  MainSkinWindow& main_;
  bool signal_;
  std::function<bool()> when_;
  int fds_[2] = {-1, -1};
  uint64_t watch_ = 0;
  bool sent_ = false;
  size_t rounds_ = 0;
};

// A close, or the exit a termination signal asks for, while a long handed batch opens ends the
// program at once, whatever the batch is doing: reading its paths under the progress window, or
// waiting for decoder libraries whose load is held back. The loop goes round a few times more,
// never for the libraries' load, and no track starts.
TEST(SkinAppIntake, AStopWhileALongBatchOpensEndsTheProgramAtOnce) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  const std::filesystem::path folder = dir / "music";
  for (size_t i = 0; i < kFiles; ++i)
    ztest::WriteFile(folder / ("t" + std::to_string(i) + ".flac"), "fLaC" + std::string(124, '\0'));
  enum class Moment { ProgressShows, LibrariesLoad };
  struct Case {
    const char* name;
    Moment moment;
    bool signal;
  };
  const Case cases[] = {{"close under the progress window", Moment::ProgressShows, false},
                        {"signal under the progress window", Moment::ProgressShows, true},
                        {"close while the libraries load", Moment::LibrariesLoad, false},
                        {"signal while the libraries load", Moment::LibrariesLoad, true}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "run" + std::to_string(run++);
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / (name + ".data")).string().c_str());
    HeldLoader loader;
    Player player;
    SimProgram program(dir / (name + ".settings.json"), &player,
                       [&loader](SkinAppServices& services) { loader.Install(services); });
    ASSERT_TRUE(program.started);
    SkinApp& app = *program.app;
    MainSkinWindow& window = *program.window;
    app.SetSessionPath((dir / (name + ".session.json")).u16string());
    app.StartSession(nullptr, {folder.string()});
    const zwin::WindowHandle main = window.Hwnd();
    StopWhen stop(program.system, window, c.signal, [&] {
      if (c.moment == Moment::ProgressShows) return ProgressWindow::Active() != nullptr;
      // The batch is in the queue and waits for the libraries to play its first track.
      return loader.Asked() && !ProgressWindow::Active() && app.Queue().items.size() == kFiles;
    });
    ASSERT_TRUE(stop.Watching());
    {
      // The shut-down's bounded waits (for the pool, which runs the held load) wait on the
      // program's clock: it moves on whenever one waits.
      ztest::ClockPump pump(program.clock, 5);
      pump.Start();
      program.system.Run();
    }
    EXPECT_TRUE(stop.Sent());
    EXPECT_FALSE(program.system.IsWindow(main));
    EXPECT_LT(stop.RoundsSince(), 100u);
    EXPECT_FALSE(loader.Asked() && app.Queue().index >= 0 && player.GetState() != 0)
        << "a track started";
    loader.Release();
  }
}

// What the session file holds after a stop at each moment of a long list's opening: the session
// before it, or the whole new list (the handed list in front of the list it had), never a cut
// one. A stop while the list is read leaves the list as it was; a stop once it is in the queue
// writes it from its packing, made while it came in; a long list edited without its record
// written (a skip walk's pass, say) is not written on the way out: the file keeps the record the
// batch wrote.
TEST(SkinAppIntake, AStopKeepsTheSessionBeforeOrTheWholeNewList) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  const PathList before = {(dir / "had" / "a.flac").u16string(),
                           (dir / "had" / "b.flac").u16string()};
  PathList handed;
  std::string text = "#EXTM3U\n";
  for (size_t i = 0; i < MediaIntake::kShownCopyOffThreadPaths; ++i) {
    const std::string entry = "album/" + std::to_string(i % 7) + "/t" + std::to_string(i) + ".flac";
    text += entry + "\n";
    handed.push_back((dir / entry).u16string());
  }
  ztest::WriteFile(dir / "long.m3u8", text);
  PathList whole = handed;
  whole.insert(whole.end(), before.begin(), before.end());

  enum class Moment { Reading, LibrariesLoad, UnsavedEdit };
  struct Case {
    const char* name;
    Moment moment;
    bool signal;
    bool atStart;  // given at the start (the list before waits beside the queue), else handed
    const PathList* kept;
  };
  const Case cases[] = {
      {"close while the list is read", Moment::Reading, false, false, &before},
      {"signal while the list is read", Moment::Reading, true, false, &before},
      {"close while the list given at the start is read", Moment::Reading, false, true, &before},
      {"close while the libraries load", Moment::LibrariesLoad, false, false, &whole},
      {"signal while the libraries load", Moment::LibrariesLoad, true, false, &whole},
      {"close after an unsaved edit", Moment::UnsavedEdit, false, false, &whole}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "run" + std::to_string(run++);
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / (name + ".data")).string().c_str());
    const std::u16string sessionPath = (dir / (name + ".session.json")).u16string();
    SessionStore store(sessionPath);
    {
      SessionState had;
      had.items = before;
      had.index = 0;
      had.hasTemporaryPlaylist = true;
      had.temporaryItems = before;
      ASSERT_TRUE(store.Save(had)) << store.LastError();
    }
    HeldLoader loader;
    Player player;
    const bool withPlayer = c.moment == Moment::LibrariesLoad;
    SimProgram program(dir / (name + ".settings.json"), withPlayer ? &player : nullptr,
                       [&loader](SkinAppServices& services) { loader.Install(services); });
    ASSERT_TRUE(program.started);
    if (!withPlayer) loader.Release();
    SkinApp& app = *program.app;
    MainSkinWindow& window = *program.window;
    app.SetSessionPath(sessionPath);
    if (c.atStart) {
      app.StartSession(nullptr, {(dir / "long.m3u8").string()});
    } else {
      app.StartSession(nullptr, {});
      ASSERT_EQ(app.Queue().items, before);
    }
    const zwin::WindowHandle main = window.Hwnd();
    StopWhen stop(program.system, window, c.signal, [&] {
      switch (c.moment) {
        case Moment::Reading:
          return ProgressWindow::Active() != nullptr;
        case Moment::LibrariesLoad:
          return loader.Asked() && !ProgressWindow::Active() &&
                 app.Queue().items.size() == whole.size();
        case Moment::UnsavedEdit:
          return false;
      }
      return false;
    });
    ASSERT_TRUE(stop.Watching());
    {
      ztest::ClockPump pump(program.clock, 5);
      pump.Start();
      // Handed over while the program runs: opened at once, its loops pumping the windows (a
      // start's paths open on the main window's timer).
      if (!c.atStart) app.OpenStartPaths({(dir / "long.m3u8").string()});
      if (c.moment == Moment::UnsavedEdit) {
        EXPECT_FALSE(stop.Sent());
        app.FlushSessionWrites();
        ASSERT_EQ(app.Queue().items, whole);
        app.Queue().RemoveAt(1);
        program.system.InjectCloseRequest(main);
      }
      program.system.Run();
    }
    EXPECT_FALSE(program.system.IsWindow(main));
    EXPECT_EQ(stop.Sent(), c.moment != Moment::UnsavedEdit);
    SessionState saved;
    ASSERT_TRUE(store.Load(saved)) << store.LastError();
    EXPECT_EQ(saved.items.size(), c.kept->size());
    EXPECT_TRUE(saved.items == *c.kept) << "a list neither the one before nor the whole new one";
    loader.Release();
  }
}

// A long list handed over is written to the session as the queue holds it: its packing, made
// off the UI thread while the list came in, and a packing after an edit of the list.
TEST(SkinAppIntake, ALongHandedListIsSavedAsTheQueueHoldsIt) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  std::string text = "#EXTM3U\n";
  for (size_t i = 0; i < MediaIntake::kShownCopyOffThreadPaths; ++i)
    text += "album/" + std::to_string(i % 7) + "/t" + std::to_string(i) + ".flac\n";
  ztest::WriteFile(dir / "long.m3u8", text);
  const std::u16string sessionPath = (dir / "session.json").u16string();

  SimProgram program(dir / "settings.json", nullptr);
  ASSERT_TRUE(program.started);
  SkinApp& app = *program.app;
  app.SetSessionPath(sessionPath);
  app.StartSession(nullptr, {(dir / "long.m3u8").string()});
  program.system.Advance(2000);  // past the open timer
  ASSERT_EQ(app.Queue().items.size(), MediaIntake::kShownCopyOffThreadPaths);
  SessionStore store(sessionPath);
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited);
    if (edited) {
      app.Queue().RemoveAt(1);
      app.SaveSession();
    }
    app.FlushSessionWrites();
    SessionState saved;
    ASSERT_TRUE(store.Load(saved)) << store.LastError();
    EXPECT_EQ(saved.items, app.Queue().items);
  }
  program.system.Destroy(program.window->Hwnd());
}

// An M3U list handed to the program (at its start, as a second start hands it over) keeps its
// streams in order beside its files, each stream with the title the list gives it; a list of
// streams alone opens its first stream (served from loopback).
TEST(SkinAppIntake, AnOpenedListKeepsItsStreamsWithTheirTitles) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse radio;
  radio.contentType = "audio/mpeg";
  radio.body = std::string(4096, '\0');
  radio.endlessStream = true;
  server.Serve("/one", radio);
  server.Serve("/two", radio);
  const std::string one = server.Url("/one");
  const std::string two = server.Url("/two");
  ztest::TempDir dir;
  ztest::WriteFile(dir / "song.flac", "fLaC" + std::string(124, '\0'));
  ztest::WriteFile(dir / "mixed.m3u8", "#EXTM3U\n#EXTINF:-1,Radio One\n" + one +
                                           "\nsong.flac\n#EXTINF:-1,Radio Two\n" + two + "\n");
  ztest::WriteFile(dir / "radio.m3u8", "#EXTM3U\n#EXTINF:-1,Radio One\n" + one +
                                           "\n#EXTINF:-1,Radio Two\n" + two + "\n");
  struct Case {
    const char* list;
    std::vector<std::u16string> items;
  };
  const Case cases[] = {
      {"mixed.m3u8", {Utf8ToWide(one), (dir / "song.flac").u16string(), Utf8ToWide(two)}},
      {"radio.m3u8", {Utf8ToWide(one), Utf8ToWide(two)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / (std::string(c.list) + ".data")).string().c_str());
    Player player;
    SimProgram program(dir / (std::string(c.list) + ".settings.json"), &player);
    ASSERT_TRUE(program.started);
    zwin::SimWindowSystem& system = program.system;
    SkinApp& app = *program.app;
    MainSkinWindow& window = *program.window;
    app.SetSessionPath((dir / (std::string(c.list) + ".session.json")).u16string());
    const size_t requestsBefore = server.Requests().size();
    app.StartSession(nullptr, {(dir / c.list).string()});
    system.Advance(2000);  // past the open timer
    EXPECT_EQ(app.Queue().items, c.items);
    EXPECT_EQ(app.Browser().UrlDisplayTitle(Utf8ToWide(one)), u"Radio One");
    EXPECT_EQ(app.Browser().UrlDisplayTitle(Utf8ToWide(two)), u"Radio Two");
    // The list's first entry is its first stream: it opens.
    EXPECT_EQ(app.Queue().index, 0);
    EXPECT_TRUE(server.WaitForRequests(requestsBefore + 1));
    EXPECT_EQ(server.Requests().at(requestsBefore), "/one");
    system.Destroy(window.Hwnd());
  }
}

// A run without a session (the screenshot run) opens the command line's paths at once, on the
// road the interactive start opens its own on its timer: a folder's tracks, a list's entries, a
// file, and a folder beside a file; the first is the one played in both. (No player: one playing
// under the test's clock would pace its output by it.)
TEST(SkinAppIntake, TheScreenshotRunOpensItsPathsAsTheInteractiveStartDoes) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  const std::filesystem::path real = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(real.empty()) << ztest::FixtureError();
  ztest::TempDir dir;
  const std::filesystem::path folder = dir / "music";
  std::filesystem::create_directories(folder);
  for (const char* name : {"1.flac", "2.flac", "3.flac"})
    std::filesystem::copy_file(real, folder / name);
  std::filesystem::copy_file(real, dir / "single.flac");
  ztest::WriteFile(dir / "list.m3u8", "#EXTM3U\nmusic/3.flac\nmusic/1.flac\n");
  struct Case {
    std::vector<std::string> args;
    size_t tracks;
  };
  const Case cases[] = {
      {{folder.string()}, 3},
      {{(dir / "list.m3u8").string()}, 2},
      {{(dir / "single.flac").string()}, 1},
      {{folder.string(), (dir / "single.flac").string()}, 4},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::u16string> items[2];
    int32_t index[2] = {-2, -2};
    for (const bool interactive : {true, false}) {
      const std::string name = "run" + std::to_string(run++);
      ztest::ScopedEnv data("LOCALAPPDATA", (dir / (name + ".data")).string().c_str());
      SimProgram program(dir / (name + ".settings.json"), nullptr);
      ASSERT_TRUE(program.started);
      SkinApp& app = *program.app;
      app.SetSessionPath((dir / (name + ".session.json")).u16string());
      if (interactive) {
        app.StartSession(nullptr, c.args);
      } else {
        app.OpenStartPaths(c.args);
      }
      program.system.Advance(2000);  // past the interactive start's open timer
      const size_t k = interactive ? 0 : 1;
      for (const auto& item : app.Queue().items) items[k].push_back(std::u16string(item));
      index[k] = app.Queue().index;
      program.system.Destroy(program.window->Hwnd());
    }
    EXPECT_EQ(items[0].size(), c.tracks);
    EXPECT_EQ(items[1], items[0]);
    EXPECT_EQ(index[0], 0);
    EXPECT_EQ(index[1], 0);
  }
}

// A desktop portal that holds its answer (a real one the bus is still starting takes seconds on
// a loaded machine): a long list handed over shows its first progress window and its frames at
// once, in the light look, and no paint asks the portal anything; once the portal answers, the
// dialogs take the dark look.
TEST(SkinAppIntake, TheFirstProgressWindowShowsWhileThePortalHoldsItsAnswer) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  ztest::ScopedEnv theme("GTK_THEME", "Adwaita");
  ForgetDesktopAppearance();
  NotifyDialogAppearanceChanged();
  ztest::FakePortal portal(1, 0, /*holdAnswers=*/true);
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  // A list large enough for the window from the start.
  std::string text = "#EXTM3U\n";
  for (size_t i = 0; text.size() < MediaIntake::kM3uJobBytes; ++i)
    text += "album/t" + std::to_string(i) + ".flac\n";
  ztest::WriteFile(dir / "long.m3u8", text);

  SimProgram program(dir / "settings.json", nullptr);
  ASSERT_TRUE(program.started);
  zwin::SimWindowSystem& system = program.system;
  SkinApp& app = *program.app;
  const DialogAppearanceWatch watch(system);
  ASSERT_TRUE(portal.WaitForReads(2, kPortalWaitMs));
  int told = 0;
  const uint64_t listener = AddDialogAppearanceListener([&] { ++told; });
  app.SetSessionPath((dir / "session.json").u16string());
  app.StartSession(nullptr, {(dir / "long.m3u8").string()});
  ProgressSeen seen(system);
  ASSERT_TRUE(seen.Watching());
  system.Advance(2000);  // past the open timer: the batch runs with its window
  EXPECT_TRUE(seen.Framed());
  EXPECT_FALSE(seen.Dark());
  EXPECT_GT(app.Queue().items.size(), MediaIntake::kProgressWindowThreshold);
  EXPECT_EQ(portal.Reads(), 2);  // the watch's own two reads, none from a paint
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(DialogsDark());

  portal.Release();
  while (told == 0 && Readable(watch.Fd())) system.PumpOnce();
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(DialogsDark());
  RemoveDialogAppearanceListener(listener);
  system.Destroy(program.window->Hwnd());
  ForgetDesktopAppearance();
  NotifyDialogAppearanceChanged();
}

// Every chooser answers with the one path.
class OneChoice final : public ChooserService {
 public:
  explicit OneChoice(std::u16string path) : path_(std::move(path)) { SetInstance(this); }
  ~OneChoice() override { SetInstance(nullptr); }
  bool Choose(zwin::WindowHandle, const ChooserRequest&,
              std::vector<std::u16string>* paths) override {
    *paths = {path_};
    return true;
  }

 private:
  std::u16string path_;
};

// The roads a list comes by: given at start (as a second start hands it over), dropped on the
// main window, chosen in the open chooser, dropped on the track list, chosen in the add chooser,
// imported as a saved playlist. The first three open it and play its first entry.
enum class Road { Start, MainWindowDrop, OpenChooser, TrackListDrop, AddChooser, Import };

const char* RoadName(Road road) {
  switch (road) {
    case Road::Start:
      return "start";
    case Road::MainWindowDrop:
      return "main-window drop";
    case Road::OpenChooser:
      return "open chooser";
    case Road::TrackListDrop:
      return "track-list drop";
    case Road::AddChooser:
      return "add chooser";
    case Road::Import:
      return "import";
  }
  return "";
}

bool RoadPlays(Road road) {
  return road == Road::Start || road == Road::MainWindowDrop || road == Road::OpenChooser;
}

// Two stations on loopback (a plain MP3 stream without tags, repeated for as long as a client
// reads) and the lists naming them: the stations alone, and the stations around a file.
class ListRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
        << "the built-in skin is not built";
    const std::filesystem::path mp3 = dir_ / "station.mp3";
    ASSERT_TRUE(ztest::RunFfmpeg(
        "-f lavfi -i \"sine=frequency=440:duration=2\" -c:a libmp3lame -b:a 64k -write_xing 0 "
        "-id3v2_version 0 -map_metadata -1 \"" +
        mp3.string() + "\""));
    ztest::HttpResponse station;
    station.contentType = "audio/mpeg";
    station.body = ztest::ReadFile(mp3);
    station.endlessStream = true;
    ASSERT_TRUE(server_.Start());
    server_.Serve("/one", station);
    server_.Serve("/two", station);
    one_ = server_.Url("/one");
    two_ = server_.Url("/two");
    ztest::WriteFile(dir_ / "song.flac", "fLaC" + std::string(124, '\0'));
    ztest::WriteFile(dir_ / "radio.m3u8", "#EXTM3U\n#EXTINF:-1,Station One\n" + one_ +
                                              "\n#EXTINF:-1,Station Two\n" + two_ + "\n");
    ztest::WriteFile(dir_ / "mixed.m3u8", "#EXTM3U\n#EXTINF:-1,Station One\n" + one_ +
                                              "\nsong.flac\n#EXTINF:-1,Station Two\n" + two_ +
                                              "\n");
  }

  // The list comes by the road into a program started afresh.
  static void Take(Road road, SimProgram& program, const std::filesystem::path& list) {
    SkinApp& app = *program.app;
    const std::u16string path = list.u16string();
    switch (road) {
      case Road::Start:
        app.StartSession(nullptr, {list.string()});
        break;
      case Road::MainWindowDrop:
        app.StartSession(nullptr, {});
        app.HandleMainWindowDrop({path});
        break;
      case Road::OpenChooser: {
        app.StartSession(nullptr, {});
        const OneChoice chooser(path);
        EXPECT_TRUE(app.OpenFilesCommand());
        break;
      }
      case Road::TrackListDrop:
        app.StartSession(nullptr, {});
        app.IntakeListDrop({path}, true);
        break;
      case Road::AddChooser: {
        app.StartSession(nullptr, {});
        const OneChoice chooser(path);
        EXPECT_TRUE(app.AddFilesCommand(-1));
        break;
      }
      case Road::Import: {
        app.StartSession(nullptr, {});
        app.Browser().SetLibraryViewMode(kViewPlaylists);
        const OneChoice chooser(path);
        EXPECT_TRUE(app.ImportM3uCommand());
        break;
      }
    }
    program.system.Advance(2000);  // past the open timer
  }

  // Polls the Player (its threads run in real time) while the simulated clock moves on.
  static bool WaitPlaying(SimProgram& program, Player& player) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player.GetState() != 1 && std::chrono::steady_clock::now() < until) {
      program.system.Advance(10);
      std::this_thread::yield();
    }
    return player.GetState() == 1;
  }

  ztest::TempDir dir_;
  ztest::LoopbackHttpServer server_;
  std::string one_;
  std::string two_;
};

// However a list comes, it is the same list: its entries in its order, each station's row with the
// title the list gives it; a road that opens the list plays its first entry (one request to the
// first station), and the main window's title line shows that station's title.
TEST_F(ListRoads, AListIsTheSameListHoweverItComes) {
  const std::u16string one = Utf8ToWide(one_);
  const std::u16string two = Utf8ToWide(two_);
  const std::u16string song = (dir_ / "song.flac").u16string();
  struct Case {
    const char* list;
    std::vector<std::u16string> entries;
  };
  const Case cases[] = {{"radio.m3u8", {one, two}}, {"mixed.m3u8", {one, song, two}}};
  const std::map<std::u16string, std::u16string> titles = {{one, u"Station One"},
                                                           {two, u"Station Two"}};
  int run = 0;
  for (const Road road : {Road::Start, Road::MainWindowDrop, Road::OpenChooser, Road::TrackListDrop,
                          Road::AddChooser, Road::Import}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(RoadName(road)) + ", " + c.list);
      const std::string name = "run" + std::to_string(run++);
      ztest::ScopedEnv data("LOCALAPPDATA", (dir_ / (name + ".data")).string().c_str());
      Player player;
      ConsoleOutputOptions output;  // played unheard
      output.deviceGiven = true;
      output.device = "null";
      ApplyConsoleOutputOptions(player, output, AppSettings());
      const size_t requestsBefore = server_.Requests().size();
      {
        SimProgram program(dir_ / (name + ".settings.json"), &player);
        ASSERT_TRUE(program.started);
        SkinApp& app = *program.app;
        app.SetSessionPath((dir_ / (name + ".session.json")).u16string());
        Take(road, program, dir_ / c.list);
        // The rows of the list shown.
        PaneHost& panes = *app.Panes();
        std::vector<std::u16string> shown;
        for (int32_t row = 0; row < panes.TrackCount(); ++row) {
          PaneTrackRow r;
          ASSERT_TRUE(panes.TrackRow(row, &r));
          shown.push_back(r.path);
          if (const auto title = titles.find(r.path); title != titles.end()) {
            EXPECT_EQ(r.title, title->second) << WideToUtf8(r.path);
          }
        }
        EXPECT_EQ(shown, c.entries);
        if (RoadPlays(road)) {
          EXPECT_EQ(app.Queue().items, c.entries);
          EXPECT_EQ(app.Queue().index, 0);
          ASSERT_TRUE(server_.WaitForRequests(requestsBefore + 1));
          EXPECT_EQ(server_.Requests().at(requestsBefore), "/one");
          ASSERT_TRUE(WaitPlaying(program, player)) << player.LastError();
          EXPECT_EQ(app.NowPlayingTitleText(), u"Station One");
        }
        // The shut-down stops the Player, which waits on the program's clock: moved on meanwhile.
        ztest::ClockPump pump(program.clock, 5);
        pump.Start();
        program.system.Destroy(program.window->Hwnd());
      }
      // A road that only lists the stations opens none of them.
      if (!RoadPlays(road)) {
        EXPECT_EQ(server_.Requests().size(), requestsBefore);
      }
    }
  }
}

// Calls a function at every round of the loop, nested ones included (the watch of a descriptor
// that is always readable is called each round).
class EachRound {
 public:
  EachRound(zwin::SimWindowSystem& system, std::function<void()> look)
      : system_(system), look_(std::move(look)) {
    if (pipe(fds_) != 0 || write(fds_[1], "x", 1) != 1) return;
    watch_ = system_.WatchFd(fds_[0], [this] { look_(); });
  }
  ~EachRound() {
    system_.UnwatchFd(watch_);
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  bool Watching() const { return watch_ != 0; }

 private:
  zwin::SimWindowSystem& system_;
  std::function<void()> look_;
  int fds_[2] = {-1, -1};
  uint64_t watch_ = 0;
};

// The decoder libraries, loaded as usual, behind a gate the test holds: while it is shut, a batch
// that opens waits before it plays its first track (the windows answering).
class LoadGate {
 public:
  void Install(SkinAppServices& services) {
    services.decoderLibrariesLoaded = [this] { return open_.load() && zff::Loaded(); };
  }
  void Shut() { open_.store(false); }
  void Open() { open_.store(true); }

 private:
  std::atomic<bool> open_{true};
};

// The track the Player opens, in every case the media overlay is given the title the main
// window's title line shows: a file with tags, one without, a station with a title from its
// list, one with a name of its own (its stream header), a track in a ZIP archive.
TEST_F(ListRoads, TheOverlayIsGivenTheTitleLinesTitle) {
  const std::filesystem::path real = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(real.empty()) << ztest::FixtureError();
  std::filesystem::copy_file(real, dir_ / "tagged.flac");
  ASSERT_TRUE(ztest::RunFfmpeg("-i \"" + real.string() + "\" -map_metadata -1 -c:a copy \"" +
                               (dir_ / "plain.flac").string() + "\""));
  ASSERT_TRUE(ztest::WriteZipFixture((dir_ / "album.zip").string(),
                                     {{"disc/song.flac", ztest::ReadFile(dir_ / "plain.flac")}}));
  ztest::HttpResponse named;
  named.contentType = "audio/mpeg";
  named.body = ztest::ReadFile(dir_ / "station.mp3");
  named.endlessStream = true;
  named.headers = {"icy-name: Named Station"};
  server_.Serve("/named", named);
  ztest::WriteFile(dir_ / "named.m3u8", "#EXTM3U\n" + server_.Url("/named") + "\n");
  struct Case {
    const char* name;
    std::string path;  // given at start
    std::u16string title;
  };
  const Case cases[] = {
      {"tagged file", (dir_ / "tagged.flac").string(), Utf8ToWide(ztest::kFixtureTitle)},
      {"file without tags", (dir_ / "plain.flac").string(), u"plain"},
      {"station titled by its list", (dir_ / "radio.m3u8").string(), u"Station One"},
      {"station with its own name", (dir_ / "named.m3u8").string(), u"Named Station"},
      {"track in a ZIP archive", (dir_ / "album.zip").string(), u"song"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "titles" + std::to_string(run++);
    ztest::ScopedEnv data("LOCALAPPDATA", (dir_ / (name + ".data")).string().c_str());
    Player player;
    ConsoleOutputOptions output;  // played unheard
    output.deviceGiven = true;
    output.device = "null";
    ApplyConsoleOutputOptions(player, output, AppSettings());
    {
      SimProgram program(dir_ / (name + ".settings.json"), &player);
      ASSERT_TRUE(program.started);
      SkinApp& app = *program.app;
      app.SetSessionPath((dir_ / (name + ".session.json")).u16string());
      app.StartSession(nullptr, {c.path});
      program.system.Advance(2000);  // past the open timer
      ASSERT_TRUE(WaitPlaying(program, player)) << player.LastError();
      // The title settles once the Player's tags (or the station's name) came in.
      const auto line = [&] {
        MainWindowTextFacts facts;
        app.FillTextFacts(facts);
        return facts.title;
      };
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (line() != c.title && std::chrono::steady_clock::now() < until) {
        program.system.Advance(10);
        std::this_thread::yield();
      }
      EXPECT_EQ(WideToUtf8(line()), WideToUtf8(c.title));
      EXPECT_EQ(WideToUtf8(app.OverlayTexts().title), WideToUtf8(line()));
      EXPECT_EQ(WideToUtf8(app.NowPlayingTitleText()), WideToUtf8(line()));
      ztest::ClockPump pump(program.clock, 5);
      pump.Start();
      program.system.Destroy(program.window->Hwnd());
    }
  }
}

// A second start of the one-step kind hands a path over: the program's listener takes it before
// it answers, so the hand-off waits in the program's inbox once this returns.
bool HandOver(const std::string& lockFolder, const std::string& path) {
  const instance::SingleInstance lock(lockFolder);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = lock.SocketPath();
  if (socketPath.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string body = path + std::string(2, '\0');
  std::string message(8, '\0');
  for (int i = 0; i < 4; ++i) {
    message[static_cast<size_t>(i)] = static_cast<char>((instance::kHandOffTag >> (8 * i)) & 0xFF);
    message[static_cast<size_t>(4 + i)] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  }
  message += body;
  char answer = 0;
  const bool sent =
      connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
      write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size()) &&
      Readable(fd) && read(fd, &answer, 1) == 1;
  close(fd);
  return sent && answer == instance::kAck;
}

// How the newer list comes while the handed one opens.
enum class Arrival { HandOff, MainWindowDrop, OpenChooser };

const char* ArrivalName(Arrival arrival) {
  switch (arrival) {
    case Arrival::HandOff:
      return "hand-off";
    case Arrival::MainWindowDrop:
      return "main-window drop";
    case Arrival::OpenChooser:
      return "open chooser";
  }
  return "";
}

// The program started with list A; list B is handed over by a second start, and list C comes
// after it (a second start, a drop on the main window, the open chooser), the gap after B on the
// program's clock, while B's batch waits before playing or once it is done. The end is that of B
// and then C: C's entries in front of what the list held, its first playing. Only a second start
// within the open timer's wait joins B's batch, behind B, as a burst of starts opens one list.
TEST(SkinAppIntake, TheLastListToComePlays) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  const std::filesystem::path real = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(real.empty()) << ztest::FixtureError();
  ztest::TempDir dir;
  std::map<std::string, std::vector<std::u16string>> entries;
  for (const char* list : {"A", "B", "C"}) {
    std::string text = "#EXTM3U\n";
    for (int i = 1; i <= 3; ++i) {
      const std::string name = std::string(list) + std::to_string(i) + ".flac";
      std::filesystem::copy_file(real, dir / name);
      text += name + "\n";
      entries[list].push_back((dir / name).u16string());
    }
    ztest::WriteFile(dir / (std::string(list) + ".m3u8"), text);
  }
  const auto listOf = [&entries](std::initializer_list<const char*> lists) {
    std::vector<std::u16string> all;
    for (const char* list : lists) all.insert(all.end(), entries[list].begin(), entries[list].end());
    return all;
  };

  struct Case {
    Arrival arrival;
    int64_t gapMs;
    bool whileOpening;  // B's batch waits until C came
  };
  const Case cases[] = {
      {Arrival::HandOff, 0, false},       {Arrival::HandOff, 500, false},
      {Arrival::HandOff, 1500, false},    {Arrival::HandOff, 2500, false},
      {Arrival::HandOff, 500, true},      {Arrival::HandOff, 1500, true},
      {Arrival::HandOff, 2500, true},     {Arrival::MainWindowDrop, 500, true},
      {Arrival::OpenChooser, 500, true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ArrivalName(c.arrival)) + " " + std::to_string(c.gapMs) + " ms" +
                 (c.whileOpening ? " while B opens" : ""));
    const std::string name = "run" + std::to_string(run++);
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / (name + ".data")).string().c_str());
    const std::string lockFolder = (dir / (name + ".lock")).string();
    std::filesystem::create_directories(lockFolder);
    Player player;
    ConsoleOutputOptions output;  // played unheard
    output.deviceGiven = true;
    output.device = "null";
    ApplyConsoleOutputOptions(player, output, AppSettings());
    LoadGate gate;
    SimProgram program(dir / (name + ".settings.json"), &player,
                       [&gate](SkinAppServices& services) { gate.Install(services); });
    ASSERT_TRUE(program.started);
    SkinApp& app = *program.app;
    app.SetSessionPath((dir / (name + ".session.json")).u16string());
    auto held = std::make_unique<instance::SingleInstance>(lockFolder);
    ASSERT_EQ(held->Acquire({}), instance::AcquireResult::kFirstInstance);
    app.StartSession(std::move(held), {(dir / "A.m3u8").string()});
    program.system.Advance(2000);  // past the open timer: A plays
    ASSERT_EQ(app.Queue().items, entries["A"]);

    const auto handOff = [&](const char* list) {
      return HandOver(lockFolder, (dir / (std::string(list) + ".m3u8")).string());
    };
    const auto comeC = [&] {
      switch (c.arrival) {
        case Arrival::HandOff:
          EXPECT_TRUE(handOff("C"));
          break;
        case Arrival::MainWindowDrop:
          app.HandleMainWindowDrop({(dir / "C.m3u8").u16string()});
          break;
        case Arrival::OpenChooser: {
          const OneChoice chooser((dir / "C.m3u8").u16string());
          EXPECT_TRUE(app.OpenFilesCommand());
          break;
        }
      }
    };
    if (c.whileOpening) gate.Shut();
    const int64_t handedB = program.clock.NowMs();
    ASSERT_TRUE(handOff("B"));
    bool came = false;
    bool bWaited = false;
    {
      // C comes at its moment, once B's batch waits at the gate with B in the list (a loaded
      // machine may take longer to get there); the batch goes on at the round after.
      EachRound look(program.system, [&] {
        if (!c.whileOpening || came || program.clock.NowMs() - handedB < c.gapMs) return;
        if (app.Queue().items.empty() || app.Queue().items.front() != entries["B"][0]) return;
        came = true;
        bWaited = player.CurrentPath() != entries["B"][0];
        comeC();
        gate.Open();
      });
      ASSERT_TRUE(look.Watching());
      if (c.whileOpening) {
        for (int64_t waited = 0; !came && waited < kRunMs; waited += 100)
          program.system.Advance(100);
        ASSERT_TRUE(came);
        EXPECT_TRUE(bWaited) << "C came while B's batch waited";
        program.system.Advance(1000);
      } else {
        program.system.Advance(c.gapMs);
        comeC();
      }
    }
    program.system.Advance(1000);  // past the open timer
    const bool burst = c.arrival == Arrival::HandOff && !c.whileOpening &&
                       c.gapMs < static_cast<int64_t>(instance::kOpenBatchDelayMs);
    EXPECT_EQ(app.Queue().items, burst ? listOf({"B", "C", "A"}) : listOf({"C", "B", "A"}));
    const std::u16string first = burst ? entries["B"][0] : entries["C"][0];
    // The entry the program plays is C's first, and the Player plays it (its threads run in real
    // time, its output at the pace of the program's clock): polled while the clock moves on, then
    // looked at again a while later.
    const auto playsC = [&] {
      const int32_t index = app.Queue().index;
      return index >= 0 && static_cast<size_t>(index) < app.Queue().items.size() &&
             app.Queue().items[static_cast<size_t>(index)] == first &&
             player.CurrentPath() == first;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!playsC() && std::chrono::steady_clock::now() < until) {
      program.system.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    program.system.Advance(500);
    EXPECT_TRUE(playsC()) << "entry " << app.Queue().index << ", the Player at "
                          << WideToUtf8(player.CurrentPath());
    gate.Open();
    // The shut-down stops the Player, which waits on the program's clock: moved on meanwhile.
    ztest::ClockPump pump(program.clock, 5);
    pump.Start();
    program.system.Destroy(program.window->Hwnd());
  }
}

// A long list added to the shown list, dropped on the track list or chosen with the add chooser,
// is cleared of what the list holds and packed for the session off the UI thread, as an opened
// list is: the UI thread packs none of its entries, and the session's record holds it whole.
TEST(SkinAppIntake, ALongListAddedToTheShownListIsClearedAndPackedOffTheUiThread) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  PathList entries;
  std::string text = "#EXTM3U\n";
  for (size_t i = 0; i < MediaIntake::kShownCopyOffThreadPaths; ++i) {
    // Every entry twice: the repeats go with the clearing.
    const std::string entry = "album/" + std::to_string(i % 7) + "/t" + std::to_string(i) + ".flac";
    text += entry + "\n" + entry + "\n";
    entries.push_back((dir / entry).u16string());
  }
  ztest::WriteFile(dir / "long.m3u8", text);
  int run = 0;
  for (const Road road : {Road::TrackListDrop, Road::AddChooser}) {
    SCOPED_TRACE(RoadName(road));
    const std::string name = "run" + std::to_string(run++);
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / (name + ".data")).string().c_str());
    const std::u16string sessionPath = (dir / (name + ".session.json")).u16string();
    SimProgram program(dir / (name + ".settings.json"), nullptr);
    ASSERT_TRUE(program.started);
    SkinApp& app = *program.app;
    app.SetSessionPath(sessionPath);
    app.StartSession(nullptr, {});
    const uint64_t packedBefore = SessionPackedList::EntriesPackedOnThisThread();
    if (road == Road::TrackListDrop) {
      app.IntakeListDrop({(dir / "long.m3u8").u16string()}, true);
    } else {
      const OneChoice chooser((dir / "long.m3u8").u16string());
      EXPECT_TRUE(app.AddFilesCommand(-1));
    }
    EXPECT_EQ(app.Queue().items, entries);
    app.FlushSessionWrites();
    EXPECT_EQ(SessionPackedList::EntriesPackedOnThisThread(), packedBefore);
    SessionState saved;
    ASSERT_TRUE(SessionStore(sessionPath).Load(saved));
    EXPECT_TRUE(saved.items == entries) << saved.items.size() << " entries saved";
    program.system.Destroy(program.window->Hwnd());
  }
}

}  // namespace
