// The console program plays a generated track to ALSA's null device (in real time) and exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

// The program in the user's language LOCALE, with settings of its own under dir.
std::string InLocale(const char* locale, const std::filesystem::path& dir) {
  return std::string("env -u LC_ALL -u LC_MESSAGES LANG=") + locale +
         " LOCALAPPDATA=" + Quoted(dir) + " ";
}

TEST(ConsoleSmokeTest, PlaysATrackToTheNullDeviceWithBannerAndProgress) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  const auto flac = dir / "one.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i \"sine=f=440:d=1:r=44100\" -ac 2 -c:a flac \"" +
                               flac.string() + "\""));
  const auto brief = dir / "brief.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i \"sine=f=440:d=0.2:r=44100\" -ac 2 -c:a flac \"" +
                               brief.string() + "\""));
  std::string out;
  EXPECT_EQ(RunCommand(InLocale("zh_CN.UTF-8", dir.Path()) + Quoted(program) + " --device null " +
                           Quoted(flac),
                       out),
            0)
      << out;
  EXPECT_NE(out.find("正在播放: " + flac.string()), std::string::npos) << out;
  EXPECT_NE(out.find("输出     : ALSA null, 共享"), std::string::npos) << out;
  EXPECT_NE(out.find("进度     : 00:01 / 00:01 |########################| 100%"), std::string::npos)
      << out;
  EXPECT_NE(out.find("播放结束"), std::string::npos) << out;

  // The user's language, and the Linux output by its name.
  out.clear();
  EXPECT_EQ(RunCommand(InLocale("en_US.UTF-8", dir.Path()) + Quoted(program) + " --device null " +
                           Quoted(brief),
                       out),
            0)
      << out;
  for (const std::string& line :
       {"Playing: " + brief.string(), std::string("Output   : ALSA null, shared"),
        std::string("Progress : 00:00 / 00:00"), std::string("Playback finished")})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("WASAPI"), std::string::npos) << out;

  // Through the whole DSP chain.
  ztest::WriteFile(dir / "fx.lua", "function process(pcm) engine.softclip(pcm, #pcm, 1) end");
  out.clear();
  EXPECT_EQ(RunCommand(InLocale("zh_CN.UTF-8", dir.Path()) + Quoted(program) +
                           " --device null --eq rock --crossfeed 2 --lua " +
                           Quoted(dir / "fx.lua") + " --replaygain album " + Quoted(brief),
                       out),
            0)
      << out;
  EXPECT_NE(out.find("播放结束"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunCommand(Quoted(program) + " --crossfeed 5 " + Quoted(flac), out), 2) << out;
}

// A file that ends before its stated length (cut short, or a FLAC without audio frames) ends with
// the position it reached, not the whole length.
TEST(ConsoleSmokeTest, AFileThatEndsEarlyShowsThePositionReached) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  const auto whole = dir / "whole.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i \"sine=f=440:d=5:r=44100\" -ac 2 -c:a flac \"" +
                               whole.string() + "\""));
  const std::string bytes = ztest::ReadFile(whole);
  std::vector<tagtest::FlacBlockSpec> blocks;
  std::string frames;
  ASSERT_TRUE(tagtest::SplitFlac(bytes, blocks, frames));
  const size_t audio = bytes.size() - frames.size();
  ztest::WriteFile(dir / "empty.flac", bytes.substr(0, audio));
  ztest::WriteFile(dir / "cut.flac", bytes.substr(0, audio + frames.size() / 10));
  for (const char* name : {"empty.flac", "cut.flac"}) {
    std::string out;
    EXPECT_EQ(RunCommand(InLocale("en_US.UTF-8", dir.Path()) + Quoted(program) + " --device null " +
                             Quoted(dir / name),
                         out),
              0)
        << out;
    EXPECT_NE(out.find("Progress : 00:00 / 00:05"), std::string::npos) << name << "\n" << out;
    EXPECT_EQ(out.find("00:05 / 00:05"), std::string::npos) << name << "\n" << out;
  }
}

