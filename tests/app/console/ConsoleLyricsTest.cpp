// The console's lyrics command: a local ".LRC" beside a track is found, nudged earlier, saved under
// its own name and printed; a track without lyrics reports "not found", also when the services
// are too slow to answer within the wait.
#include "app/console/ConsoleLyrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "foundation/Localization.h"
#include "platform/sys/Clock.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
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

  // A file that is not there is told so before the search's answer.
  out.clear();
  const std::string none = (dir / "none.flac").string();
  EXPECT_EQ(RunCommand("LC_ALL=en_US.UTF-8 " + env + Quoted(program) + " --lyrics " + Quoted(none) +
                           " --offline",
                       out),
            1);
  EXPECT_EQ(out, "zelvo: The file does not exist: " + none + "\nlyrics: not found\n");
}

// A .lrc beside the track over the 2 MiB limit is not read: the command says it is too large.
TEST(ConsoleLyricsTest, ALyricsFileOverTheLimitIsNamedTooLarge) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  ztest::WriteFile(dir / "S.flac", "");
  std::string lrc;
  while (lrc.size() <= (2u << 20)) lrc += "[00:01.00]a line of the song\n";
  ztest::WriteFile(dir / "S.lrc", lrc);
  const std::string env = "LOCALAPPDATA=" + Quoted(dir / "data") + " ";
  std::string out;
  EXPECT_EQ(RunCommand(env + Quoted(program) + " --lyrics " + Quoted(dir / "S.flac") +
                           " --offline --lang en-US",
                       out),
            1);
  EXPECT_NE(out.find((dir / "S.lrc").string()), std::string::npos) << out;
  // Its size as the language writes numbers.
  SetUiLanguage("en-US");
  EXPECT_NE(out.find(LocalizeNumber(lrc.size())), std::string::npos) << out;
  EXPECT_NE(out.find("lyrics: not found\n"), std::string::npos) << out;
}

TEST(ConsoleLyricsTest, AServerTooSlowForTheWaitEndsWithNotFound) {
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").c_str());
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse endless;  // a byte at a time, never done
  endless.bodyBytes = 1 << 20;
  endless.dripMs = 20;
  server.Route("/api/", [endless](const ztest::HttpRequestInfo&) { return endless; });
  ztest::WriteFile(dir / "S.flac", "");
  ConsoleLyricsOptions o;
  o.requested = true;
  o.file = (dir / "S.flac").string();
  o.titleGiven = o.artistGiven = true;
  o.title = "Song";
  o.artist = "Band";
  o.urls.lyricsDatabase = server.Url("");

  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  testing::internal::CaptureStdout();
  auto run = std::async(std::launch::async, [&] { return RunLyricsCommand(o, "en-US"); });
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_TRUE(clock.WaitForSleepers(1));  // the command's wait
  clock.AdvanceMs(30000);
  const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.get(), 1);
  EXPECT_EQ(out, "lyrics: not found\n");
}

}  // namespace
