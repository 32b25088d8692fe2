/*
 * Checks the tags, bit rates and durations read through FFmpeg. Rating texts are tested alone,
 * then metadata and stream figures on contexts built in memory, which need no file and allow exact
 * values. The last test reads real audio files, members of a ZIP archive and inputs that must be
 * refused. There the ZIP members are reached through URLs made by ZipAudio.
 */
#include "metadata/FFmpegTags.h"

#include <gtest/gtest.h>

#include "foundation/Localization.h"
#include "lib/ffmpeg/FFmpeg.h"

#include "lib/ffmpeg/FormatContext.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/TagNumbers.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

using tagtest::W;

TEST(FFmpegTags, RatingValuesToStars) {
  struct Case {
    const char* text;
    int stars;
  };
  // Whole numbers up to 5 are stars, as most taggers write them; a fraction needs its point.
  const Case kCases[] = {{"0.6", 3}, {"4", 4},   {"60", 3},  {"200", 4}, {"0", 0},
                         {"abc", 0}, {"300", 0}, {"0.1", 1}, {" 2", 2},  {"-1", 0},
                         {"1", 1},   {"1.0", 5}, {"5", 5},   {"3.0", 3}, {"6", 1}};
  // The text decides, not just its value: "1" is one star, while "1.0" is a full fraction and
  // gives five. A small rating still shows: "0.1" gives one star, not none.
  for (const Case& c : kCases) EXPECT_EQ(StarsFromRatingText(c.text, true), c.stars) << c.text;
  // The flag admits a larger scale: 200 gives four stars with it above, while 255 gives none
  // without it.
  EXPECT_EQ(StarsFromRatingText("255", false), 0);
  const Case kFractions[] = {{"1", 5}, {"0.8", 4}, {"0", 0}, {"4", 0}, {"0.01", 1}};
  // StarsFromFraction reads "1" as the whole, so five stars, where StarsFromRatingText gives one.
  // 0.8 times 5 is 4, a tiny 0.01 is raised to one star, and "4" is outside the range and gives
  // none.
  for (const Case& c : kFractions) EXPECT_EQ(StarsFromFraction(c.text), c.stars) << c.text;
}

TEST(FFmpegTags, StreamMetadataFollowsTheContainers) {
  zff::FormatContext ctx;
  ctx.Adopt(avformat_alloc_context());
  ASSERT_TRUE(ctx);
  // The stream belongs to the context, so the test must not free it.
  AVStream* st = avformat_new_stream(ctx.get(), nullptr);
  ASSERT_NE(st, nullptr);
  // A new stream has no media type, so it must be set before the stream can be recognised as
  // audio.
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  // An embedded picture is a stream of its own, with the picture's description and type.
  AVStream* picture = avformat_new_stream(ctx.get(), nullptr);
  ASSERT_NE(picture, nullptr);
  picture->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  picture->disposition = AV_DISPOSITION_ATTACHED_PIC;
  av_dict_set(&picture->metadata, "title", "Front picture", 0);
  av_dict_set(&picture->metadata, "comment", "Cover (front)", 0);
  av_dict_set(&ctx->metadata, "title", "A", 0);
  av_dict_set(&ctx->metadata, "rating", "0", 0);
  // Keys are found whatever their case, and only the number before the slash counts: "07/12" gives
  // track 7.
  av_dict_set(&ctx->metadata, "TRACK", "07/12", 0);
  av_dict_set(&ctx->metadata, "album", "Gone", 0);
  av_dict_set(&st->metadata, "title", "B", 0);
  av_dict_set(&st->metadata, "fmps_rating", "0.8", 0);
  // An empty value is still an entry, so it replaces the container's "Gone" instead of letting it
  // through.
  av_dict_set(&st->metadata, "album", "", 0);
  TrackTags t;
  ApplyFormatMetadata(ctx.get(), t, false);
  // The audio stream's title wins over the container's "A", and the picture's title, though its
  // stream comes later, must not replace it.
  EXPECT_EQ(*t.title, u"B");
  // The container's "0" does not hide the stream's rating: 0.8 times 5 gives four stars.
  EXPECT_EQ(t.rating, 4);
  EXPECT_EQ(t.trackNumber, 7);
  EXPECT_EQ(*t.album, u"");
  // The picture's "Cover (front)" describes the image and must not become the track's comment.
  EXPECT_EQ(t.comment, u"");
}

