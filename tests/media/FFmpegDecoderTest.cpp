/*
 * Tests the FFmpeg decoder from opening a source to reading, seeking and failing. Sources are
 * fixture files, files made during the test, zip members and streams from a loopback server;
 * output is checked against known bytes, exact frame counts or a decode by the command-line tool.
 * A decoder must be opened and then given an output, PCM or raw DSD, before Read delivers. Read
 * returns true with zero frames at the end and false on an error, and ReadAll builds on that
 * difference. Some paths leave no trace in the output, so those tests look for their entries in
 * the diagnostic log.
 */
#include "media/FFmpegAudioDecoder.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "lib/ffmpeg/FFmpeg.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoderImpl.h"
#include "media/ZipAudio.h"
#include "platform/fs/FaultInjector.h"
#include "support/AudioFixtures.h"
#include "support/ChineseFailureText.h"
#include "support/LoopbackHttpServer.h"
#include "support/OggFixtures.h"
#include "support/TempDir.h"

using ztest::AudioFixture;

namespace {

// The decoder takes UTF-16 paths, while the fixtures hand out filesystem paths whose narrow form
// is read as UTF-8 here.
std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

// Builds a consistent format: frameBytes is channels times sample size, so stereo 16-bit gives 2 *
// 2 = 4. Tests compare whole formats, so a wrong frameBytes would fail them.
AudioOutputFormat Pcm(int rate, int channels, int32_t fmt) {
  AudioOutputFormat f;
  f.sampleRate = rate;
  f.channels = channels;
  f.sampleFormat = fmt;
  f.frameBytes = channels * PcmBytesPerSample(fmt);
  return f;
}

// Reads until the end; false on a read error. Bytes and frames accumulate.
bool ReadAll(IAudioDecoder& d, std::vector<uint8_t>& bytes, int64_t& frames,
             int64_t maxFrames = INT64_MAX) {
  PoolBuf buf;
  frames = 0;
  bytes.clear();
  // The limit is checked between blocks, so the result may run past maxFrames by part of a block.
  // Callers that compare two runs cut them to a common length.
  while (frames < maxFrames) {
    // Starting at -1 keeps a successful Read that left the count unset from passing for the end,
    // which is 0.
    int32_t n = -1;
    if (!d.Read(buf, n)) return false;
    if (n == 0) return true;
    EXPECT_EQ(buf.size, static_cast<uint64_t>(n) * d.OutputFormat().frameBytes);
    bytes.insert(bytes.end(), buf.data, buf.data + buf.size);
    frames += n;
  }
  return true;
}

std::vector<float> AsFloats(const std::vector<uint8_t>& bytes) {
  std::vector<float> f(bytes.size() / sizeof(float));
  // Copying avoids reading a byte buffer through a float pointer. Bytes beyond the last whole
  // float are left out by the division above.
  std::memcpy(f.data(), bytes.data(), f.size() * sizeof(float));
  return f;
}

std::string DopDiagText() {
  DopDiagLog::Instance().Drain();  // lines written through the logging thread
  std::string text;
  // Returns the log's whole text, so a search may also match entries from decoders used earlier.
  ztest::ReadFile(std::filesystem::path(WideToUtf8(GetLogsDir())) / "dop-diag.log").swap(text);
  return text;
}

// Matches the key exactly, including case, and returns the first hit or null. The pointer refers
// into the record's tag list, so it must not be kept past a change to that record.
const TrackInfoTag* FindTag(const TrackInfo& t, const std::string& key) {
  for (const auto& tag : t.tags) {
    if (tag.key == key) return &tag;
  }
  return nullptr;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, which are cut into four 6-bit digits from the top.
    // Bytes beyond the end count as zero bits.
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    // A group with r bytes yields r + 1 digits and is padded with '=' to four. For one byte "M"
    // (77), the digits are 19 and 16, giving "TQ==".
    for (size_t k = 0; k < 4; ++k)
      out += i + k <= bytes.size() ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::filesystem::path Fixture(AudioFixture f) {
  auto p = ztest::FixturePath(f);
  // EXPECT is used because ASSERT cannot return from a function with a result. The test then goes
  // on with an empty path and fails when it opens it.
  EXPECT_FALSE(p.empty()) << ztest::FixtureError();
  return p;
}

}  // namespace

TEST(FFmpegDecoder, ClosedDecoderReportsFreshRecordAndRefusesWork) {
  FFmpegAudioDecoder d;
  const TrackInfo& t = d.GetTrackInfo();
  EXPECT_TRUE(t.path.empty());
  EXPECT_TRUE(t.seekable);
  EXPECT_TRUE(t.dsdLsbFirst);
  EXPECT_FALSE(t.hasTrackGain || t.hasTrackPeak || t.hasAlbumGain || t.hasAlbumPeak || t.isDsd);
  EXPECT_EQ(t.trackPeak, 1.0f);
  EXPECT_EQ(t.albumPeak, 1.0f);
  EXPECT_STREQ(d.BackendName(), "FFmpeg");
  PoolBuf buf;
  // A nonzero start shows that a refused Read still sets the count to 0, so a caller cannot act on
  // a stale number.
  int32_t frames = 7;
  EXPECT_FALSE(d.Read(buf, frames));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "尚未打开文件");
  EXPECT_FALSE(d.SetOutputFormat(Pcm(44100, 2, kPcmFloat)));
  EXPECT_FALSE(d.EnableRawDsdOutput());
  EXPECT_FALSE(d.Seek(1.0));
  EXPECT_FALSE(d.Rewind());
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "尚未打开文件");
  // The refused SetOutputFormat above must not leave its format behind.
  EXPECT_TRUE(d.OutputFormat().IsZero());
}

