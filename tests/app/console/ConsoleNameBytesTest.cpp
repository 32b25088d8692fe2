// Files whose names are not UTF-8, used from the console as a user would: each is tagged (and
// metaflac reads the tag), its tags are printed, it plays, and a scan of their folder makes a
// track of every one. The terminal shows such a byte as \xNN.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ztest::Quoted;

struct Name {
  std::string bytes;
  std::string shown;  // as the terminal shows it
};

// Latin-1, two bytes that start no UTF-8, a three-byte sequence cut after two, a folder in
// Latin-1, and a UTF-8 name beside them.
const Name kNames[] = {
    {"caf\xE9.flac", "caf\\xE9.flac"},          {"\xFF\xFE.flac", "\\xFF\\xFE.flac"},
    {"cut\xE6\xAD.flac", "cut\\xE6\\xAD.flac"}, {"d\xE9/x.flac", "d\\xE9/x.flac"},
    {"caf\xC3\xA9.flac", "caf\xC3\xA9.flac"},
};

TEST(ConsoleNameBytes, EveryNameIsTaggedPrintedPlayedAndScanned) {
  ASSERT_TRUE(ztest::HaveTool("metaflac"));
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;
  const fs::path music = dir / "music";
  fs::create_directories(music / "d\xE9");
  const fs::path tone = dir / "tone.flac";
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i \"sine=frequency=440:duration=1\" -ac 2 " + Quoted(tone)));
  // The program run in the music folder with the arguments given; its output (both streams).
  std::string out;
  const auto run = [&](const std::string& arguments) {
    out.clear();
    return ztest::RunCommand("cd " + Quoted(music) +
                                 " && env -u DISPLAY LOCALAPPDATA=" + Quoted(dir / "data") + " " +
                                 Quoted(program) + " " + arguments + " 2>&1",
                             out);
  };
  int n = 0;
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.shown);
    fs::copy_file(tone, music / name.bytes);
    const std::string title = "Tone " + std::to_string(++n);
    EXPECT_EQ(run("--lang en-US --set-tag " + Quoted("title=" + title) + " " + Quoted(name.bytes)),
              0)
        << out;
    EXPECT_EQ(out, "Written: " + name.shown + "\n");
    out.clear();
    ASSERT_EQ(ztest::RunCommand("metaflac --export-tags-to=- " + Quoted(music / name.bytes), out),
              0)
        << out;
    EXPECT_NE(out.find("TITLE=" + title + "\n"), std::string::npos) << out;
    EXPECT_EQ(run("--lang en-US --tags " + Quoted(name.bytes)), 0) << out;
    EXPECT_EQ(out, name.shown + "\n  title        " + title + "\n");
    EXPECT_EQ(run("--console --lang en-US --device null " + Quoted(name.bytes)), 0) << out;
    EXPECT_NE(out.find("Playing: " + (music / "").string() + name.shown), std::string::npos) << out;
    EXPECT_NE(out.find("Title    : " + title), std::string::npos) << out;
    EXPECT_NE(out.find("Playback finished"), std::string::npos) << out;
  }
  EXPECT_EQ(run("--lang en-US --scan " + Quoted(music)), 0) << out;
  EXPECT_NE(out.find("5 audio files: 5 tracks, 0 skipped"), std::string::npos) << out;
}

}  // namespace
