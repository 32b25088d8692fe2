/*
 * Checks FLAC output from three sides: single parts (frame header, coded number, comment fields)
 * against fixed bytes, whole files read back field by field, and decoding by the flac and ffmpeg
 * tools. Whole streams are cut from Noise and go through WriteStream, which calls the writer in
 * its working order: Open, UpdateMd5, WriteFrame for each block, Finish. Bits then reads the
 * finished header at bit offsets. The last test leaves that path to show what Abort, destruction
 * and errors do to the file on disk.
 */
#include "media/FlacWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/crypto/Hasher.h"
#include "support/ChineseFailureText.h"
#include "support/TempDir.h"

namespace flac_writer_test {

namespace {

std::u16string Wide(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

// The same seed gives the same samples on each run, so hash and byte comparisons are repeatable.
// The values are used as interleaved channels.
std::vector<int16_t> Noise(size_t frames, uint32_t channels, uint32_t seed = 1) {
  std::vector<int16_t> v(frames * channels);
  uint32_t x = seed;
  for (auto& s : v) {
    x = x * 1664525u + 1013904223u;
    // The top half of the state is taken because the low bits of such a generator repeat with very
    // short periods.
    s = static_cast<int16_t>(x >> 16);
  }
  return v;
}

// Writes a whole stream cut into the given frame sizes; every piece is hashed before its frames.
bool WriteStream(FlacWriter& w, const std::u16string& path, uint32_t rate, uint32_t channels,
                 const std::vector<int16_t>& pcm, const std::vector<uint32_t>& frames,
                 const TrackTags* tags) {
  // Counts are per channel: 23560 interleaved stereo values make a total of 11780. The sizes in
  // frames have to add up to this total, since Open announces it.
  const uint64_t total = pcm.size() / channels;
  if (!w.Open(path, rate, channels, total, tags)) return false;
  if (!w.UpdateMd5(pcm.data(), static_cast<uint32_t>(total))) return false;
  size_t at = 0;
  for (uint32_t n : frames) {
    // A position counted per channel is scaled to an interleaved one: after 4096 stereo samples
    // the next frame starts at element 8192.
    if (!w.WriteFrame(pcm.data() + at * channels, n)) return false;
    at += n;
  }
  return w.Finish();
}

// Reads a field of up to 64 bits, most significant bit first, that need not start on a byte. The
// bytes 0A C4 42 read for 20 bits give 0x0AC44, which is 44100; the last four bits belong to the
// fields after it. The string must reach past the field, as no length is checked.
uint64_t Bits(const std::string& bytes, size_t bitOffset, int bits) {
  uint64_t v = 0;
  for (int i = 0; i < bits; ++i) {
    const size_t b = bitOffset + i;
    v = (v << 1) | ((static_cast<uint8_t>(bytes[b / 8]) >> (7 - b % 8)) & 1);
  }
  return v;
}

// Returns the bytes the command wrote to standard output. A command that cannot be started gives
// an empty string and the exit status is dropped, so callers have to judge the output itself.
std::string RunCapture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The name goes into the shell command unquoted, so it must be a plain word.
bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// The headers start with FF F9, where the last bit marks variable block sizes, so the coded number
// is the first sample of the frame and not a frame index. The third byte pairs block code and rate
// code, 0xC9 being 12 and 9. The fourth pairs channels - 1 with the sample size code, so stereo
// gives 0x18 and eight channels 0x78.
TEST(FlacWriterTest, FrameHeadersFollowTheBlockSizeAndRateTables) {
  struct Case {
    uint32_t rate, channels, samples;
    uint64_t firstSample;
    std::vector<uint8_t> header;  // without the CRC-8
    // Empty when the header is expected to build; the bytes are compared only then.
    const char* error;
  };
  const Case kCases[] = {
      // 4096 samples at 44100 Hz, stereo: block code 12, rate code 9, channels 1, 16 bits.
      {44100, 2, 4096, 0, {0xFF, 0xF9, 0xC9, 0x18, 0x00}, ""},
      // 3568 samples: code 7 with 3567 in 16 bits after the coded number 4096 (two bytes).
      {44100, 2, 3568, 4096, {0xFF, 0xF9, 0x79, 0x18, 0xE1, 0x80, 0x80, 0x0D, 0xEF}, ""},
      // 20 samples: code 6 with 19 in 8 bits.
      {44100, 2, 20, 5, {0xFF, 0xF9, 0x69, 0x18, 0x05, 0x13}, ""},
      {48000, 1, 192, 0, {0xFF, 0xF9, 0x1A, 0x08, 0x00}, ""},
      {96000, 8, 256, 0, {0xFF, 0xF9, 0x8B, 0x78, 0x00}, ""},
      // 576 takes code 7, never the 576 × 2^k codes.
      {44100, 2, 576, 0, {0xFF, 0xF9, 0x79, 0x18, 0x00, 0x02, 0x3F}, ""},
      // 22050 Hz: rate code 13 with the rate in 16 bits.
      {22050, 2, 4096, 0, {0xFF, 0xF9, 0xCD, 0x18, 0x00, 0x56, 0x22}, ""},
      {192000, 2, 4096, 0, {}, "不支持的采样率"},
      {44100, 9, 4096, 0, {}, "不支持的声道数"},
      {44100, 0, 4096, 0, {}, "不支持的声道数"},
      // STREAMINFO cannot describe a block of 65536 samples.
      {44100, 2, 65536, 0, {}, "无效的 PCM 参数"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.samples);
    FlacBitWriter w;
    const std::string error =
        FlacWriter::BuildFrameHeader(c.rate, c.channels, c.firstSample, c.samples, w);
    EXPECT_EQ(ztest::ChineseFailureText(error), c.error);
    if (!error.empty()) continue;
    // Drops the closing CRC-8, which the table leaves out.
    std::vector<uint8_t> header(w.Bytes().begin(), w.Bytes().end() - 1);
    EXPECT_EQ(header, c.header);
  }
}

// The values sit at the steps in length: 0x7F takes one byte and 0x80 two, 0x7FF two and 0x800
// three. The pattern runs past ordinary UTF-8: 0x80000000 needs seven bytes, where FE carries no
// value bits and the next byte is 0x80 | 2, the value shifted right by 30.
TEST(FlacWriterTest, CodedNumbersUseTheUtf8Pattern) {
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x80000000, {0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}},
  };
  for (const auto& c : kCases) {
    FlacBitWriter w;
    w.WriteCodedNumber(c.value);
    EXPECT_EQ(w.Bytes(), c.bytes) << std::hex << c.value;
  }
}

TEST(FlacWriterTest, CommentFieldsSkipEmptyAndOutOfRangeValues) {
  TrackTags tags;
  // A track number of 0 and a rating above 5 both drop out, which leaves the artist alone.
  tags.trackNumber = 0;
  tags.rating = 6;
  AssignSharedText(tags.artist, u"歌手");
  EXPECT_EQ(FlacWriter::CommentFields(tags), std::vector<std::string>{"ARTIST=歌手"});

  AssignSharedText(tags.title, u"Intro");
  AssignSharedText(tags.album, u"A");
  AssignSharedText(tags.albumArtist, u"AA");
  AssignSharedText(tags.year, u"1999");
  tags.comment = u"c";
  AssignSharedText(tags.genre, u"Rock");
  tags.lyrics = u"never written";
  tags.trackNumber = 7;
  tags.rating = 5;
  // The order is compared too. It is the writer's own: the artist was set before the title but
  // comes second. Lyrics are set and still have no entry.
  const std::vector<std::string> all = {"TITLE=Intro",    "ARTIST=歌手",   "ALBUM=A",
                                        "ALBUMARTIST=AA", "DATE=1999",     "COMMENT=c",
                                        "GENRE=Rock",     "TRACKNUMBER=7", "RATING=5"};
  EXPECT_EQ(FlacWriter::CommentFields(tags), all);
}

// The same audio is written with and without tags, because tags move both the first frame and the
// last-block flag. Bytes 0 to 3 are the marker, 4 to 7 a block header and 8 to 41 the 34 bytes of
// STREAMINFO. Byte 42 starts either the comment block or the first frame.
TEST(FlacWriterTest, FileLayoutAndFinalStreamInfo) {
  ztest::TempDir dir;
  struct Case {
    const char* name;
    bool withTags;
  };
  for (const Case& c : {Case{"plain.flac", false}, Case{"tagged.flac", true}}) {
    SCOPED_TRACE(c.name);
    const auto pcm = Noise(4096 + 4096 + 3568 + 20, 2);
    TrackTags tags;
    tags.trackNumber = 3;
    AssignSharedText(tags.title, u"T");
    FlacWriter w;
    ASSERT_TRUE(WriteStream(w, Wide(dir / c.name), 44100, 2, pcm, {4096, 4096, 3568, 20},
                            c.withTags ? &tags : nullptr))
        << w.LastError();
    const std::string f = ztest::ReadFile(dir / c.name);
    ASSERT_GT(f.size(), 42u);
    EXPECT_EQ(f.substr(0, 4), "fLaC");
    // The top bit says that no metadata block follows; the low seven bits are type 0, STREAMINFO.
    EXPECT_EQ(static_cast<uint8_t>(f[4]), c.withTags ? 0x00 : 0x80);
    EXPECT_EQ(Bits(f, 5 * 8, 24), 34u);
    const size_t si = 8 * 8;
    EXPECT_EQ(Bits(f, si, 16), 3568u);        // smallest block but the last
    EXPECT_EQ(Bits(f, si + 16, 16), 4096u);   // largest block
    EXPECT_EQ(Bits(f, si + 80, 20), 44100u);  // rate
    EXPECT_EQ(Bits(f, si + 100, 3), 1u);      // channels - 1
    EXPECT_EQ(Bits(f, si + 103, 5), 15u);     // bits - 1
    EXPECT_EQ(Bits(f, si + 108, 36), pcm.size() / 2);
    std::vector<uint8_t> md5;
    ASSERT_TRUE(zcrypto::Hasher::Instance().Digest(
        zcrypto::HashAlgorithm::Md5,
        std::string_view(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2), md5));
    // The sizes, rate and counts before the digest take 18 bytes, and 8 + 18 = 26.
    EXPECT_EQ(f.substr(26, 16), std::string(md5.begin(), md5.end()));
    size_t frames = 42;
    if (c.withTags) {
      // This is the last-block bit plus type 4, the comment block. Its 4-byte header ends at 46,
      // where the body starts.
      EXPECT_EQ(static_cast<uint8_t>(f[42]), 0x84);
      const size_t len = Bits(f, 43 * 8, 24);
      const std::string body = f.substr(46, len);
      EXPECT_NE(body.find("Zelvo CD Ripper"), std::string::npos);
      EXPECT_NE(body.find("TITLE=T"), std::string::npos);
      EXPECT_NE(body.find("TRACKNUMBER=3"), std::string::npos);
      frames = 46 + len;
    }
    // First frame: header, two subframes of one header byte and 8192 sample bytes, CRC-16.
    EXPECT_EQ(static_cast<uint8_t>(f[frames + 2]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(f[frames + 3]), 0x18);
    // The first header is FF F9 C9 18 00 and a CRC-8, so the first subframe starts at offset 6.
    // 0x02 marks samples stored verbatim, and the second channel begins 1 + 4096 * 2 = 8193 bytes
    // later.
    EXPECT_EQ(static_cast<uint8_t>(f[frames + 6]), 0x02);
    EXPECT_EQ(static_cast<uint8_t>(f[frames + 6 + 8193]), 0x02);
    // Unlike the smallest block size, the smallest frame size counts the last frame. That frame
    // starts at sample 11760, coded in three bytes, so its header is 4 + 3 + 1 + 1 = 9 bytes; each
    // channel takes 1 + 20 * 2 = 41.
    EXPECT_EQ(Bits(f, si + 32, 24), 9u + 2 * 41 + 2);    // the 20-sample frame
    // The second frame outgrows the first, because 4096 is coded in three bytes and 0 in one.
    EXPECT_EQ(Bits(f, si + 56, 24), 8u + 2 * 8193 + 2);  // 4096 samples from sample 4096
  }
}

TEST(FlacWriterTest, OutputPassesFlacTestAndDecodesBitIdenticallyWithFfmpeg) {
  if (!HaveTool("flac") || !HaveTool("ffmpeg")) GTEST_SKIP() << "flac or ffmpeg not installed";
  ztest::TempDir dir;
  struct Case {
    uint32_t rate, channels;
    std::vector<uint32_t> frames;
  };
  // A piece of 20 sectors is 20 * 588 = 11760 samples, or 4096 + 4096 + 3568. The second case puts
  // a 20-sample block in the middle and ends with 65535, one below the size the header test sees
  // refused.
  const Case kCases[] = {
      // Ripper pieces of 20 sectors cut at 4096, then a short last piece.
      {44100, 2, {4096, 4096, 3568, 4096, 4096, 3568, 588 * 3}},
      {22050, 1, {1000, 4096, 20, 65535}},
  };
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rate);
    size_t total = 0;
    for (auto n : c.frames) total += n;
    const auto pcm = Noise(total, c.channels, 7 + i);
    const auto path = dir / ("t" + std::to_string(i++) + ".flac");
    TrackTags tags;
    AssignSharedText(tags.title, u"标题");
    FlacWriter w;
    ASSERT_TRUE(WriteStream(w, Wide(path), c.rate, c.channels, pcm, c.frames, &tags))
        << w.LastError();
    // The tool's test mode decodes the file and compares the audio with the stored MD5. The quotes
    // keep the path one shell word.
    EXPECT_EQ(std::system(("flac -s -t '" + path.string() + "' 2>/dev/null").c_str()), 0);
    const std::string decoded = RunCapture("ffmpeg -v error -i '" + path.string() + "' -f s16le -");
    // RunCapture hides a failed decode, so it shows up here as a wrong length.
    ASSERT_EQ(decoded.size(), pcm.size() * 2);
    EXPECT_EQ(decoded, std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
  }
}

TEST(FlacWriterTest, AbortAndFailuresLeaveNoFileAndNeverTouchAnExistingOne) {
  ztest::TempDir dir;
  const auto pcm = Noise(4096, 2);
  {
    FlacWriter w;
    // 8192 samples are announced and 4096 written, so the stream is still incomplete when Abort
    // removes it.
    ASSERT_TRUE(w.Open(Wide(dir / "a.flac"), 44100, 2, 8192, nullptr));
    ASSERT_TRUE(w.UpdateMd5(pcm.data(), 4096));
    ASSERT_TRUE(w.WriteFrame(pcm.data(), 4096));
    w.Abort();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.flac"));
  }
  {
    // A failing frame, then the owner's abort; destruction aborts too.
    FlacWriter w;
    // Open accepts this rate; the refusal comes only with the first frame.
    ASSERT_TRUE(w.Open(Wide(dir / "b.flac"), 192000, 2, 8192, nullptr));
    EXPECT_FALSE(w.WriteFrame(pcm.data(), 4096));
    EXPECT_EQ(ztest::ChineseFailureText(w.LastError()), "不支持的采样率");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "b.flac"));

