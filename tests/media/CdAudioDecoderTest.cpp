/*
 * Runs CdAudioDecoder against a simulated drive D and checks both the PCM it returns and the
 * sectors it asks the drive for. The disc's tracks start at LBA 0, 100 and 300, and the LBA
 * numbers in the tests follow from that. A test opens a cd-audio URL, sets an output format and
 * only then reads, since each successful Open leaves the format unset. Expected samples come from
 * GeneratedCdBytes, addressed by LBA and sector count, so a read from the wrong place shows up as
 * different bytes.
 */
#include "media/CdAudioDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/CdRom.h"
#include "support/CdImageFixtures.h"
#include "support/ChineseFailureText.h"

namespace {

// frameBytes is derived so that it agrees with the other fields: stereo kPcmS16 gives 4 bytes a
// frame and stereo kPcmS32 gives 8. The tests use those sizes to turn frame counts into byte
// counts.
AudioOutputFormat Format(int32_t sampleFormat, int32_t rate = 44100, int32_t channels = 2) {
  AudioOutputFormat f;
  f.sampleRate = rate;
  f.channels = channels;
  f.sampleFormat = sampleFormat;
  f.frameBytes = channels * PcmBytesPerSample(sampleFormat);
  return f;
}

class CdAudioDecoderTest : public testing::Test {
 protected:
  // The table-of-contents cache is static and outlives a fixture. It is dropped before and after
  // each test so that a layout cached for drive D elsewhere cannot stand in for this disc.
  void SetUp() override {
    CdRom::DropTocCache();
    // Tracks of 100, 200 and 25 sectors.
    scope_.Drives().Insert(u'D', ztest::MakeAudioCd({100, 200, 25}));
  }
  void TearDown() override { CdRom::DropTocCache(); }

  zcdrom::ImageDriveSystem& Drives() { return scope_.Drives(); }

  ztest::ScopedImageDrives scope_;
};

}  // namespace

// The URL uses a lower-case drive letter: path keeps it as given, while the album text shows the
// letter in upper case.
TEST_F(CdAudioDecoderTest, OpenDescribesTheTrack) {
  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://d/Track 03")) << d.LastError();
  const TrackInfo& info = d.GetTrackInfo();
  EXPECT_EQ(info.path, u"cd-audio://d/Track 03");
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.channels, 2);
  // 44100 frames a second x 2 channels x 16 bits.
  EXPECT_EQ(info.bitRate, 1411200);
  EXPECT_EQ(info.codecName, "CD-DA");
  // A sector holds 588 stereo frames, so 25 sectors are 14700 frames, a third of a second.
  EXPECT_DOUBLE_EQ(info.duration, 25 * 588 / 44100.0);
  ASSERT_EQ(info.tags.size(), 2u);
  EXPECT_EQ(info.tags[0].key, "title");
  EXPECT_EQ(info.tags[0].label, "标题");
  EXPECT_EQ(info.tags[0].value, "Track 03");
  EXPECT_EQ(info.tags[1].key, "album");
  EXPECT_EQ(info.tags[1].label, "专辑");
  EXPECT_EQ(info.tags[1].value, "Audio CD (D:)");
  EXPECT_STREQ(d.BackendName(), "CD Audio");
  // Open alone chooses no output format; it stays zero until SetOutputFormat.
  EXPECT_TRUE(d.OutputFormat().IsZero());
}

TEST_F(CdAudioDecoderTest, RefusedOpensLeaveTheDecoderClosed) {
  struct Case {
    const char16_t* path;
    const char* error;
  };
  // Each row fails for a different reason: a URL that is not of the drive form, a track the disc
  // lacks, and a drive that is not there.
  const Case kCases[] = {
      {u"cd-disc://0123456789abcdef/Track 01", "不是有效的 CD 音轨路径"},
      {u"cd-audio://D/Track 09", "光盘上不存在该音轨"},
      {u"cd-audio://Q/Track 01", "无法打开光驱: 系统错误 2"},
  };
  for (const auto& c : kCases) {
    CdAudioDecoder d;
    EXPECT_FALSE(d.Open(c.path));
    EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), c.error);
    EXPECT_FALSE(d.IsOpen());
    // This matters for the Track 09 row, which names the existing drive D: its handle must be
    // given back once the track is not found.
    EXPECT_EQ(Drives().OpenDrives(u'D'), 0);
  }
  CdAudioDecoder d;
  EXPECT_FALSE(d.SetOutputFormat(Format(kPcmS16)));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "尚未打开 CD 音轨");
  // Raw DSD is never offered and leaves the last error alone.
  EXPECT_FALSE(d.EnableRawDsdOutput());
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "尚未打开 CD 音轨");
}