TEST(FFmpegDecoder, DescribesEachFixture) {
  struct Case {
    AudioFixture fixture;
    const char* codec;
    bool tagsExpected;
  };
  const Case kCases[] = {
      {AudioFixture::Flac, "flac", true},     {AudioFixture::Mp3, "mp3float", true},
      {AudioFixture::Wav, "pcm_s16le", true}, {AudioFixture::Vorbis, "vorbis", true},
      {AudioFixture::Opus, "opus", true},     {AudioFixture::M4a, "aac", true},
  };
  for (const auto& c : kCases) {
    const auto& info = ztest::FixtureInfo(c.fixture);
    FFmpegAudioDecoder d;
    ASSERT_TRUE(d.Open(W(Fixture(c.fixture)))) << info.name << ": " << d.LastError();
    const TrackInfo& t = d.GetTrackInfo();
    EXPECT_EQ(t.path, W(Fixture(c.fixture)));
    EXPECT_EQ(t.sampleRate, info.sampleRate) << info.name;
    EXPECT_EQ(t.channels, info.channels) << info.name;
    // A tenth of a second of slack, because this is the duration the container reports and not a
    // count of decoded frames.
    EXPECT_NEAR(t.duration, ztest::kFixtureSeconds, 0.1) << info.name;
    EXPECT_EQ(t.codecName, c.codec) << info.name;
    // Must hold for each format, even Opus, whose files state no rate and need one worked out.
    EXPECT_GT(t.bitRate, 0) << info.name;
    EXPECT_TRUE(t.seekable);
    EXPECT_FALSE(t.isDsd);
    EXPECT_EQ(t.dsdBitRate, 0);
    EXPECT_FALSE(t.hasVideo);
    ASSERT_FALSE(t.tags.empty()) << info.name;
    // Known keys come first, in their fixed order, with their labels.
    EXPECT_EQ(t.tags[0].key, "title") << info.name;
    EXPECT_EQ(t.tags[0].label, "标题");
    EXPECT_EQ(t.tags[0].value, ztest::kFixtureTitle);
    ASSERT_GE(t.tags.size(), 2u);
    EXPECT_EQ(t.tags[1].key, "artist");
    EXPECT_EQ(t.tags[1].label, "艺术家");
    EXPECT_TRUE(d.LastError().empty());
    // Close resets the record that t refers to, so the checks on t have to come before it.
    d.Close();
    EXPECT_TRUE(d.GetTrackInfo().path.empty());
    EXPECT_FALSE(d.IsOpen());
  }
}

// An Opus file states no bit rate: the one shown counts the audio pages, not a cover in the
// comment packet.
TEST(FFmpegDecoder, AnOggCoverIsNoPartOfTheBitRate) {
  const std::string file = ztest::ReadFile(Fixture(AudioFixture::Opus));
  size_t next = 0;
  // An Ogg Opus stream begins with two header packets, the identification and the comments. Only
  // the second is replaced, so the audio stays the same.
  std::vector<std::string> headers =
      tagtest::FirstOggPackets(tagtest::SplitOggPages(file), 2, next);
  ASSERT_EQ(headers.size(), 2u);
  // Base64 turns 150,000 bytes into about 200,000 characters. Counted as audio over some twelve
  // seconds, they would add roughly 133,000 bit/s, far beyond the 1000 allowed below.
  const std::string cover =
      "METADATA_BLOCK_PICTURE=" + tagtest::PictureBlockBase64(std::string(150000, 'd'));
  // The packet is rebuilt as a whole: the OpusTags mark, then the comment body with a vendor
  // string and two entries.
  headers[1] = "OpusTags" + tagtest::VorbisCommentBody("v", {"TITLE=T", cover});
  ztest::TempDir dir;
  ztest::WriteFile(dir / "cover.opus", tagtest::ReplaceOggHeaders(file, headers));
  FFmpegAudioDecoder plain, covered;
  ASSERT_TRUE(plain.Open(W(Fixture(AudioFixture::Opus)))) << plain.LastError();
  ASSERT_TRUE(covered.Open(W(dir / "cover.opus"))) << covered.LastError();
  EXPECT_GT(plain.GetTrackInfo().bitRate, 0);
  EXPECT_NEAR(static_cast<double>(covered.GetTrackInfo().bitRate),
              static_cast<double>(plain.GetTrackInfo().bitRate), 1000.0);
}

TEST(FFmpegDecoder, ReplayGainComesFromTagsAndUnknownKeysKeepTheirKeyAsLabel) {
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Flac)))) << d.LastError();
  const TrackInfo& t = d.GetTrackInfo();
  EXPECT_TRUE(t.hasTrackGain);
  EXPECT_FLOAT_EQ(t.trackGain, -6.5f);
  EXPECT_TRUE(t.hasTrackPeak);
  EXPECT_FLOAT_EQ(t.trackPeak, 0.912345f);
  // The fixture has track values alone, and the missing album values must show as absent, not as
  // zero gain.
  EXPECT_FALSE(t.hasAlbumGain);
  EXPECT_FALSE(t.hasAlbumPeak);
  // The key is looked up in the file's own spelling. With no label known for it, the key itself is
  // what the user sees.
  const TrackInfoTag* rg = FindTag(t, "REPLAYGAIN_TRACK_GAIN");
  ASSERT_NE(rg, nullptr);
  EXPECT_EQ(rg->label, "REPLAYGAIN_TRACK_GAIN");
  EXPECT_EQ(rg->value, ztest::kFixtureTrackGain);
  const TrackInfoTag* enc = FindTag(t, "encoder");
  // Whether this tag is present is left open. If it is, its label must be the translated one.
  if (enc) {
    EXPECT_EQ(enc->label, "编码器");
  }
}

TEST(FFmpegDecoder, StreamSideDataFillsWhatTagsLackAndTitleFallsBackToStationName) {
  // The demuxer exports the gain tags as stream side data too, without the -60..60 dB limit the
  // tag reading applies: an out-of-range track gain tag is ignored and the side data supplies it,
  // while the readable album gain tag is taken from the tag.
  ztest::TempDir dir;
  const auto path = dir / "rg.flac";
  ASSERT_TRUE(ztest::RunFfmpeg(
      "-f lavfi -i \"anoisesrc=d=1:c=white:r=44100:a=0.4:seed=7\" -c:a flac "
      "-metadata REPLAYGAIN_TRACK_GAIN=\"-70.00 dB\" -metadata REPLAYGAIN_ALBUM_GAIN=\"-2.50 dB\" "
      "-metadata service_name=\"Station One\" \"" +
      path.string() + "\""));
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(path))) << d.LastError();
  const TrackInfo& t = d.GetTrackInfo();
  EXPECT_TRUE(t.hasTrackGain);
  // The value -70 can only have come from the side data, because the tag reading rejects it as
  // outside -60 to 60.
  EXPECT_FLOAT_EQ(t.trackGain, -70.0f);
  EXPECT_TRUE(t.hasAlbumGain);
  EXPECT_FLOAT_EQ(t.albumGain, -2.5f);
  // No peak was written to the file, so filling gaps from side data must not invent one.
  EXPECT_FALSE(t.hasTrackPeak);
  ASSERT_FALSE(t.tags.empty());
  // The file has no title tag. The station name takes the title's key, label and first place, so a
  // list that shows the first tag still works.
  EXPECT_EQ(t.tags[0].key, "title");
  EXPECT_EQ(t.tags[0].label, "标题");
  EXPECT_EQ(t.tags[0].value, "Station One");
}

