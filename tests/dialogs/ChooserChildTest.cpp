// The real zelvo-chooser on the X display (Xvfb in CI, inside a session bus), driven with xdotool
// as a user would: Ctrl+L, a typed folder, Enter, Ctrl+A, Enter. Skipped without a display.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "dialogs/ChooserParent.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr int kFindPolls = 300;   // the chooser's window appears (GTK starts)
constexpr int kSettlePolls = 5;   // between keys, for the chooser to take them
constexpr int kAnswerPolls = 50;  // after the last key, before the keys are tried again
constexpr int kAttempts = 3;
constexpr int kEndWaitMs = 10000;  // a chooser's end after its player's (bounded, not a delay)

// The first line a command prints ("" when none or it failed).
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  if (std::fgets(buffer, sizeof buffer, pipe)) out = buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

void Pause(int polls, const std::atomic<bool>& done) {
  for (int i = 0; i < polls && !done; ++i) std::this_thread::sleep_for(kPoll);
}

bool HaveTools(std::string* why) {
  if (!zwin::X11WindowSystem::Available(why)) return false;
  if (!Shell("command -v xdotool >/dev/null && command -v xprop >/dev/null")) {
    *why = "xdotool or xprop missing";
    return false;
  }
  if (zsys::GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) {
    *why = "no session bus (run inside dbus-run-session)";
    return false;
  }
  return true;
}

// The chooser titled title once it shows ("" when it did not, or done came first).
std::string FindChooser(const std::string& title, const std::atomic<bool>& done) {
  std::string window;
  for (int i = 0; i < kFindPolls && window.empty() && !done; ++i) {
    window = Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    if (window.empty()) std::this_thread::sleep_for(kPoll);
  }
  return window;
}

// Types a path into the location field of the chooser that has the keyboard, and Return.
void TypePath(const std::string& path, const std::atomic<bool>& done) {
  Shell("xdotool key ctrl+l");
  Pause(kSettlePolls, done);
  Shell("xdotool key ctrl+a");
  Shell("xdotool type --delay 0 /");
  Pause(kSettlePolls, done);
  Shell("xdotool type --delay 0 '" + path.substr(1) + "'");
  Pause(kSettlePolls, done);
  Shell("xdotool key Return");
}

std::string ChooserProgram() { return WideToUtf8(zsys::ExecutableFolder()) + "/zelvo-chooser"; }

// Plays the user of the chooser titled title: finds its window, then either Escape (folder
// empty) or Ctrl+L, the folder typed, Enter, Ctrl+A, Enter. Until done, or it closes the chooser.
void ChooseAllIn(const std::string& title, const fs::path& folder, const std::atomic<bool>& done,
                 std::string* transientFor) {
  std::string window;
  for (int i = 0; i < kFindPolls && window.empty() && !done; ++i) {
    window = Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    if (window.empty()) std::this_thread::sleep_for(kPoll);
  }
  if (window.empty()) return;
  if (transientFor) *transientFor = Output("xprop -id " + window + " WM_TRANSIENT_FOR");
  const std::string key = "xdotool key --window " + window + " ";
  // ASCII only is typed (a keymap change for other characters can drop keys); a keystroke
  // the chooser missed leaves it open, and the keys are tried again.
  for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
    // Without a window manager the keyboard focus stays where it was: give it to the chooser.
    Shell("xdotool windowfocus --sync " + window);
    if (folder.empty()) {
      Shell("xdotool key Escape");
      Pause(kAnswerPolls, done);
      continue;
    }
    Shell(key + "ctrl+l");
    Pause(kSettlePolls, done);
    Shell("xdotool type --delay 0 /");
    Pause(kSettlePolls, done);
    Shell("xdotool type --delay 0 '" + folder.string().substr(1) + "/'");
    Pause(kSettlePolls, done);
    Shell("xdotool key Delete Return");
    Pause(kSettlePolls, done);
    Shell("xdotool key ctrl+a Return");
    Pause(kAnswerPolls, done);
  }
  // A chooser that took none of it is closed, so the test ends.
  if (!done) Shell("xdotool windowkill " + window);
}

}  // namespace

