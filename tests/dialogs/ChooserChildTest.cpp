// The real zelvo-chooser on the X display (Xvfb in CI, inside a session bus), driven from the
// keyboard as a user would: a path typed into the location field and Enter, or Ctrl+A in the
// list of the folder it opened on and Enter. Each key goes once the chooser holds the keyboard and
// what the key before did shows (the chooser tells what its location field holds and how many
// files its list chose in properties of its window). Skipped without a display.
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
#include <functional>
#include <thread>

#include "dialogs/ChooserParent.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"
#include "support/KeyboardUser.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr int kFindPolls = 300;  // the chooser's window appears (GTK starts)
constexpr int kAttempts = 3;
constexpr int kEndWaitMs = 10000;  // a chooser's end after its player's (bounded, not a delay)
// A Return the chooser took shows within this bound; one that did not (GTK took it to close its
// completion list) goes again.
constexpr int kKeyShowsMs = 5000;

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
  if (!Shell("command -v xdotool >/dev/null")) {
    *why = "xdotool missing";
    return false;
  }
  if (zsys::GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) {
    *why = "no session bus (run inside dbus-run-session)";
    return false;
  }
  // The choosers started from here tell what their location field holds.
  ::setenv(ztest::kChooserShowFieldVariable, "1", 1);
  return true;
}

// Until the test ends (the chooser answered), against a hang: a chooser that did not answer
// gets the keys again.
void WaitForTheEnd(ztest::KeyboardUser& user, const std::atomic<bool>& done) {
  user.WaitFor([] { return false; }, done);
}

// After Return on a typed path: until what the key does shows (moved), Return goes again while
// the chooser holds the keyboard (GTK took the key to close its completion list). True once it
// shows.
bool ReturnUntil(ztest::KeyboardUser& user, uint64_t window, const std::function<bool()>& moved,
                 const std::atomic<bool>& done) {
  for (int i = 0; i < kAttempts && !done; ++i) {
    if (user.WaitFor(moved, done, kKeyShowsMs)) return true;
    if (user.HoldsKeyboard(window)) user.Press("Return");
  }
  return user.WaitFor(moved, done, kKeyShowsMs);
}

// Whether the chooser's field no longer holds text (GTK went into the folder, or the chooser
// is gone).
std::function<bool()> FieldLeft(ztest::KeyboardUser& user, uint64_t window, std::string text) {
  return [&user, window, text] {
    std::string field;
    return !user.ChooserField(window, &field) || field != text;
  };
}

// The chooser's question or refusal box once it shows and holds the keyboard (0: not until the
// test ended or the bound passed). Every box takes the keyboard itself, also without a window
// manager: the question whether to replace a file is the chooser's own whether the chooser or
// GTK's completion put the extension into the name.
uint64_t BoxWithKeyboard(ztest::KeyboardUser& user, uint64_t chooser,
                         const std::atomic<bool>& done) {
  uint64_t box = 0;
  if (!user.WaitFor([&] { return (box = user.MappedTransientFor(chooser)) != 0; }, done)) return 0;
  return user.WaitForKeyboard(box, false, done) ? box : 0;
}

// Escape in the box over the chooser, once it holds the keyboard; true once the box went and
// the chooser holds the keyboard again.
bool EscapeTheBox(ztest::KeyboardUser& user, uint64_t chooser, const std::atomic<bool>& done) {
  if (BoxWithKeyboard(user, chooser, done) == 0) return false;
  user.Press("Escape");
  return user.WaitFor(
      [&] { return user.MappedTransientFor(chooser) == 0 && user.HoldsKeyboard(chooser); }, done);
}

std::string ChooserProgram() { return WideToUtf8(zsys::ExecutableFolder()) + "/zelvo-chooser"; }