TEST(FFmpegDecoder, EverySampleFormatGivesTheExactFrameCount) {
  for (AudioFixture f : {AudioFixture::Flac, AudioFixture::Wav}) {
    const auto& info = ztest::FixtureInfo(f);
    // The output keeps the source's rate and channels, so just the sample type changes and the
    // frame count must match exactly, with no slack for resampling.
    for (int32_t fmt : {kPcmS16, kPcmS32, kPcmFloat, kPcmDouble}) {
      FFmpegAudioDecoder d;
      ASSERT_TRUE(d.Open(W(Fixture(f)))) << d.LastError();
      ASSERT_TRUE(d.SetOutputFormat(Pcm(info.sampleRate, info.channels, fmt))) << d.LastError();
      EXPECT_EQ(d.OutputFormat(), Pcm(info.sampleRate, info.channels, fmt));
      std::vector<uint8_t> bytes;
      int64_t frames = 0;
      ASSERT_TRUE(ReadAll(d, bytes, frames)) << d.LastError();
      EXPECT_EQ(frames, info.frames) << info.name << " fmt " << fmt;
    }
  }
}

TEST(FFmpegDecoder, GaplessFormatsMatchTheCommandLineDecodeSampleForSample) {
  for (AudioFixture f : {AudioFixture::Flac, AudioFixture::Wav, AudioFixture::Mp3,
                         AudioFixture::Vorbis, AudioFixture::Opus}) {
    const auto& info = ztest::FixtureInfo(f);
    std::vector<float> reference;
    ASSERT_TRUE(ztest::DecodeWithTool(Fixture(f), reference)) << info.name;
    FFmpegAudioDecoder d;
    ASSERT_TRUE(d.Open(W(Fixture(f)))) << d.LastError();
    ASSERT_TRUE(d.SetOutputFormat(Pcm(info.sampleRate, info.channels, kPcmFloat)));
    std::vector<uint8_t> bytes;
    int64_t frames = 0;
    ASSERT_TRUE(ReadAll(d, bytes, frames)) << d.LastError();
    const std::vector<float> ours = AsFloats(bytes);
    // Has to be an ASSERT: the loop below indexes the reference by our own length and would run
    // past its end if the two differed.
    ASSERT_EQ(ours.size(), reference.size()) << info.name;
    size_t mismatches = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // The tolerance of 0.000001 is far below one 16-bit step (1/32768, about 0.00003), so it
      // lets through float rounding but not a sample shifted in time.
      if (std::fabs(ours[i] - reference[i]) > 1e-6f) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u) << info.name;
    // Vorbis and Opus are held to the tool's length by the size check above; these three must also
    // match the length of the source.
    if (f == AudioFixture::Flac || f == AudioFixture::Wav || f == AudioFixture::Mp3) {
      EXPECT_EQ(frames, info.frames) << info.name;  // the source length, encoder delay removed
    }
  }
}

TEST(FFmpegDecoder, Packed24BitOutputIsRefusedAndLeavesNoOutput) {
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Flac))));
  // A working format is set first, so the test shows that a refusal clears the old output instead
  // of quietly keeping it.
  ASSERT_TRUE(d.SetOutputFormat(Pcm(44100, 2, kPcmFloat)));
  EXPECT_FALSE(d.SetOutputFormat(Pcm(44100, 2, kPcmS24)));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "不支持的输出采样格式");
  EXPECT_TRUE(d.OutputFormat().IsZero());
  PoolBuf buf;
  int32_t frames = 0;
  // The file is still open, but reading now fails for lack of an output, with a message different
  // from that of a closed decoder.
  EXPECT_FALSE(d.Read(buf, frames));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "尚未设置输出格式");
  EXPECT_FALSE(d.EnableRawDsdOutput());
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "当前文件不是 DSD 或缺少 DSD 参数");
}

TEST(FFmpegDecoder, EndKeepsReportingZeroFramesUntilRewind) {
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Wav))));
  // Rate and channel conversion on the way: mono 22050 Hz.
  ASSERT_TRUE(d.SetOutputFormat(Pcm(22050, 1, kPcmS16)));
  std::vector<uint8_t> bytes;
  int64_t frames = 0;
  ASSERT_TRUE(ReadAll(d, bytes, frames));
  // Two frames of slack allow for rounding when 44.1 kHz is converted to 22.05 kHz.
  EXPECT_NEAR(static_cast<double>(frames), 22050 * ztest::kFixtureSeconds, 2);
  PoolBuf buf;
  // A player may ask again after the end, and each time must get success with zero frames, not an
  // error. Setting n to -1 in every round shows that the count is written anew.
  for (int i = 0; i < 3; ++i) {
    int32_t n = -1;
    EXPECT_TRUE(d.Read(buf, n));
    EXPECT_EQ(n, 0);
  }
  // Rewinding must also clear the state of being at the end, or the next Read would return zero
  // frames again.
  ASSERT_TRUE(d.Rewind());
  int32_t n = 0;
  ASSERT_TRUE(d.Read(buf, n));
  EXPECT_GT(n, 0);
}

