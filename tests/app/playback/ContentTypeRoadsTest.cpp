// A local file's type comes from what it holds on every road: playback, the scan, the console's
// --tags and --set-tag, and the main window's format field; a file refused names what it holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/console/ConsoleTags.h"
#include "app/playback/PlaybackTexts.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/Location.h"
#include "media/PlayableAudio.h"
#include "metadata/TagService.h"
#include "output/AudioOutputFormat.h"
#include "support/AudioFixtures.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace content_type_roads_test {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kPlaying = 1;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// The format field of the main window while the file plays, as the player hands it over.
std::u16string ShownKind(const fs::path& file, const TrackInfo& info) {
  LcdInput in;
  in.state = kPlaying;
  in.path = W(file);
  in.heldExtension = info.heldExtension;
  LcdTexts out;
  EXPECT_TRUE(FormatLcdStatusTexts(in, LcdModeNames{}, out));
  return out.kind;
}

// Opens and reads a first block, as playback does; the track's info after it.
bool Plays(const fs::path& file, TrackInfo* info, std::string* error) {
  FFmpegAudioDecoder decoder;
  if (!decoder.Open(W(file))) {
    *error = decoder.LastError();
    return false;
  }
  *info = decoder.GetTrackInfo();
  AudioOutputFormat pcm;
  pcm.sampleRate = info->sampleRate;
  pcm.channels = info->channels;
  pcm.sampleFormat = kPcmFloat;
  pcm.frameBytes = info->channels * PcmBytesPerSample(kPcmFloat);
  if (!decoder.SetOutputFormat(pcm)) {
    *error = decoder.LastError();
    return false;
  }
  PoolBuf block;
  int32_t frames = 0;
  return decoder.Read(block, frames) && frames > 0;
}

std::string TagsPrinted(const fs::path& file, int* status) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  *status = RunTagsCommand({file.string()});
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

