// The session and the single instance in the running program, under the X server CI provides and
// a session bus of its own, playing into a private PulseAudio null sink: a second start hands its
// file to the running instance and ends with 0; a folder dropped on the main window plays its top
// files and appends those of its sub-folders; a run closed mid-track comes back at the same track,
// position and window place; a damaged session file is kept aside and the start goes on with
// defaults. Waits are bounded waits on the program's answers.

#include <gtest/gtest.h>
// After gtest: Xlib's None and Bool macros would break its headers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "foundation/SessionState.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "support/XdndSource.h"
#include "support/XwdImage.h"

namespace fs = std::filesystem;

namespace {

using ztest::Quoted;

// A bound against a hang only: a loaded machine may take many seconds to start the program.
constexpr int kAnswerWaitMs = 60000;

using ztest::PrivateDesktopEnv;
using ztest::Shell;

// How many different colours a capture holds: a drawn frame has many, an empty window one or two.
size_t DistinctColours(const ztest::XwdImage& shot) {
  std::unordered_set<uint32_t> seen;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) seen.insert(shot.Pixel(x, y));
  }
  return seen.size();
}
using ztest::Spawn;
using ztest::StartNullSink;
using ztest::StopProcessGroup;
using ztest::WaitExit;
using ztest::WaitUntil;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class SessionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    program_ = ztest::ConsoleProgram("zelvo");
    if (!fs::exists(program_)) GTEST_SKIP() << "no program at " << program_;
    for (const char* tool : {"playerctl", "xdotool", "pulseaudio", "pactl", "dbus-daemon", "flock"})
      ASSERT_TRUE(ztest::HaveTool(tool));
    // A bus of its own, so no other player on the desktop's bus answers for the program.
    std::string bus;
    bus_ = ztest::StartPrivateBus(dir_.Path(), kAnswerWaitMs, &bus);
    ASSERT_GT(bus_, 0) << "the session bus did not start";
    env_ = PrivateDesktopEnv(dir_.Path()) + "DBUS_SESSION_BUS_ADDRESS=" + Quoted(bus) + " ";
    data_ = dir_ / "data" / "Zelvo Music Suite";
    fs::create_directories(data_);
    pulse_ = StartNullSink(env_, kAnswerWaitMs);
    ASSERT_GT(pulse_, 0) << "the PulseAudio null sink did not start";
    for (int i = 1; i <= 3; ++i) {
      const fs::path track = dir_ / ("tone" + std::to_string(i) + ".flac");
      ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=" + std::to_string(330 * i) +
                                   ":duration=60 -metadata title=\"Tone " + std::to_string(i) +
                                   "\" -metadata artist=\"Tone Artist\" -metadata "
                                   "album=\"Tone Album\" " +
                                   Quoted(track)));
    }
  }

  void TearDown() override {
    for (pid_t pid : {app_, other_}) {
      if (pid > 0 && WaitExit(pid, 0) < 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    StopProcessGroup(pulse_);
    StopProcessGroup(bus_);
  }

  // Starts the program in the test folder.
  pid_t Start(const std::string& args, const std::string& log) {
    return Spawn("cd " + Quoted(dir_.Path()) + " && exec " + env_ + Quoted(program_) + " " + args +
                 " >>" + Quoted(dir_ / log) + " 2>&1");
  }
  std::string Player(const std::string& args) {
    return Shell(env_ + "playerctl -p zelvo " + args + " 2>&1");
  }
  std::string Tags() { return Player("metadata --format '{{title}}|{{artist}}|{{album}}'"); }
  // Whether the overlay shows generated track n with its tags.
  bool ShowsTrack(int n) {
    return Tags() == "Tone " + std::to_string(n) + "|Tone Artist|Tone Album";
  }
  bool WaitTrack(int n) {
    return WaitUntil([&] { return ShowsTrack(n); }, kAnswerWaitMs);
  }
  bool WaitStatus(const std::string& status) {
    return WaitUntil([&] { return Player("status") == status; }, kAnswerWaitMs);
  }
  // The main window of the running instance, once it is shown.
  std::string MainWindow() {
    return ztest::ProcessWindow(app_, "^Zelvo Music Suite$", kAnswerWaitMs);
  }
  std::string Geometry(const std::string& window) {
    return Shell("xdotool getwindowgeometry " + window + " | grep Position");
  }
  // Closes the main window; the process ends with 0.
  void Close() {
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    ztest::X11WindowHarness::RequestClose(std::stoul(window));
    EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 0) << ReadAll(dir_ / "zelvo.out");
    app_ = -1;
  }

  ztest::TempDir dir_;
  fs::path program_;
  fs::path data_;
  std::string env_;
  pid_t pulse_ = -1;
  pid_t bus_ = -1;
  pid_t app_ = -1;
  pid_t other_ = -1;
};

