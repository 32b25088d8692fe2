// zelvo-skin panes on the built-in skin: the rectangles it prints, the row a click at a row's
// centre lands on, bad sizes and counts, and a broken skin.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSkinId[] = "kelvaro-ink-jade";

// The args go into the command line unchanged, so callers must quote paths themselves. The result
// is compared with 0 for success, 1 for a skin that does not load and 2 for a bad argument.
int RunPanes(const std::string& args, std::string& out) {
  const fs::path tool = ztest::ConsoleProgram("zelvo-skin");
  return ztest::RunCommand(ztest::Quoted(tool) + " panes " + args, out);
}

std::string BuiltinSkin() {
  return ztest::Quoted(ztest::ConsoleProgram(std::string("skins/") + kSkinId));
}

TEST(PanesCommand, AClickAtTheCentreOfRowThreeLandsOnRowThree) {
  std::string out;
  ASSERT_EQ(RunPanes(BuiltinSkin() + " --size 700x440 --rows 1000", out), 0) << out;
  EXPECT_NE(out.find("main library playlist.library"), std::string::npos) << out;
  EXPECT_NE(out.find("  bar "), std::string::npos);
  EXPECT_NE(out.find("  scroll thumb "), std::string::npos);
  std::smatch m;
  // The newlines tie the match to a whole printed line. Positions may be negative, sizes may not.
  const std::regex row3("\\n  row 3 (-?\\d+),(-?\\d+) (\\d+)x(\\d+)\\n");
  ASSERT_TRUE(std::regex_search(out, m, row3)) << out;
  const int x = std::stoi(m[1]) + std::stoi(m[3]) / 2;
  const int y = std::stoi(m[2]) + std::stoi(m[4]) / 2;
  // No --size here, so the point fits only while the default layout puts row 3 where 700x440 does.
  ASSERT_EQ(
      RunPanes(BuiltinSkin() + " --rows 1000 --hit " + std::to_string(x) + "," + std::to_string(y),
               out),
      0);
  EXPECT_NE(out.find(": main library row 3\n"), std::string::npos) << out;
}

TEST(PanesCommand, BadSizesAndCountsGiveSaneRectangles) {
  const char* kArgs[] = {"--rows 0", "--rows 10000000", "--size 1x1", "--size 1x1 --rows 1"};
  for (const char* args : kArgs) {
    std::string out;
    ASSERT_EQ(RunPanes(BuiltinSkin() + " " + args, out), 0) << args << "\n" << out;
    // Looks for a minus sign on a width or height; a negative position such as "-5,10 20x30" does
    // not match, and zero sizes pass.
    EXPECT_FALSE(std::regex_search(out, std::regex("\\d+x-\\d+|-\\d+x\\d+"))) << args << "\n"
                                                                              << out;
  }
  std::string out;
  EXPECT_EQ(RunPanes(BuiltinSkin() + " --rows -3", out), 2);
}

TEST(PanesCommand, ABrokenSkinPrintsTheLoadersReason) {
  ztest::TempDir dir;
  const fs::path skin = dir.Path() / "broken";
  fs::create_directories(skin);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tool reads it.
  std::ofstream(skin / "skin.json") << "{ not json";
  std::string out;
  EXPECT_EQ(RunPanes(ztest::Quoted(skin), out), 1);
  EXPECT_NE(out.find("zelvo-skin: "), std::string::npos) << out;
}

}  // namespace