// Files under the name of another audio kind (a FLAC stream named .mp3, .ogg, .m4a or .wav, MPEG
// audio named .flac, .m4a or .ogg, an Ogg stream named .flac, an MP4 named .mp3), beside the two
// named for what they hold (which read right before and still do). Tags are written in the
// content's own format where we write that format, else the file is refused and left as it was.
TEST(ContentTypeRoads, AFileIsWhatItHoldsOnEveryRoad) {
  SetUiLanguage("en-US");
  struct Case {
    const char* name;
    ztest::AudioFixture kind;
    const char16_t* held;  // what the playability test finds where the name says another kind
    const char16_t* type;  // the library's file type
    const char16_t* shown;
  };
  const Case cases[] = {
      {"flac.mp3", ztest::AudioFixture::Flac, u".flac", u"flac", u"FLAC"},
      {"mp3.flac", ztest::AudioFixture::Mp3, u".mp3", u"mp3", u"MP3"},
      {"real.flac", ztest::AudioFixture::Flac, u"", u"flac", u"FLAC"},
      {"real.mp3", ztest::AudioFixture::Mp3, u"", u"mp3", u"MP3"},
      {"flac.ogg", ztest::AudioFixture::Flac, u".flac", u"flac", u"FLAC"},
      {"flac.m4a", ztest::AudioFixture::Flac, u".flac", u"flac", u"FLAC"},
      {"flac.wav", ztest::AudioFixture::Flac, u".flac", u"flac", u"FLAC"},
      {"mp3.m4a", ztest::AudioFixture::Mp3, u".mp3", u"mp3", u"MP3"},
      {"mp3.ogg", ztest::AudioFixture::Mp3, u".mp3", u"mp3", u"MP3"},
      {"vorbis.flac", ztest::AudioFixture::Vorbis, u".ogg", u"ogg", u"OGG"},
      {"m4a.mp3", ztest::AudioFixture::M4a, u".m4a", u"aac", u"M4A"},
  };
  ztest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path real = ztest::FixturePath(c.kind);
    ASSERT_FALSE(real.empty()) << ztest::FixtureError();
    const fs::path file = dir / c.name;
    fs::copy_file(real, file);

    // The scan: playable, filed under the type it holds.
    std::u16string held = u"unset";
    MediaSource::FileHead head;
    ASSERT_TRUE(head.Open(W(file), 65536));
    EXPECT_EQ(MediaSource::JudgeAudio(MediaSource::Location(W(file)), &head, &held),
              MediaSource::AudioVerdict::Playable);
    head.Close();
    EXPECT_EQ(WideToUtf8(held), WideToUtf8(c.held));
    EXPECT_EQ(WideToUtf8(held.empty() ? FileTypeOfPath(W(file)) : FileTypeOfExtension(held)),
              WideToUtf8(c.type));

    // Playback and the format field.
    TrackInfo info;
    std::string error;
    ASSERT_TRUE(Plays(file, &info, &error)) << FailureText(error);
    EXPECT_EQ(WideToUtf8(info.heldExtension), WideToUtf8(c.held));
    EXPECT_EQ(WideToUtf8(ShownKind(file, info)), WideToUtf8(c.shown));

    // --tags reads the tags the fixture was made with; --set-tag writes the format it holds, or
    // refuses a format we do not write and leaves the file alone.
    int status = -1;
    std::string printed = TagsPrinted(file, &status);
    EXPECT_EQ(status, 0) << printed;
    EXPECT_NE(printed.find(ztest::kFixtureTitle), std::string::npos) << printed;
    const bool flac = c.kind == ztest::AudioFixture::Flac;
    const bool writable = flac || c.kind == ztest::AudioFixture::Mp3;
    EXPECT_EQ(TagSupportLevel(W(file)), writable ? kTagsReadWrite : kTagsReadOnly);
    const std::string before = ztest::ReadFile(file);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunSetTagCommand({"title=Neu"}, {file.string()}), writable ? 0 : 1);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    TrackTags back;
    ASSERT_TRUE(ReadFileTags(W(file), back, &error, false)) << error;
    if (writable) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(*back.title, u"Neu");
      // The content's own tag: FLAC blocks before the audio, an ID3v2 tag at an MP3's start.
      EXPECT_TRUE(ztest::ReadFile(file).starts_with(flac ? "fLaC" : "ID3"));
    } else {
      EXPECT_NE(err.find(LocalizeUtf8("error.tag.write_unsupported")), std::string::npos) << err;
      EXPECT_EQ(WideToUtf8(*back.title), ztest::kFixtureTitle);
      EXPECT_TRUE(ztest::ReadFile(file) == before);
    }
    // Still what it was, and still playing as it.
    EXPECT_TRUE(Plays(file, &info, &error)) << FailureText(error);
    EXPECT_EQ(WideToUtf8(ShownKind(file, info)), WideToUtf8(c.shown));
  }
}

// A file refused names what it holds, on playback and on the console alike.
TEST(ContentTypeRoads, ARefusalNamesWhatTheFileHolds) {
  SetUiLanguage("en-US");
  struct Case {
    const char* name;
    std::string bytes;
    const char* key;
  };
  const Case cases[] = {
      {"page.mp3", "<!DOCTYPE html><html><body>" + std::string(3000, ' '), "error.decode.web_page"},
      {"tags.mp3", tagtest::Id3Tag(tagtest::Frame("TIT2", tagtest::Latin1Text("T"))) +
                       std::string(4000, '\0'),
       "error.decode.tags_only"},
      {"noise.mp3", std::string(5000, '\x01'), "error.decode.not_audio"},
  };
  ztest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    ztest::WriteFile(file, c.bytes);
    const std::string want = FailureText(MakeFailure(c.key, {file.string()}));
    TrackInfo info;
    std::string error;
    EXPECT_FALSE(Plays(file, &info, &error));
    EXPECT_EQ(FailureText(error), want);
    int status = -1;
    const std::string printed = TagsPrinted(file, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(printed.find(want), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace content_type_roads_test
