// The program's front-end choice: without a display one line says so and the console plays; with
// one (Xvfb in CI) --screenshot writes what the main window shows and the window closes itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window/SkinWindowMain.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

TEST(SkinWindowRun, OptionsAndDelays) {
  struct Case {
    const char* text;
    bool ok;
    int64_t ms;
  };
  const Case cases[] = {{"2s", true, 2000}, {"500ms", true, 500}, {"3", true, 3000},
                        {"", false, 0},     {"-1s", false, 0},    {"2m", false, 0}};
  for (const Case& c : cases) {
    int64_t ms = 0;
    EXPECT_EQ(ParseDelay(c.text, &ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
  const char* argv[] = {"zelvo", "--skin", "s", "--screenshot", "o.png", "--after", "2s", "t.flac"};
  SkinWindowOptions o;
  ASSERT_TRUE(ParseSkinWindowArgs(8, const_cast<char**>(argv), o));
  EXPECT_EQ(o.skin, "s");
  EXPECT_EQ(o.screenshot, "o.png");
  EXPECT_EQ(o.afterMs, 2000);
  EXPECT_EQ(o.files, std::vector<std::string>{"t.flac"});
  const char* console[] = {"zelvo", "--device", "null", "t.flac"};
  SkinWindowOptions c;
  EXPECT_FALSE(ParseSkinWindowArgs(4, const_cast<char**>(console), c));
}

TEST(SkinWindowRun, WithoutADisplayTheConsolePlays) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  ztest::TempDir dir;
  std::string out;
  const int rc = RunCommand("env -u DISPLAY LC_ALL=zh_CN.UTF-8 LOCALAPPDATA=" + Quoted(dir.Path()) +
                                " " + Quoted(program) + " " + Quoted(dir / "missing.flac"),
                            out);
  EXPECT_NE(out.find("没有可用的显示器，使用控制台播放"), std::string::npos) << out;
  EXPECT_NE(out.find("missing.flac"), std::string::npos) << out;  // the console's report
  EXPECT_EQ(rc, 1) << out;
}

TEST(SkinWindowRun, ScreenshotOfTheMainWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  ztest::TempDir dir;
  const std::filesystem::path png = dir / "main.png";
  std::string out;
  const int rc = RunCommand("LOCALAPPDATA=" + Quoted(dir.Path()) +
                                " XDG_DATA_HOME=" + Quoted(dir / "xdg-data") +
                                " XDG_CONFIG_HOME=" + Quoted(dir / "xdg-config") + " " +
                                Quoted(program) + " --screenshot " + Quoted(png) + " --after 0s",
                            out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(png)) << out;
  EXPECT_NE(out.find("main.png: "), std::string::npos) << out;
}

}  // namespace
