/*
 * Checks the text that the console output shows: durations, the progress line, the tag block and
 * the output line. Expected strings are compared byte for byte, so padding, bar length and
 * rounding are part of what is fixed here. The interface language is shared state set through
 * SetUiLanguage, so a test whose text depends on it sets it first instead of relying on an earlier
 * test. Times go in as doubles in seconds and come out as whole seconds, limited at both ends.
 */
#include "engine/EngineText.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/Localization.h"

namespace {

TEST(EngineTextTest, FormatsDurations) {
  struct Case {
    double s;
    const char* text;
  };
  // Fractions of a second are dropped: 3725.9 is 1 h, 2 min and 5.9 s, shown as 1:02:05. The hour
  // field appears only from an hour up. NaN and negative input give 00:00. The largest count is
  // 9200000000000000000 s, which leaves 2000 s after its whole hours, hence 33:20. 5e9 does not
  // fit 32 bits, so the count has to stay 64-bit throughout.
  const Case cases[] = {{3725.9, "1:02:05"},
                        {59, "00:59"},
                        {187, "03:07"},
                        {std::numeric_limits<double>::quiet_NaN(), "00:00"},
                        {-4, "00:00"},
                        {3723, "1:02:03"},
                        // Beyond the 64-bit count of seconds: the largest count, never negative.
                        {1e300, "2555555555555555:33:20"},
                        {std::numeric_limits<double>::infinity(), "2555555555555555:33:20"},
                        {5e9, "1388888:53:20"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.s), c.text) << c.s;
}

TEST(EngineTextTest, ProgressLineFollowsEverySecondOfLongTracks) {
  SetUiLanguage("zh-CN");
  struct Case {
    double pos, dur;
    int64_t second;
    int32_t percent;
    const char* text;
  };
  // The percentage comes from the unrounded position and is rounded: 30.6 / 120 is 25.5 %, shown
  // as 26, while the whole second 30 would give 25. The bar has 24 cells, so 75 % fills 18. A
  // position past the end is held at the duration (200 becomes 120). A duration of 0 counts as
  // unknown: no bar, percent 0 and --:-- for the total.
  const Case kCases[] = {
      {30.6, 120, 30, 26, "\r进度     : 00:30 / 02:00 |######------------------|  26%   "},
      {200, 120, 120, 100, "\r进度     : 02:00 / 02:00 |########################| 100%   "},
      {12, 0, 12, 0, "\r进度     : 00:12 / --:--   "},
      // Past 2^31 seconds.
      {3e9, 4e9, 3000000000, 75,
       "\r进度     : 833333:20:00 / 1111111:06:40 |##################------|  75%   "},
      {3e9 + 1, 4e9, 3000000001, 75,
       "\r进度     : 833333:20:01 / 1111111:06:40 |##################------|  75%   "},
      {1e300, 0, 9200000000000000000, 0, "\r进度     : 2555555555555555:33:20 / --:--   "},
  };
  for (const auto& c : kCases) {
    const ConsoleProgress p = ConsoleProgressLine(c.pos, c.dur);
    // The whole second is reported apart from the text, so two positions one second apart differ
    // here even when their percentage is the same, as at 3e9 and 3e9 + 1.
    EXPECT_EQ(p.second, c.second) << c.pos;
    EXPECT_EQ(p.percent, c.percent) << c.pos;
    EXPECT_EQ(p.text, c.text) << c.pos;
  }
}

TEST(EngineTextTest, TagBlockListsDurationCodecAndTags) {
  SetUiLanguage("zh-CN");
  TrackInfo info;
  // With no duration, codec or tags the block still has its frame and says that nothing was found.
  EXPECT_EQ(TrackTagBlockText(info),
            "---------- 标签信息 ----------\n(未找到标签)\n------------------------------\n");
  info.duration = 65;
  info.codecName = "flac";
  // A tag holds its key, its label and its value. The Chinese block prints the label; the English
  // one below prints "Title", so it goes by the key.
  info.tags.push_back({"title", "标题", "Song"});
  EXPECT_EQ(TrackTagBlockText(info),
            "---------- 标签信息 ----------\n时长 : 01:05\n编码 : flac\n标题 : Song\n"
            "------------------------------\n");

  // In English the known tags have English labels; others keep their own key.
  SetUiLanguage("en-US");
  // This key has 21 letters and is now the widest label, so the shorter ones are padded to 21
  // columns before the colon.
  info.tags.push_back({"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN", "-3 dB"});
  EXPECT_EQ(TrackTagBlockText(info),
            "---------- Tags ----------\nDuration              : 01:05\n"
            "Codec                 : flac\nTitle                 : Song\n"
            "REPLAYGAIN_TRACK_GAIN : -3 dB\n------------------------------\n");
  // "Progress " and the Chinese label with its five spaces both take nine columns, so the colon
  // stays put when the language changes.
  EXPECT_EQ(ConsoleProgressLine(12, 0).text, "\rProgress : 00:12 / --:--   ");
}

// The colons of the tag block stand in one column as a terminal shows it, whatever the language's
// letters (accents one column, CJK two), and lyrics are named in words with their language.
TEST(EngineTextTest, TagLinesAlignByTheWidestLabelAndLyricsAreNamed) {
  struct Case {
    const char* language;
    const char* text;
  };
  // A null text means that only the alignment and the naming of the lyrics are checked for that
  // language. In German the widest labels, "Albuminterpret" and "Liedtext (eng)", have 14 columns;
  // in English the widest have 12.
  const Case cases[] = {
      {"en-US",
       "---------- Tags ----------\nDuration     : 01:05\nTitle        : Über\nLyrics (eng) : la "
       "la\nAlbum artist : Ökonomie\n------------------------------\n"},
      {"de-DE",
       "---------- Tags ----------\nDauer          : 01:05\nTitel          : Über\nLiedtext (eng) "
       ": la la\nAlbuminterpret : Ökonomie\n------------------------------\n"},
      {"fr-FR", nullptr},
      {"ja-JP", nullptr},
  };
  TrackInfo info;
  info.duration = 65;
  info.tags.push_back({"title", "title", "Über"});
  info.tags.push_back({"lyrics-eng", "lyrics-eng", "la la"});
  info.tags.push_back({"album_artist", "album_artist", "Ökonomie"});
  for (const Case& c : cases) {
    SetUiLanguage(c.language);
    const std::string block = TrackTagBlockText(info);
    EXPECT_EQ(block.find("lyrics-eng"), std::string::npos) << c.language;
    // Every line's colon stands in the same terminal column.
    size_t column = 0;
    size_t lines = 0;
    // Starts after the first line break to skip the heading; the closing rule has no " : " and is
    // passed over below.
    for (size_t at = block.find('\n') + 1, end; (end = block.find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = block.substr(at, end - at);
      const size_t colon = line.find(" : ");
      if (colon == std::string::npos) continue;
      const size_t width = ConsoleColumns(line.substr(0, colon));
      // The first labelled line sets the column that the others must match.
      if (lines++ == 0) column = width;
      EXPECT_EQ(width, column) << c.language << ": " << line;
    }
    // The duration and three tags make four lines. Without this count, a block with no colons
    // would pass the loop unchecked.
    EXPECT_EQ(lines, 4u) << c.language;
    if (c.text) {
      EXPECT_EQ(block, c.text) << c.language;
    }
  }
  // Two ideographs and two full-width brackets take 8 columns and "eng" takes 3. Below, Ö is two
  // bytes but one column, and a combining accent adds none to its letter.
  EXPECT_EQ(ConsoleColumns("歌詞（eng）"), 11u);
  EXPECT_EQ(ConsoleColumns("Ökonomie"), 8u);
  EXPECT_EQ(ConsoleColumns("e\u0301"), 1u);
}

// The output line names the ALSA device and the sound server behind it, never another system's
// sound interface.
TEST(EngineTextTest, OutputLineNamesTheLinuxBackend) {
  struct Case {
    const char* language;
    ConsoleOutputFacts facts;
    const char* text;
  };
  // An empty device id is shown as the ALSA default. A recognised sound server comes first with
  // the device in brackets; otherwise the line begins with ALSA and the id, and the descriptive
  // name is left out. A buffer of 0 ms drops the buffer part.
  const Case cases[] = {
      {"en-US",
       {"", "PulseAudio Sound Server", false, 40},
       "PulseAudio (ALSA default), shared, buffer 40 ms"},
      {"en-US",
       {"pipewire", "PipeWire Sound Server", false, 0},
       "PipeWire (ALSA pipewire), shared"},
      {"en-US",
       {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog", true, 20},
       "ALSA hw:CARD=PCH,DEV=0, exclusive, buffer 20 ms"},
      {"zh-CN", {"null", "Null device (silent)", false, 40}, "ALSA null, 共享, 缓冲 40 ms"},
  };
  for (const Case& c : cases) {
    SetUiLanguage(c.language);
    EXPECT_EQ(ConsoleOutputText(c.facts), c.text) << c.facts.deviceId;
  }
}

}  // namespace