TEST(FFmpegDecoder, AbortRequestFailsReadsUntilCleared) {
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Flac))));
  ASSERT_TRUE(d.SetOutputFormat(Pcm(44100, 2, kPcmFloat)));
  // The request stays in force until it is cleared, so the Seek below fails with the same cause as
  // the Read.
  d.RequestAbort();
  PoolBuf buf;
  int32_t n = 0;
  EXPECT_FALSE(d.Read(buf, n));
  EXPECT_TRUE(FailureIs(d.LastError(), kDecodeInterrupted)) << d.LastError();
  EXPECT_FALSE(d.Seek(1.0));
  EXPECT_TRUE(FailureIs(d.LastError(), kDecodeInterrupted)) << d.LastError();
  d.ClearAbort();
  // The same decoder carries on without being reopened, so an abort costs neither the file nor the
  // output format.
  EXPECT_TRUE(d.Read(buf, n));
  EXPECT_GT(n, 0);
}

TEST(FFmpegDecoder, SeekLandsWithin15msOfTheTarget) {
  std::vector<float> reference;
  ASSERT_TRUE(ztest::DecodeWithTool(Fixture(AudioFixture::Flac), reference));
  const int channels = 2;
  const int rate = 44100;
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Flac))));
  ASSERT_TRUE(d.SetOutputFormat(Pcm(rate, channels, kPcmFloat)));
  struct Case {
    double target;
    double expected;
  };
  // Targets below zero and NaN go to the start, and one beyond the end goes to the end at 12
  // seconds.
  const Case kCases[] = {{10.0, 10.0}, {2.5, 2.5}, {-3.0, 0.0}, {NAN, 0.0}, {99.0, 12.0}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(d.Seek(c.target)) << c.target << ": " << d.LastError();
    PoolBuf buf;
    int32_t n = 0;
    ASSERT_TRUE(d.Read(buf, n));
    // At the end there may be no block left to look for, so the length is checked instead: at most
    // 4410 frames, a tenth of a second.
    if (c.expected >= ztest::kFixtureSeconds) {
      EXPECT_LE(n, rate / 10);  // at most the tail
      continue;
    }
    // The search below compares 16 frames, so a shorter block would be read past its end.
    ASSERT_GE(n, 16);
    const float* got = reinterpret_cast<const float*>(buf.data);
    // Find where the block begins in the reference decode.
    int64_t found = -1;
    // Searches half a second either side of the target. For 10.0 s that is frame 418,950 up to
    // 463,050, clipped at the start of the track.
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>((c.expected - 0.5) * rate));
    // Stopping 16 frames before the end keeps the comparison inside the reference.
    const int64_t hi = std::min<int64_t>(static_cast<int64_t>(reference.size() / channels) - 16,
                                         static_cast<int64_t>((c.expected + 0.5) * rate));
    for (int64_t f = lo; f < hi && found < 0; ++f) {
      // FLAC is lossless and both sides are float, so the right place matches bit for bit. The
      // first match ends the loop.
      if (std::memcmp(&reference[f * channels], got, 16 * channels * sizeof(float)) == 0) found = f;
    }
    ASSERT_GE(found, 0) << c.target;
    // At 44.1 kHz, 15 ms is about 661 frames.
    EXPECT_NEAR(static_cast<double>(found) / rate, c.expected, 0.015) << c.target;
  }
}

TEST(FFmpegDecoder, DsfDescribesDsdAndSeeksToTheExactBlock) {
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Dsf)))) << d.LastError();
  const TrackInfo& t = d.GetTrackInfo();
  EXPECT_TRUE(t.isDsd);
  EXPECT_EQ(t.dsdBitRate, 2822400);
  EXPECT_EQ(t.sampleRate, 2822400);
  EXPECT_TRUE(t.dsdLsbFirst);
  EXPECT_EQ(t.channels, 2);
  // The data begins at 92 because a DSF file opens with a 28-byte DSD chunk, a 52-byte format
  // chunk and the 12-byte head of the data chunk.
  EXPECT_NE(DopDiagText().find("DSD seek map fmt=dsf dataOff=92 "), std::string::npos);
  ASSERT_TRUE(d.EnableRawDsdOutput()) << d.LastError();
  AudioOutputFormat raw;
  // Raw DSD frames carry one byte, or eight 1-bit samples, per channel: 2,822,400 / 8 = 352,800
  // frames a second, and 2 bytes a frame for stereo.
  raw.sampleRate = 352800;
  raw.channels = 2;
  raw.frameBytes = 2;
  EXPECT_EQ(d.OutputFormat(), raw);

  PoolBuf buf;
  int32_t n = 0;
  ASSERT_TRUE(d.Read(buf, n)) << d.LastError();
  ASSERT_GT(n, 0);
  // Planar blocks come out interleaved one byte per channel.
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(buf.data[2 * i], ztest::DsdFixtureByte(0, i)) << i;
    ASSERT_EQ(buf.data[2 * i + 1], ztest::DsdFixtureByte(1, i)) << i;
  }
  ASSERT_TRUE(d.Seek(1.0));
  EXPECT_NE(DopDiagText().find("DSD byte-seek pos=1.000s remote=0 fmt=dsf"), std::string::npos);
  ASSERT_TRUE(d.Read(buf, n));
  ASSERT_GT(n, 0);
  // data offset + 704512 is the start of block 86 (4096 bytes per channel each).
  const int64_t firstIndex = 704512 / 2;
  EXPECT_EQ(buf.data[0], ztest::DsdFixtureByte(0, firstIndex));
  EXPECT_EQ(buf.data[1], ztest::DsdFixtureByte(1, firstIndex));
  // The third byte belongs to the first channel again, so interleaving goes on correctly after the
  // seek.
  EXPECT_EQ(buf.data[2], ztest::DsdFixtureByte(0, firstIndex + 1));

  // The same track converted to PCM.
  ASSERT_TRUE(d.SetOutputFormat(Pcm(88200, 2, kPcmFloat))) << d.LastError();
  ASSERT_TRUE(d.Rewind());
  ASSERT_TRUE(d.Read(buf, n)) << d.LastError();
  EXPECT_GT(n, 0);
}