TEST_F(SessionEndToEnd, ASecondStartHandsItsFileToTheRunningInstance) {
  app_ = Start("tone1.flac", "zelvo.out");
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");
  ASSERT_TRUE(WaitTrack(1)) << Tags();

  // A relative name: the second start makes it absolute before handing it over.
  other_ = Start("tone2.flac", "second.out");
  EXPECT_EQ(WaitExit(other_, kAnswerWaitMs), 0) << ReadAll(dir_ / "second.out");
  other_ = -1;
  EXPECT_TRUE(WaitTrack(2)) << Tags();
  EXPECT_TRUE(WaitStatus("Playing")) << Player("status");
  Close();
}

// Files whose names are not UTF-8 play, are handed over to the running instance and come back by
// their bytes after a restart (the stored session stays UTF-8); a folder of such a name dropped on
// the window plays.
TEST_F(SessionEndToEnd, NamesThatAreNotUtf8AreHandedOverDroppedAndKeptAcrossARestart) {
  const std::string names[] = {"caf\xE9.flac", "\xFF\xFE.flac", "cut\xE6\xAD.flac"};
  std::vector<std::u16string> paths;
  for (int i = 0; i < 3; ++i) {
    fs::copy_file(dir_ / ("tone" + std::to_string(i + 1) + ".flac"), dir_ / names[i]);
    paths.push_back(PathFromBytes((dir_ / names[i]).native()));
  }
  app_ = Start(Quoted(names[0]), "zelvo.out");
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");
  ASSERT_TRUE(WaitTrack(1)) << Tags();
  // The other two, handed over in one start: the first of them plays.
  other_ = Start(Quoted(names[1]) + " " + Quoted(names[2]), "second.out");
  EXPECT_EQ(WaitExit(other_, kAnswerWaitMs), 0) << ReadAll(dir_ / "second.out");
  other_ = -1;
  EXPECT_TRUE(WaitTrack(2)) << Tags();
  Close();
  const std::string text = ReadAll(data_ / "session.json");
  EXPECT_TRUE(IsWellFormedUtf8(text));
  EXPECT_NE(text.find("caf\\udce9.flac"), std::string::npos) << text;
  SessionState saved;
  SessionStore store(PathFromBytes((data_ / "session.json").native()));
  ASSERT_TRUE(store.Load(saved)) << store.LastError();
  for (const std::u16string& path : paths)
    EXPECT_NE(std::find(saved.items.begin(), saved.items.end(), path), saved.items.end())
        << PathToBytes(path);

  // The next start comes back at the same track; a folder of such a name dropped then plays.
  app_ = Start("", "zelvo.out");
  ASSERT_TRUE(WaitTrack(2)) << Tags();
  const fs::path folder = dir_ / "d\xE9";
  fs::create_directories(folder);
  fs::copy_file(dir_ / "tone3.flac", folder / names[0]);
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  const std::string place =
      Shell("xdotool getwindowgeometry " + window +
            " | sed -n 's/.*Position: \\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/p'");
  std::istringstream in(place);
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(in >> x >> y) << place;
  std::string error;
  ASSERT_TRUE(ztest::XdndDrop(std::stoull(window), x + 200, y + 150,
                              {"file://" + dir_.Path().string() + "/d%E9/"}, kAnswerWaitMs, &error))
      << error;
  EXPECT_TRUE(WaitTrack(3)) << Tags();
  const std::u16string dropped = PathFromBytes((folder / names[0]).native());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return store.Load(saved) &&
               std::find(saved.items.begin(), saved.items.end(), dropped) != saved.items.end();
      },
      kAnswerWaitMs));
  Close();
}

