#include "app/console/ConsoleTags.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/EngineText.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "metadata/TagService.h"
#include "platform/fs/FaultInjector.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace console_tags_test {

namespace {

using namespace tagtest;

TEST(ConsoleTags, SetsTagsAndPrintsThem) {
  ztest::TempDir dir;
  const auto file = dir / "song.mp3";
  ztest::WriteFile(file, Id3Tag(Frame("TPE1", Latin1Text("Band"))) + Mp3Audio(4));
  ASSERT_EQ(RunSetTagCommand({"title=Blue", "rating=4", "track=2"}, {file.string()}), 0);
  ASSERT_EQ(RunSetTagCommand({"rating=7"}, {file.string()}), 0);
  TrackTags t;
  ASSERT_TRUE(ReadFileTags(W(file), t, nullptr, false));
  EXPECT_EQ(*t.title, u"Blue");
  EXPECT_EQ(*t.artist, u"Band");
  EXPECT_EQ(t.trackNumber, 2);
  EXPECT_EQ(t.rating, 5);

  testing::internal::CaptureStdout();
  EXPECT_EQ(RunTagsCommand({file.string()}), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  title        Blue\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  bitrate      128\n"), std::string::npos) << out;

  EXPECT_EQ(RunSetTagCommand({"colour=red"}, {file.string()}), 2);
  EXPECT_EQ(RunSetTagCommand({"title"}, {file.string()}), 2);
  EXPECT_EQ(RunTagsCommand({(dir / "missing.mp3").string()}), 1);
  EXPECT_EQ(RunTagsCommand({}), 2);
}

// The audio of a real file of the kind, without the tag the ffmpeg tool put before it.
std::string RealMp3Audio() {
  const std::string mp3 = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Mp3));
  if (!mp3.starts_with("ID3") || mp3.size() < 10) return mp3;
  const auto b = [&mp3](size_t i) { return static_cast<uint32_t>(mp3[i] & 0x7F); };
  return mp3.substr(10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)));
}

// A real FLAC file whose comments are the given ones.
std::string RealFlacWithComments(const std::vector<std::string>& comments) {
  std::vector<FlacBlockSpec> blocks, kept;
  std::string audio;
  if (!SplitFlac(ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac)), blocks, audio))
    return {};
  for (const FlacBlockSpec& b : blocks)
    if (b.type != 4) kept.push_back(b);
  kept.push_back({4, VorbisCommentBody("v", comments)});
  return FlacFile(kept, audio);
}

// The line of the label in a tag block, from the label to the line's end; empty when none.
std::string BlockLine(const std::string& block, const std::string& label) {
  const size_t at = block.find("\n" + label + " ");
  if (at == std::string::npos) return {};
  const size_t end = block.find('\n', at + 1);
  // One line of each label.
  EXPECT_EQ(block.find("\n" + label + " ", end), std::string::npos) << block;
  return block.substr(at + 1, end - at - 1);
}

