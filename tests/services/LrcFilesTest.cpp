/*
 * Checks how lyrics text is read from media containers and .lrc files, and how the .lrc beside a
 * track is found. The tests build their files in a temporary folder and pass paths through
 * Utf8ToWide, since the functions take UTF-16. The table cases carry the expected return value
 * together with the expected text.
 */
#include "services/LrcFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(LrcFiles, ContainerLyricsComeFromTheContainerThenTheStreams) {
  ztest::TempDir dir;
  struct Case {
    const char* name;
    std::string metadataArgs;
    std::string text;
  };
  const Case kCases[] = {
      {"container", "-metadata \"Lyrics=line one\"", "line one"},
      {"stream", "-metadata:s:a:0 \"lyrics=line two\"", "line two"},
      {"none", "-metadata title=x", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (std::string(c.name) + ".mka");
    // Skipping leaves the whole test, so without a working ffmpeg the later cases and the
    // missing-file check do not run either.
    if (!ztest::RunFfmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 0.2 " + c.metadataArgs + " \"" +
                          file.string() + "\"")) {
      GTEST_SKIP() << "ffmpeg could not write the fixture";
    }
    std::string text;
    // True is expected exactly when there is text; the "none" case has a title tag only and must
    // give false and an empty string.
    EXPECT_EQ(ReadContainerLyrics(Utf8ToWide(file.string()), text), !c.text.empty());
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ReadEmbeddedLyrics(Utf8ToWide(file.string()), text), !c.text.empty());
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  EXPECT_FALSE(ReadContainerLyrics(Utf8ToWide((dir / "missing.mka").string()), text));
}

TEST(LrcFiles, TextFilesAreSizedAndDecoded) {
  ztest::TempDir dir_;
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::string text;
  };
  // The size limit is inclusive: kMaxLyricsFileBytes bytes are read, one more is refused. A byte
  // order mark is stripped before the emptiness check, so a file of just those three bytes fails
  // like an empty one. Bytes that are not UTF-8 are read as GBK: D6 D0 CE C4 becomes two Chinese
  // characters.
  const Case kCases[] = {
      {"empty", "", false, ""},
      {"too large", std::string(kMaxLyricsFileBytes + 1, 'a'), false, ""},
      {"largest", std::string(kMaxLyricsFileBytes, 'a'), true,
       std::string(kMaxLyricsFileBytes, 'a')},
      {"bom", "\xEF\xBB\xBFhi", true, "hi"},
      {"bom only", "\xEF\xBB\xBF", false, ""},
      {"utf-8", "\xE4\xB8\xAD", true, "\xE4\xB8\xAD"},
      {"gbk", "[00:01.00]\xD6\xD0\xCE\xC4", true, "[00:01.00]\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "t.lrc";
    ztest::WriteFile(file, c.bytes);
    std::string text;
    EXPECT_EQ(ReadLyricsTextFile(Utf8ToWide(file.string()), text), c.ok);
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(LrcFiles, LocalLrcIsFoundInEitherCase) {
  ztest::TempDir dir_;
  const fs::path audio = dir_ / "music" / "Artist - Song.flac";
  ztest::WriteFile(audio, "x");
  std::u16string found;
  EXPECT_FALSE(FindLocalLrc(Utf8ToWide(audio.string()), found));
  ztest::WriteFile(dir_ / "music" / "Artist - Song.LRC", "x");
  ASSERT_TRUE(FindLocalLrc(Utf8ToWide(audio.string()), found));
  EXPECT_EQ(WideToUtf8(found), (dir_ / "music" / "Artist - Song.LRC").string());
  // With both spellings present the lower-case extension wins.
  ztest::WriteFile(dir_ / "music" / "Artist - Song.lrc", "x");
  ASSERT_TRUE(FindLocalLrc(Utf8ToWide(audio.string()), found));
  EXPECT_EQ(WideToUtf8(found), (dir_ / "music" / "Artist - Song.lrc").string());
  EXPECT_FALSE(FindLocalLrc(u"", found));
}

}  // namespace