// A data folder whose path is not UTF-8 is used as it is: the window starts, plays and keeps its
// session there.
TEST_F(SessionEndToEnd, ADataFolderThatIsNotUtf8IsUsedAsItIs) {
  const fs::path base = dir_ / "d\xE9ta";
  env_ += "LOCALAPPDATA=" + Quoted(base) + " ";
  app_ = Start("tone1.flac", "zelvo.out");
  ASSERT_TRUE(WaitTrack(1)) << Tags() << ReadAll(dir_ / "zelvo.out");
  Close();
  SessionState saved;
  SessionStore store(PathFromBytes((base / "Zelvo Music Suite" / "session.json").native()));
  ASSERT_TRUE(store.Load(saved)) << store.LastError();
  EXPECT_EQ(saved.items,
            std::vector<std::u16string>{PathFromBytes((dir_ / "tone1.flac").native())});
  EXPECT_FALSE(fs::exists(data_ / "session.json"));
}

TEST_F(SessionEndToEnd, AHungInstanceMakesTheSecondStartNameItsPathsAndEndWith1) {
  // Another process holds the lock and never listens.
  const fs::path folder = dir_ / "run" / "zelvo";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  other_ = Spawn("exec flock " + Quoted(folder / "instance.lock") + " sleep 60");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Shell("flock -n " + Quoted(folder / "instance.lock") + " true || echo held") ==
               "held";
      },
      kAnswerWaitMs));
  app_ = Start("tone1.flac", "second.out");
  EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 1);
  app_ = -1;
  const std::string out = ReadAll(dir_ / "second.out");
  EXPECT_NE(out.find("not handed over: " + (dir_ / "tone1.flac").string()), std::string::npos)
      << out;
  // Only the instance that goes on running writes the desktop entry.
  EXPECT_FALSE(fs::exists(dir_ / "xdg-data" / "applications" / "zelvo.desktop"));
}

TEST_F(SessionEndToEnd, AFolderDroppedOnTheMainWindowPlaysAndAppendsItsSubFolders) {
  const fs::path album = dir_ / "Album";
  fs::create_directories(album / "Disc 2");
  fs::copy_file(dir_ / "tone1.flac", album / "tone1.flac");
  fs::copy_file(dir_ / "tone3.flac", album / "Disc 2" / "tone3.flac");
  app_ = Start("", "zelvo.out");
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  // A point inside the window, in root coordinates.
  const std::string place =
      Shell("xdotool getwindowgeometry " + window +
            " | sed -n 's/.*Position: \\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/p'");
  std::istringstream in(place);
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(in >> x >> y) << place;
  std::string error;
  ASSERT_TRUE(ztest::XdndDrop(std::stoull(window), x + 200, y + 150,
                              {"file://" + album.string() + "/"}, kAnswerWaitMs, &error))
      << error;
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");
  EXPECT_TRUE(WaitTrack(1)) << Tags();
  // The sub-folder's file is appended when the deep scan ends, which may be well after the first
  // track plays; a "next" before that meets a list of one and has nowhere to go. The drop's end
  // writes the session with the whole list: that is the answer waited on.
  const std::vector<std::u16string> list = {Utf8ToWide((album / "tone1.flac").string()),
                                            Utf8ToWide((album / "Disc 2" / "tone3.flac").string())};
  SessionState saved;
  ASSERT_TRUE(WaitUntil(
      [&] {
        SessionStore store(Utf8ToWide((data_ / "session.json").string()));
        return store.Load(saved) && saved.items == list;
      },
      kAnswerWaitMs))
      << saved.items.size() << " entries in the stored list";
  Player("next");
  EXPECT_TRUE(WaitTrack(3)) << Tags();
  Close();
}