TEST(FFmpegDecoder, DffIsMsbFirstAndRawBytesPassUnchanged) {
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(W(Fixture(AudioFixture::Dff)))) << d.LastError();
  const TrackInfo& t = d.GetTrackInfo();
  EXPECT_TRUE(t.isDsd);
  EXPECT_EQ(t.dsdBitRate, 2822400);
  // The bit order differs from DSF and is reported, not corrected: the bytes below come out as
  // they are stored, and whoever uses them has to take this flag into account.
  EXPECT_FALSE(t.dsdLsbFirst);
  ASSERT_TRUE(d.EnableRawDsdOutput()) << d.LastError();
  std::vector<uint8_t> bytes;
  int64_t frames = 0;
  ASSERT_TRUE(ReadAll(d, bytes, frames)) << d.LastError();
  EXPECT_EQ(frames, ztest::FixtureInfo(AudioFixture::Dff).frames);
  for (int64_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(bytes[2 * i], ztest::DsdFixtureByte(0, i));
    ASSERT_EQ(bytes[2 * i + 1], ztest::DsdFixtureByte(1, i));
  }
  // The data area was found, so a seek lands on the exact byte of 1.0 s.
  EXPECT_NE(DopDiagText().find("DSD seek map fmt=iff"), std::string::npos);
  ASSERT_TRUE(d.Seek(1.0));
  PoolBuf buf;
  int32_t n = 0;
  ASSERT_TRUE(d.Read(buf, n));
  ASSERT_GT(n, 0);
  // DFF interleaves single bytes instead of blocks, so the seek need not round down and lands on
  // byte 352,800 of each channel.
  EXPECT_EQ(buf.data[0], ztest::DsdFixtureByte(0, 352800));
  EXPECT_EQ(buf.data[1], ztest::DsdFixtureByte(1, 352800));
}

TEST(FFmpegDecoder, DsdStartsWithTheFirstByteExactlyOnceAndSeeksPastWhatOpeningRead) {
  struct Case {
    AudioFixture fixture;
    int64_t indexAtOneSecond;  // first byte per channel after a seek to 1.0 s
  };
  // DSF seeks land on a 4096-byte block per channel; DFF interleaves single bytes.
  const Case cases[] = {{AudioFixture::Dsf, 704512 / 2}, {AudioFixture::Dff, 352800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ztest::FixtureInfo(c.fixture).name);
    // A raw DSD frame is one byte per channel, so the frame count is also the last index to check
    // plus one.
    const int64_t total = ztest::FixtureInfo(c.fixture).frames;
    {
      // The start of every track rewinds first: the file plays from its first byte, once.
      FFmpegAudioDecoder d;
      ASSERT_TRUE(d.Open(W(Fixture(c.fixture)))) << d.LastError();
      ASSERT_TRUE(d.EnableRawDsdOutput()) << d.LastError();
      // Opening has already read some packets. Rewinding here must neither lose them nor play them
      // twice.
      ASSERT_TRUE(d.Rewind()) << d.LastError();
      std::vector<uint8_t> bytes;
      int64_t frames = 0;
      ASSERT_TRUE(ReadAll(d, bytes, frames)) << d.LastError();
      // The count alone would miss a lost block made up for by a repeated one, so the loop below
      // also checks each byte.
      ASSERT_EQ(frames, total);
      for (int64_t i = 0; i < total; ++i) {
        ASSERT_EQ(bytes[2 * i], ztest::DsdFixtureByte(0, i)) << i;
        ASSERT_EQ(bytes[2 * i + 1], ztest::DsdFixtureByte(1, i)) << i;
      }
    }
    {
      // A seek before the first read drops the packets the demuxer read while opening.
      FFmpegAudioDecoder d;
      ASSERT_TRUE(d.Open(W(Fixture(c.fixture)))) << d.LastError();
      ASSERT_TRUE(d.EnableRawDsdOutput()) << d.LastError();
      // If the packets read while opening were still queued, the first bytes would come from the
      // start of the file and not from 1.0 s.
      ASSERT_TRUE(d.Seek(1.0)) << d.LastError();
      PoolBuf buf;
      int32_t n = 0;
      ASSERT_TRUE(d.Read(buf, n)) << d.LastError();
      ASSERT_GT(n, 0);
      EXPECT_EQ(buf.data[0], ztest::DsdFixtureByte(0, c.indexAtOneSecond));
      EXPECT_EQ(buf.data[1], ztest::DsdFixtureByte(1, c.indexAtOneSecond));
    }
  }
}

TEST(FFmpegDecoder, SeekToTheStartOfAFreshDecoderIsSkipped) {
  // A FLAC file of one frame, and one without any audio frame: a real seek fails on both.
  ztest::TempDir dir;
  const auto oneFrame = dir / "one-frame.flac";
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i \"anoisesrc=d=0.05:r=44100:seed=5\" -ac 2 -c:a flac \"" +
                       oneFrame.string() + "\""));
  const auto empty = dir / "empty.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i \"anullsrc=r=44100:cl=stereo\" -t 0 -c:a flac \"" +
                               empty.string() + "\""));
  for (const auto& file : {oneFrame, empty}) {
    SCOPED_TRACE(file.filename().string());
    FFmpegAudioDecoder d;
    ASSERT_TRUE(d.Open(W(file))) << d.LastError();
    ASSERT_TRUE(d.SetOutputFormat(Pcm(44100, 2, kPcmS16))) << d.LastError();
    // Nothing has been read yet, so the decoder already stands at the start and reports success
    // without a seek that these files could not carry out.
    EXPECT_TRUE(d.Rewind()) << d.LastError();
    std::vector<uint8_t> bytes;
    int64_t frames = 0;
    ASSERT_TRUE(ReadAll(d, bytes, frames)) << d.LastError();
    // 0.05 s at 44.1 kHz is 2205 frames. The empty file must end at once with zero frames, not
    // with an error.
    EXPECT_EQ(frames, file == oneFrame ? 2205 : 0);
  }
  // The output would look the same after a real seek that happened to work, so the log is what
  // proves the skip.
  EXPECT_NE(DopDiagText().find("FFmpeg Seek pos=0.000s remote=0 skipped: at start"),
            std::string::npos);
}