TEST(FFmpegTags, BitRateAndDurationFromTheContext) {
  // Rates are rounded to the nearest whole number: 127.5 becomes 128 and 127.499 becomes 127.
  EXPECT_EQ(KbpsFromBitsPerSecond(127500), 128);
  EXPECT_EQ(KbpsFromBitsPerSecond(127499), 127);

  zff::FormatContext ctx;
  ctx.Adopt(avformat_alloc_context());
  // The video stream comes first and has the higher rate, so taking the first stream would give
  // 5000 instead of 128.
  AVStream* video = avformat_new_stream(ctx.get(), nullptr);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->bit_rate = 5000000;
  AVStream* audio = avformat_new_stream(ctx.get(), nullptr);
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  audio->codecpar->bit_rate = 127500;
  audio->time_base = {1, 44100};
  audio->duration = 441000;
  // With the container's duration unknown, the answer has to come from the audio stream: 441000
  // ticks of 1/44100 second make 10 seconds.
  ctx->duration = AV_NOPTS_VALUE;
  ctx->bit_rate = 999000;
  EXPECT_EQ(BitRateKbpsOf(ctx.get()), 128);
  EXPECT_DOUBLE_EQ(DurationSecondsOf(ctx.get()), 10.0);
  // Zero means that the stream's rate is unknown, so the container's 999000 is used.
  audio->codecpar->bit_rate = 0;
  EXPECT_EQ(BitRateKbpsOf(ctx.get()), 999);
  // Now neither the stream nor the container knows the duration, which is reported as -1.
  audio->duration = AV_NOPTS_VALUE;
  EXPECT_DOUBLE_EQ(DurationSecondsOf(ctx.get()), -1.0);
}

TEST(FFmpegTags, RealFilesZipMembersAndRefusals) {
  const auto flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  const auto mp3 = ztest::FixturePath(ztest::AudioFixture::Mp3);
  // Stops here with the fixture's own message, as the checks below would fail without the file for
  // no useful reason.
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::TempDir dir;

  // FLAC data behind an .mp3 name opens on the second, automatic attempt.
  const auto archive = dir / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(
      archive.string(),
      {{"cd1/song.mp3", ztest::ReadFile(mp3)}, {"really flac: 1.mp3", ztest::ReadFile(flac)}}));
  const std::u16string disguised = ZipAudio::MakeZipAudioUrl(W(archive), u"really flac: 1.mp3");
  TrackTags t;
  ASSERT_TRUE(ReadTagsViaFFmpeg(disguised, t, nullptr, false)) << LastTagError();
  EXPECT_EQ(WideToUtf8(*t.title), ztest::kFixtureTitle);
  // A lower bound is enough to show that the file was really read, since a failed probe gives -1.
  EXPECT_GT(ProbeDurationSeconds(disguised), 11.9);
  EXPECT_GT(ProbeDurationSeconds(W(flac)), 11.9);

  // A stored ZIP member through the 32 KiB custom I/O.
  const std::u16string member = ZipAudio::MakeZipAudioUrl(W(archive), u"cd1/song.mp3");
  ASSERT_TRUE(ReadFileTags(member, t, nullptr, false)) << LastTagError();
  EXPECT_EQ(WideToUtf8(*t.artist), ztest::kFixtureArtist);
  EXPECT_GE(t.bitRate, 180);
  EXPECT_LE(t.bitRate, 200);
  EXPECT_GT(ProbeDurationSeconds(member), 11.9);

  std::string error;
  EXPECT_FALSE(
      ReadTagsViaFFmpeg(ZipAudio::MakeZipAudioUrl(W(archive), u"none.mp3"), t, &error, false));
  EXPECT_FALSE(error.empty());

  const auto text = dir / "notes.ogg";
  // The name promises audio but the bytes hold none, so the refusal must come from the content.
  ztest::WriteFile(text, std::string(5000, 'x'));
  EXPECT_FALSE(ReadTagsViaFFmpeg(W(text), t, &error, false));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.not_audio"));
  EXPECT_EQ(ProbeDurationSeconds(W(text)), -1.0);
  // Stream and CD addresses give the same -1 as an unreadable file, so callers cannot tell these
  // cases apart by the result.
  EXPECT_EQ(ProbeDurationSeconds(u"http://127.0.0.1:9/live.mp3"), -1.0);
  EXPECT_EQ(ProbeDurationSeconds(u"cd-audio://E/Track 01"), -1.0);
}

}  // namespace