TEST(ChooserChild, ChosenFilesComeBackToTheOwnerThroughTheRealChooser) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  ztest::TempDir dir;
  const fs::path folder = dir / "pick";
  ztest::WriteFile(folder / "歌 a'b.flac", "x");
  ztest::WriteFile(folder / "two.mp3", "x");

  ztest::X11WindowHarness x11;
  zwin::X11WindowSystem& system = x11.X11();
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"chooser-owner", false});
  zwin::WindowParams params;
  params.className = "chooser-owner";
  params.rect = {100, 100, 500, 400};
  params.title = "chooser owner";
  const zwin::WindowHandle owner = system.Create(params, std::make_shared<zwin::WindowHandler>());
  ASSERT_NE(owner, 0u);
  system.Show(owner, zwin::ShowCommand::Show);
  system.Sync();
  const uint64_t ownerId = NativeOwnerId(owner);
  ASSERT_NE(ownerId, 0u);

  std::atomic<bool> done{false};
  std::string transientFor;
  std::thread user([&] { ChooseAllIn("Add files to the list", folder, done, &transientFor); });

  ChooserRequest request;
  request.kind = ChooserKind::AudioFiles;
  request.mode = "ADD";
  request.language = "en-US";
  std::vector<std::u16string> paths;
  ChildChooserService service(u"", Utf8ToWide((dir / "last-folder").string()));
  const bool chosen = service.Choose(owner, request, &paths);
  done = true;
  user.join();
  EXPECT_TRUE(chosen);
  EXPECT_EQ(service.LastExitCode(), 0);
  std::sort(paths.begin(), paths.end());
  const std::vector<std::u16string> expected = {Utf8ToWide((folder / "two.mp3").string()),
                                                Utf8ToWide((folder / "歌 a'b.flac").string())};
  EXPECT_EQ(paths, expected);
  char id[32];
  std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(ownerId));
  EXPECT_NE(transientFor.find(id), std::string::npos) << transientFor;
  system.Destroy(owner);
}

TEST(ChooserChild, WithoutADisplayTheChildFailsAtOnce) {
  const std::string program = WideToUtf8(zsys::ExecutableFolder()) + "/zelvo-chooser";
  ztest::TempDir dir;
  struct Case {
    std::string args;
    int code;
  };
  const Case cases[] = {
      {"--pick-audio-files --out=" + (dir / "r").string(), 2},
      {"--out=x", 2},
  };
  for (const Case& c : cases) {
    const int status = std::system(
        ("env -u DISPLAY -u WAYLAND_DISPLAY " + program + " " + c.args + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args;
  }
  EXPECT_FALSE(fs::exists(dir / "r"));
}

// The chooser never outlives the player that asked for it. One started for a player that is
// already gone shows nothing and counts as a cancel (before it even looks for a display); one on
// screen when its player ends by SIGTERM ends with it.
TEST(ChooserChild, TheChooserEndsWithItsPlayer) {
  const std::string program = ChooserProgram();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const int status =
      std::system(("env -u DISPLAY -u WAYLAND_DISPLAY " + program +
                   " --pick-folder --parent=" + std::to_string(gone) + " 2>/dev/null")
                      .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  // The player: a shell that starts the chooser for itself in the background, tells the chooser's
  // process id and waits for it.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const std::string script =
      program + " --pick-folder --lang=en-US --parent=$$ 2>/dev/null & echo $!; wait";
  const pid_t player = ::fork();
  if (player == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(player, 0);
  ::close(pipeFds[1]);
  std::string line;
  char c = 0;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipeFds[0]);
  const pid_t chooser = static_cast<pid_t>(std::atoi(line.c_str()));
  ASSERT_GT(chooser, 0) << line;
  // Its window shows: GTK runs, the chooser is past its start.
  const std::atomic<bool> never{false};
  std::string window;
  for (int i = 0; i < kFindPolls && window.empty(); ++i) {
    window =
        Output("xdotool search --onlyvisible --pid " + std::to_string(chooser) + " 2>/dev/null");
    if (window.empty()) Pause(1, never);
  }
  EXPECT_FALSE(window.empty());

  ASSERT_EQ(::kill(player, SIGTERM), 0);
  int playerStatus = 0;
  ::waitpid(player, &playerStatus, 0);
  EXPECT_TRUE(WIFSIGNALED(playerStatus));
  // The chooser ends with it (a process no longer there has ended too).
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, chooser, 0u));
  bool ended = pidfd < 0;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ended = ::poll(&p, 1, kEndWaitMs) == 1;
    ::close(pidfd);
  }
  EXPECT_TRUE(ended);
  if (!ended) ::kill(chooser, SIGKILL);
}

TEST(ChooserChild, WithoutAResultFileAChoiceExitsTwoAndACancelOne) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  ztest::TempDir dir;
  const fs::path folder = dir / "pick";
  ztest::WriteFile(folder / "one.flac", "x");
  const std::string program = WideToUtf8(zsys::ExecutableFolder()) + "/zelvo-chooser";
  struct Case {
    fs::path folder;  // empty: cancel
    int code;
  };
  const Case cases[] = {{folder, 2}, {fs::path(), 1}};
  for (const Case& c : cases) {
    std::atomic<bool> done{false};
    std::thread user([&] { ChooseAllIn("Open files", c.folder, done, nullptr); });
    const int status =
        std::system((program + " --Pick-Audio-Files --lang=en-US 2>/dev/null").c_str());
    done = true;
    user.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.folder;
  }
}