// Every value a tag holds shows where tags are printed: --tags, and the block the console player
// prints as a track starts, where FFmpeg's dictionary alone cuts a text at its first zero byte
// (ID3v2.4 values, an ID3v2.3 text holding a zero byte) and joins FLAC's several comments its own
// way. They show as the library shows them; a format we have no reader for keeps FFmpeg's tags.
// mutagen and ffprobe tell what the files hold.
TEST(ConsoleTags, EveryValueOfATagShowsWhereverTagsArePrinted) {
  using namespace std::string_literals;
  SetUiLanguage("en-US");
  for (ztest::AudioFixture kind :
       {ztest::AudioFixture::Mp3, ztest::AudioFixture::Flac, ztest::AudioFixture::M4a})
    ASSERT_FALSE(ztest::FixturePath(kind).empty()) << ztest::FixtureError();
  struct Case {
    const char* name;
    std::string bytes;
    const char* mutagenType;
    const char* held;   // the artist values as mutagen lists them
    const char* title;  // the title and the artist as every road shows them
    const char* artist;
  };
  const Case cases[] = {
      {"v24.mp3",
       Id3Tag(Frame("TIT2", Utf8Text("Title A\0Title B"s), 4) +
                  Frame("TPE1", Utf8Text("Artist A\0Artist B"s), 4),
              4) +
           RealMp3Audio(),
       "mp3.MP3", "Artist A|Artist B", "Title A + Title B", "Artist A + Artist B"},
      {"v23.mp3",
       Id3Tag(Frame("TIT2", Latin1Text("Title")) +
              Frame("TPE1", Latin1Text("Artist A\0Artist B"s))) +
           RealMp3Audio(),
       "mp3.MP3", "Artist A|Artist B", "Title", "Artist A + Artist B"},
      {"two.flac", RealFlacWithComments({"TITLE=Title", "ARTIST=Artist A", "ARTIST=Artist B"}),
       "flac.FLAC", "Artist A|Artist B", "Title", "Artist A + Artist B"},
      {"other.m4a", ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::M4a)), "mp4.MP4",
       ztest::kFixtureArtist, ztest::kFixtureTitle, ztest::kFixtureArtist},
  };
  ztest::TempDir dir;
  const auto script = dir / "artists.py";
  ztest::WriteFile(script, R"(import sys, importlib
module, name = sys.argv[1].rsplit(".", 1)
t = getattr(importlib.import_module("mutagen." + module), name)(sys.argv[2]).tags
if hasattr(t, "getall"):
    values = [v for f in t.getall("TPE1") for v in f.text]
else:
    values = t.get("\xa9ART" if module == "mp4" else "artist", [])
print("|".join(str(v) for v in values))
)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    ztest::WriteFile(file, c.bytes);
    std::string held;
    ASSERT_EQ(ztest::RunCommand("/usr/bin/python3 " + ztest::Quoted(script) + " " + c.mutagenType +
                                    " " + ztest::Quoted(file) + " 2>&1",
                                held),
              0)
        << "mutagen (the python3-mutagen package) is needed: " << held;
    EXPECT_EQ(held, std::string(c.held) + "\n");
    // FFmpeg's reader finds the first value (at least).
    std::string first = std::string(c.held).substr(0, std::string(c.held).find('|'));
    std::string probed;
    ASSERT_EQ(ztest::RunCommand("ffprobe -v error -show_entries format_tags "
                                "-of default=noprint_wrappers=1 " +
                                    ztest::Quoted(file),
                                probed),
              0)
        << "ffprobe (the ffmpeg package) is needed: " << probed;
    for (std::string* text : {&probed, &first})
      for (char& ch : *text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(probed.find("tag:artist=" + first), std::string::npos) << probed;

    testing::internal::CaptureStdout();
    EXPECT_EQ(RunTagsCommand({file.string()}), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("  title        "s + c.title + "\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  artist       "s + c.artist + "\n"), std::string::npos) << printed;

    FFmpegAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(W(file))) << decoder.LastError();
    const TrackInfo info = decoder.GetTrackInfo();
    const std::string block = PlayingTagBlockText(info);
    EXPECT_TRUE(BlockLine(block, "Title").ends_with(" : "s + c.title)) << block;
    EXPECT_TRUE(BlockLine(block, "Artist").ends_with(" : "s + c.artist)) << block;
    if (std::string(c.name) == "other.m4a") {
      EXPECT_EQ(block, TrackTagBlockText(info));
    }
  }
}

// Another program renames its own version over the file while --set-tag copies it: the command
// fails naming the reason, and the other program's version stays with no temporary beside it.
TEST(ConsoleTags, AFileReplacedDuringTheSaveFailsAndKeepsTheReplacement) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const auto file = dir / "big.flac";
  ztest::WriteFile(file, FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("v", {"TITLE=T"})}},
                                  FlacAudio() + std::string(300000, '\x55')));
  const std::string replacement = "fLaC and the other program's bytes";
  bool replaced = false;
  testing::internal::CaptureStderr();
  {
    zfs::ScopedFaultInjector hook([&](zfs::FsOp op, std::u16string_view path) {
      if (op == zfs::FsOp::Flush && !replaced &&
          WideToUtf8(path).find(".zelvo-tmp.") != std::string::npos) {
        ztest::WriteFile(dir / "new", replacement);
        std::filesystem::rename(dir / "new", file);
        replaced = true;
      }
      return 0;
    });
    EXPECT_EQ(RunSetTagCommand({"title=X", "lyrics=" + std::string(20000, 'l')}, {file.string()}),
              1);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(replaced);
  EXPECT_NE(
      err.find("zelvo: " + file.string() + ": " + LocalizeUtf8("msg.tag_file_changed") + "\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(ztest::ReadFile(file), replacement);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace

}  // namespace console_tags_test
