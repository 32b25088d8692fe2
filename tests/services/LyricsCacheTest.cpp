/*
 * Exercises the on-disk store for lyrics text and per-track offsets. A key is built from artist,
 * title, duration and a last part, and that key names the file, so saving, loading and deleting
 * must use the same four values. The folder comes from environment variables, which the tests
 * point at a temporary folder or remove.
 */
#include "services/LyricsCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8Of(const std::u16string& path) { return WideToUtf8(path); }

// Members are initialised in the order declared, so dir_ must stay above env_, which reads its
// path.
class LyricsCacheTest : public ::testing::Test {
 protected:
  ztest::TempDir dir_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", dir_.Str().c_str()};
};

TEST_F(LyricsCacheTest, KeyHashesTheJoinedText) {
  // The fixed value pins the hash: the key is the file name, so a change would orphan files
  // already stored. An empty last part means "default", and the duration is rounded to whole
  // seconds: 199.5 and 200.4 both give 200, while 200.5 gives 201.
  EXPECT_EQ(LyricsCacheKey("a", "b", 0.2, ""), "C43E75175080BCCF");
  EXPECT_EQ(LyricsCacheKey("a", "b", 0.2, ""), LyricsCacheKey("a", "b", 0.0, "default"));
  EXPECT_EQ(LyricsCacheKey("a", "b", 200.4, "x"), LyricsCacheKey("a", "b", 199.5, "x"));
  EXPECT_NE(LyricsCacheKey("a", "b", 200.5, "x"), LyricsCacheKey("a", "b", 200.4, "x"));
}

TEST_F(LyricsCacheTest, TextRoundTripsThroughTheDataFolder) {
  const std::string key = LyricsCacheKey("a", "b", 1, "");
  const std::string text = "[00:01.00]\xE4\xB8\xAD x";
  ASSERT_TRUE(SaveCachedLyrics(key, text));
  const fs::path file = fs::path(Utf8Of(LyricsCacheDirectory())) / (key + ".lrc");
  // The cache folder lies two levels below the data folder.
  EXPECT_EQ(file.parent_path().parent_path().parent_path(), dir_.Path());
  EXPECT_EQ(ztest::ReadFile(file), text);
  std::string back;
  ASSERT_TRUE(LoadCachedLyrics(key, back));
  EXPECT_EQ(back, text);
  EXPECT_TRUE(DeleteCachedLyrics(key));
  EXPECT_TRUE(DeleteCachedLyrics(key));  // already gone
  EXPECT_FALSE(LoadCachedLyrics(key, back));
  EXPECT_FALSE(SaveCachedLyrics("", text));
  EXPECT_FALSE(SaveCachedLyrics(key, ""));
}

TEST_F(LyricsCacheTest, OffsetsAreClampedAndZeroDeletes) {
  const std::string key = LyricsCacheKey("a", "b", 1, "offset");
  const fs::path file = Utf8Of(LyricsOffsetPath(key));
  struct Case {
    double saved;
    const char* fileText;  // null: no file
    double loaded;
  };
  // Offsets are limited to 30 s either way and written with three decimals. Order matters: 0.0001
  // and 0 each follow a case that left a file, so its absence shows that the save deleted it.
  const Case kCases[] = {
      {45, "30.000", 30},    {-1.5, "-1.500", -1.5}, {0.0001, nullptr, 0},
      {-99, "-30.000", -30}, {1.25, "1.250", 1.25},  {0, nullptr, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.saved);
    EXPECT_TRUE(SaveLyricsOffset(key, c.saved));
    double loaded = 99;
    if (c.fileText) {
      EXPECT_EQ(ztest::ReadFile(file), c.fileText);
      EXPECT_TRUE(LoadLyricsOffset(key, loaded));
    } else {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_FALSE(LoadLyricsOffset(key, loaded));
    }
    EXPECT_DOUBLE_EQ(loaded, c.loaded);
  }
  // Hand-written files: clamped on reading, and no number is no offset.
  const std::pair<const char*, double> kFiles[] = {{"77\nx", 30}, {"0.0002", 0}, {"nan", 0}};
  // Starting from 99 shows that the value is overwritten. Reading stops at the end of the number,
  // so "77\nx" is 77, then limited to 30. "nan" loads successfully as 0, whereas "abc" is reported
  // as a failure.
  for (const auto& [text, value] : kFiles) {
    ztest::WriteFile(file, text);
    double loaded = 99;
    EXPECT_TRUE(LoadLyricsOffset(key, loaded)) << text;
    EXPECT_DOUBLE_EQ(loaded, value) << text;
  }
  ztest::WriteFile(file, "abc");
  double loaded = 99;
  EXPECT_FALSE(LoadLyricsOffset(key, loaded));
}

TEST_F(LyricsCacheTest, WithoutADataFolderTheCacheIsOff) {
  ztest::TempDir work;
  const fs::path before = fs::current_path();
  // A cache path built from an empty folder name would be relative, so the test moves into an
  // empty folder where such a file would show up.
  fs::current_path(work.Path());
  {
    ztest::ScopedEnv noData("LOCALAPPDATA", nullptr);
    ztest::ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ztest::ScopedEnv noHome("HOME", nullptr);
    const std::string key = LyricsCacheKey("a", "b", 1, "");
    EXPECT_TRUE(LyricsCacheDirectory().empty());
    EXPECT_FALSE(SaveCachedLyrics(key, "text"));
    EXPECT_FALSE(SaveLyricsOffset(key, 2));
  }
  // Goes back before the temporary folder is removed, so later tests do not run in a deleted
  // directory.
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(work.Path()));  // nothing landed in the working directory
}

}  // namespace