TEST(ConsoleSmokeTest, ReplayGainScanPrintsGainsAndCachesUntaggedFiles) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  const auto flac = dir / "scan.flac";
  // A 997 Hz sine at 1/8 of full scale, spread at -3.01 dB onto both channels: -21.07 LUFS, a
  // gain of +3.07 dB.
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i \"sine=f=997:d=3:r=48000\" -ac 2 -metadata album=A "
                       "-c:a flac \"" +
                       flac.string() + "\""));
  // The texts follow the user's locale, or --lang.
  struct Case {
    const char* locale;
    const char* options;
    const char* track;
    const char* album;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "", ": 音轨增益 ", ", 专辑增益 "},
      {"en_US.UTF-8", "", ": track gain ", ", album gain "},
      {"zh_CN.UTF-8", "--lang en-US ", ": track gain ", ", album gain "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.options);
    std::string out;
    EXPECT_EQ(RunCommand(InLocale(c.locale, dir.Path()) + Quoted(program) + " " + c.options +
                             "--rg-scan " + Quoted(flac),
                         out),
              0)
        << out;
    for (const std::string label : {c.track, c.album}) {
      const size_t at = out.find(label);
      ASSERT_NE(at, std::string::npos) << label << out;
      EXPECT_NEAR(std::stod(out.substr(at + label.size())), 3.07, 0.05) << out;
    }
    EXPECT_NE(out.find(flac.string() + c.track), std::string::npos) << out;
  }
  const std::string cache = ztest::ReadFile(dir / "Zelvo Music Suite" / "replaygain-cache.jsonl");
  EXPECT_EQ(cache.rfind("{\"p\":\"" + flac.string() + "\",", 0), 0u) << cache;
}

// A generated DSF plays as DoP to the null device, asked for directly or as the fallback of native
// DSD on a device without it.
TEST(ConsoleSmokeTest, DsdFilePlaysAsDopOrFallsBackFromNativeDsd) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  const auto dsf = dir / "one.dsf";
  ASSERT_TRUE(ztest::WriteDsf(dsf, 2, 4096 * 22));  // a quarter second of DSD64
  struct Case {
    const char* options;
    const char* fallback;
  };
  const Case cases[] = {
      {"--dsd dop --exclusive", nullptr},
      {"--dsd native", "Start KS Native FAIL -> WASAPI DoP: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out;
    EXPECT_EQ(RunCommand(InLocale("zh_CN.UTF-8", dir.Path()) + Quoted(program) + " --device null " +
                             c.options + " " + Quoted(dsf),
                         out),
              0)
        << out;
    EXPECT_NE(out.find("[DoP]"), std::string::npos) << out;
    EXPECT_NE(out.find("播放结束"), std::string::npos) << out;
    if (c.fallback) {
      EXPECT_NE(out.find(c.fallback), std::string::npos) << out;
    }
  }
}

// --help prints the usage to stdout and exits 0, and the usage names every option the README's
// option tables document (their first column).
TEST(ConsoleSmokeTest, HelpListsEveryOptionTheReadmeDocuments) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
#ifdef __SANITIZE_THREAD__
  // The ThreadSanitizer build makes only the test executables, not the program.
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no console program at " << program;
#endif
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  std::string usage;
  ASSERT_EQ(RunCommand(Quoted(program) + " --help --lang en-US 2>/dev/null", usage), 0) << usage;
  EXPECT_EQ(usage.rfind("usage: zelvo", 0), 0u) << usage;

  std::istringstream readme(ztest::ReadFile(ztest::SourceDirectory() / "README.md"));
  const std::regex option("--[a-z][a-z-]*");
  size_t documented = 0;
  for (std::string line; std::getline(readme, line);) {
    if (!line.starts_with("| `--")) continue;
    const std::string first = line.substr(0, line.find(" | "));
    for (std::sregex_iterator it(first.begin(), first.end(), option), end; it != end; ++it) {
      ++documented;
      EXPECT_NE(usage.find(it->str()), std::string::npos) << it->str() << " is not in\n" << usage;
    }
  }
  EXPECT_GT(documented, 40u);
}

}  // namespace
