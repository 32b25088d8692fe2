// What a console tag save stopped by a kill leaves beside the music, through the program: its
// temporary is named in the journal and goes at the next run of any kind; files of the user's
// that look like the program's stay; a leftover on a read-only folder stays named until it can go.
// A backslash is part of a file's name here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AppDataDir.h"
#include "lib/text/Utf.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace console_tag_journal_test {

namespace {

namespace fs = std::filesystem;

// The names under the folder that hold the rewrite temporaries' tag, sorted.
std::vector<std::string> TempNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (name.find(".zelvo-tmp.") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ConsoleTagJournal : public testing::Test {
 protected:
  ConsoleTagJournal() : env_("LOCALAPPDATA", (dir_ / "data").string().c_str()) {}

  // zelvo --console with the arguments (and environment assignments before it); its exit status.
  int Run(const std::string& args, const std::string& env = "") {
    out_.clear();
    return ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(dir_ / "data") + " " +
                                 env + " " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                                 " --console " + args + " 2>&1",
                             out_);
  }
  // A --set-tag that a kill stops at its first write under the music folder.
  void KilledSave(const fs::path& file) {
    EXPECT_NE(Run("--set-tag title=Killed --set-tag lyrics=" + std::string(20000, 'l') + " " +
                      ztest::Quoted(file),
                  "ZELVO_FS_FAULT=" + ztest::Quoted("KILL:" + Music().string())),
              0)
        << out_;
  }
  fs::path Music() const { return dir_ / "music"; }
  fs::path Journal() const {
    return fs::path(WideToUtf8(GetAppDataDir(false))) / "tag-rewrites.journal";
  }
  fs::path Flac(const std::string& name) const {
    const fs::path real = ztest::FixturePath(ztest::AudioFixture::Flac);
    EXPECT_FALSE(real.empty()) << ztest::FixtureError();
    fs::create_directories(Music());
    fs::copy_file(real, Music() / name);
    return Music() / name;
  }
  // The TITLE metaflac (the flac package) reads.
  std::string MetaflacTitle(const fs::path& file) {
    std::string out;
    EXPECT_EQ(ztest::RunCommand("metaflac --show-tag=TITLE " + ztest::Quoted(file) + " 2>&1", out),
              0)
        << "metaflac (the flac package) is needed: " << out;
    return out;
  }

  ztest::TempDir dir_;
  ztest::ScopedEnv env_;
  std::string out_;
};

TEST_F(ConsoleTagJournal, AKilledSaveLeavesItsTemporaryNamedAndTheNextRunRemovesOnlyIt) {
  const fs::path acdc = Flac("AC\\DC.flac");
  const std::string before = ztest::ReadFile(acdc);
  const std::vector<std::string> users = {"AC/DC.flac.zelvo-tmp.Ab12Cd",
                                          "AC\\DC.flac.zelvo-tmp.backup",
                                          "AC\\DC.flac.zelvo-tmp.2024v1"};
  for (const std::string& name : users) ztest::WriteFile(Music() / name, "keep");

  KilledSave(acdc);
  std::vector<std::string> left = TempNames(Music());
  ASSERT_EQ(left.size(), users.size() + 1) << out_;
  EXPECT_EQ(ztest::ReadFile(acdc), before);
  const auto killed = std::find_if(left.begin(), left.end(), [&](const std::string& name) {
    return std::find(users.begin(), users.end(), name) == users.end();
  });
  ASSERT_NE(killed, left.end());
  EXPECT_TRUE(killed->starts_with("AC\\DC.flac.zelvo-tmp.")) << *killed;
  EXPECT_NE(ztest::ReadFile(Journal()).find(killed->substr(killed->size() - 6)), std::string::npos);

  // The next run, whatever it does, removes that temporary and nothing else.
  EXPECT_EQ(Run(""), 0) << out_;
  std::vector<std::string> kept = users;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(TempNames(Music()), kept);
  for (const std::string& name : users) EXPECT_EQ(ztest::ReadFile(Music() / name), "keep");
  EXPECT_FALSE(fs::exists(Journal()));

  // The file with a backslash in its name is saved as itself; other programs read the new tag.
  EXPECT_EQ(Run("--set-tag title=Saved " + ztest::Quoted(acdc)), 0) << out_;
  EXPECT_EQ(MetaflacTitle(acdc), "TITLE=Saved\n");
  EXPECT_EQ(TempNames(Music()), kept);
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(ConsoleTagJournal, ALeftoverOnAReadOnlyFolderGoesOnceTheFolderIsWritable) {
  const fs::path song = Flac("song.flac");
  KilledSave(song);
  const std::vector<std::string> left = TempNames(Music());
  ASSERT_EQ(left.size(), 1u) << out_;
  const std::string journal = ztest::ReadFile(Journal());

  // A run while the music folder is read-only cannot remove it: it and its line stay.
  EXPECT_EQ(Run("", "ZELVO_FS_FAULT=" + ztest::Quoted("EROFS:" + Music().string())), 0) << out_;
  EXPECT_EQ(TempNames(Music()), left);
  EXPECT_EQ(ztest::ReadFile(Journal()), journal);

  EXPECT_EQ(Run(""), 0) << out_;
  EXPECT_TRUE(TempNames(Music()).empty());
  EXPECT_FALSE(fs::exists(Journal()));
}

}  // namespace

}  // namespace console_tag_journal_test
