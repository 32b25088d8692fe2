#include "media/PlayableAudio.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "media/Location.h"
#include "support/TempDir.h"

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417-byte frames.
std::string MpegFrames(int count) {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  std::string s;
  for (int i = 0; i < count; ++i) s += frame;
  return s;
}

std::string Id3(uint32_t size, bool footer = false) {
  std::string h = "ID3";
  h += '\x04';
  h += '\x00';
  h += footer ? '\x10' : '\x00';
  for (int shift : {21, 14, 7, 0}) h += static_cast<char>((size >> shift) & 0x7F);
  return h;
}

std::string AdtsFrames(int count) {
  const size_t len = 100;
  std::string frame(len, '\x11');
  frame[0] = '\xFF';
  frame[1] = '\xF1';
  frame[2] = '\x50';
  frame[3] = '\x80';
  frame[4] = static_cast<char>((len >> 3) & 0xFF);
  frame[5] = static_cast<char>(((len & 7) << 5) | 0x1F);
  std::string s;
  for (int i = 0; i < count; ++i) s += frame;
  return s;
}

// A literal with embedded NULs.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string Pad(std::string s, size_t n, char c = '\x01') {
  if (s.size() < n) s.append(n - s.size(), c);
  return s;
}

// Each file's verdict, the same whether the test opens the file itself or reads it through a
// head read at the open (as a scan does), with the reason a file does not play.
TEST(PlayableAudio, FixtureTable) {
  using MediaSource::AudioVerdict;
  constexpr AudioVerdict kPlays = AudioVerdict::Playable;
  ztest::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    AudioVerdict verdict;
    // The kind the bytes hold where the name says another one.
    const char* held = "";
  };
  const Case kCases[] = {
      {"short.mp3", MpegFrames(3).substr(0, 63), AudioVerdict::NoAudio},
      {"sixty-four.xyz", std::string(64, '\0'), kPlays},
      {"frames.mp3", MpegFrames(4), kPlays},
      {"noise.mp3", Pad("", 5000), AudioVerdict::NoAudio},
      {"page.mp3", Pad("<!DOCTYPE html><html><body>", 3000, ' '), AudioVerdict::OtherFormat},
      {"bom-page.mp3", Pad("\xEF\xBB\xBF<HTML><body>", 3000, ' '), AudioVerdict::OtherFormat},
      {"page.xyz", Pad("<?xml version='1.0'?>", 300, ' '), AudioVerdict::OtherFormat},
      {"spaced-page.xyz", Pad(" <html>", 300, ' '), kPlays},
      {"huge-id3.mp3", Pad(Id3(20u << 20), 100) + MpegFrames(4), AudioVerdict::NoAudio},
      {"tagged.mp3", Pad(Id3(100), 110, '\0') + MpegFrames(4), kPlays},
      {"footer.mp3", Pad(Id3(100, true), 120, '\0') + MpegFrames(4), kPlays},
      {"big-tag.mp3", Pad(Id3(70000), 70010, '\0') + MpegFrames(4), kPlays},
      {"past-end.mp3", Pad(Id3(5000), 200, '\0'), AudioVerdict::TagsOnly},
      {"whole-tag.mp3", Pad(Id3(5990), 6000, '\0'), AudioVerdict::TagsOnly},
      {"padded-tag.mp3", Pad(Id3(100), 6000, '\0'), AudioVerdict::TagsOnly},
      // A FLAC stream behind an ID3v2 tag lacks the signature at byte 0 and has no MPEG frames.
      {"id3.flac", Pad(Id3(100), 110, '\0') + Pad("fLaC", 5000, '\0'), AudioVerdict::NoAudio},
      {"id3-noise.flac", Pad(Id3(100), 110, '\0') + Pad("", 5000), AudioVerdict::NoAudio},
      // An MPEG stream under another name plays, whatever the extension promises.
      {"mpeg.flac", MpegFrames(4), kPlays, ".mp3"},
      {"real.flac", Pad("fLaC", 200, '\0'), kPlays},
      {"mpeg.wav", MpegFrames(4), kPlays, ".mp3"},
      // Another container's signature: the content decides, whatever the name says.
      {"ogg.wav", Pad("OggS", 5000, '\0') + MpegFrames(4), kPlays, ".ogg"},
      {"ogg.flac", Pad("OggS", 5000, '\0'), kPlays, ".ogg"},
      {"flac.mp3", Pad("fLaC", 5000, '\0'), kPlays, ".flac"},
      {"riff.mp3", Pad(Bytes("RIFF\x10\0\0\0WAVEfmt "), 200, '\0'), kPlays, ".wav"},
      {"flac.xyz", Pad("fLaC", 200, '\0'), kPlays, ".flac"},
      {"riff.wav", Pad(Bytes("RIFF\x10\0\0\0WAVEfmt "), 200, '\0'), kPlays},
      {"adts.aac", AdtsFrames(3), kPlays},
      {"mpeg.aac", MpegFrames(4), kPlays},
      {"noise.aac", Pad("", 5000), AudioVerdict::NoAudio},
      {"box.m4a", Pad(std::string("\0\0\0\x20", 4) + "ftypM4A ", 200, '\0'), kPlays},
      {"zeros.ogg", std::string(200, '\0'), AudioVerdict::NoAudio},
      {"aiff.aif", Pad(Bytes("FORM\0\0\0\0AIFF"), 200, '\0'), kPlays},
      {"aifx.aif", Pad(Bytes("FORM\0\0\0\0AIFX"), 200, '\0'), AudioVerdict::NoAudio},
  };
  MediaSource::FileHead head;
  for (const Case& c : kCases) {
    const auto path = dir / c.name;
    ztest::WriteFile(path, c.bytes);
    const std::u16string text = Utf8ToWide(path.string());
    EXPECT_EQ(MediaSource::IsPlayableAudio(text), c.verdict == kPlays) << c.name;
    EXPECT_EQ(MediaSource::JudgeAudio(MediaSource::Location(text)), c.verdict) << c.name;
    ASSERT_TRUE(head.Open(text, 65536)) << c.name;
    std::u16string held = u"unset";
    EXPECT_EQ(MediaSource::JudgeAudio(MediaSource::Location(text), &head, &held), c.verdict)
        << c.name;
    EXPECT_EQ(WideToUtf8(held), c.held) << c.name;
    head.Close();
  }
  const std::u16string missing = Utf8ToWide((dir / "missing.mp3").string());
  EXPECT_FALSE(MediaSource::IsPlayableAudio(missing));
  EXPECT_EQ(MediaSource::JudgeAudio(MediaSource::Location(missing)), AudioVerdict::Unreadable);
  EXPECT_FALSE(head.Open(missing, 65536));
  EXPECT_FALSE(MediaSource::IsPlayableAudio(u""));
  for (const char16_t* location : {u"http://host/x", u"cd-audio://E/Track 01",
                                   u"cd-disc://abc/Track 01", u"zip-audio://a.zip*b.mp3"})
    EXPECT_TRUE(MediaSource::IsPlayableAudio(location)) << WideToUtf8(location);
}

