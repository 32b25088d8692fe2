// F5 on the running program (Xvfb in CI): `xdotool key F5` on the main window reloads the skin,
// which the program reports in one line, in the language of the user's locale (German here). Skips
// without a display, the program or xdotool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ConsoleRun.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

TEST(SkinReloadRun, F5ReloadsTheSkinOfTheRunningProgram) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string out;
  ASSERT_TRUE(ztest::HaveTool("xdotool"));
  ztest::TempDir dir;
  const std::filesystem::path log = dir / "run.log";
  // Start (its own data and runtime folders, so no other running Zelvo takes the start over),
  // wait for the window, press F5, wait for the report line, end the program.
  const std::string script =
      ztest::PrivateDesktopEnv(dir.Path()) + "LC_ALL=de_DE.UTF-8 " + Quoted(program) + " >" +
      Quoted(log) +
      " 2>&1 & pid=$!\n"
      "w=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid | head -n 1)\n"
      "if [ -z \"$w\" ]; then kill $pid; wait $pid; cat " +
      Quoted(log) +
      "; exit 3; fi\n"
      "xdotool key --window $w F5\n"
      "for i in $(seq 600); do grep -q 'Skin neu geladen' " +
      Quoted(log) +
      " && break; sleep 0.1; done\n"
      "kill $pid; wait $pid\n"
      "cat " +
      Quoted(log) + "\n";
  const std::filesystem::path file = dir / "f5.sh";
  ztest::WriteFile(file, script);
  RunCommand("bash " + Quoted(file), out);
  EXPECT_NE(out.find("zelvo: Skin neu geladen: "), std::string::npos) << out;
  EXPECT_NE(out.find("kelvaro-ink-jade"), std::string::npos) << out;
}

}  // namespace
