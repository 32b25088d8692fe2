// The running program end to end, under the X server CI provides and a session bus of its own:
// two generated tracks play in real time (a private PulseAudio null sink, or ALSA's null device);
// the main window appears; Space pauses and resumes; the media overlay answers playerctl with the
// track's tags, play-pause, position and next; Ctrl+C stops; a window close ends the process with
// 0 and no missed shut-down budget. Waits are bounded waits on the program's answers.

#include <gtest/gtest.h>
// After gtest: Xlib's None and Bool macros would break its headers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "support/XdndSource.h"

namespace skin_app_end_to_end_test {

namespace fs = std::filesystem;

namespace {

using ztest::Quoted;

// A bound against a hang only: a loaded machine may take many seconds to start the program.
constexpr int kAnswerWaitMs = 60000;

using ztest::PrivateDesktopEnv;
using ztest::Shell;
using ztest::Spawn;
using ztest::StartNullSink;
using ztest::StopProcessGroup;
using ztest::WaitExit;
using ztest::WaitUntil;

class SkinAppEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    program_ = ztest::ConsoleProgram("zelvo");
    if (!fs::exists(program_)) GTEST_SKIP() << "no program at " << program_;
    for (const char* tool : {"playerctl", "xdotool", "pulseaudio", "pactl", "dbus-daemon"})
      ASSERT_TRUE(ztest::HaveTool(tool));
    // A bus of its own, so no other player on the desktop's bus answers for the program.
    std::string bus;
    bus_ = ztest::StartPrivateBus(dir_.Path(), kAnswerWaitMs, &bus);
    ASSERT_GT(bus_, 0) << "the session bus did not start";
    env_ = PrivateDesktopEnv(dir_.Path()) + "DBUS_SESSION_BUS_ADDRESS=" + Quoted(bus) + " ";
    pulse_ = StartNullSink(env_, kAnswerWaitMs);
    ASSERT_GT(pulse_, 0) << "the PulseAudio null sink did not start";
    for (int i = 1; i <= 2; ++i) {
      const fs::path track = dir_ / ("tone" + std::to_string(i) + ".flac");
      ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=" + std::to_string(330 * i) +
                                   ":duration=60 -metadata title=\"Tone " + std::to_string(i) +
                                   "\" -metadata artist=\"Generated Artist\" -metadata "
                                   "album=\"Generated Album\" " +
                                   Quoted(track)));
      tracks_ += " " + Quoted(track);
    }
  }

  void TearDown() override {
    if (app_ > 0 && WaitExit(app_, 0) < 0) {
      kill(-app_, SIGKILL);
      waitpid(app_, nullptr, 0);
    }
    StopProcessGroup(pulse_);
    StopProcessGroup(bus_);
  }

  std::string Player(const std::string& args) {
    return Shell(env_ + "playerctl -p zelvo " + args + " 2>&1");
  }
  // The overlay's title, artist and album.
  std::string Tags() { return Player("metadata --format '{{title}}|{{artist}}|{{album}}'"); }
  bool WaitStatus(const std::string& status) {
    return WaitUntil([&] { return Player("status") == status; }, kAnswerWaitMs);
  }

  // A skin folder whose stylesheet does not parse.
  fs::path BrokenSkin() {
    const fs::path skin = dir_ / "Broken Glass";
    fs::create_directories(skin);
    std::ofstream(skin / "skin.json")
        << R"({"format": "zelvo-skin/1", "id": "broken", "stylesheet": "theme.css"})";
    std::ofstream(skin / "theme.css") << "main.window { width: ; height 12px; {{{";
    return skin;
  }

  ztest::TempDir dir_;
  fs::path program_;
  std::string env_;
  std::string tracks_;
  pid_t pulse_ = -1;
  pid_t bus_ = -1;
  pid_t app_ = -1;
};

