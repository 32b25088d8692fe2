// F5 on the running program (Xvfb in CI): `xdotool key F5` on the main window reloads the skin,
// which the program reports in one line. Skips without a display, the program or xdotool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ConsoleRun.h"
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
  if (RunCommand("command -v xdotool", out) != 0) GTEST_SKIP() << "no xdotool";
  ztest::TempDir dir;
  const std::filesystem::path log = dir / "run.log";
  // A runtime folder of its own: a program running elsewhere on the machine would otherwise take
  // this start over as its second instance.
  const std::filesystem::path runtime = dir / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  // Start, wait for the window, press F5, wait for the report line, end the program.
  const std::string script =
      "LOCALAPPDATA=" + Quoted(dir.Path()) + " XDG_RUNTIME_DIR=" + Quoted(runtime) + " " +
      Quoted(program) + " >" + Quoted(log) +
      " 2>&1 & pid=$!\n"
      "w=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid | head -n 1)\n"
      "if [ -z \"$w\" ]; then kill $pid; wait $pid; cat " +
      Quoted(log) +
      "; exit 3; fi\n"
      "xdotool key --window $w F5\n"
      "for i in $(seq 600); do grep -q 'skin reloaded' " +
      Quoted(log) +
      " && break; sleep 0.1; done\n"
      "kill $pid; wait $pid\n"
      "cat " +
      Quoted(log) + "\n";
  const std::filesystem::path file = dir / "f5.sh";
  ztest::WriteFile(file, script);
  RunCommand("bash " + Quoted(file), out);
  EXPECT_NE(out.find("zelvo: skin reloaded: "), std::string::npos) << out;
  EXPECT_NE(out.find("kelvaro-ink-jade"), std::string::npos) << out;
}

}  // namespace