  ztest::WriteFile(dir / "mine.flac", "user data");
  {
    FlacWriter w;
    // Open must not take over a file that was already there. OpenFoundExisting tells the caller
    // about this case, and the Abort after it must leave a file alone that the writer did not
    // create.
    EXPECT_FALSE(w.Open(Wide(dir / "mine.flac"), 44100, 2, 4096, nullptr));
    EXPECT_EQ(ztest::ChineseFailureText(w.LastError()), "无法创建 FLAC 文件");
    EXPECT_TRUE(w.OpenFoundExisting());
    w.Abort();
  }
  EXPECT_EQ(ztest::ReadFile(dir / "mine.flac"), "user data");

  // One writer serves the rest of the test: the refused Open creates no file and leaves it closed,
  // each later call sets its own error text, and it can still be opened for d.flac.
  FlacWriter w;
  EXPECT_FALSE(w.Open(Wide(dir / "c.flac"), 44100, 2, 0, nullptr));
  EXPECT_EQ(ztest::ChineseFailureText(w.LastError()), "无效的 PCM 参数");
  EXPECT_FALSE(std::filesystem::exists(dir / "c.flac"));
  EXPECT_FALSE(w.WriteFrame(pcm.data(), 10));
  EXPECT_EQ(ztest::ChineseFailureText(w.LastError()), "FLAC 写入器未打开");
  EXPECT_FALSE(w.Finish());
  EXPECT_EQ(ztest::ChineseFailureText(w.LastError()), "FLAC 写入器未打开");

  // A finished file stays when the writer goes away; a second Finish is refused.
  ASSERT_TRUE(WriteStream(w, Wide(dir / "d.flac"), 44100, 2, pcm, {4096}, nullptr));
  EXPECT_FALSE(w.Finish());
  w.Abort();
  EXPECT_TRUE(std::filesystem::exists(dir / "d.flac"));
}

}  // namespace flac_writer_test
