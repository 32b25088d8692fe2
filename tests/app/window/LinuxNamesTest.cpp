// Names a Linux user has that rules made for Windows took apart or took for one another: a
// backslash as a letter of a name ("AC\DC.flac") and two names differing only in letter case.
// Scanned, shown in the Folders view, played from a list beside them and opened in the tag
// editor, through the program itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/LibraryFixture.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"

namespace linux_names_test {

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {
    "A.flac", "a.flac", "AC\\DC.flac", "a\\..\\b.flac", "\\\\server\\share.flac", "b.flac"};

class LinuxNamesTest : public libtest::LibraryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
        << "the built-in skin is not built";
    fs::create_directories(Folder());
    const fs::path tone = Base().Path() / "tone.flac";
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=3 -metadata title=Tone " +
                                 ztest::Quoted(tone)));
    for (const char* name : kNames) fs::copy_file(tone, Folder() / name);
  }

  fs::path Folder() const { return Base().Path() / "music" / "F"; }

  // The program with the arguments; its output (stderr too).
  std::string Run(const std::string& args, int wantStatus = 0) {
    std::string out;
    EXPECT_EQ(ztest::RunCommand("env -u DISPLAY " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                                    " " + args + " 2>&1",
                                out),
              wantStatus)
        << out;
    return out;
  }
  std::string Panes(const std::vector<std::string>& steps) {
    std::string args = "--panes --lang en-US";
    for (const std::string& s : steps) args += " --do " + ztest::Quoted(s);
    return Run(args);
  }
  static std::vector<std::string> TrackPaths(const std::string& out) {
    std::vector<std::string> paths;
    for (const std::vector<std::string>& row : ztest::TaggedLines(out, 'T'))
      if (row.size() > 2) paths.push_back(row[2]);
    return paths;
  }
};

}  // namespace

// Scanned, the folder is one folder of the Folders view with every file a row of its own: no
// folder "AC", ".." or "server" split off a name, and A.flac beside a.flac.
TEST_F(LinuxNamesTest, AFolderOfSuchNamesIsOneFolderWithEveryFileARow) {
  const std::string scan = Run("--console --scan " + ztest::Quoted(Folder()));
  EXPECT_NE(scan.find("6 audio files: 6 tracks, 0 skipped"), std::string::npos) << scan;
  const std::string out = Panes({"view:folders", "open:0"});
  const auto rows = ztest::TaggedLines(out, 'L');
  ASSERT_EQ(rows.size(), 1u) << out;
  EXPECT_EQ(rows[0][3], "F") << out;
  EXPECT_EQ(rows[0][4], "6") << out;
  std::vector<std::string> want;
  for (const char* name : kNames) want.push_back((Folder() / name).string());
  std::vector<std::string> got = TrackPaths(out);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want) << out;
}

// A list whose name holds a backslash finds its relative entries beside it, A.flac and a.flac
// each, and plays; the tag editor's caption names the whole file.
TEST_F(LinuxNamesTest, AListBesideThemPlaysAndTheTagEditorNamesTheWholeFile) {
  const fs::path list = Folder() / "AC\\DC hits.m3u";
  ztest::WriteFile(list, "a.flac\nA.flac\nb.flac\n");
  Panes({"import:" + list.string()});
  const std::string out = Panes({"view:playlists", "open:1", "play:0"});
  EXPECT_TRUE(ztest::TaggedLines(out, 'M').empty()) << out;
  EXPECT_EQ(TrackPaths(out), (std::vector<std::string>{(Folder() / "a.flac").string(),
                                                       (Folder() / "A.flac").string(),
                                                       (Folder() / "b.flac").string()}))
      << out;
  const auto queue = ztest::TaggedLines(out, 'Q');
  ASSERT_EQ(queue.size(), 1u) << out;
  EXPECT_EQ(queue[0], (std::vector<std::string>{"Q", "Saved", "AC\\DC hits", "0", "3", "playing"}))
      << out;

  const std::string dialog =
      Run("--dialog tags " + ztest::Quoted(Folder() / "AC\\DC.flac") + " --lang en-US");
  EXPECT_EQ(dialog.find("W tags \"Tag editor - AC\\\\DC.flac\""), 0u) << dialog;
}

}  // namespace linux_names_test
