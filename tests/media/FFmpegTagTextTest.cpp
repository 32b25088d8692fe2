#include <gtest/gtest.h>

#include "lib/ffmpeg/FFmpeg.h"

#include "lib/icu/CodePage.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

// "周杰伦" in GBK.
const std::string kGbk = "\xD6\xDC\xBD\xDC\xC2\xD7";

// The GBK bytes read as Latin-1 and stored as UTF-8 (what a tag writer that guessed wrong makes).
std::string Latin1AsUtf8(const std::string& bytes) {
  std::u16string wide;
  for (unsigned char c : bytes) wide.push_back(static_cast<char16_t>(c));
  return WideToUtf8(wide);
}

}  // namespace

TEST(FFmpegTagText, RepairTurnsGbkAndItsLatin1MisreadingIntoUtf8) {
  const std::string kJay = "周杰伦";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {kGbk, kJay},                          // invalid UTF-8, strict GBK
      {Latin1AsUtf8(kGbk), kJay},            // Latin-1 misreading of GBK
      {"Beyonc\xC3\xA9", "Beyonc\xC3\xA9"},  // real Latin-1 text: no CJK comes out, kept
      {"plain ascii", "plain ascii"},        // untouched
      {kJay, kJay},                          // proper UTF-8 with CJK, kept
      // European text: Latin-1 letters beside ASCII letters are never taken for GBK.
      {"J\xC3\xB6rg M\xC3\xBCller", "J\xC3\xB6rg M\xC3\xBCller"},
      {"J\xF6rg M\xFCller", "J\xC3\xB6rg M\xC3\xBCller"},  // raw Latin-1 bytes
      {"Caf\xC3\xA9 Ol\xC3\xA9 No\xC3\xABl", "Caf\xC3\xA9 Ol\xC3\xA9 No\xC3\xABl"},
      {"Jay Chou " + Latin1AsUtf8(kGbk), "Jay Chou " + kJay},
      // Well-formed UTF-8 made of Latin-1 letters that read as European words stays as tagged.
      {"\xC3\x96\xC3\xB6", "\xC3\x96\xC3\xB6"},                                    // Öö
      {"\xC3\x84\xC3\xA4 \xC3\x96\xC3\xB6", "\xC3\x84\xC3\xA4 \xC3\x96\xC3\xB6"},  // Ää Öö
      {"\xC3\x84{0}\xC3\x84{0}", "\xC3\x84{0}\xC3\x84{0}"},                        // Ä{0}Ä{0}
      // Legacy bytes read as the bytes show: Windows-1252 punctuation, GBK.
      {"Don\x92t Stop", "Don\xE2\x80\x99t Stop"},
      {"", ""},
  };
  zicu::SetAnsiCodePage(1252);
  for (const auto& c : kCases) EXPECT_EQ(RepairUtf8TagText(c.in.c_str()), c.out) << c.in;
  EXPECT_EQ(RepairUtf8TagText(nullptr), "");
  zicu::SetAnsiCodePage(0);
}

TEST(FFmpegTagText, PrintableNeedsEightyPercentNonControlBytes) {
  struct Case {
    std::string text;
    bool printable;
  };
  const Case kCases[] = {
      {"abcd\x01", true},      // 80 %
      {"abc\x01\x02", false},  // 60 %
      {"a\tb\nc\rd", true},    // tab, line feed, return count
      {std::string("ab\x7F\x7F\x7F"), false},
      {"", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsPrintableTagText(c.text), c.printable) << c.text;
}

TEST(FFmpegTagText, SnapDsdBitRateTakesTheNearestStandardWithin1point5Percent) {
  struct Case {
    int64_t rate;
    int32_t snapped;
  };
  const Case kCases[] = {
      {2822400, 2822400},
      {int64_t{2822400} * 1015 / 1000, 2822400},
      {int64_t{2822400} * 102 / 100, 0},
      {3050000, 3072000},
      {5644800, 5644800},
      {49152000, 49152000},
      {0, 0},
      {-5, 0},
      {1411200, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(SnapDsdBitRate(c.rate), c.snapped) << c.rate;
}

TEST(FFmpegTagText, MpegNamesForceTheMp3Demuxer) {
  struct Case {
    const char16_t* path;
    bool forced;
  };
  const Case kCases[] = {
      {u"/m/a.mp3", true},      {u"/m/A.MP3", true},
      {u"/m/a.mp2", true},      {u"/m/a.mpga", true},
      {u"/m/a.mp3.bak", false}, {u"/m/.mp3", false},
      {u"/m/a.flac", false},    {u"http://h/s/live.mp3", true},
      {u"/m/a.mp3:x", true},
  };
  for (const auto& c : kCases) {
    const AVInputFormat* f = ForcedMpegInputFormat(c.path);
    EXPECT_EQ(f != nullptr, c.forced) << WideToUtf8(c.path);
    if (f) {
      EXPECT_STREQ(f->name, "mp3");
    }
  }
}

TEST(FFmpegTagText, IoBufferIsTenSecondsOfTheStreamWithinLimits) {
  struct Case {
    int64_t bitRate;
    int32_t bytes;
  };
  const Case kCases[] = {{320000, 400000},
                         {100000, 131072},
                         {20000000, 10485760},
                         {0, 131072},
                         {-1, 131072},
                         // Crafted rates whose ten seconds leave the 64-bit range.
                         {INT64_MAX, 10485760},
                         {INT64_MAX / 8 * 7, 10485760},
                         {INT64_MIN, 131072}};
  for (const auto& c : kCases) EXPECT_EQ(IoBufferSizeForBitRate(c.bitRate), c.bytes) << c.bitRate;
}

TEST(FFmpegTagText, LongUnknownTagIsCutTo200Bytes) {
  ztest::TempDir dir;
  const auto path = dir / "long.flac";
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i \"anoisesrc=d=0.5:r=44100:seed=1\" -c:a flac "
                       "-metadata MYNOTE=" +
                       std::string(300, 'n') + " \"" + path.string() + "\""));
  FFmpegAudioDecoder d;
  ASSERT_TRUE(d.Open(Utf8ToWide(path.string()))) << d.LastError();
  bool found = false;
  for (const auto& tag : d.GetTrackInfo().tags) {
    if (tag.key != "MYNOTE") continue;
    found = true;
    EXPECT_EQ(tag.label, "MYNOTE");
    EXPECT_EQ(tag.value, std::string(200, 'n') + "...");
  }
  EXPECT_TRUE(found);
}
