// Tags this program writes, read by other programs: ffprobe (FFmpeg's reader, which this program
// also uses for tracks inside ZIP archives), mutagen and metaflac see the same comment and lyrics;
// the ID3v1 trailer holds ISO-8859-1 text where it fits.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "lib/icu/CodePage.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/Id3Frames.h"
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

// A real file of the kind (frames the player and FFmpeg accept) copied under the name.
fs::path CopyOfReal(const ztest::TempDir& dir, const char* name,
                    ztest::AudioFixture kind = ztest::AudioFixture::Mp3) {
  const fs::path real = ztest::FixturePath(kind);
  EXPECT_FALSE(real.empty()) << ztest::FixtureError();
  const fs::path copy = dir / name;
  fs::copy_file(real, copy);
  return copy;
}
fs::path CopyOfRealMp3(const ztest::TempDir& dir, const char* name) {
  return CopyOfReal(dir, name);
}

// What mutagen (Debian's python3-mutagen) reads: "comment=…" and "lyrics=…" lines, each value's
// line breaks written as \n. The system's Python, where the package installs.
std::string MutagenCommentAndLyrics(const fs::path& file) {
  const fs::path script = file.parent_path() / "read_tags.py";
  ztest::WriteFile(script, R"(import sys, mutagen
f = mutagen.File(sys.argv[1])
def show(key, value):
    print(key + "=" + value.replace("\n", "\\n"))
if f.tags is None:
    print("no tags")
elif hasattr(f.tags, "getall"):
    for fr in f.tags.getall("COMM"): show("comment", "\n".join(fr.text))
    for fr in f.tags.getall("USLT"): show("lyrics", fr.text)
else:
    for v in f.tags.get("comment", []): show("comment", v)
    for v in f.tags.get("lyrics", []): show("lyrics", v)
)");
  std::string out;
  const int status = ztest::RunCommand(
      "/usr/bin/python3 " + ztest::Quoted(script) + " " + ztest::Quoted(file) + " 2>&1", out);
  EXPECT_EQ(status, 0) << "mutagen (the python3-mutagen package) is needed: " << out;
  return out;
}