TEST_F(CdAudioDecoderTest, NextTrackOfTheSameDiscKeepsTheDriveButNeedsAFormatAgain) {
  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 01"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS16)));
  // Taken after the first Open, so an unchanged opens count proves that the second Open reused the
  // handle.
  const auto before = Drives().GetCounters(u'D');
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 02"));
  EXPECT_EQ(Drives().GetCounters(u'D').opens, before.opens);  // the same handle
  EXPECT_EQ(Drives().GetCounters(u'D').tocRequests, 1);       // from the cache
  EXPECT_EQ(Drives().OpenDrives(u'D'), 1);
  PoolBuf out;
  // Starts at -1 so that the check for 0 shows that a failed Read writes the count too.
  int32_t frames = -1;
  EXPECT_FALSE(d.Read(out, frames));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "尚未设置输出格式");
  // The decoder is open here, so the refusal is about the 24-bit format itself; the other tests
  // have 16-bit, 32-bit and float accepted.
  EXPECT_FALSE(d.SetOutputFormat(Format(kPcmS24)));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "不支持的输出采样格式");
  d.Close();
  EXPECT_EQ(Drives().OpenDrives(u'D'), 0);
}

TEST_F(CdAudioDecoderTest, ReadsTwentySectorsAtATimeUntilTheEnd) {
  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 03"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS16)));
  // Clears what Open caused, leaving only the reads made below in the request log.
  Drives().ResetCounters(u'D');
  PoolBuf out;
  std::string pcm;
  std::vector<int32_t> blocks;
  // Two reads cover the 25 sectors as 20 + 5. The other two check that the end of the track is a
  // success with 0 frames, and that it can be repeated.
  for (int i = 0; i < 4; ++i) {
    int32_t frames = -1;
    ASSERT_TRUE(d.Read(out, frames)) << d.LastError();
    blocks.push_back(frames);
    pcm.append(reinterpret_cast<const char*>(out.data), static_cast<size_t>(frames) * 4);
  }
  EXPECT_EQ(blocks, (std::vector<int32_t>{20 * 588, 5 * 588, 0, 0}));
  EXPECT_EQ(pcm, ztest::GeneratedCdBytes(300, 25));
  const auto requests = Drives().Requests(u'D');
  // Four reads but two requests: reading at the end does not touch the drive.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].lba, 300);
  EXPECT_EQ(requests[0].sectors, 20);
  EXPECT_EQ(requests[1].lba, 320);
  EXPECT_EQ(requests[1].sectors, 5);
}

TEST_F(CdAudioDecoderTest, SeeksClampToTheTrack) {
  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 02"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS16)));
  struct Case {
    double seconds;
    int32_t firstLba;  // -1: at the end
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN, negative and infinite times go to the start. 0.1 s is frame 4410, or 7.5 sectors, so
  // reading begins in sector 100 + 7. 1.0 s is 75 sectors, giving 175. The track lasts 200 / 75 =
  // 2.67 s, so 999 lands at its end.
  const Case kCases[] = {{nan, 100}, {-3.0, 100}, {inf, 100}, {0.1, 107}, {1.0, 175}, {999.0, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(d.Seek(c.seconds));
    Drives().ResetCounters(u'D');
    PoolBuf out;
    int32_t frames = -1;
    ASSERT_TRUE(d.Read(out, frames));
    const auto requests = Drives().Requests(u'D');
    if (c.firstLba < 0) {
      EXPECT_EQ(frames, 0);
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(requests[0].lba, c.firstLba);
      EXPECT_GT(frames, 0);
    }
  }
  // The last case left the decoder at the end of the track. Rewind must bring it back to the
  // track's first sector, LBA 100, with the output format still in force.
  ASSERT_TRUE(d.Rewind());
  Drives().ResetCounters(u'D');
  PoolBuf out;
  int32_t frames = 0;
  ASSERT_TRUE(d.Read(out, frames));
  EXPECT_EQ(Drives().Requests(u'D').at(0).lba, 100);
}

TEST_F(CdAudioDecoderTest, FloatAndResampledOutputFollowThePcm) {
  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 01"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmFloat)));
  PoolBuf out;
  int32_t frames = 0;
  ASSERT_TRUE(d.Read(out, frames));
  ASSERT_EQ(frames, 20 * 588);
  const std::string expected = ztest::GeneratedCdBytes(0, 20);
  std::vector<float> got(static_cast<size_t>(frames) * 2);
  std::memcpy(got.data(), out.data, got.size() * sizeof(float));
  for (size_t i = 0; i < got.size(); ++i) {
    int16_t s;
    // The expected PCM is a string of bytes, so each sample is copied out rather than read through
    // a cast pointer, which would break aliasing rules.
    std::memcpy(&s, expected.data() + i * 2, 2);
    // Dividing by 32768 maps the lowest 16-bit value, -32768, to exactly -1.0.
    ASSERT_FLOAT_EQ(got[i], s / 32768.0f) << "sample " << i;
  }

  // 48 kHz 32-bit: about 48000/44100 of the frames come out across the track.
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS32, 48000)));
  // Blocks were already read as float, so the count has to restart from the beginning of the
  // track.
  ASSERT_TRUE(d.Rewind());
  int64_t total = 0;
  do {
    ASSERT_TRUE(d.Read(out, frames)) << d.LastError();
    total += frames;
  } while (frames > 0);
  // 100 sectors are 58800 frames, which become 64000 at 48 kHz. The margin of 64 frames allows for
  // what the resampler gains or loses at the edges.
  EXPECT_NEAR(static_cast<double>(total), 100 * 588 * 48000.0 / 44100.0, 64);
}