TEST_F(SessionEndToEnd, ARestartComesBackAtTheSameTrackPositionAndPlace) {
  // Paused at the stored position on the next start, so the position can be compared exactly.
  std::ofstream(data_ / "settings.json") << R"({"resumeOnStartup": false})";
  app_ = Start("tone1.flac tone2.flac tone3.flac", "zelvo.out");
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");
  Player("next");
  ASSERT_TRUE(WaitTrack(2));
  Player("position 12");
  ASSERT_TRUE(
      WaitUntil([&] { return std::atof(Player("position").c_str()) >= 11.9; }, kAnswerWaitMs));
  const std::string window = MainWindow();
  Shell("xdotool windowmove --sync " + window + " 310 220");
  const std::string place = Geometry(window);
  EXPECT_NE(place.find("310,220"), std::string::npos) << place;
  Close();

  SessionState saved;
  SessionStore store(Utf8ToWide((data_ / "session.json").string()));
  ASSERT_TRUE(store.Load(saved)) << store.LastError();
  ASSERT_EQ(saved.items.size(), 3u);
  EXPECT_EQ(saved.index, 1);
  EXPECT_GE(saved.position, 12.0);
  EXPECT_TRUE(saved.wasPlaying);

  app_ = Start("", "zelvo.out");
  ASSERT_TRUE(WaitStatus("Paused")) << Player("status");
  EXPECT_TRUE(WaitTrack(2)) << Tags();
  EXPECT_NEAR(std::atof(Player("position").c_str()), saved.position, 0.1);
  EXPECT_EQ(Geometry(MainWindow()), place);
  Close();
}

TEST_F(SessionEndToEnd, ATerminationSignalSavesTheTrackAndPositionOfThatMoment) {
  app_ = Start("tone1.flac tone2.flac", "zelvo.out");
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");
  Player("next");
  ASSERT_TRUE(WaitTrack(2));
  Player("position 20");
  ASSERT_TRUE(
      WaitUntil([&] { return std::atof(Player("position").c_str()) >= 20.5; }, kAnswerWaitMs));
  // The track plays on while the overlay is asked: that time counts for the position too.
  const auto asked = std::chrono::steady_clock::now();
  const double before = std::atof(Player("position").c_str());
  kill(app_, SIGTERM);
  const double askedFor =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 128 + SIGTERM);
  app_ = -1;

  SessionState saved;
  SessionStore store(Utf8ToWide((data_ / "session.json").string()));
  ASSERT_TRUE(store.Load(saved)) << store.LastError();
  ASSERT_EQ(saved.items.size(), 2u);
  EXPECT_EQ(saved.index, 1);
  // Where the seek put it at least (a loaded machine may not have played on since), and no
  // further than what the overlay showed just before the signal.
  EXPECT_GE(saved.position, 20.0);
  EXPECT_LT(saved.position, before + askedFor + 2.0);
  EXPECT_TRUE(saved.wasPlaying);
}

TEST_F(SessionEndToEnd, ASignalDuringTheStartUpEndsItThroughTheOrderlyShutDown) {
  app_ = Start("", "zelvo.out");
  // The start-up is under way: the runtime log has begun.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Shell("grep -ls 'SkinApp::Initialize begin' " + Quoted(data_ / "logs") +
                     "/runtime-*.log") != "";
      },
      kAnswerWaitMs));
  kill(app_, SIGINT);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(app_, &status, WNOHANG) == app_; }, kAnswerWaitMs));
  app_ = -1;
  EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << ReadAll(dir_ / "zelvo.out");
  EXPECT_NE(
      Shell("grep -ls 'SkinApp::Shutdown begin' " + Quoted(data_ / "logs") + "/runtime-*.log"), "");
}