// Sizes near 2^63 in a DSF data chunk or a DFF property sub-chunk: the data area is never placed
// by an overflowing sum (the sanitizer build reports one), and the file still plays.
TEST(FFmpegDecoder, DsdSizesNear2To63NeverPlaceTheDataArea) {
  ztest::TempDir dir;
  constexpr int64_t kBytesPerChannel = 2822400 / 8 * 2;  // two seconds
  // DFF stores its sizes with the highest byte first, unlike DSF, whose size field is written
  // lowest byte first further down.
  auto putBe64 = [](std::string& s, uint64_t v) {
    for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  struct Case {
    const char* name;
    uint64_t size;
  };
  // Adding the data offset of 92 to 0x7FFFFFFFFFFFFFF0 passes the largest signed 64-bit value,
  // which is just 15 higher. Eight FF bytes read as -1 when taken as signed.
  const Case kCases[] = {{"huge.dsf", 0x7FFFFFFFFFFFFFF0ull},
                         {"wrapped.dsf", 0xFFFFFFFFFFFFFFFFull},
                         {"huge.dff", 0x7FFFFFFFFFFFFFFEull},
                         {"wrapped.dff", 0xFFFFFFFFFFFFFFFFull}};
  for (const Case& c : kCases) {
    const auto path = dir / c.name;
    if (path.extension() == ".dsf") {
      ASSERT_TRUE(ztest::WriteDsf(path, 2, kBytesPerChannel));
      std::string bytes = ztest::ReadFile(path);
      // Overwrites the data chunk's size. The chunk starts at 28 + 52 = 80 and its 4-byte name
      // comes first, so the size occupies bytes 84 to 91.
      for (int i = 0; i < 8; ++i) bytes[84 + i] = static_cast<char>((c.size >> (8 * i)) & 0xFF);
      ztest::WriteFile(path, bytes);
    } else {
      std::string extra = "ZZZZ";  // a property the reader skips, with a crafted size
      putBe64(extra, c.size);
      extra += "ab";
      ASSERT_TRUE(ztest::WriteDff(path, 2, kBytesPerChannel, extra));
    }
    FFmpegAudioDecoder d;
    if (!d.Open(W(path))) continue;  // refused by the demuxer: nothing to place
    ASSERT_TRUE(d.EnableRawDsdOutput()) << d.LastError();
    PoolBuf buf;
    int32_t n = 0;
    ASSERT_TRUE(d.Read(buf, n)) << c.name << ": " << d.LastError();
    // The demuxer may take the size as it stands and find no data; what it gives is the file's.
    if (n > 0) {
      // Reading zero frames is accepted, but if there is output it must begin with the file's
      // first data byte and not with header bytes.
      EXPECT_EQ(buf.data[0], ztest::DsdFixtureByte(0, 0)) << c.name;
    }
    // Where the demuxer itself cannot seek in such a file the seek may fail, but cleanly.
    if (d.Seek(1.0)) d.Read(buf, n);
  }
  // A wrapped sum would turn up in the log as a negative end of the data area.
  EXPECT_EQ(DopDiagText().find("dataEnd=-"), std::string::npos);
}

// Two and a half seconds of samples at a rate above 858,993,459 Hz do not fit 32 bits.
TEST(FFmpegDecoder, SeekAtAnExtremeSampleRateStaysInRange) {
  ztest::TempDir dir;
  const auto wav = dir / "fast.wav";
  // At this rate 2.5 seconds are 2,250,000,000 samples, more than the 2,147,483,647 that a signed
  // 32-bit number holds.
  constexpr uint32_t kRate = 900000000;
  constexpr uint32_t kFrames = 90000;  // 100 microseconds, mono 16 bits
  std::string s = "RIFF";
  // Appends a number lowest byte first, as RIFF requires, in the given number of bytes.
  auto le = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The RIFF size covers what follows it: 4 bytes of WAVE, 24 of format chunk, 8 of data chunk
  // head and then the samples.
  le(36 + kFrames * 2, 4);
  s += "WAVEfmt ";
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);
  le(kRate, 4);
  // Bytes per second: 1,800,000,000 still fits the field's unsigned 32 bits.
  le(uint64_t{kRate} * 2, 4);
  le(2, 2);
  le(16, 2);
  s += "data";
  le(kFrames * 2, 4);
  for (uint32_t i = 0; i < kFrames; ++i) le(i & 0x7FFF, 2);
  ztest::WriteFile(wav, s);
  FFmpegAudioDecoder d;
  // FFmpeg may refuse such a rate. Without an open file there is no seek to test, so the test is
  // skipped and not failed.
  if (!d.Open(W(wav))) GTEST_SKIP() << d.LastError();
  // 0.00005 s is frame 45,000, the middle of the file, so the seek has a real target despite the
  // tiny time.
  EXPECT_TRUE(d.Seek(0.00005)) << d.LastError();
  EXPECT_TRUE(d.Rewind()) << d.LastError();
}

TEST(FFmpegDecoder, OpenFailuresNameTheCause) {
  ztest::TempDir dir;
  // The name promises FLAC but the content is plain text, so the verdict must come from the bytes
  // and not from the extension.
  ztest::WriteFile(dir / "text.flac", std::string(4096, 'x'));
  std::filesystem::create_directories(dir / "folder.flac");
  const std::string missing = (dir / "missing.flac").string();
  const std::string text = (dir / "text.flac").string();
  const std::string folder = (dir / "folder.flac").string();
  // Refused before anything is decoded, each with its own cause; the path stays in the record.
  const std::pair<std::string, std::string> cases[] = {
      {missing, "文件不存在: " + missing},
      {text, "文件不是有效音频数据: " + text},
      {folder, "这是文件夹，不是文件: " + folder},
  };
  for (const auto& [path, words] : cases) {
    FFmpegAudioDecoder d;
    EXPECT_FALSE(d.Open(Utf8ToWide(path)));
    EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), words);
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.GetTrackInfo().path, Utf8ToWide(path));
  }
  // A real audio file that cannot be opened for reading (its head was read, then access went).
  const auto wav = dir / "locked.wav";
  std::filesystem::copy_file(Fixture(AudioFixture::Wav), wav);
  int opens = 0;
  // Returning 0 lets a call through, and another value is the error it fails with. Only opens of
  // this one path are counted, so other files behave normally.
  zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view p) {
    if (op != zfs::FsOp::Open || p != W(wav)) return 0;
    // The first open works, so the file is recognised as audio; the second and later ones are
    // denied.
    return ++opens > 1 ? EACCES : 0;
  });
  FFmpegAudioDecoder d;
  EXPECT_FALSE(d.Open(W(wav)));
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "无法打开文件（没有权限）: " + wav.string());
  // Unlike the refusals above, this failure comes after the first checks and leaves no path in the
  // record.
  EXPECT_TRUE(d.GetTrackInfo().path.empty());
  // Closed from the start: told as closed, not as a file of another kind.
  opens = 1;
  FFmpegAudioDecoder closed;
  EXPECT_FALSE(closed.Open(W(wav)));
  EXPECT_EQ(ztest::ChineseFailureText(closed.LastError()),
            "无法打开文件（没有权限）: " + wav.string());
}