TEST(ChooserChild, TheSaveChooserAddsTheListExtensionAndAsksBeforeReplacing) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  ztest::TempDir dir;
  ztest::WriteFile(dir / "old.m3u8", "#EXTM3U\n");
  const std::string program = WideToUtf8(zsys::ExecutableFolder()) + "/zelvo-chooser";
  struct Case {
    const char* name;
    int code;  // the second Escape cancels the chooser when a question held it open
    std::string answer;
  };
  const Case cases[] = {{"new", 0, (dir / "new.m3u8").string()}, {"old", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "answer";
    std::atomic<bool> done{false};
    std::thread user([&] {
      std::string window;
      for (int i = 0; i < kFindPolls && window.empty() && !done; ++i) {
        window = Output("xdotool search --onlyvisible --name '^Export as M3U8$' 2>/dev/null");
        if (window.empty()) std::this_thread::sleep_for(kPoll);
      }
      if (window.empty()) return;
      Shell("xdotool windowfocus --sync " + window + " key ctrl+a");
      Pause(kSettlePolls, done);
      Shell("xdotool type --delay 0 /");
      Pause(kSettlePolls, done);
      Shell("xdotool type --delay 0 '" + (dir / c.name).string().substr(1) + "'");
      Pause(kSettlePolls, done);
      Shell("xdotool key Delete Return");
      Pause(kAnswerPolls, done);
      for (int i = 0; i < 2 && !done; ++i) {
        Shell("xdotool key Escape");
        Pause(kAnswerPolls, done);
      }
      if (!done) Shell("xdotool windowkill " + window);
    });
    const int status = std::system(
        (program + " --save-m3u8 --name=mix --lang=en-US --out=" + out.string() + " 2>/dev/null")
            .c_str());
    done = true;
    user.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    const std::string answer = c.code == 0 ? ztest::ReadFile(out) : "";
    EXPECT_EQ(answer, c.answer.empty() ? "" : c.answer + "\n");
    EXPECT_EQ(ztest::ReadFile(dir / "old.m3u8"), "#EXTM3U\n");
    fs::remove(out);
  }
}

// The chooser takes the keyboard from its owner when it shows, without a window manager as under
// one: keys typed then (nobody hands it the focus) reach it, and the typed file is the answer.
TEST(ChooserChild, TheChooserTakesTheKeyboardUnderEveryDesktop) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  for (const ztest::WindowManager manager :
       {ztest::WindowManager::Absent, ztest::WindowManager::Openbox, ztest::WindowManager::Xfwm4}) {
    SCOPED_TRACE(ztest::WindowManagerName(manager));
    ztest::PrivateXServer server(manager);
    ASSERT_TRUE(server.Ok()) << server.Error();
    ztest::TempDir dir;
    const fs::path file = dir / "pick" / "one.flac";
    ztest::WriteFile(file, "x");

    ztest::X11WindowHarness x11;
    zwin::X11WindowSystem& system = x11.X11();
    zwin::ScopedWindowSystem scope(system);
    system.RegisterClass({"chooser-owner", false});
    zwin::WindowParams params;
    params.className = "chooser-owner";
    params.rect = {100, 100, 500, 400};
    params.title = "chooser owner";
    const zwin::WindowHandle owner = system.Create(params, std::make_shared<zwin::WindowHandler>());
    ASSERT_NE(owner, 0u);
    system.Show(owner, zwin::ShowCommand::Show);
    system.SetFocus(owner);
    EXPECT_TRUE(x11.RunUntil([&] { return ztest::FocusedWindow() == NativeOwnerId(owner); }));

    std::atomic<bool> done{false};
    std::thread user([&] {
      const std::string window = FindChooser("Open files", done);
      if (window.empty()) return;
      // Keys the chooser missed (it was still coming up) go again.
      for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
        TypePath(file.string(), done);
        Pause(kAnswerPolls, done);
      }
      // A chooser that took none of it is closed, so the test ends.
      if (!done) Shell("xdotool windowkill " + window);
    });
    ChooserRequest request;
    request.language = "en-US";
    std::vector<std::u16string> paths;
    ChildChooserService service(u"", Utf8ToWide((dir / "last-folder").string()));
    const bool chosen = service.Choose(owner, request, &paths);
    done = true;
    user.join();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(paths, std::vector<std::u16string>{Utf8ToWide(file.string())});
    system.Destroy(owner);
  }
}