// A file read through its head: reads inside the head come from it, reads past it from the file,
// and a head shorter than asked for is the whole file.
TEST(PlayableAudio, AFileHeadServesReadsInsideItAndReadsTheRestFromTheFile) {
  ztest::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
  ztest::WriteFile(dir / "a.bin", bytes);
  const std::u16string path = Utf8ToWide((dir / "a.bin").string());
  for (const size_t headBytes : {size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(headBytes);
    MediaSource::FileHead head;
    ASSERT_TRUE(head.Open(path, headBytes));
    EXPECT_EQ(head.Count(), std::min<size_t>(headBytes, bytes.size()));
    EXPECT_EQ(head.Size(), 1000);
    for (const auto& [offset, size] : {std::pair{0, 10}, std::pair{90, 20}, std::pair{500, 100},
                                       std::pair{990, 20}, std::pair{1000, 5}}) {
      std::string got(size, '?');
      const int64_t n = head.ReadAt(offset, got.data(), got.size());
      ASSERT_EQ(n, std::min<int64_t>(size, 1000 - offset)) << offset;
      EXPECT_EQ(got.substr(0, n), bytes.substr(offset, n)) << offset;
    }
  }
}

TEST(PlayableAudio, MpegFrameLengths) {
  struct Case {
    uint8_t b1, b2;
    uint32_t length;
  };
  const Case kCases[] = {
      {0xFB, 0x90, 417},  // MPEG-1 L3 128k 44100
      {0xFB, 0x92, 418},  // padding
      {0xF3, 0x80, 208},  // MPEG-2 L3 64k 22050
      {0xE3, 0x18, 72},   // MPEG-2.5 L3 8k 8000
      {0xFF, 0x18, 48},   // MPEG-1 L1 32k 32000
      {0xFD, 0x18, 144},  // MPEG-1 L2 32k 32000
      {0xF5, 0x28, 144},  // MPEG-2 L2 16k 16000
      {0xEB, 0x90, 0},    // reserved version
      {0xF9, 0x90, 0},    // reserved layer
      {0xFB, 0x00, 0},    // free format
      {0xFB, 0xF0, 0},    // bad bit rate
      {0xFB, 0x9C, 0},    // bad sample rate
      {0xDB, 0x90, 0},    // no sync
  };
  for (const Case& c : kCases) {
    const uint8_t h[4] = {0xFF, c.b1, c.b2, 0};
    EXPECT_EQ(MediaSource::MpegFrameLength(h), c.length) << std::hex << int(c.b1) << int(c.b2);
  }
  const std::string two = MpegFrames(2), three = MpegFrames(3);
  EXPECT_FALSE(
      MediaSource::HasMpegFrameRun(reinterpret_cast<const uint8_t*>(two.data()), two.size()));
  EXPECT_TRUE(
      MediaSource::HasMpegFrameRun(reinterpret_cast<const uint8_t*>(three.data()), three.size()));
  EXPECT_FALSE(MediaSource::HasMpegFrameRun(reinterpret_cast<const uint8_t*>(three.data()),
                                            three.size() - 1));
}

TEST(PlayableAudio, VideoExtensions) {
  struct Case {
    std::u16string location;
    bool video;
  };
  const Case kCases[] = {
      {u"/m/film.MKV", true},
      {u"/m/song.mp3", false},
      {u"http://host/v/clip.mp4?token=1#t", true},
      {u"http://host/v/clip.mp3?x=.mp4", false},
      {u"http://host/.ts", true},
      {u"zip-audio://a.zip*dir%2Fclip.MOV", true},
      {u"zip-audio://a.zip*dir%2Fsong.flac", false},
      {u"/m/.mkv", false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(MediaSource::HasVideoExtension(c.location), c.video) << WideToUtf8(c.location);
}

}  // namespace