TEST_F(SessionEndToEnd, AStartUpTrackThatIsGoneIsSkippedWithALogLine) {
  SessionState stored;
  stored.items = {u"/nowhere/gone.flac", Utf8ToWide((dir_ / "tone1.flac").string())};
  stored.index = 0;
  stored.position = 5;
  stored.wasPlaying = true;
  SessionStore store(Utf8ToWide((data_ / "session.json").string()));
  ASSERT_TRUE(store.Save(stored));
  app_ = Start("", "zelvo.out");
  // A line for developers: in the runtime log, not on the user's terminal.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Shell(
                   "grep -ls 'startup open skipped: unreachable within 500ms "
                   "path=/nowhere/gone.flac' " +
                   Quoted(data_ / "logs") + "/runtime-*.log") != "";
      },
      kAnswerWaitMs))
      << ReadAll(dir_ / "zelvo.out");
  EXPECT_EQ(ReadAll(dir_ / "zelvo.out").find("startup open skipped"), std::string::npos)
      << ReadAll(dir_ / "zelvo.out");
  EXPECT_NE(Player("status"), "Playing");
  Close();
  SessionState saved;
  ASSERT_TRUE(store.Load(saved));
  EXPECT_EQ(saved.items, stored.items);  // the list stays as it was
}

TEST_F(SessionEndToEnd, ADamagedSessionIsKeptAsideAndTheStartGoesOnWithDefaults) {
  const std::string damaged = "{\"items\": [\"/nowhere/a.flac\", ";
  std::ofstream(data_ / "session.json", std::ios::binary) << damaged;
  app_ = Start("", "zelvo.out");
  ASSERT_FALSE(MainWindow().empty()) << ReadAll(dir_ / "zelvo.out");
  EXPECT_TRUE(WaitStatus("Stopped")) << Player("status");  // started, with nothing to play
  // The start-up message names the damaged session (the main window is "Zelvo Music Suite");
  // Escape dismisses it. The key's release follows on its own should the box close on the press.
  const std::string box = ztest::ProcessWindow(app_, "^Zelvo$", kAnswerWaitMs);
  ASSERT_FALSE(box.empty()) << ReadAll(dir_ / "zelvo.out");
  EXPECT_NE(ReadAll(dir_ / "zelvo.out").find("\n" + (data_ / "session.json").string() + "\n"),
            std::string::npos)
      << ReadAll(dir_ / "zelvo.out");
  Shell("xdotool windowfocus --sync " + box + " 2>/dev/null");
  Shell("xdotool key --window " + box + " Escape 2>/dev/null; xdotool keyup Escape");
  // The first frame is on the screen (a close during the very first frame is another matter).
  const std::string window = MainWindow();
  EXPECT_TRUE(WaitUntil(
      [&] {
        ztest::XwdImage shot;
        std::string error;
        return ztest::CaptureXwd(std::strtoull(window.c_str(), nullptr, 0),
                                 (dir_ / "first-frame.xwd").string(), &shot, &error) &&
               DistinctColours(shot) > 16;
      },
      kAnswerWaitMs));
  EXPECT_EQ(ReadAll(data_ / "session.json.bad"), damaged);
  Close();
  SessionState saved;
  SessionStore store(Utf8ToWide((data_ / "session.json").string()));
  ASSERT_TRUE(store.Load(saved)) << store.LastError();
  EXPECT_TRUE(saved.items.empty());
  EXPECT_EQ(ReadAll(data_ / "session.json.bad"), damaged);
}

}  // namespace