// A typed folder and Return in the folder chooser answer that very folder as typed (never GTK's
// completion of it), and the chooser makes no folder: one that is not there, or was made after
// the chooser opened, is refused with the reason, and the chooser stays until cancelled.
TEST(ChooserChild, TheFolderChooserTakesATypedFolderAndMakesNone) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  ztest::TempDir dir;
  const fs::path row = dir / "Cedar Row";
  fs::create_directories(row / "Album 1");
  fs::create_directories(row / "Album 2");
  struct Case {
    const char* name;
    fs::path typed;
    bool madeMeanwhile;  // the typed folder is made after the chooser showed
    int code;
    const char* refusal;  // the reason's text key; null: taken
  };
  const Case cases[] = {
      {"a folder with folders", row, false, 0, nullptr},
      {"one of those", row / "Album 2", false, 0, nullptr},
      {"not there", row / "Album", false, 1, "dlg.chooser.no_folder"},
      {"made meanwhile", row / "Late", true, 1, "dlg.chooser.folder_made_later"},
  };
  SetUiLanguage("en-US");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "answer";
    const fs::path errors = dir / "errors";
    const std::string reason =
        c.refusal ? WideToUtf8(LocalizeFormat1(c.refusal, Utf8ToWide(c.typed.string()))) : "";
    std::atomic<bool> done{false};
    std::thread user([&] {
      const std::string window = FindChooser("Choose a folder", done);
      if (window.empty()) return;
      if (c.madeMeanwhile) fs::create_directories(c.typed);
      // Keys go once it has the keyboard and its list has settled (a Return before it took the
      // typed path would choose the folder selected in the list).
      for (int i = 0; i < kFindPolls && !done; ++i) {
        if (ztest::FocusedWindow() == std::stoull(window)) break;
        Pause(1, done);
      }
      Pause(kAnswerPolls / 2, done);
      for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
        Shell("xdotool windowfocus --sync " + window);
        TypePath(c.typed.string(), done);
        // The reason shows (and is logged): its box goes with Escape, and the chooser stays
        // until it is closed as a window manager closes it.
        for (int i = 0; i < kAnswerPolls && !done; ++i) {
          if (!reason.empty() && ztest::ReadFile(errors).find(reason) != std::string::npos) {
            Shell("xdotool key Escape");
            Pause(kSettlePolls, done);
            for (int j = 0; j < kAnswerPolls && !done; ++j) {
              if (ztest::FocusedWindow() == std::stoull(window)) break;
              Pause(1, done);
            }
            ztest::X11WindowHarness::RequestClose(std::stoul(window));
            Pause(kAnswerPolls, done);
            attempt = kAttempts;
            break;
          }
          Pause(1, done);
        }
      }
      if (!done) Shell("xdotool windowkill " + window);
    });
    const int status =
        std::system((ChooserProgram() + " --pick-folder --lang=en-US --folder='" + dir.Str() +
                     "' --out='" + out.string() + "' 2>'" + errors.string() + "'")
                        .c_str());
    done = true;
    user.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code) << ztest::ReadFile(errors);
    EXPECT_EQ(fs::exists(out) ? ztest::ReadFile(out) : "",
              c.code == 0 ? c.typed.string() + "\n" : "");
    if (c.refusal) {
      EXPECT_NE(ztest::ReadFile(errors).find(reason), std::string::npos) << ztest::ReadFile(errors);
    }
    // Nothing was made: the folder holds what it held (and the folder made meanwhile).
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(row)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"Album 1", "Album 2"};
    if (fs::exists(row / "Late")) expected.push_back("Late");
    EXPECT_EQ(names, expected);
    fs::remove(out);
  }
}