TEST_F(SkinAppEndToEnd, KeysOverlayAndCloseDriveTheRunningProgram) {
  const fs::path log = dir_ / "zelvo.out";
  app_ = Spawn("exec " + env_ + Quoted(program_) + tracks_ + " >" + Quoted(log) + " 2>&1");
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");

  // The main window is on the screen.
  const std::string window = ztest::ProcessWindow(app_, "^Zelvo Music Suite$", kAnswerWaitMs);
  ASSERT_FALSE(window.empty());

  // The overlay shows the generated track's tags and length once the window shows them.
  EXPECT_TRUE(
      WaitUntil([&] { return Tags() == "Tone 1|Generated Artist|Generated Album"; }, kAnswerWaitMs))
      << Tags();
  EXPECT_EQ(Player("metadata mpris:length"), "60000000");

  // Space pauses and plays again (the accelerator table, through the key routing).
  Shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
  Shell("xdotool key --clearmodifiers space");
  EXPECT_TRUE(WaitStatus("Paused")) << Player("status");
  Shell("xdotool key --clearmodifiers space");
  EXPECT_TRUE(WaitStatus("Playing")) << Player("status");

  // The overlay's commands act on the player.
  Player("play-pause");
  EXPECT_TRUE(WaitStatus("Paused"));
  Player("play-pause");
  EXPECT_TRUE(WaitStatus("Playing"));
  Player("position 30");
  EXPECT_TRUE(
      WaitUntil([&] { return std::atof(Player("position").c_str()) >= 29.5; }, kAnswerWaitMs))
      << Player("position");
  Player("next");
  EXPECT_TRUE(
      WaitUntil([&] { return Tags() == "Tone 2|Generated Artist|Generated Album"; }, kAnswerWaitMs))
      << Tags();
  // The overlay's volume is the player's: set from the desktop, it is what the session keeps.
  Player("volume 0.3");
  EXPECT_TRUE(WaitUntil([&] { return Player("volume") == "0.300000"; }, kAnswerWaitMs))
      << Player("volume");

  // Ctrl+C stops.
  Shell("xdotool key ctrl+c");
  EXPECT_TRUE(WaitStatus("Stopped")) << Player("status");

  // Closing the window ends the process with 0, without a missed shut-down budget.
  ASSERT_TRUE(ztest::X11WindowHarness::RequestClose(std::stoul(window)));
  EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 0);
  app_ = -1;
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  EXPECT_EQ(out.str().find("budget missed"), std::string::npos) << out.str();
  std::ifstream sessionIn(dir_ / "data" / "Zelvo Music Suite" / "session.json");
  std::stringstream session;
  session << sessionIn.rdbuf();
  const size_t volume = session.str().find("\"volume\":");
  ASSERT_NE(volume, std::string::npos) << session.str();
  EXPECT_NEAR(std::atof(session.str().c_str() + volume + 9), 0.3, 1e-6) << session.str();
}

// A station's title from its list is what the overlay shows while it plays (the station sends no
// title of its own), whether the list was given at start or dropped on the main window.
TEST_F(SkinAppEndToEnd, AStationsTitleFromItsListReachesTheOverlay) {
  const fs::path mp3 = dir_ / "station.mp3";
  ASSERT_TRUE(ztest::RunFfmpeg(
      "-f lavfi -i \"sine=frequency=440:duration=2\" -c:a libmp3lame -b:a 64k -write_xing 0 "
      "-id3v2_version 0 -map_metadata -1 " +
      Quoted(mp3)));
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse station;
  station.contentType = "audio/mpeg";
  station.body = ztest::ReadFile(mp3);
  station.endlessStream = true;
  server.Serve("/one", station);
  server.Serve("/two", station);
  const fs::path list = dir_ / "radio.m3u8";
  std::ofstream(list) << "#EXTM3U\n#EXTINF:-1,Station One\n"
                      << server.Url("/one") << "\n#EXTINF:-1,Station Two\n"
                      << server.Url("/two") << "\n";
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped on the main window" : "given at start");
    const fs::path log = dir_ / (dropped ? "drop.out" : "start.out");
    // A data folder of its own: the second run restores nothing of the first.
    const fs::path data = dir_ / (dropped ? "drop-data" : "start-data");
    app_ = Spawn("exec " + env_ + "LOCALAPPDATA=" + Quoted(data) + " " + Quoted(program_) +
                 (dropped ? "" : " " + Quoted(list)) + " >" + Quoted(log) + " 2>&1");
    const std::string window = ztest::ProcessWindow(app_, "^Zelvo Music Suite$", kAnswerWaitMs);
    ASSERT_FALSE(window.empty());
    if (dropped) {
      // A point inside the window, in root coordinates.
      std::istringstream place(
          Shell("xdotool getwindowgeometry " + window +
                " | sed -n 's/.*Position: \\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/p'"));
      int32_t x = 0;
      int32_t y = 0;
      ASSERT_TRUE(place >> x >> y);
      std::string error;
      ASSERT_TRUE(ztest::XdndDrop(std::stoull(window), x + 200, y + 150,
                                  {"file://" + list.string()}, kAnswerWaitMs, &error))
          << error;
    }
    ASSERT_TRUE(WaitStatus("Playing")) << Player("status") << ztest::ReadFile(log);
    EXPECT_TRUE(
        WaitUntil([&] { return Player("metadata xesam:title") == "Station One"; }, kAnswerWaitMs))
        << Player("metadata xesam:title");
    ASSERT_TRUE(ztest::X11WindowHarness::RequestClose(std::stoul(window)));
    EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 0);
    app_ = -1;
  }
}

