/*
 * Checks the text helpers that cut credits and titles into names and clean the pieces, mostly by
 * running tables of inputs against expected results. The texts are UTF-16, so a failing row prints
 * its input through WideToUtf8. The checks use EXPECT, so one failing row does not hide those
 * after it. The tests share no state and can run in any order.
 */
#include "metadata/CreditText.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"

namespace credit_text_test {

namespace {

using Names = std::vector<std::u16string>;

TEST(CreditText, DatesAreNeverArtists) {
  struct Case {
    std::u16string token;
    bool date;
  };
  // Four digits are a year from 1900 to 2100, both ends included. Eight digits must also hold a
  // possible month and day: 20241301 fails on month 13, 20240132 on day 32, and 21010101 on its
  // year alone.
  const Case kCases[] = {
      {u"1900", true},      {u"2100", true},      {u"1987", true},   {u"20240229", true},
      {u"19991231", true},  {u"1899", false},     {u"2101", false},  {u"20241301", false},
      {u"20240132", false}, {u"21010101", false}, {u"12345", false}, {u"198", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LooksLikeDate(c.token), c.date) << WideToUtf8(c.token);
    // The same expectation serves both calls: a number that is no date, such as 1899 or 12345,
    // must not be junk either, since it may be an artist's name.
    EXPECT_EQ(IsJunkArtistToken(c.token), c.date) << WideToUtf8(c.token);
  }
  EXPECT_TRUE(IsJunkArtistToken(u"2001.10.05"));  // dots vanish from the key: 20011005
}

TEST(CreditText, DiscSideVolumeAndFormatWordsAreJunk) {
  // Case, full-width forms and the mark between word and number make no difference, so "ｄｉｓｃ２" is
  // junk just like "CD 2". A token of marks alone, such as "--", is junk too.
  const char16_t* kJunk[] = {u"CD 2",   u"Disc-1A",    u"Vol.03", u"Volume 3",        u"Side B",
                             u"DSD128", u"dsd",        u"FLAC",   u"Various Artists", u"（Live）",
                             u"--",     u"ｄｉｓｃ２", u"sideb"};
  for (const char16_t* t : kJunk) EXPECT_TRUE(IsJunkArtistToken(t)) << WideToUtf8(t);
  // Near misses: the whole token has to fit. "sideb" is junk but "sidec" is not, and "dsd12x" has
  // a letter after its digits.
  const char16_t* kNames[] = {u"sidec", u"dsd12x", u"Disco", u"Cdk", u"周杰伦", u"Volumes 3"};
  for (const char16_t* t : kNames) EXPECT_FALSE(IsJunkArtistToken(t)) << WideToUtf8(t);
}

TEST(CreditText, CreditKeywordsAndShortNumbers) {
  for (const char16_t* t : {u"Ｆｅａｔ.", u"FT", u" feat ", u"f.t.", u"Featuring", u"vs.", u"With"})
    EXPECT_TRUE(IsCreditKeyword(t)) << WideToUtf8(t);
  // A keyword must match as a whole, so "feature" and "fea" both fail. "x" is refused here
  // although SplitCreditBySeparators splits at it between names.
  for (const char16_t* t : {u"feature", u"fea", u"x", u""})
    EXPECT_FALSE(IsCreditKeyword(t)) << WideToUtf8(t);
  EXPECT_TRUE(IsShortNumber(u" 7 "));
  EXPECT_TRUE(IsShortNumber(u"123"));
  EXPECT_FALSE(IsShortNumber(u"1234"));
  // Full-width digits do not count here, although the keyword and junk checks accept full-width
  // text.
  EXPECT_FALSE(IsShortNumber(u"１２"));
}

TEST(CreditText, SplitsCreditsAtSeparators) {
  struct Case {
    std::u16string text;
    Names pieces;
  };
  // A plus sign splits only where a name follows: "A+B" gives two pieces, while "A+", "A+1" and
  // "A+-B" stay whole. Splitting does not clean the pieces, so "A (feat. B)" leaves "B)", which
  // CleanCreditToken turns into "B". Blank text gives an empty list, not a list with one empty
  // name.
  const Case kCases[] = {
      {u"A+", {u"A+"}},
      {u"A+1", {u"A+1"}},
      {u"A+-B", {u"A+-B"}},
      {u"A+B", {u"A", u"B"}},
      {u"AC/DC", {u"AC", u"DC"}},
      {u"A feat. B & C", {u"A", u"B", u"C"}},
      {u"A (feat. B)", {u"A", u"B)"}},
      {u"A FT. B", {u"A", u"B"}},
      {u"周杰伦&费玉清", {u"周杰伦", u"费玉清"}},
      {u"甲、乙；丙", {u"甲", u"乙", u"丙"}},
      {u"A, B vs C x D", {u"A", u"B", u"C", u"D"}},
      {u"&A", {u"&A"}},  // a separator at the very start does not split
      {u"  ", {}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(SplitCreditBySeparators(c.text), c.pieces) << WideToUtf8(c.text);
}

TEST(CreditText, SplitsTitleSegments) {
  struct Case {
    std::u16string text;
    Names segments;
  };
  // Brackets become segments of their own only at the start, so "[FLAC]" stays with the album. An
  // empty pair stays in the text, but a pair around a blank gives an empty segment, which callers
  // must expect. In "A - - B" the first hyphen takes the blanks around it and leaves "- B".
  const Case kCases[] = {
      {u"【Live】Artist - Title", {u"Live", u"Artist", u"Title"}},
      {u"【】Artist - Title", {u"【】Artist", u"Title"}},
      {u"[2004] Artist -- Album [FLAC]", {u"2004", u"Artist", u"Album [FLAC]"}},
      {u"【 】[x] a | b", {u"", u"x", u"a", u"b"}},
      {u"A - - B", {u"A", u"- B"}},
      {u"Solo", {u"Solo"}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(SplitTitleSegments(c.text), c.segments) << WideToUtf8(c.text);
}

TEST(CreditText, WebAddresses) {
  for (const char16_t* t : {u"http://x", u"HTTPS://a.b", u"www.site", u"music-site.COM", u"a.b.cn"})
    EXPECT_TRUE(LooksLikeWebAddress(t)) << WideToUtf8(t);
  for (const char16_t* t :
       {u"a.b", u"Mr.Big", u"x.c", u"ab.c", u"my_site.com", u".com", u"site.comx"})
    EXPECT_FALSE(LooksLikeWebAddress(t)) << WideToUtf8(t);
}

TEST(CreditText, TokenCleaning) {
  struct Case {
    std::u16string text, trackless, separatorless, cleaned;
  };
  // The columns are the input and then the results of the three functions called below, in that
  // order. A track number needs a mark after it and at most three digits, so "03 Song" and "2046.
  // Song" keep theirs. CleanCreditToken leaves track numbers alone; it also trims the outer "&"
  // and "+" that StripSeparatorChars keeps.
  const Case kCases[] = {
      {u"03 - Song", u"Song", u"03 - Song", u"03 - Song"},
      {u"1.Song", u"Song", u"1.Song", u"1.Song"},
      {u"03 Song", u"03 Song", u"03 Song", u"03 Song"},
      {u"2046. Song", u"2046. Song", u"2046. Song", u"2046. Song"},
      {u"(Live)", u"(Live)", u"Live", u"Live"},
      {u"& Lara_Rune +", u"& Lara_Rune +", u"& Lara Rune +", u"Lara Rune"},
      {u"【A】", u"【A】", u"A", u"A"},
      // A closing bracket that belongs to the kept text stays.
      {u"红豆 (Live)", u"红豆 (Live)", u"红豆 (Live)", u"红豆 (Live)"},
      {u"Song [Live] -", u"Song [Live] -", u"Song [Live]", u"Song [Live]"},
      {u"B)", u"B)", u"B", u"B"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StripCreditTrackNumber(c.text), c.trackless) << WideToUtf8(c.text);
    EXPECT_EQ(StripSeparatorChars(c.text), c.separatorless) << WideToUtf8(c.text);
    EXPECT_EQ(CleanCreditToken(c.text), c.cleaned) << WideToUtf8(c.text);
  }
}

TEST(CreditText, CopyMarks) {
  struct Case {
    std::u16string text, stripped;
  };
  // A mark is removed only if a name remains, so "Copy" and "- copy" come back whole. The
  // full-width hyphen in "Song－copy" stays behind, unlike with StripCopySuffix.
  const Case kCases[] = {
      {u"Song - Copy", u"Song"},   {u"Song copy 2", u"Song"}, {u"Song_copy3", u"Song"},
      {u"Song ＣＯＰＹ", u"Song"}, {u"Copy", u"Copy"},        {u"copy 2", u"copy 2"},
      {u"Song－copy", u"Song－"},  {u"Songs", u"Songs"},      {u"- copy", u"- copy"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StripCreditCopySuffix(c.text), c.stripped) << WideToUtf8(c.text);
  EXPECT_TRUE(HasCopySuffix(u"Track copy"));
  EXPECT_TRUE(LooksLikeTitle(u"情歌"));
  // Latin text needs eight characters, blanks included: "Eight ch" has eight and "Seven c" seven.
  // Two Chinese characters are enough.
  EXPECT_TRUE(LooksLikeTitle(u"Eight ch"));
  EXPECT_FALSE(LooksLikeTitle(u"Seven c"));
}

TEST(CreditText, StripsLeadingArtists) {
  const Names artists = {u"Ada Rune", u"Lara"};
  struct Case {
    std::u16string text, rest;
  };
  // Names match without regard to case, and a hyphen may stand for the blank, as in
  // "ADA-RUNE_Song". The name must end where the match ends, so "Ada Runes" is kept. Several
  // artists in a row go together, a track number after them goes too, and text made only of
  // artists becomes empty.
  const Case kCases[] = {
      {u"Ada Rune - 02. Blue Hour", u"Blue Hour"},
      {u"Ada Rune & Lara - Song", u"Song"},
      {u"ADA-RUNE_Song", u"Song"},
      {u"Ada Runes", u"Ada Runes"},
      {u"Ada Rune & Lara", u""},
      {u" Lara ", u""},
      {u"Song - Ada Rune", u"Song - Ada Rune"},
      {u"Ada Rune - Blue Hour (Live)", u"Blue Hour (Live)"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StripLeadingArtist(c.text, artists), c.rest) << WideToUtf8(c.text);
  // With no artists to look for, the text is still trimmed.
  EXPECT_EQ(StripLeadingArtist(u" text ", {}), u"text");
}

}  // namespace

}  // namespace credit_text_test