TEST_F(CdAudioDecoderTest, EjectDuringPlaybackIsReportedAndTheDriveReleased) {
  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 02"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS16)));
  PoolBuf out;
  int32_t frames = 0;
  ASSERT_TRUE(d.Read(out, frames));
  Drives().Eject(u'D');
  EXPECT_FALSE(d.Read(out, frames));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "光盘已弹出或光驱不可用");
  // Losing the disc gives up the drive handle but leaves the decoder open, so a later Read fails
  // with the same text instead of the one for a closed decoder.
  EXPECT_EQ(Drives().OpenDrives(u'D'), 0);
  EXPECT_TRUE(d.IsOpen());
  EXPECT_FALSE(d.Read(out, frames));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "光盘已弹出或光驱不可用");

  // A bad spot with the disc still in: the read's own text.
  Drives().Insert(u'D', ztest::MakeAudioCd({100, 200, 25}));
  // LBA 0 is the first sector of track 1, so the very first Read after the new Open hits the
  // fault.
  Drives().SetFault(u'D', 0, zcdrom::kReadAll);
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 01"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS16)));
  EXPECT_FALSE(d.Read(out, frames));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "读取 CD 音频扇区失败: 系统错误 23");
}

TEST_F(CdAudioDecoderTest, ResampledOutputAfterASeekMatchesAFreshStart) {
  // Returns the bytes of up to the given number of reads, at 8 bytes a frame for stereo 32-bit. A
  // failed read ends the loop early, which the size comparison below then shows.
  auto firstBlocks = [](CdAudioDecoder& d, int blocks) {
    std::string pcm;
    PoolBuf out;
    for (int i = 0; i < blocks; ++i) {
      int32_t frames = 0;
      if (!d.Read(out, frames)) break;
      pcm.append(reinterpret_cast<const char*>(out.data), static_cast<size_t>(frames) * 8);
    }
    return pcm;
  };
  CdAudioDecoder fresh;
  ASSERT_TRUE(fresh.Open(u"cd-audio://D/Track 01"));
  ASSERT_TRUE(fresh.SetOutputFormat(Format(kPcmS32, 48000)));
  const std::string expected = firstBlocks(fresh, 3);
  fresh.Close();

  CdAudioDecoder d;
  ASSERT_TRUE(d.Open(u"cd-audio://D/Track 01"));
  ASSERT_TRUE(d.SetOutputFormat(Format(kPcmS32, 48000)));
  // These two reads leave the resampler holding input from further into the track. Seek has to
  // discard it, or the first samples after the seek would differ from a fresh start.
  firstBlocks(d, 2);
  ASSERT_TRUE(d.Seek(0.0));
  const std::string afterSeek = firstBlocks(d, 3);
  EXPECT_EQ(afterSeek.size(), expected.size());
  // Compared as a bool so that a mismatch prints this message and not the raw PCM.
  EXPECT_TRUE(afterSeek == expected) << "samples from before the seek leaked into the output";
}