TEST(FFmpegDecoder, ZipMemberDecodesLikeTheFileOnDisk) {
  ztest::TempDir dir;
  const auto flac = Fixture(AudioFixture::Flac);
  const auto archive = dir / "album.zip";
  int err = 0;
  zip_t* z = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const char* name : {"stored.flac", "deflated.flac"}) {
    // Start 0 and length -1 take the whole file. Once zip_file_add succeeds, the archive owns the
    // source, so it is not freed here.
    zip_source_t* src = zip_source_file(z, flac.string().c_str(), 0, -1);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
    ASSERT_GE(idx, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx),
                             std::strcmp(name, "stored.flac") == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             9);
  }
  // libzip writes the archive only when it is closed, so this has to succeed before a member can
  // be decoded.
  ASSERT_EQ(zip_close(z), 0);

  // Returns the error text, or an empty string on success, so the comparisons below print the
  // cause when they fail.
  auto decode = [](const std::u16string& path, std::vector<uint8_t>& bytes) {
    FFmpegAudioDecoder d;
    if (!d.Open(path)) return d.LastError();
    if (!d.SetOutputFormat(Pcm(44100, 2, kPcmS16))) return d.LastError();
    int64_t frames = 0;
    if (!ReadAll(d, bytes, frames)) return d.LastError();
    return std::string();
  };
  std::vector<uint8_t> disk;
  ASSERT_EQ(decode(W(flac), disk), "");
  for (const char16_t* name : {u"stored.flac", u"deflated.flac"}) {
    std::vector<uint8_t> member;
    ASSERT_EQ(decode(ZipAudio::MakeZipAudioUrl(W(archive), name), member), "");
    // Stored and deflated members are read differently, yet both must give the same PCM bytes as
    // the file on disk.
    EXPECT_EQ(member, disk);
  }
  FFmpegAudioDecoder d;
  EXPECT_FALSE(d.Open(ZipAudio::MakeZipAudioUrl(W(archive), u"nothere.flac")));
  EXPECT_FALSE(d.LastError().empty());
}

class NetworkStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests below can rely on
    // the server and the MP3 bytes.
    ASSERT_TRUE(server_.Start());
    // A plain MP3 stream without headers, so its bytes can repeat without end.
    const auto mp3 = dir_ / "stream.mp3";
    ASSERT_TRUE(ztest::RunFfmpeg(
        "-f lavfi -i \"anoisesrc=d=2:c=white:r=44100:a=0.3:seed=3\" -c:a libmp3lame -b:a 128k "
        "-write_xing 0 -id3v2_version 0 \"" +
        mp3.string() + "\""));
    mp3Bytes_ = ztest::ReadFile(mp3);
  }
  ztest::TempDir dir_;
  ztest::LoopbackHttpServer server_;
  std::string mp3Bytes_;
};

TEST_F(NetworkStream, OpensUnseekableAndReportsALostServer) {
  ztest::HttpResponse r;
  r.contentType = "audio/mpeg";
  r.body = mp3Bytes_;
  r.endlessStream = true;
  server_.Serve("/live", r);
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(Utf8ToWide(server_.Url("/live")))) << d.LastError();
  // An endless stream has no known length: it is reported as unseekable and its duration as 0.
  EXPECT_FALSE(d.GetTrackInfo().seekable);
  EXPECT_EQ(d.GetTrackInfo().duration, 0.0);
  ASSERT_TRUE(d.SetOutputFormat(Pcm(44100, 2, kPcmFloat)));
  PoolBuf buf;
  int32_t n = 0;
  // Ten good reads first, so the failure below comes from losing the server and not from a stream
  // that never played.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(d.Read(buf, n)) << d.LastError();
  EXPECT_TRUE(d.Seek(5.0));  // ignored by an unseekable stream
  server_.Stop();
  bool failed = false;
  // Data received before the stop may still be delivered, so reading goes on until it fails. The
  // bound keeps the test from hanging if no failure comes.
  for (int i = 0; i < 100000 && !failed; ++i) failed = !d.Read(buf, n);
  ASSERT_TRUE(failed);
  EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "网络流中断");
}

// A playlist from the network may lead only to network protocols. A master playlist whose variant
// playlist is a data: URL is followed by FFmpeg on its own; the list the decoder gives FFmpeg
// refuses it, as it refuses a local file. The same variant served over HTTP plays.
TEST_F(NetworkStream, PlaylistLeadingToAProtocolOutsideTheListIsRefused) {
  const auto local = dir_ / "secret.m3u8";
  ztest::HttpResponse mp3;
  mp3.contentType = "audio/mpeg";
  mp3.body = mp3Bytes_;
  server_.Serve("/segment.mp3", mp3);
  // All three variants carry this same playlist, whose segment is served over HTTP. They differ
  // only in the protocol that leads to it, so a refusal must be due to that.
  const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" +
                            server_.Url("/segment.mp3") + "\n#EXT-X-ENDLIST\n";
  ztest::WriteFile(local, media);
  auto playlist = [](const std::string& body) {
    ztest::HttpResponse r;
    r.contentType = "application/vnd.apple.mpegurl";
    r.body = body;
    return r;
  };
  auto master = [&](const std::string& variant) {
    return playlist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\n" + variant + "\n");
  };
  server_.Serve("/media.m3u8", playlist(media));
  server_.Serve("/http.m3u8", master(server_.Url("/media.m3u8")));
  server_.Serve("/data.m3u8", master("data:application/vnd.apple.mpegurl;base64," + Base64(media)));
  server_.Serve("/file.m3u8", master("file://" + local.string()));
  struct Case {
    const char* path;
    bool plays;
  };
  const Case kCases[] = {{"/http.m3u8", true}, {"/data.m3u8", false}, {"/file.m3u8", false}};
  for (const Case& c : kCases) {
    FFmpegAudioDecoder d;
    bool played = false;
    // It does not matter whether a refused variant fails in opening, in setting the output or in
    // reading; played stays false unless audio frames arrive.
    if (d.Open(Utf8ToWide(server_.Url(c.path))) && d.SetOutputFormat(Pcm(44100, 2, kPcmFloat))) {
      PoolBuf buf;
      int32_t n = 0;
      played = d.Read(buf, n) && n > 0;
    }
    EXPECT_EQ(played, c.plays) << c.path << ": " << d.LastError();
  }
}

