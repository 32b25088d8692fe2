// The program's front-end choice: without a display one line says so and the console plays; with
// one (Xvfb in CI) --screenshot writes what the main window shows and the window closes itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window/SkinWindowMain.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

// The first two tests call the parsers directly, and from the second on the built program is run
// through a shell and judged by its exit status, its output and the file it writes.
// ParseSkinWindowArgs has three outcomes: true with the options filled in, false with an empty
// refusal, which leaves the line to the console, and false with a failure text, which ends the
// program with status 2. Program runs keep their data in a temporary folder through LOCALAPPDATA
// and are skipped when the program is not built.
TEST(SkinWindowRun, OptionsAndDelays) {
  struct Case {
    const char* text;
    bool ok;
    int64_t ms;
  };
  // A bare number means seconds, so "3" gives 3000 ms. An empty text, a negative number and the
  // unit m are refused.
  const Case cases[] = {{"2s", true, 2000}, {"500ms", true, 500}, {"3", true, 3000},
                        {"", false, 0},     {"-1s", false, 0},    {"2m", false, 0}};
  for (const Case& c : cases) {
    int64_t ms = 0;
    EXPECT_EQ(ParseDelay(c.text, &ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
  // The array has no closing null pointer, so the parser must stop at the count of 8 it is given.
  const char* argv[] = {"zelvo", "--skin", "s", "--screenshot", "o.png", "--after", "2s", "t.flac"};
  SkinWindowOptions o;
  ASSERT_TRUE(ParseSkinWindowArgs(8, const_cast<char**>(argv), o));
  EXPECT_EQ(o.skin, "s");
  EXPECT_EQ(o.screenshot, "o.png");
  EXPECT_EQ(o.afterMs, 2000);
  EXPECT_EQ(o.files, std::vector<std::string>{"t.flac"});
  const char* console[] = {"zelvo", "--device", "null", "t.flac"};
  SkinWindowOptions c;
  // Starts non-empty so that the check below proves the parser clears it, not merely leaves it
  // alone.
  std::string refusal = "stale";
  EXPECT_FALSE(ParseSkinWindowArgs(4, const_cast<char**>(console), c, &refusal));
  EXPECT_EQ(refusal, "");  // the console's option: the console takes the line
}

// A window option whose value is missing or cannot be read is refused by its own name, never
// handed to the console, which knows none of them.
TEST(SkinWindowRun, AWindowOptionItCannotReadIsNamed) {
  struct Case {
    std::vector<const char*> args;
    std::string failure;
  };
  // The delay cases cover a fraction, an unknown unit and a missing value. In the first one valid
  // options stand on both sides, and the refusal still names --after. The failure for --show also
  // lists the values it takes.
  const Case kCases[] = {
      {{"--show", "playlist", "--after", "3.5s", "--screenshot", "o.png"},
       MakeFailure("console.arg.delay", {"--after"})},
      {{"--screenshot", "o.png", "--after", "2m"}, MakeFailure("console.arg.delay", {"--after"})},
      {{"t.flac", "--after"}, MakeFailure("console.arg.delay", {"--after"})},
      {{"t.flac", "--screenshot"}, MakeFailure("console.arg.file_name", {"--screenshot"})},
      {{"--skin"}, MakeFailure("console.arg.path", {"--skin"})},
      {{"--show"}, MakeFailure("console.arg.one_of", {"--show", "playlist,eq,lyrics"})},
  };
  for (const Case& c : kCases) {
    // The program name goes first, as in main, so the first case passes 7 entries for its 6
    // arguments.
    std::vector<const char*> argv = {"zelvo"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SkinWindowOptions o;
    std::string refusal;
    EXPECT_FALSE(ParseSkinWindowArgs(static_cast<int>(argv.size()), const_cast<char**>(argv.data()),
                                     o, &refusal))
        << c.args.front();
    EXPECT_EQ(refusal, c.failure) << c.args.front();
  }
  // The program says so on one line and stops, display or not.
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  // The parser checks above have already run by now; only the run of the program is skipped.
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  ztest::TempDir dir;
  std::string out;
  // The 2>&1 puts stderr into out as well, so the exact comparison below covers both streams.
  const int rc =
      RunCommand("env -u DISPLAY LC_ALL=en_US.UTF-8 LOCALAPPDATA=" + Quoted(dir.Path()) + " " +
                     Quoted(program) + " --show playlist --after 3.5s --screenshot " +
                     Quoted(dir / "o.png") + " 2>&1",
                 out);
  EXPECT_EQ(rc, 2) << out;
  // The expected text is made in this process, so its language must match the en_US locale given
  // to the program.
  SetUiLanguage("en-US");
  EXPECT_EQ(out, "zelvo: " + LocalizeUtf8("console.arg.delay", {"--after"}) + "\n");
}

// A file that does not exist is enough here: the console names it in its report and the program
// ends with 1, so no sound has to play. The Chinese locale also shows that the notice is
// translated.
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
  // An empty DISPLAY counts as none, just like an unset one.
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  ztest::TempDir dir;
  const std::filesystem::path png = dir / "main.png";
  std::string out;
  // DISPLAY is inherited here, while the data and both XDG folders lie in the temporary folder, so
  // the user's own settings stay out of the run. The command returns only because the window
  // closes itself after the screenshot, with --after 0s asking for no extra delay.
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
