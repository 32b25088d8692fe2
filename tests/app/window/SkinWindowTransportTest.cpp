// The running program under X (Xvfb in CI): three files play on the ALSA null device and Ctrl+Right
// moves to the next one, as the runtime log's heartbeat lines show.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/LogMatch.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"

extern char** environ;

namespace skin_window_transport_test {

namespace fs = std::filesystem;

namespace {

// Silent files that play in real time (the null device keeps the stream's pace): each lasts far
// longer than the waits below, so the first one is still playing when the key arrives.
constexpr int kTrackSeconds = 300;
constexpr auto kWaitLimit = std::chrono::seconds(30);

std::string RuntimeLogText(const fs::path& dataBase) {
  const fs::path logs = dataBase / "Zelvo Music Suite" / "logs";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(logs, ec)) {
    if (e.path().filename().string().rfind("runtime-", 0) != 0) continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return {};
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Polls the log until it holds needle count times or the limit passed (real time: the program
// runs on its own).
bool WaitForLog(const fs::path& dataBase, const std::string& needle, size_t count = 1) {
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  while (std::chrono::steady_clock::now() < until) {
    if (Count(RuntimeLogText(dataBase), needle) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts the program with the arguments, its data, desktop and runtime folders below dataBase (a
// run of its own: another instance elsewhere on the machine never takes its files) and stderr
// into a file.
pid_t StartProgram(const fs::path& program, std::vector<std::string> args, const fs::path& dataBase,
                   const fs::path& errFile) {
  const char* display = std::getenv("DISPLAY");
  const fs::path runtime = dataBase / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::vector<std::string> own = {
      "LOCALAPPDATA=" + dataBase.string(), std::string("DISPLAY=") + (display ? display : ""),
      "XDG_RUNTIME_DIR=" + runtime.string(), "XDG_DATA_HOME=" + (dataBase / "xdg-data").string(),
      "XDG_CONFIG_HOME=" + (dataBase / "xdg-config").string()};
  std::vector<std::string> env = own;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = false;
    for (const std::string& o : own) {
      replaced = replaced || v.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
    }
    if (!replaced) env.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string programText = program.string();
  std::vector<char*> argv = {programText.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void StopProgram(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(SkinWindowTransport, CtrlRightMovesToTheNextTrack) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string out;
  ASSERT_TRUE(ztest::HaveTool("xdotool"));

  ztest::TempDir dir;
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    const std::string path = (dir / ("t" + std::to_string(i) + ".flac")).string();
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t " +
                                 std::to_string(kTrackSeconds) + " " + path));
    files.push_back(path);
  }
  const pid_t pid = StartProgram(program, files, dir.Path(), dir / "stderr.txt");
  ASSERT_GT(pid, 0);

  const bool first = WaitForLog(dir.Path(), "HB state=Playing idx=0/3");
  bool second = false;
  if (first) {
    // The program's own main window: others on the display may bear the same name.
    EXPECT_EQ(
        ztest::RunCommand("w=$(xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^Zelvo Music Suite$' | head -1) && "
                              "xdotool windowfocus --sync \"$w\" && xdotool key ctrl+Right",
                          out),
        0)
        << out;
    second = WaitForLog(dir.Path(), "HB state=Playing idx=1/3");
  }
  // The GL renderer is named once the renderer started (on its own thread, slow on a busy
  // machine): the heartbeat comes every second.
  const bool renderer = second && WaitForLog(dir.Path(), " gl=\"");
  StopProgram(pid);
  const std::string log = RuntimeLogText(dir.Path());
  EXPECT_TRUE(first) << log;
  EXPECT_TRUE(second) << log;
  EXPECT_NE(log.find("NOTE play_at_begin index=1 skipDir=1"), std::string::npos) << log;
  EXPECT_NE(log.find("path=\"" + files[1] + "\""), std::string::npos) << log;
  // The heartbeat names what runs here: the window system, the GL renderer and the sound system.
  EXPECT_TRUE(renderer) << log;
  EXPECT_TRUE(ztest::SearchMatch(log,
                                 "HB state=Playing [^\n]* win=X11 gl=\"[^\"\n]+\" [^\n]* "
                                 "backend=FFmpeg/ALSA[^ ]* "))
      << log;
}

// A list of many deleted files opened at start: the skip walk goes over them between the window's
// rounds, and a termination signal or a close of the main window in the middle of it ends the
// program (with the signal's status, or 0) before the walk is through.
TEST(SkinWindowTransport, ASignalOrACloseEndsALongSkipWalk) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no program at " << program;
  ASSERT_TRUE(ztest::HaveTool("xdotool"));
  constexpr size_t kMissing = 100'000;
  struct Case {
    const char* name;
    bool signal;
    int status;
  };
  for (const Case& c : {Case{"SIGTERM", true, 128 + SIGTERM}, Case{"close", false, 0}}) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    fs::create_directories(dir / "music");
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 5 " +
                                 (dir / "music" / "last.flac").string()));
    std::string list;
    for (size_t i = 0; i < kMissing; ++i) list += "m" + std::to_string(i) + ".flac\n";
    list += "last.flac\n";
    std::ofstream(dir / "music" / "missing.m3u8", std::ios::binary) << list;
    const pid_t pid = StartProgram(program, {(dir / "music" / "missing.m3u8").string()}, dir.Path(),
                                   dir / "stderr.txt");
    ASSERT_GT(pid, 0);
    const bool walking = WaitForLog(dir.Path(), "TryPlayCurrentOrSkip: skip unplayable");
    if (c.signal || !walking) {
      kill(pid, SIGTERM);
    } else {
      const std::string window = ztest::ProcessWindow(pid, "^Zelvo Music Suite$", 30000);
      EXPECT_FALSE(window.empty());
      if (!window.empty()) ztest::X11WindowHarness::RequestClose(std::stoul(window));
    }
    // A bound against a hang only; how soon it ends is measured by hand.
    int status = ztest::WaitExit(pid, 60000);
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const std::string log = RuntimeLogText(dir.Path());
    EXPECT_TRUE(walking) << log.substr(0, 4000);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(log.find("SkinApp::Shutdown begin"), std::string::npos);
    // The walk named its first entries only, and ended where the stop found it (its count of the
    // entries passed over, said as it ends, is short of the list).
    EXPECT_LE(Count(log, "TryPlayCurrentOrSkip: skip unplayable"), 20u);
    const std::string passed = "TryPlayCurrentOrSkip: passed over ";
    if (const size_t at = log.find(passed); at != std::string::npos) {
      EXPECT_LT(std::stoul(log.substr(at + passed.size())), kMissing);
    }
    EXPECT_EQ(log.find("TryPlayCurrentOrSkip: playing after skip"), std::string::npos);
  }
}

// A stream that cannot be opened (the server answers 404), typed into the open-URL prompt, becomes
// the URL list and opens on a pool task without holding up the window; its failure shows one box
// and nothing else starts.
TEST(SkinWindowTransport, AStreamThatCannotOpenShowsOneBoxAndTheQueueStays) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string out;
  ASSERT_TRUE(ztest::HaveTool("xdotool"));
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse missing;
  missing.status = 404;
  missing.body = "not here";
  server.Serve("/missing.mp3", missing);
  ztest::TempDir dir;
  const std::string local = (dir / "before.flac").string();
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t " +
                               std::to_string(kTrackSeconds) + " " + local));
  const pid_t pid = StartProgram(program, {local}, dir.Path(), dir / "stderr.txt");
  ASSERT_GT(pid, 0);
  const bool playing = WaitForLog(dir.Path(), "HB state=Playing idx=0/1");
  bool failed = false;
  bool settled = false;
  if (playing) {
    // Ctrl+U, then the address typed into the prompt (found by its title in any language).
    EXPECT_EQ(
        ztest::RunCommand("w=$(xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^Zelvo Music Suite$' | head -1) && "
                              "xdotool windowfocus --sync \"$w\" key ctrl+u && "
                              "p=$(xdotool search --sync --all --onlyvisible --pid " +
                              std::to_string(pid) +
                              " --name 'URL|网址|網址' | head -1) && "
                              "xdotool windowfocus --sync \"$p\" type '" +
                              server.Url("/missing.mp3") + "' && xdotool key Return",
                          out),
        0)
        << out;
    failed = WaitForLog(dir.Path(), "OnCdOpenDone failed");
    // Two more heartbeats: nothing else follows the failure.
    settled = failed && WaitForLog(dir.Path(), "HB state=Idle idx=0/1", 2);
  }
  StopProgram(pid);
  const std::string log = RuntimeLogText(dir.Path());
  EXPECT_TRUE(playing) << log;
  EXPECT_TRUE(failed) << log;
  EXPECT_TRUE(settled) << log;
  EXPECT_EQ(Count(log, "MessageBox warning Zelvo: "), 1u) << log;
  // Nothing plays after the failure.
  const size_t failure = log.find("OnCdOpenDone failed");
  EXPECT_TRUE(failure == std::string::npos ||
              log.find("HB state=Playing", failure) == std::string::npos)
      << log;
  EXPECT_GE(server.Requests().size(), 1u);
}

}  // namespace

}  // namespace skin_window_transport_test