// Plays the user of the chooser titled title, opened on the folder of count files: finds its
// window, then either Escape (choose false) or Ctrl+A in its list and Return once the list chose
// every file. Until done; a chooser that did not answer gets the keys again, and one that took
// none of it is closed, so the test ends. The window the chooser is transient for is kept in
// transientFor.
void ChooseAll(const std::string& title, bool choose, int count, const std::atomic<bool>& done,
               uint64_t* transientFor) {
  ztest::KeyboardUser user;
  ASSERT_TRUE(user.Ok()) << "no display or no XTEST";
  const uint64_t window = user.WaitForWindow(title, done);
  if (window == 0) return;
  user.Watch(window);
  if (transientFor) *transientFor = user.TransientFor(window);
  for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
    if (!choose) {
      user.PressIn(window, "Escape", true, done);
    } else {
      user.PressIn(window, "ctrl+a", true, done);
      if (!user.WaitFor([&] { return user.ChooserSelected(window) == count; }, done)) continue;
      user.PressIn(window, "Return", true, done);
    }
    WaitForTheEnd(user, done);
  }
  if (!done) Shell("xdotool windowkill " + std::to_string(window));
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
  uint64_t transientFor = 0;
  std::thread user([&] { ChooseAll("Add files to the list", true, 2, done, &transientFor); });

  ChooserRequest request;
  request.kind = ChooserKind::AudioFiles;
  request.mode = "ADD";
  request.language = "en-US";
  request.folder = folder.string();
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
  EXPECT_EQ(transientFor, ownerId);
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
    std::thread user([&] { ChooseAll("Open files", !c.folder.empty(), 1, done, nullptr); });
    const int status =
        std::system((program + " --Pick-Audio-Files --lang=en-US '--folder=" + folder.string() +
                     "' 2>/dev/null")
                        .c_str());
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
  // "old.m3u8" as typed is a name GTK itself finds taken: its question is the chooser's too.
  const Case cases[] = {
      {"new", 0, (dir / "new.m3u8").string()}, {"old", 1, ""}, {"old.m3u8", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "answer";
    std::atomic<bool> done{false};
    bool asked = false;
    std::string how;  // what the typing left, for a failure's message
    std::thread user([&] {
      ztest::KeyboardUser keyboard;
      ASSERT_TRUE(keyboard.Ok());
      const uint64_t window = keyboard.WaitForWindow("Export as M3U8", done);
      if (window == 0) return;
      // The name field shows from the start, holding the suggested name.
      ztest::ChooserTyper typer(keyboard, window, (dir / c.name).string(), {.openField = false});
      // A name that is there is asked about first: Escape in the question, then in the chooser.
      const bool typed = typer.Run(done);
      std::string field;
      keyboard.ChooserField(window, &field);
      how = "typed " + std::to_string(typed) + " after " + std::to_string(typer.Restarts()) +
            " restarts, the field then \"" + field + "\"";
      // Return again while nothing came of it (GTK took it to close its completion list).
      const auto answered = [&] {
        return keyboard.MappedTransientFor(window) != 0 || !keyboard.HoldsKeyboard(window);
      };
      const bool returned = typed && ReturnUntil(keyboard, window, answered, done);
      if (returned) {
        const uint64_t box = keyboard.MappedTransientFor(window);
        how += box != 0 ? ", a box showed" : ", the chooser let go of the keyboard";
        keyboard.ChooserField(window, &field);
        how += " with the field \"" + field + "\"";
      } else {
        keyboard.ChooserField(window, &field);
        how += ", Return brought nothing, the field then \"" + field + "\"";
      }
      if (returned && EscapeTheBox(keyboard, window, done)) {
        asked = true;
        keyboard.Press("Escape");
      } else if (returned) {
        how += ", Escape did not close the box";
      }
      WaitForTheEnd(keyboard, done);
      if (!done) Shell("xdotool windowkill " + std::to_string(window));
    });
    const int status = std::system(
        (program + " --save-m3u8 --name=mix --lang=en-US --out=" + out.string() + " 2>/dev/null")
            .c_str());
    done = true;
    user.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    EXPECT_EQ(asked, c.code == 1) << how;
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
      ztest::KeyboardUser keyboard;
      ASSERT_TRUE(keyboard.Ok());
      const uint64_t window = keyboard.WaitForWindow("Open files", done);
      if (window == 0) return;
      // Nobody hands it the keyboard: the keys go once it took it.
      ztest::ChooserTyper typer(keyboard, window, file.string(), {.giveFocus = false});
      if (typer.Run(done))
        ReturnUntil(keyboard, window, FieldLeft(keyboard, window, file.string()), done);
      WaitForTheEnd(keyboard, done);
      // A chooser that took none of it is closed, so the test ends.
      if (!done) Shell("xdotool windowkill " + std::to_string(window));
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
    bool refused = false;
    std::thread user([&] {
      ztest::KeyboardUser keyboard;
      ASSERT_TRUE(keyboard.Ok());
      const uint64_t window = keyboard.WaitForWindow("Choose a folder", done);
      if (window == 0) return;
      if (c.madeMeanwhile) fs::create_directories(c.typed);
      // One Return, once the field holds the typed folder exactly: the chooser answers it, or
      // says why not (and logs it) in a box that goes with Escape; the chooser then stays until
      // it is closed as a window manager closes it. A Return GTK took to close its completion
      // list goes again.
      ztest::ChooserTyper typer(keyboard, window, c.typed.string());
      const auto answered = [&] {
        return keyboard.MappedTransientFor(window) != 0 || !keyboard.HoldsKeyboard(window);
      };
      if (typer.Run(done) && ReturnUntil(keyboard, window, answered, done) && !reason.empty() &&
          keyboard.WaitFor(
              [&] { return ztest::ReadFile(errors).find(reason) != std::string::npos; }, done) &&
          EscapeTheBox(keyboard, window, done)) {
        refused = true;
        ztest::X11WindowHarness::RequestClose(static_cast<unsigned long>(window));
      }
      WaitForTheEnd(keyboard, done);
      if (!done) Shell("xdotool windowkill " + std::to_string(window));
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
    EXPECT_EQ(refused, c.refusal != nullptr);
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
    ztest::KeyboardUser keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const uint64_t window = keyboard.WaitForWindow("Choose a folder", done);
    if (window == 0) return;
    ztest::ReadShownPlace(window, &place);
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
      keyboard.PressIn(window, "Escape", true, done);
      WaitForTheEnd(keyboard, done);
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
  std::thread user([&] { ChooseAll("Open files", true, 1, done, nullptr); });
  ChooserRequest request;
  request.language = "en-US";
  request.folder = folder.string();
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
    ztest::KeyboardUser keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const uint64_t window = keyboard.WaitForWindow("Export as M3U8", done);
    if (window == 0) return;
    keyboard.Watch(window);
    // The suggested name is taken with Return, once the name field holds it.
    std::string field;
    if (keyboard.WaitFor([&] { return keyboard.ChooserField(window, &field) && field == "mix"; },
                         done))
      keyboard.PressIn(window, "Return", true, done);
    WaitForTheEnd(keyboard, done);
    if (!done) Shell("xdotool windowkill " + std::to_string(window));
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
