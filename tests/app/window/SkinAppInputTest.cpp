// Files dropped on the main window: what the queue takes and what it refuses, with one log line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace skin_app_input_test {

namespace {

// Paths under test and expected queue entries both go through this conversion, so they compare
// equal as UTF-16. It reads the path's narrow bytes as UTF-8.
std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

class SkinAppInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio = dir / "a.flac";
    // A real encoded tone, so the files below hold audio and not just the extension. A failure
    // here also keeps the test body from running.
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=duration=0.2 " + ztest::Quoted(audio)));
    std::filesystem::create_directories(dir / "album");
    // Copied in reverse, 2 before 1, so a queue in creation order would not match the expected
    // order by name.
    std::filesystem::copy_file(audio, dir / "album" / "2.flac");
    std::filesystem::copy_file(audio, dir / "album" / "1.flac");
    std::FILE* f = std::fopen((dir / "album" / "notes.txt").string().c_str(), "w");
    std::fputs("not audio", f);
    std::fclose(f);
    // A path that exists but yields nothing, as distinct from a path that is missing.
    std::filesystem::create_directories(dir / "empty");
  }
  // Runs a drop and returns what the log got.
  std::string Drop(SkinApp& app, const std::vector<std::u16string>& paths) {
    // GoogleTest allows one stderr capture at a time, so a caller must end its own before calling
    // this.
    testing::internal::CaptureStderr();
    app.HandleMainWindowDrop(paths);
    return testing::internal::GetCapturedStderr();
  }

  ztest::TempDir dir;
  std::filesystem::path audio;
};

TEST_F(SkinAppInputTest, WhatADropQueues) {
  struct Case {
    const char* name;
    std::vector<std::u16string> paths;
    std::vector<std::u16string> queued;
    bool logs;
  };
  const std::vector<Case> kCases = {
      {"a file", {W(dir / "a.flac")}, {W(dir / "a.flac")}, false},
      {"a folder's audio by name",
       {W(dir / "album")},
       {W(dir / "album" / "1.flac"), W(dir / "album" / "2.flac")},
       false},
      {"a missing file", {W(dir / "missing.flac")}, {}, true},
      {"a folder without audio", {W(dir / "empty")}, {}, true},
      {"the good with the bad",
       {W(dir / "missing.flac"), W(dir / "a.flac")},
       {W(dir / "a.flac")},
       true},
  };
  for (const Case& c : kCases) {
    testing::internal::CaptureStderr();
    // Called without a SkinApp: the accepted paths come back as the result and the log goes to the
    // given stream, here the captured stderr.
    const std::vector<std::u16string> got = SkinApp::AcceptDroppedPaths(c.paths, stderr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.queued) << c.name;
    EXPECT_EQ(!log.empty(), c.logs) << c.name << ": " << log;
    // However many paths are left out, a drop logs one line at most.
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 1) << c.name;
  }
}

TEST_F(SkinAppInputTest, ARefusedDropLeavesTheQueueAsItWas) {
  SkinApp app;  // no Player: nothing plays, the queue is what is looked at
  ASSERT_EQ(app.OpenFiles({W(audio)}), 0);
  // Each entry is a valid file, so only the number of paths can cause the refusal.
  const std::vector<std::u16string> huge(10000, W(audio));
  const std::string log = Drop(app, huge);
  EXPECT_NE(log.find(LocalizeNumber(10000)), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(app.Queue().items, std::vector<std::u16string>{W(audio)});
  // With both paths left out nothing remains to add, and the one queued file stays.
  Drop(app, {W(dir / "missing.flac"), W(dir / "empty")});
  EXPECT_EQ(app.Queue().items, std::vector<std::u16string>{W(audio)});
  // An accepted drop appends: the one file already queued plus the album's two makes 3.
  Drop(app, {W(dir / "album")});
  EXPECT_EQ(app.Queue().items.size(), 3u);
}

// What a drop leaves out or refuses is said on stderr in the interface language.
TEST_F(SkinAppInputTest, ADropsLeftOutAndRefusedLinesAreInTheInterfaceLanguage) {
  // leftOut is the whole line, while refused is only its beginning and stops before the limit, so
  // the limit's value is not fixed here.
  struct Case {
    const char* language;
    const char* leftOut;
    const char* refused;
  };
  const Case cases[] = {
      {"en-US", "zelvo: Left out of the drop: missing paths: 1; folders without audio: 1\n",
       "zelvo: A drop of 10,000 paths was refused (at most "},
      {"de-DE", "zelvo: Beim Ablegen ausgelassen: fehlende Pfade: 1; Ordner ohne Audio: 1\n",
       "zelvo: Ein Ablegen von 10.000 Pfaden wurde abgelehnt (höchstens "},
      {"fr-FR",
       "zelvo: Laissés de côté lors du dépôt : chemins absents : 1 ; dossiers sans audio : 1\n",
       "zelvo: Un dépôt de 10\u202F000 chemins a été refusé ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    testing::internal::CaptureStderr();
    SkinApp::AcceptDroppedPaths({W(dir / "missing.flac"), W(dir / "empty")}, stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.leftOut);
    SkinApp app;
    const std::string log = Drop(app, std::vector<std::u16string>(10000, W(audio)));
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.rfind(c.refused, 0), 0u) << log;
  }
  // The language set in the loop outlasts each SkinApp, so it is put back for tests that run later
  // in the process.
  SetUiLanguage("en-US");
}

}  // namespace

}  // namespace skin_app_input_test
