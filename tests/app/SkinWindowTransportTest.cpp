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

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Silent files long enough that the null device (which plays as fast as the decoder runs) spends
// several seconds on each, so the first one is still playing when the key arrives.
constexpr int kTrackSeconds = 14400;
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

// Polls the log until it holds needle or the limit passed (real time: the program runs on its own).
bool WaitForLog(const fs::path& dataBase, const std::string& needle) {
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  while (std::chrono::steady_clock::now() < until) {
    if (RuntimeLogText(dataBase).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(SkinWindowTransport, CtrlRightMovesToTheNextTrack) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string out;
  if (ztest::RunCommand("command -v xdotool", out) != 0) GTEST_SKIP() << "no xdotool";

  ztest::TempDir dir;
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    const std::string path = (dir / ("t" + std::to_string(i) + ".flac")).string();
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t " +
                                 std::to_string(kTrackSeconds) + " " + path));
    files.push_back(path);
  }
  const std::string dataEnv = "LOCALAPPDATA=" + dir.Str();
  std::vector<std::string> env = {dataEnv, std::string("DISPLAY=") + display};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("LOCALAPPDATA=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) env.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string programText = program.string();
  std::vector<char*> argv = {programText.data()};
  for (std::string& f : files) argv.push_back(f.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, programText.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  const bool first = WaitForLog(dir.Path(), "HB state=Playing idx=0/3");
  bool second = false;
  if (first) {
    EXPECT_EQ(ztest::RunCommand("w=$(xdotool search --name 'Zelvo Music Suite' | head -1) && "
                                "xdotool windowfocus --sync \"$w\" && xdotool key ctrl+Right",
                                out),
              0)
        << out;
    second = WaitForLog(dir.Path(), "HB state=Playing idx=1/3");
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string log = RuntimeLogText(dir.Path());
  EXPECT_TRUE(first) << log;
  EXPECT_TRUE(second) << log;
  EXPECT_NE(log.find("NOTE play_at_begin index=1 skipDir=1"), std::string::npos) << log;
  EXPECT_NE(log.find("path=\"" + files[1] + "\""), std::string::npos) << log;
}

}  // namespace
