// Tags this program writes, read by other programs: ffprobe (FFmpeg's reader, which this program
// also uses for tracks inside ZIP archives) sees the same comment and lyrics; the ID3v1 trailer
// holds ISO-8859-1 text where it fits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/Id3v2Tag.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace tag_interop_test {

namespace {

namespace fs = std::filesystem;
using tagtest::W;

// The format tags ffprobe reads from the file, one "TAG:key=value" line each (a value's line breaks
// as they are).
std::string ProbeTags(const fs::path& file) {
  std::string out;
  const int status = ztest::RunCommand(
      "ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " +
          ztest::Quoted(file),
      out);
  EXPECT_EQ(status, 0) << "ffprobe (the ffmpeg package) is needed: " << out;
  return out;
}

// A real MP3 (frames the player and FFmpeg accept) copied under the name.
fs::path CopyOfRealMp3(const ztest::TempDir& dir, const char* name) {
  const fs::path real = ztest::FixturePath(ztest::AudioFixture::Mp3);
  EXPECT_FALSE(real.empty()) << ztest::FixtureError();
  const fs::path copy = dir / name;
  fs::copy_file(real, copy);
  return copy;
}

}  // namespace

TEST(TagInterop, Mp3CommentAndLyricsReadTheSameInFFprobeAndInsideAZip) {
  ztest::TempDir dir;
  const fs::path mp3 = CopyOfRealMp3(dir, "a.mp3");
  TrackTags t;
  AssignSharedText(t.title, u"Titre");
  t.comment = u"Première ligne\nzweite Zeile 周";
  t.lyrics = u"La la\n啦啦";
  std::string error;
  ASSERT_TRUE(WriteFileTags(W(mp3), t, &error)) << error;

  const std::string probed = ProbeTags(mp3);
  EXPECT_NE(probed.find("TAG:comment=" + WideToUtf8(t.comment) + "\n"), std::string::npos)
      << probed;
  EXPECT_NE(probed.find("TAG:lyrics-eng=" + WideToUtf8(t.lyrics) + "\n"), std::string::npos)
      << probed;

  // The same file inside an archive is read through FFmpeg.
  const fs::path archive = dir / "a.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(archive.string(), {{"a.mp3", ztest::ReadFile(mp3)}}));
  TrackTags zipped;
  ASSERT_TRUE(ReadFileTags(ZipAudio::MakeZipAudioUrl(W(archive), u"a.mp3"), zipped, &error, true))
      << error;
  EXPECT_EQ(*zipped.title, u"Titre");
  EXPECT_EQ(zipped.comment, t.comment);
  EXPECT_EQ(zipped.lyrics, t.lyrics);
}

// ID3v1 readers take the trailer as ISO-8859-1: a title that fits it is written so (one byte per
// character), and reads back the same here; one that does not keeps the legacy code page (GBK).
TEST(TagInterop, TheId3v1TrailerIsLatin1WhenItsTextFits) {
  struct Case {
    std::u16string title;
    std::string bytes;  // as the trailer holds them
  };
  const Case kCases[] = {
      {u"Café", "Caf\xE9"},
      {u"Cafés Müller", "Caf\xE9s M\xFCller"},
      {u"周杰伦", "\xD6\xDC\xBD\xDC\xC2\xD7"},
  };
  for (const Case& c : kCases) {
    ztest::TempDir dir;
    const fs::path mp3 = CopyOfRealMp3(dir, "a.mp3");
    Id3v2Tag tag;
    ASSERT_TRUE(tag.Load(W(mp3), false)) << tag.error;
    tag.id3v1.present = true;
    tag.id3v1.title = c.title;
    ASSERT_TRUE(tag.Save()) << tag.error;
    const std::string file = ztest::ReadFile(mp3);
    EXPECT_EQ(file.substr(file.size() - 125, c.bytes.size() + 1), c.bytes + std::string(1, '\0'))
        << WideToUtf8(c.title);
    Id3v2Tag back;
    ASSERT_TRUE(back.Load(W(mp3), false));
    EXPECT_EQ(back.id3v1.title, c.title);
  }
}

}  // namespace tag_interop_test
