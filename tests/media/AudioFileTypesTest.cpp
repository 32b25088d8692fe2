/*
 * Drives IsAudioFile with two tables, one of extensions in lower and upper case and one of whole
 * locations with their expected answers, and puts the failing text in the message.
 */
#include "media/AudioFileTypes.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"

namespace {

TEST(AudioFileTypes, ThirtySixExtensionsInAnyCase) {
  const char16_t* kAudio[] = {
      u".mp3",  u".mp2", u".mp1", u".m4a",  u".m4b",  u".mp4",  u".aac",  u".ogg",  u".oga",
      u".opus", u".spx", u".mpc", u".ac3",  u".dts",  u".wma",  u".flac", u".wv",   u".ape",
      u".tak",  u".wav", u".w64", u".rf64", u".aiff", u".aif",  u".aifc", u".au",   u".snd",
      u".dsf",  u".dff", u".mka", u".mkv",  u".webm", u".weba", u".ts",   u".m2ts", u".mts"};
  for (const char16_t* ext : kAudio) {
    // Only a to z move down by 32, so ".m4a" becomes ".M4A" while the dot and digits stay.
    std::u16string upper(ext);
    for (auto& c : upper)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    EXPECT_TRUE(IsAudioFile(u"/music/song" + std::u16string(ext))) << WideToUtf8(ext);
    EXPECT_TRUE(IsAudioFile(u"C:\\music\\SONG" + upper)) << WideToUtf8(upper);
  }
}

TEST(AudioFileTypes, LocationKinds) {
  struct Case {
    std::u16string location;
    bool audio;
  };
  // A stream counts as audio without any extension. An archive location is judged by the entry
  // after the '*', so "broken.mp3", which has no '*', is refused despite its ending.
  const Case kCases[] = {
      {u"", false},
      {u"/music/cover.jpg", false},
      {u"/music/.mp3", false},  // a leading dot starts no extension
      {u"/music/a.mp3/", false},
      {u"/music.d/readme", false},
      {u"/music/a.dsd", false},
      {u"http://host/stream", true},
      {u"http:host/any", true},
      {u"zip-audio://%2Fa.zip*dir%2Fsong.FLAC", true},
      {u"zip-audio://%2Fa.zip*dir%2Fnotes.txt", false},
      {u"zip-audio://broken.mp3", false},
      {u"cd-audio://E/Track 01", false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(IsAudioFile(c.location), c.audio) << WideToUtf8(c.location);
}

}  // namespace
