/*
 * Drives the script host through whole frames on a clock the test moves, and checks which frames
 * write a timing line, what it says, and how the log file starts and stops. The fixture points
 * LOCALAPPDATA at a temporary folder, resets the log state around each test and gathers debug
 * output in debug_. Time passes inside the sample callback, so the logged durations are exact and
 * can be compared as text.
 */
#include "scripting/PaintLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"
#include "render/WindowRenderScene.h"
#include "support/TempDir.h"

namespace {

using scripttest::StepClock;

class PaintLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppDataStateForTesting();
    SetLegacyLogsFolderForTesting(Utf8ToWide((base_ / "old-logs").string()));
    ResetPaintLogForTesting();
    zsys::SetDebugOutputSink([this](std::string_view s) { debug_ += s; });
  }
  void TearDown() override {
    // The sink holds this, so it has to go before debug_ and the fixture are destroyed.
    zsys::SetDebugOutputSink(nullptr);
    ResetAppDataStateForTesting();
    ResetPaintLogForTesting();
  }

  std::filesystem::path LogFile() const {
    return base_ / "Zelvo Music Suite" / "logs" / "paint.log";
  }
  std::vector<std::string> LogLines() const {
    std::ifstream in(LogFile(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs frames of frameMs each, framePeriodMs apart, building the overlay after each; the
  // frames on which a timing line was written.
  std::vector<int> RunFrames(int frames, int frameMs, int framePeriodMs) {
    LuaUiScriptHost host;
    // The script asks for the energy once a frame, which calls this, so frameMs passes while the
    // frame is prepared and none while the overlay is built.
    host.SetVisSamplesFn([&](float*, int) {
      clock_.AdvanceMs(frameMs);
      return 0;
    });
    EXPECT_TRUE(host.LoadFromText(
        "@fire.lua", scripttest::FrameScript("engine.vis_energy() engine.draw_dot(1, 1)")));
    std::vector<int> logged;
    WindowRenderScene scene;
    for (int i = 0; i < frames; ++i) {
      const size_t before = LogLines().size();
      host.Tick(100, 100, true);
      scene.Reset(100, 100, 255);
      host.BuildOverlay(scene, 100, 100);
      if (LogLines().size() > before) logged.push_back(i);
      // The frame itself has used frameMs already; adding the rest puts frame starts framePeriodMs
      // apart.
      clock_.AdvanceMs(framePeriodMs - frameMs);
    }
    return logged;
  }

  ztest::TempDir base_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", base_.Str().c_str()};
  StepClock clock_;
  zsys::ScopedClock scopedClock_{clock_};
  std::string debug_;
};

// At 100 ms a frame, 500 ms pass in five frames, hence 0, 5, 10 and 15.
TEST_F(PaintLogTest, NormalFramesLogTwiceASecond) {
  EXPECT_EQ(RunFrames(20, 5, 100), (std::vector<int>{0, 5, 10, 15}));
  const std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  const std::string text = lines[0].substr(24);  // after "YYYY-MM-DD HH:MM:SS.mmm "
  EXPECT_EQ(text, "[lua-ui] fire total=5.00ms prepare=5.00ms overlay=0.00ms cmds=1");
  EXPECT_NE(debug_.find(text + "\n"), std::string::npos);
}

// Three frames of 50 ms make the 150 ms; 16 ms a frame earns the SLOW mark that 5 ms does not.
TEST_F(PaintLogTest, SlowFramesAreMarkedAndLoggedEvery150Ms) {
  EXPECT_EQ(RunFrames(7, 16, 50), (std::vector<int>{0, 3, 6}));
  const std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].ends_with("total=16.00ms prepare=16.00ms overlay=0.00ms cmds=1 SLOW"))
      << lines[0];
}

TEST_F(PaintLogTest, DisabledFileLoggingLeavesTheFileAlone) {
  DisableFileLogging();
  AppendPaintLog("one");
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
  EXPECT_EQ(debug_, "one\n");
}

TEST_F(PaintLogTest, EachRunStartsTheFileAfresh) {
  AppendPaintLog("first run");
  AppendPaintLog("first run again");
  EXPECT_EQ(LogLines().size(), 2u);
  ResetPaintLogForTesting();  // as a new process
  AppendPaintLog("second run");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" second run"));
}

// The file stays within the limit of every log: one line says where it stops, and no more.
TEST_F(PaintLogTest, TheFileStopsAtTheLimitOfEveryLog) {
  SetLogFileLimitForTesting(2048);
  for (int i = 0; i < 100; ++i) AppendPaintLog("frame " + std::to_string(i) + " slow");
  // Changed back before the first ASSERT, which could leave the test early and carry the small
  // limit into the next one.
  SetLogFileLimitForTesting(0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_GT(lines.size(), 20u);
  EXPECT_NE(lines.back().find(" log truncated: it reached "), std::string::npos) << lines.back();
  // The closing line and its newline may go past the limit, so they are taken off first. The other
  // lines have 24 characters of time stamp, 12 or 13 of text and a newline, so about 54 of the 100
  // fit.
  EXPECT_LE(std::filesystem::file_size(LogFile()) - lines.back().size() - 1, 2048u);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].ends_with(" frame " + std::to_string(i) + " slow")) << lines[i];
}

}  // namespace