std::string Escaped(const std::u16string& text) {
  std::string out;
  for (char c : WideToUtf8(text)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// A title, and a comment and lyrics of two lines in several scripts.
TrackTags MultiLineTags() {
  TrackTags t;
  AssignSharedText(t.title, u"Titre");
  t.comment = u"Première ligne\nzweite Zeile 周";
  t.lyrics = u"La la\n啦啦";
  return t;
}

}  // namespace

TEST(TagInterop, Mp3CommentAndLyricsReadTheSameInFFprobeAndInsideAZip) {
  ztest::TempDir dir;
  const fs::path mp3 = CopyOfRealMp3(dir, "a.mp3");
  const TrackTags t = MultiLineTags();
  std::string error;
  ASSERT_TRUE(WriteFileTags(W(mp3), t, &error)) << error;

  const std::string probed = ProbeTags(mp3);
  EXPECT_NE(probed.find("TAG:comment=" + WideToUtf8(t.comment) + "\n"), std::string::npos)
      << probed;
  EXPECT_NE(probed.find("TAG:lyrics-eng=" + WideToUtf8(t.lyrics) + "\n"), std::string::npos)
      << probed;

  const std::string mutagen = MutagenCommentAndLyrics(mp3);
  EXPECT_NE(mutagen.find("comment=" + Escaped(t.comment) + "\n"), std::string::npos) << mutagen;
  EXPECT_NE(mutagen.find("lyrics=" + Escaped(t.lyrics) + "\n"), std::string::npos) << mutagen;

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

TEST(TagInterop, FlacCommentAndLyricsReadTheSameInMetaflacMutagenAndFFprobe) {
  ztest::TempDir dir;
  const fs::path flac = CopyOfReal(dir, "a.flac", ztest::AudioFixture::Flac);
  const TrackTags t = MultiLineTags();
  std::string error;
  ASSERT_TRUE(WriteFileTags(W(flac), t, &error)) << error;

  std::string exported;
  ASSERT_EQ(ztest::RunCommand(
                "metaflac --no-utf8-convert --export-tags-to=- " + ztest::Quoted(flac), exported),
            0)
      << "metaflac (the flac package) is needed: " << exported;
  // metaflac writes each comment as it is stored (UTF-8 whatever the locale), line breaks and all.
  EXPECT_NE(exported.find("COMMENT=" + WideToUtf8(t.comment) + "\n"), std::string::npos)
      << exported;
  EXPECT_NE(exported.find("LYRICS=" + WideToUtf8(t.lyrics) + "\n"), std::string::npos) << exported;

  const std::string mutagen = MutagenCommentAndLyrics(flac);
  EXPECT_NE(mutagen.find("comment=" + Escaped(t.comment) + "\n"), std::string::npos) << mutagen;
  EXPECT_NE(mutagen.find("lyrics=" + Escaped(t.lyrics) + "\n"), std::string::npos) << mutagen;

  // FFmpeg keeps a Vorbis comment's name as stored.
  const std::string probed = ProbeTags(flac);
  EXPECT_NE(probed.find("TAG:COMMENT=" + WideToUtf8(t.comment) + "\n"), std::string::npos)
      << probed;
  EXPECT_NE(probed.find("TAG:LYRICS=" + WideToUtf8(t.lyrics) + "\n"), std::string::npos) << probed;
}

// A file named for another audio format than the one it holds is tagged as what it holds, and
// other programs read it so: ffprobe (which goes by the content), mutagen told the format (its
// guess goes by the name and fails on such a file whoever tagged it) and, for FLAC, metaflac.
TEST(TagInterop, AFileNamedForTheOtherFormatIsTaggedAsWhatItHolds) {
  struct Case {
    const char* name;
    ztest::AudioFixture kind;
    const char* mutagenType;
    const char* probedFormat;  // ffprobe's name of the container
  };
  const Case kCases[] = {{"mp3.flac", ztest::AudioFixture::Mp3, "mp3.MP3", "mp3"},
                         {"flac.mp3", ztest::AudioFixture::Flac, "flac.FLAC", "flac"},
                         {"mp3.m4a", ztest::AudioFixture::Mp3, "mp3.MP3", "mp3"},
                         {"mp3.wav", ztest::AudioFixture::Mp3, "mp3.MP3", "mp3"},
                         {"flac.ogg", ztest::AudioFixture::Flac, "flac.FLAC", "flac"},
                         {"flac.m4a", ztest::AudioFixture::Flac, "flac.FLAC", "flac"},
                         {"flac.wav", ztest::AudioFixture::Flac, "flac.FLAC", "flac"}};
  ztest::TempDir dir;
  const fs::path script = dir / "read_title.py";
  ztest::WriteFile(script, R"(import sys, importlib
module, name = sys.argv[1].rsplit(".", 1)
f = getattr(importlib.import_module("mutagen." + module), name)(sys.argv[2])
if hasattr(f.tags, "getall"):
    print("title=" + "".join(str(t) for t in f.tags.getall("TIT2")))
else:
    print("title=" + "".join(f.tags.get("title", [])))
)");
  TrackTags t;
  AssignSharedText(t.title, u"Écrit 周");
  AssignSharedText(t.artist, u"Artiste");
  const std::string title = WideToUtf8(*t.title);
  for (const Case& c : kCases) {
    const fs::path file = CopyOfReal(dir, c.name, c.kind);
    std::string error;
    ASSERT_TRUE(WriteFileTags(W(file), t, &error)) << c.name << ": " << error;
    TrackTags back;
    ASSERT_TRUE(ReadFileTags(W(file), back, &error, false)) << c.name << ": " << error;
    EXPECT_EQ(*back.title, *t.title) << c.name;
    EXPECT_EQ(*back.artist, *t.artist) << c.name;
    if (c.kind == ztest::AudioFixture::Mp3) {
      EXPECT_GT(back.bitRate, 0) << c.name;
    }

    std::string probed = ProbeTags(file);
    for (char& ch : probed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(probed.find("tag:title=" + title + "\n"), std::string::npos) << c.name << probed;
    std::string format;
    EXPECT_EQ(ztest::RunCommand("ffprobe -v error -show_entries format=format_name "
                                "-of default=noprint_wrappers=1:nokey=1 " +
                                    ztest::Quoted(file),
                                format),
              0)
        << format;
    EXPECT_EQ(format, std::string(c.probedFormat) + "\n") << c.name;

    std::string mutagen;
    EXPECT_EQ(ztest::RunCommand("/usr/bin/python3 " + ztest::Quoted(script) + " " + c.mutagenType +
                                    " " + ztest::Quoted(file) + " 2>&1",
                                mutagen),
              0)
        << "mutagen (the python3-mutagen package) is needed: " << mutagen;
    EXPECT_EQ(mutagen, "title=" + title + "\n") << c.name;

    if (c.kind == ztest::AudioFixture::Flac) {
      std::string shown;
      ASSERT_EQ(ztest::RunCommand(
                    "metaflac --no-utf8-convert --show-tag=TITLE " + ztest::Quoted(file), shown),
                0)
          << "metaflac (the flac package) is needed: " << shown;
      EXPECT_EQ(shown, "TITLE=" + title + "\n") << c.name;
    }
  }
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

// The trailers the program writes read the same in mutagen's ID3v1 reader (ISO-8859-1) wherever
// a field fits ISO-8859-1, a Cyrillic or Chinese field beside it included, and in the program. A
// field that needs Windows-1252's punctuation is written in 1252 as a whole: mutagen shows its
// bytes as ISO-8859-1 (a C1 control code for each 1252 sign), the program reads it as written.
TEST(TagInterop, Id3v1Latin1FieldsReadTheSameInMutagen) {
  struct Case {
    std::u16string title, artist, album;
  };
  const Case kCases[] = {
      {u"Über", u"Édith Piaf", u"Ça plane pour moi"},
      {u"Ökonomie", u"Århus", u"Ísland"},
      {u"Café", u"Кино", u"Straße"},
      {u"Canção", u"周杰伦", u"MÜLLER"},
      {u"ÉDITH PIAF", u"ÜBER", u"ÇA PLANE POUR MOI"},
      {u"ÖKONOMIE", u"ÅRHUS", u"ÍSLAND"},
      {u"PÄÄKAUPUNKI", u"STRAßE", u"écoute"},
      {u"Þór", u"Óðinn", u"ÄÄNI"},
      {u"Þóra", u"ÞÓRA", u"ÓÐINN"},
      {u"Þú ert", u"Éé", u"Aÿ Champagne"},
      {u"Don’t Stop", u"Œuvre", u"Ærø – Live"},
  };
  zicu::SetAnsiCodePage(zicu::kCodePageWestern);
  ztest::TempDir dir;
  const fs::path script = dir / "read_v1.py";
  ztest::WriteFile(script, R"(import sys
from mutagen.id3 import ParseID3v1
with open(sys.argv[1], "rb") as f:
    frames = ParseID3v1(f.read()[-128:])
for key in ("TIT2", "TPE1", "TALB"):
    print(key + "=" + (str(frames[key]) if key in frames else ""))
)");
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.title));
    const fs::path mp3 = CopyOfRealMp3(dir, ("v1-" + std::to_string(n++) + ".mp3").c_str());
    Id3v2Tag tag;
    ASSERT_TRUE(tag.Load(W(mp3), false)) << tag.error;
    tag.id3v1.present = true;
    tag.id3v1.title = c.title;
    tag.id3v1.artist = c.artist;
    tag.id3v1.album = c.album;
    ASSERT_TRUE(tag.Save()) << tag.error;

    Id3v2Tag back;
    ASSERT_TRUE(back.Load(W(mp3), false));
    EXPECT_EQ(back.id3v1.title, c.title);
    EXPECT_EQ(back.id3v1.artist, c.artist);
    EXPECT_EQ(back.id3v1.album, c.album);

    std::string out;
    ASSERT_EQ(
        ztest::RunCommand(
            "/usr/bin/python3 " + ztest::Quoted(script) + " " + ztest::Quoted(mp3) + " 2>&1", out),
        0)
        << "mutagen (the python3-mutagen package) is needed: " << out;
    const std::pair<const char*, const std::u16string*> fields[] = {
        {"TIT2", &c.title}, {"TPE1", &c.artist}, {"TALB", &c.album}};
    for (const auto& [key, text] : fields) {
      std::string bytes;
      if (!zicu::EncodeStrict(zicu::kCodePageWestern, *text, bytes)) continue;
      std::u16string asLatin1;
      for (char b : bytes) asLatin1.push_back(static_cast<char16_t>(static_cast<uint8_t>(b)));
      EXPECT_EQ(asLatin1 == *text, FitsLatin1(*text));
      EXPECT_NE(out.find(std::string(key) + "=" + WideToUtf8(asLatin1) + "\n"), std::string::npos)
          << out;
    }
  }
  zicu::SetAnsiCodePage(0);
}

}  // namespace tag_interop_test
