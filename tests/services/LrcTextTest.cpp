/*
 * Covers turning lyrics text into timed lines and back: tags, offsets, word timings, plain text
 * and the test for well-timed lyrics. Most tests run a table of inputs through one function and
 * compare the times and the UTF-16 text that come out. Times are in seconds, while the offset tag
 * counts milliseconds and is subtracted.
 */
#include "services/LrcText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/text/Utf.h"

namespace {

struct Expected {
  double time;
  const char* text;
};

// The ok field stands for both the return value and the synced flag, which agree in these cases.
struct ParseCase {
  const char* name;
  const char* lrc;
  bool ok;
  std::vector<Expected> lines;
};

TEST(LrcText, ParsesTheLrcGrammar) {
  // Offsets apply to the whole text wherever they stand: with 100 and later 1000, the line at 2.00
  // ends at 2.0 - 1.0 = 1.0. Results are sorted after the shift and may be negative: 0.20 - 0.5 =
  // -0.3 comes first. Seconds above 59 simply add up, so 1:75 is 60 + 75 = 135.
  const ParseCase kCases[] = {
      {"two time tags", "[00:12.50][01:05.00]Hello", true, {{12.5, "Hello"}, {65.0, "Hello"}}},
      {"metadata line dropped", "[ar:Someone]\n[00:01.00][ar:x]Hi", true, {{1.0, "Hi"}}},
      {"metadata alone", "[ar:Someone]\n[ti:Song]", false, {}},
      {"offset moves earlier",
       "[offset:500]\n[00:02.00]a\n[00:00.20]b",
       true,
       {{-0.3, "b"}, {1.5, "a"}}},
      {"offset moves later", "[Offset: -250]\n[00:02.00]a", true, {{2.25, "a"}}},
      {"last offset wins", "[offset:100]\n[00:02.00]a\n[offset:1000]", true, {{1.0, "a"}}},
      {"empty timed line", "[00:10.00]\n[00:11.00] x \r\n", true, {{10.0, ""}, {11.0, "x"}}},
      {"seconds past 59", "[1:75]x", true, {{135.0, "x"}}},
      {"two colons is no time", "[00:12:34]x", false, {}},
      {"unclosed tag stops the scan", "[00:01.00][x\n", true, {{1.0, "[x"}}},
      {"text before tags", "a[00:01.00]x", false, {}},
      {"not-a-number offset ignored", "[offset:nan]\n[00:02.00]a", true, {{2.0, "a"}}},
      {"infinite offset ignored", "[offset:1e999]\n[00:02.00]a", true, {{2.0, "a"}}},
      {"huge offset ignored", "[offset:7e12]\n[00:02.00]a", true, {{2.0, "a"}}},
      {"time past 100000 minutes ignored", "[100001:00]a\n[00:01.00]b", true, {{1.0, "b"}}},
      {"equal times keep text order",
       "[00:05.00]one\n[00:01.00]zero\n[00:05.00]two",
       true,
       {{1.0, "zero"}, {5.0, "one"}, {5.0, "two"}}},
  };
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<LyricsLine> lines;
    bool synced = false;
    EXPECT_EQ(ParseLrcText(c.lrc, lines, synced), c.ok);
    EXPECT_EQ(synced, c.ok);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i].time, c.lines[i].time, 1e-9);
      EXPECT_EQ(WideToUtf8(lines[i].text), c.lines[i].text);
    }
  }
}

TEST(LrcText, WordTimingsSplitTheLineAndKeepOtherBrackets) {
  std::vector<LyricsLine> lines;
  bool synced = false;
  // A bracket without a valid time stays in the text, so "<xx>" belongs to the second word. Text
  // before the first word tag takes the line's own time, 10 - 1 = 9.
  ASSERT_TRUE(ParseLrcText("[offset:1000]\n[00:10.00]a <00:11.00>b <xx>c", lines, synced));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, u"a b <xx>c");
  ASSERT_EQ(lines[0].words.size(), 2u);
  EXPECT_EQ(lines[0].words[0].text, u"a ");
  EXPECT_DOUBLE_EQ(lines[0].words[0].time, 9.0);  // the offset moves the words too
  EXPECT_EQ(lines[0].words[1].text, u"b <xx>c");
  EXPECT_DOUBLE_EQ(lines[0].words[1].time, 10.0);

  std::u16string plain;
  std::vector<TimedWord> words;
  // No bracket here holds a time, so the text stays unchanged and no words are made, not even one
  // at the start time 3.0.
  ParseWordTimings("a <b> c <d", 3.0, plain, words);
  EXPECT_EQ(plain, u"a <b> c <d");
  EXPECT_TRUE(words.empty());
}

