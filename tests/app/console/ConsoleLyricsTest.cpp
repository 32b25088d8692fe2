// The console's lyrics command: a local ".LRC" beside a track is found, nudged earlier, saved under
// its own name and printed; a track without lyrics reports "not found".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ztest::Quoted;
using ztest::RunCommand;

TEST(ConsoleLyricsTest, NudgeShiftsAndSavesTheLocalFile) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  ztest::WriteFile(dir / "S.flac", "");
  ztest::WriteFile(dir / "S.LRC",
                   "[00:01.00]first line here\n[00:10.00]second line here\n[00:20.00]third\n");
  const std::string env = "LOCALAPPDATA=" + Quoted(dir / "data") + " ";
  std::string out;
  EXPECT_EQ(RunCommand(env + Quoted(program) + " --lyrics " + Quoted(dir / "S.flac") +
                           " --offline --nudge -0.5",
                       out),
            0)
      << out;
  const std::string lrc =
      "[00:00.50]first line here\n[00:09.50]second line here\n[00:19.50]third\n";
  EXPECT_EQ(out, "lyrics: ready source=local-file synced=1 lines=3\n" + lrc);
  EXPECT_EQ(ztest::ReadFile(dir / "S.LRC"), "\xEF\xBB\xBF" + lrc);
  EXPECT_FALSE(fs::exists(dir / "S.lrc"));

  out.clear();
  EXPECT_EQ(
      RunCommand(env + Quoted(program) + " --lyrics " + Quoted(dir / "none.flac") + " --offline",
                 out),
      1);
  EXPECT_EQ(out, "lyrics: not found\n");
}

}  // namespace
