// File names with control characters or bytes that are no UTF-8, run through the console's paths:
// what reaches the terminal shows them escaped, never raw.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(ConsoleTerminalNames, NamesReachTheTerminalEscaped) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;
  const fs::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  // A playable file whose name would clear the screen, colour the terminal and break the line;
  // a file that is no audio whose name sets the window title; a missing one in Latin-1.
  const std::string loud = "clear\x1B[2J\x1B[31mred\nline.flac";
  const std::string titled = "t\x1B]0;owned\x07.mp3";
  const std::string latin1 = "caf\xE9.flac";
  fs::copy_file(flac, dir / loud);
  ztest::WriteFile(dir / titled, std::string(4096, 'x'));
  struct Case {
    std::string arguments;
    std::vector<std::string> shown;
  };
  const std::string at = (dir.Path() / "").string();
  const Case cases[] = {
      {"--console --lang en-US " + ztest::Quoted(at + loud) + " " + ztest::Quoted(at + titled) +
           " " + ztest::Quoted(at + latin1),
       // The missing name leads its line escaped; the reason's words show the byte replaced.
       {"clear\\x1B[2J\\x1B[31mred\\nline.flac", "t\\x1B]0;owned\\x07.mp3",
        "caf\\xE9.flac: ", "caf\xEF\xBF\xBD.flac"}},
      {"--lang en-US --tags " + ztest::Quoted(at + loud) + " " + ztest::Quoted(at + latin1),
       {"clear\\x1B[2J\\x1B[31mred\\nline.flac", "caf\\xE9.flac"}},
      {"--lang en-US --set-tag title=x " + ztest::Quoted(at + titled) + " " +
           ztest::Quoted(at + latin1),
       {"t\\x1B]0;owned\\x07.mp3", "caf\\xE9.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(dir / "data") + " " +
                          ztest::Quoted(program) + " " + c.arguments + " 2>&1",
                      out);
    for (const std::string& name : c.shown)
      EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find('\xE9'), std::string::npos) << out;
    EXPECT_EQ(out.find("red\nline"), std::string::npos) << out;
  }
}

}  // namespace