TEST_F(NetworkStream, StalledOpenIsAbortableAndBlocksNoOtherDecoder) {
  ztest::HttpResponse r;
  r.stall = true;
  server_.Serve("/stall.mp3", r);
  // Declared before the future that uses it. The future is destroyed first and waits for its
  // thread, so the decoder outlives the Open running there.
  FFmpegAudioDecoder stalled;
  auto opening = std::async(std::launch::async,
                            [&] { return stalled.Open(Utf8ToWide(server_.Url("/stall.mp3"))); });
  // Wait until the server holds the request.
  for (int i = 0; i < 500 && server_.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(server_.Requests().empty());
  // Another decoder opens and closes a local file meanwhile.
  auto other = std::async(std::launch::async, [&] {
    FFmpegAudioDecoder d;
    const bool ok = d.Open(W(Fixture(AudioFixture::Wav)));
    d.Close();
    return ok;
  });
  // If the stalled open held a lock that the other decoder needs, this wait would run out.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(other.get());
  const auto start = std::chrono::steady_clock::now();
  // Called from a different thread than the one inside Open, which must notice it while waiting
  // for the network.
  stalled.RequestAbort();
  ASSERT_EQ(opening.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(opening.get());
  // Timed from the abort, so an Open that merely ran into a long network timeout does not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(FFmpegDecoder, ReadErrorEndsTheTrackUnlessTheFileIsGone) {
  ztest::TempDir dir;
  for (bool removed : {false, true}) {
    const auto wav = dir / (removed ? "gone.wav" : "here.wav");
    std::filesystem::copy_file(Fixture(AudioFixture::Wav), wav);
    FFmpegAudioDecoder d;
    ASSERT_TRUE(d.Open(W(wav)));
    ASSERT_TRUE(d.SetOutputFormat(Pcm(44100, 2, kPcmS16)));
    PoolBuf buf;
    int32_t n = 0;
    // Reads one block before the fault begins, so the error strikes in the middle of playback.
    ASSERT_TRUE(d.Read(buf, n));
    // From now on every read of the file fails, as on a pulled drive or a broken share.
    zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view p) {
      return op == zfs::FsOp::Read && p == W(wav) ? EIO : 0;
    });
    // On POSIX systems an open file stays readable after its name is removed. The injected error
    // is the same in both rounds, and only the missing path tells them apart.
    if (removed) std::filesystem::remove(wav);
    bool ok = true;
    // Blocks already buffered may still come out, so reading goes on until the error or the end.
    for (int i = 0; i < 100000 && ok; ++i) {
      ok = d.Read(buf, n);
      if (ok && n == 0) break;
    }
    if (removed) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ztest::ChineseFailureText(d.LastError()), "文件已不可访问（磁盘可能已移除）");
    } else {
      // With the file still in place the same read error counts as the end of the track, so
      // playback can move on instead of stopping with a failure.
      EXPECT_TRUE(ok) << d.LastError();
      EXPECT_EQ(n, 0);
    }
  }
}

TEST(FFmpegDecoder, ResampledOutputAfterASeekMatchesAFreshStart) {
  // 44.1 kHz source read at 48 kHz: the resampler holds samples between reads, and none of them
  // may survive a seek.
  const auto path = W(Fixture(AudioFixture::Flac));
  constexpr int64_t kCompareFrames = 48000;
  FFmpegAudioDecoder fresh;
  ASSERT_TRUE(fresh.Open(path));
  ASSERT_TRUE(fresh.SetOutputFormat(Pcm(48000, 2, kPcmFloat)));
  std::vector<uint8_t> expected;
  int64_t frames = 0;
  ASSERT_TRUE(ReadAll(fresh, expected, frames, kCompareFrames));

  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(path));
  ASSERT_TRUE(d.SetOutputFormat(Pcm(48000, 2, kPcmFloat)));
  std::vector<uint8_t> before;
  // About 0.6 s at 48 kHz moves the decoder away from the start. The seek to 0 is then a real one
  // and not the skipped kind, and the resampler has had input to hold on to.
  ASSERT_TRUE(ReadAll(d, before, frames, 30000));
  ASSERT_TRUE(d.Seek(0.0));
  std::vector<uint8_t> afterSeek;
  ASSERT_TRUE(ReadAll(d, afterSeek, frames, kCompareFrames));
  // ReadAll stops at block boundaries, which may fall differently in the two runs, so just the
  // common length is compared.
  const size_t n = std::min(expected.size(), afterSeek.size());
  ASSERT_GT(n, 0u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + n, afterSeek.begin()))
      << "samples from before the seek leaked into the output";
}

// In a fresh process (the death test re-runs the executable): FFmpeg's libraries are not loaded
// by making a decoder, only by the first call, which loads them all.
TEST(FFmpegDecoderDeathTest, LibrariesLoadOnTheFirstCallNotWithADecoder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the step that failed: 1 if making the decoder already loaded the
  // libraries, 2 if the first FFmpeg call did not load them.
  EXPECT_EXIT(
      {
        FFmpegAudioDecoder decoder;
        if (zff::Loaded()) std::_Exit(1);
        AVFrame* frame = av_frame_alloc();
        av_frame_free(&frame);
        std::_Exit(zff::Loaded() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}