TEST(LrcText, TimestampsCountFractionDigits) {
  struct Case {
    const char* tag;
    bool ok;
    double seconds;
  };
  // Fraction digits count by place, so .5 is half a second and .05 a twentieth. Text after the
  // fraction is ignored, but text right after the whole seconds makes the tag invalid, as do a
  // bare dot and missing minutes.
  const Case kCases[] = {
      {"00:01.5", true, 1.5},   {"00:01.05", true, 1.05},
      {"00:01.500", true, 1.5}, {"1:75", true, 135},
      {"00:01.", false, 0},     {"00:01x", false, 0},
      {"00:01.5x", true, 1.5},  {":01", false, 0},
      {"00:12:34", false, 0},   {"99999999999999999999:00", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag);
    double s = 0;
    EXPECT_EQ(ParseLrcTimestamp(c.tag, s), c.ok);
    if (c.ok) {
      EXPECT_NEAR(s, c.seconds, 1e-9);
    }
  }
}

TEST(LrcText, FormatsTimesAndNeverOverflows) {
  struct Case {
    double seconds;
    const char16_t* text;
  };
  // Rounding to hundredths happens before the split into minutes: 65.996 becomes 66.00 and prints
  // as 01:06.00, never as 01:60.00. Negative and NaN times print as zero, and huge or infinite
  // ones stop at 100000 minutes.
  const Case kCases[] = {
      {-3, u"[00:00.00]"},  {65.996, u"[01:06.00]"},       {6000, u"[100:00.00]"},
      {NAN, u"[00:00.00]"}, {INFINITY, u"[100000:00.00]"}, {1e300, u"[100000:00.00]"},
  };
  for (const Case& c : kCases) {
    std::u16string out;
    FormatLrcTime(out, c.seconds, u'[', u']');
    EXPECT_EQ(out, c.text) << c.seconds;
  }
  std::u16string word;
  FormatLrcTime(word, 1.25, u'<', u'>');
  EXPECT_EQ(word, u"<00:01.25>");
}

TEST(LrcText, PlainLyricsSkipBlankLines) {
  std::vector<LyricsLine> lines;
  // Lines are trimmed first, so one holding just a tab or a carriage return counts as blank. Plain
  // lines have no timing and get time 0.
  EXPECT_TRUE(ParsePlainLyrics("  one \r\n\n\t\ntwo", lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, u"one");
  EXPECT_EQ(lines[1].text, u"two");
  EXPECT_DOUBLE_EQ(lines[1].time, 0);
  EXPECT_FALSE(ParsePlainLyrics(" \n\r\n", lines));
}

TEST(LrcText, SyncedLooksNeedThreeLinesTwentyCharsAndTwoSeconds) {
  struct Case {
    const char* lrc;
    bool synced;
  };
  // The first case only just passes: 3 lines of 7 characters make 21, and 1 to 3 s spans exactly 2
  // s. The third spans 1.99 s, and the fourth has 9 characters.
  const Case kCases[] = {
      {"[00:01]abcdefg\n[00:02]abcdefg\n[00:03]abcdefg", true},
      {"[00:01]abcdefghij\n[00:03]abcdefghij", false},                      // two lines
      {"[00:01]abcdefg\n[00:02]abcdefg\n[00:02.99]abcdefg", false},         // under 2 s
      {"[00:01]abc\n[00:02]abc\n[00:03]abc", false},                        // under 20 chars
      {"[00:01]abcdefg\n[00:02]abcdefg\n[00:09]  \n[00:03]abcdefg", true},  // blanks skipped
  };
  for (const Case& c : kCases) {
    std::vector<LyricsLine> lines;
    bool synced = false;
    ParseLrcText(c.lrc, lines, synced);
    EXPECT_EQ(LooksLikeSyncedLyrics(lines), c.synced) << c.lrc;
  }
}

}  // namespace
