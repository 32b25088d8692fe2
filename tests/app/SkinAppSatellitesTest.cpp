// The satellites from the command line: --show is read, and under a display (Xvfb in CI)
// `--screenshot … --show playlist,eq,lyrics` writes the whole screen with the windows open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/SkinWindowMain.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

TEST(SkinAppSatellites, ShowOptionIsRead) {
  const char* argv[] = {"zelvo", "--show", "playlist,eq", "--screenshot", "o.png"};
  SkinWindowOptions o;
  ASSERT_TRUE(ParseSkinWindowArgs(5, const_cast<char**>(argv), o));
  EXPECT_EQ(o.show, "playlist,eq");
  EXPECT_EQ(o.screenshot, "o.png");
}

TEST(SkinAppSatellites, ScreenshotOfTheScreenWithTheSatellitesOpen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string screen;
  if (RunCommand("xdotool getdisplaygeometry", screen) != 0) GTEST_SKIP() << "no xdotool";
  while (!screen.empty() && (screen.back() == '\n' || screen.back() == '\r')) screen.pop_back();
  const size_t space = screen.find(' ');
  ASSERT_NE(space, std::string::npos) << screen;
  const std::string size = screen.substr(0, space) + "x" + screen.substr(space + 1);

  ztest::TempDir dir;
  const std::filesystem::path png = dir / "all.png";
  std::string out;
  const int rc = RunCommand(
      "LOCALAPPDATA=" + Quoted(dir.Path()) + " XDG_DATA_HOME=" + Quoted(dir / "xdg-data") +
          " XDG_CONFIG_HOME=" + Quoted(dir / "xdg-config") + " " + Quoted(program) +
          " --screenshot " + Quoted(png) + " --after 0s --show playlist,eq,lyrics",
      out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(png)) << out;
  EXPECT_NE(out.find("all.png: " + size), std::string::npos) << out;
  EXPECT_EQ(out.find("has no"), std::string::npos) << out;  // the built-in skin has all three
}

}  // namespace
