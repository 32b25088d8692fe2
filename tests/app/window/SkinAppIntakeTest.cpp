// The application's intake of handed-over paths on the simulated window system: a large batch
// shows its progress window, and a close of the main window while it shows (the desktop's close,
// sent to the window the progress window holds disabled) cancels the batch and closes the program;
// a long list comes into the session's record as the queue holds it; the first progress window
// never waits for the desktop's look.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/intake/MediaIntake.h"
#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/DialogAppearanceWatch.h"
#include "dialogs/DialogStyle.h"
#include "dialogs/ProgressWindow.h"
#include "engine/Player.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/FakePortal.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "windows/DialogTheme.h"
#include "windows/MainSkinWindow.h"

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
  SimProgram(const std::filesystem::path& settings, Player* player)
      : clockScope(clock), system(clock), scope(system) {
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = settings.u16string();
    services.exitProcess = [](int) {};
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

}  // namespace