TEST_F(SkinAppEndToEnd, ABrokenSkinStartsWithTheBuiltInOneAndTheOverlayAnswers) {
  const fs::path skin = BrokenSkin();
  const fs::path data = dir_ / "data" / "Zelvo Music Suite";
  fs::create_directories(data);
  const std::string session = "{\"skinId\": \"Broken Glass\", \"volume\": 0.5}\r\n";
  std::ofstream(data / "session.json", std::ios::binary) << session;

  const fs::path log = dir_ / "zelvo.out";
  app_ = Spawn("exec " + env_ + Quoted(program_) + " --skin " + Quoted(skin) + tracks_ + " >" +
               Quoted(log) + " 2>&1");
  // The reason shows in a message box first (the main window is "Zelvo Music Suite"); Escape
  // dismisses it and the start goes on.
  // xdotool presses the key of a focused window through the server; the release follows on its
  // own should the box close on the press, or the key would stay held for every later window.
  const std::string box = ztest::ProcessWindow(app_, "^Zelvo$", kAnswerWaitMs);
  ASSERT_FALSE(box.empty());
  Shell("xdotool windowfocus --sync " + box + " 2>/dev/null");
  Shell("xdotool key --window " + box + " Escape 2>/dev/null; xdotool keyup Escape");
  ASSERT_TRUE(WaitStatus("Playing")) << Player("status");
  EXPECT_TRUE(
      WaitUntil([&] { return Tags() == "Tone 1|Generated Artist|Generated Album"; }, kAnswerWaitMs))
      << Tags();
  // The session's volume shows on the bus.
  EXPECT_TRUE(WaitUntil([&] { return Player("volume") == "0.500000"; }, kAnswerWaitMs))
      << Player("volume");
  const std::string window = ztest::ProcessWindow(app_, "^Zelvo Music Suite$", kAnswerWaitMs);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(ztest::X11WindowHarness::RequestClose(std::stoul(window)));
  EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 0);
  app_ = -1;
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  EXPECT_NE(out.str().find("Broken Glass"), std::string::npos) << out.str();  // the message
  // The session is written again at the close, keeping what it read that still holds.
  std::ifstream kept(data / "session.json", std::ios::binary);
  std::stringstream after;
  after << kept.rdbuf();
  EXPECT_NE(after.str().find("\"volume\": 0.5"), std::string::npos) << after.str();
}

// The start-up's skin error box does not hold the process: a termination signal answers it and
// runs the shut-down with its saves, and a screenshot run takes its capture with the box on the
// screen at its time and ends by itself.
TEST_F(SkinAppEndToEnd, TheStartUpsSkinErrorBoxGivesWayToASignalAndToAScreenshot) {
  const fs::path skin = BrokenSkin();
  const fs::path data = dir_ / "data" / "Zelvo Music Suite";
  fs::create_directories(data);
  const std::string session = "{\"volume\": 0.5}\r\n";
  std::ofstream(data / "session.json", std::ios::binary) << session;
  const auto read = [](const fs::path& path) { return ztest::ReadFile(path); };
  const fs::path log = dir_ / "zelvo.out";

  app_ = Spawn("exec " + env_ + Quoted(program_) + " --skin " + Quoted(skin) + " >" + Quoted(log) +
               " 2>&1");
  ASSERT_FALSE(ztest::ProcessWindow(app_, "^Zelvo$", kAnswerWaitMs).empty());
  kill(app_, SIGTERM);
  EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 128 + SIGTERM) << read(log);
  app_ = -1;
  EXPECT_NE(read(log).find("Broken Glass"), std::string::npos) << read(log);  // the box's text
  // Written anew by the shut-down, keeping what it read.
  const std::string saved = read(data / "session.json");
  EXPECT_NE(saved, session);
  EXPECT_NE(saved.find("\"volume\": 0.5"), std::string::npos) << saved;

  const fs::path png = dir_ / "box.png";
  app_ = Spawn("exec " + env_ + Quoted(program_) + " --skin " + Quoted(skin) + " --screenshot " +
               Quoted(png) + " --after 1s >" + Quoted(log) + " 2>&1");
  EXPECT_EQ(WaitExit(app_, kAnswerWaitMs), 0) << read(log);
  app_ = -1;
  EXPECT_TRUE(fs::exists(png)) << read(log);
  EXPECT_NE(read(log).find("box.png: "), std::string::npos) << read(log);
}

}  // namespace

}  // namespace skin_app_end_to_end_test
