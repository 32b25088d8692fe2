#include "media/PlayableAudio.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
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

TEST(PlayableAudio, FixtureTable) {
  ztest::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool playable;
  };
  const Case kCases[] = {
      {"short.mp3", MpegFrames(3).substr(0, 63), false},
      {"sixty-four.xyz", std::string(64, '\0'), true},
      {"frames.mp3", MpegFrames(4), true},
      {"noise.mp3", Pad("", 5000), false},
      {"page.mp3", Pad("<!DOCTYPE html><html><body>", 3000, ' '), false},
      {"bom-page.mp3", Pad("\xEF\xBB\xBF<HTML><body>", 3000, ' '), false},
      {"page.xyz", Pad("<?xml version='1.0'?>", 300, ' '), false},
      {"spaced-page.xyz", Pad(" <html>", 300, ' '), true},
      {"huge-id3.mp3", Pad(Id3(20u << 20), 100) + MpegFrames(4), false},
      {"tagged.mp3", Pad(Id3(100), 110, '\0') + MpegFrames(4), true},
      {"footer.mp3", Pad(Id3(100, true), 120, '\0') + MpegFrames(4), true},
      {"big-tag.mp3", Pad(Id3(70000), 70010, '\0') + MpegFrames(4), true},
      {"past-end.mp3", Pad(Id3(5000), 200, '\0'), false},
      // A FLAC stream behind an ID3v2 tag lacks the signature at byte 0 and has no MPEG frames.
      {"id3.flac", Pad(Id3(100), 110, '\0') + Pad("fLaC", 5000, '\0'), false},
      {"id3-noise.flac", Pad(Id3(100), 110, '\0') + Pad("", 5000), false},
      // An MPEG stream under another name plays, whatever the extension promises.
      {"mpeg.flac", MpegFrames(4), true},
      {"real.flac", Pad("fLaC", 200, '\0'), true},
      {"mpeg.wav", MpegFrames(4), true},
      {"ogg.wav", Pad("OggS", 5000, '\0') + MpegFrames(4), false},
      {"riff.wav", Pad(Bytes("RIFF\x10\0\0\0WAVEfmt "), 200, '\0'), true},
      {"adts.aac", AdtsFrames(3), true},
      {"mpeg.aac", MpegFrames(4), true},
      {"noise.aac", Pad("", 5000), false},
      {"box.m4a", Pad(std::string("\0\0\0\x20", 4) + "ftypM4A ", 200, '\0'), true},
      {"zeros.ogg", std::string(200, '\0'), false},
      {"aiff.aif", Pad(Bytes("FORM\0\0\0\0AIFF"), 200, '\0'), true},
      {"aifx.aif", Pad(Bytes("FORM\0\0\0\0AIFX"), 200, '\0'), false},
  };
  for (const Case& c : kCases) {
    const auto path = dir / c.name;
    ztest::WriteFile(path, c.bytes);
    EXPECT_EQ(MediaSource::IsPlayableAudio(Utf8ToWide(path.string())), c.playable) << c.name;
  }
  EXPECT_FALSE(MediaSource::IsPlayableAudio(Utf8ToWide((dir / "missing.mp3").string())));
  EXPECT_FALSE(MediaSource::IsPlayableAudio(u""));
  for (const char16_t* location : {u"http://host/x", u"cd-audio://E/Track 01",
                                   u"cd-disc://abc/Track 01", u"zip-audio://a.zip*b.mp3"})
    EXPECT_TRUE(MediaSource::IsPlayableAudio(location)) << WideToUtf8(location);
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
