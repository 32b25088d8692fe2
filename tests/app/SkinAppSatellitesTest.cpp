// The satellites from the command line: --show is read, and under a display (Xvfb in CI)
// `--screenshot … --show playlist,eq,lyrics` writes the whole screen with the windows open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/SkinApp.h"
#include "app/SkinWindowMain.h"
#include "support/ConsoleRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

TEST(SkinAppSatellites, ShowOptionIsRead) {
  const char* argv[] = {"zelvo", "--show", "playlist,eq", "--screenshot", "o.png"};
  SkinWindowOptions o;
  // The count covers the program name and both option pairs. The cast is needed because the parser
  // takes the argument type of main.
  ASSERT_TRUE(ParseSkinWindowArgs(5, const_cast<char**>(argv), o));
  EXPECT_EQ(o.show, "playlist,eq");
  EXPECT_EQ(o.screenshot, "o.png");
}

TEST(SkinAppSatellites, PlaylistDropsGoOnlyIntoOrdinaryListsInThePlaylistsView) {
  struct Case {
    int32_t viewMode;
    PlaylistSource source;
    bool allowed;
  };
  // Both conditions must hold. In view 0 the temporary, saved and category lists accept drops
  // while CD, zip and URL lists refuse them; in views 1 and 4 even a list that would accept them
  // refuses.
  const Case cases[] = {
      {0, PlaylistSource::Temporary, true},  {0, PlaylistSource::Saved, true},
      {0, PlaylistSource::Category, true},   {0, PlaylistSource::Cd, false},
      {0, PlaylistSource::Zip, false},       {0, PlaylistSource::Url, false},
      {1, PlaylistSource::Temporary, false}, {4, PlaylistSource::Saved, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkinApp::PlaylistDropAllowed(c.viewMode, c.source), c.allowed)
        << c.viewMode << " " << static_cast<int>(c.source);
  }
}

TEST(SkinAppSatellites, ScreenshotOfTheScreenWithTheSatellitesOpen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string screen;
  // A missing display or program skips the test, but a missing xdotool fails it, so a badly set up
  // machine is noticed.
  ASSERT_TRUE(ztest::HaveTool("xdotool"));
  ASSERT_EQ(RunCommand("xdotool getdisplaygeometry", screen), 0) << screen;
  while (!screen.empty() && (screen.back() == '\n' || screen.back() == '\r')) screen.pop_back();
  const size_t space = screen.find(' ');
  ASSERT_NE(space, std::string::npos) << screen;
  // xdotool prints the two numbers with a space between, while the program's report joins them
  // with an x: "1920 1080" becomes "1920x1080".
  const std::string size = screen.substr(0, space) + "x" + screen.substr(space + 1);

  ztest::TempDir dir;
  const std::filesystem::path png = dir / "all.png";
  std::string out;
  // The data and configuration directories all point into the temporary directory, so the run
  // neither reads nor changes the settings of the user who starts the tests.
  const int rc = RunCommand(
      "LOCALAPPDATA=" + Quoted(dir.Path()) + " XDG_DATA_HOME=" + Quoted(dir / "xdg-data") +
          " XDG_CONFIG_HOME=" + Quoted(dir / "xdg-config") + " " + Quoted(program) +
          " --screenshot " + Quoted(png) + " --after 0s --show playlist,eq,lyrics",
      out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(png)) << out;
  // The reported size must be that of the whole screen; a picture of the main window alone would
  // give a smaller one.
  EXPECT_NE(out.find("all.png: " + size), std::string::npos) << out;
  EXPECT_EQ(out.find("has no"), std::string::npos) << out;  // the built-in skin has all three
}

}  // namespace