// With two monitors side by side the chooser opens whole on the one its owner is on (the second
// here), centred on the owner as far as that monitor allows.
TEST(ChooserChild, TheChooserOpensOnItsOwnersMonitor) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  if (!Shell("command -v xrandr >/dev/null")) GTEST_SKIP() << "xrandr missing";
  ztest::PrivateXServer server(ztest::WindowManager::Absent);
  ASSERT_TRUE(server.Ok()) << server.Error();
  // The server's one screen (2560x1600) declared as two monitors of 1280x1600.
  ASSERT_TRUE(
      Shell("xrandr --setmonitor left 1280/338x1600/423+0+0 screen >/dev/null && "
            "xrandr --setmonitor right 1280/338x1600/423+1280+0 none >/dev/null"));
  constexpr int kSecondLeft = 1280;
  constexpr int kSecondRight = 2560;
  constexpr int kHeight = 1600;

  ztest::X11WindowHarness x11;
  zwin::X11WindowSystem& system = x11.X11();
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"chooser-owner", false});
  zwin::WindowParams params;
  params.className = "chooser-owner";
  // Near the second monitor's left edge: centred on it, the chooser would reach the first.
  params.rect = {kSecondLeft + 20, 300, kSecondLeft + 420, 600};
  params.title = "chooser owner";
  const zwin::WindowHandle owner = system.Create(params, std::make_shared<zwin::WindowHandler>());
  ASSERT_NE(owner, 0u);
  system.Show(owner, zwin::ShowCommand::Show);
  system.Sync();

  std::atomic<bool> done{false};
  ztest::ShownPlace place;
  std::thread user([&] {
    const std::string window = FindChooser("Choose a folder", done);
    if (window.empty()) return;
    ztest::ReadShownPlace(std::stoull(window), &place);
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
      Shell("xdotool windowfocus --sync " + window + " key Escape");
      Pause(kAnswerPolls, done);
    }
  });
  ztest::TempDir dir;
  ChooserRequest request;
  request.kind = ChooserKind::Folder;
  request.language = "en-US";
  std::vector<std::u16string> paths;
  ChildChooserService service(u"", Utf8ToWide((dir / "last-folder").string()));
  EXPECT_FALSE(service.Choose(owner, request, &paths));
  done = true;
  user.join();
  ASSERT_GT(place.width, 0);
  EXPECT_GE(place.left, kSecondLeft);
  EXPECT_LE(place.left + place.width, kSecondRight);
  EXPECT_GE(place.top, 0);
  EXPECT_LE(place.top + place.height, kHeight);
  system.Destroy(owner);
}

// A name that is not UTF-8 is listed by the audio chooser's filter, and the answer is the file's
// bytes: the path the player gets opens that very file.
TEST(ChooserChild, ANameThatIsNotUtf8IsListedAndComesBackByItsBytes) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  ztest::TempDir dir;
  const fs::path folder = dir / "pick";
  ztest::WriteFile(folder / "caf\xE9.flac", "raw name");
  ztest::WriteFile(folder / "notes.txt", "not audio");

  std::atomic<bool> done{false};
  std::thread user([&] { ChooseAllIn("Open files", folder, done, nullptr); });
  ChooserRequest request;
  request.language = "en-US";
  std::vector<std::u16string> paths;
  ChildChooserService service(u"", Utf8ToWide((dir / "last-folder").string()));
  const bool chosen = service.Choose(0, request, &paths);
  done = true;
  user.join();
  EXPECT_TRUE(chosen);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], PathFromBytes((folder / "caf\xE9.flac").string()));
  EXPECT_EQ(ztest::ReadFile(fs::path(PathToBytes(paths[0]))), "raw name");
}

// --help prints every switch, in the language asked for, and needs no display.
TEST(ChooserChild, HelpNamesEverySwitch) {
  ztest::TempDir dir;
  const fs::path out = dir / "usage";
  EXPECT_EQ(Output("env -u DISPLAY " + ChooserProgram() + " --help --lang=de-DE > '" +
                   out.string() + "'; echo $?"),
            "0");
  SetUiLanguage("de-DE");
  const std::string usage = ChooserUsage();
  SetUiLanguage("en-US");
  EXPECT_EQ(ztest::ReadFile(out), usage);
}

// A save name in a folder whose name is not UTF-8 comes back with that folder's bytes and the
// list extension added.
TEST(ChooserChild, ASaveNameKeepsTheBytesOfItsFolder) {
  std::string why;
  if (!HaveTools(&why)) GTEST_SKIP() << why;
  ztest::TempDir dir;
  const fs::path folder = dir / "d\xE9";
  fs::create_directories(folder);
  const fs::path out = dir / "answer";
  std::atomic<bool> done{false};
  std::thread user([&] {
    const std::string window = FindChooser("Export as M3U8", done);
    if (window.empty()) return;
    // The suggested name is taken with Return; a Return the chooser missed goes again.
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
      Shell("xdotool windowfocus --sync " + window + " key Return");
      Pause(kAnswerPolls, done);
    }
    if (!done) Shell("xdotool windowkill " + window);
  });
  const int status = std::system(
      (ChooserProgram() + " --save-m3u8 --name=mix --lang=en-US '--folder=" + folder.string() +
       "' '--out=" + out.string() + "' 2>/dev/null")
          .c_str());
  done = true;
  user.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ztest::ReadFile(out), (folder / "mix.m3u8").string() + "\n");
}
