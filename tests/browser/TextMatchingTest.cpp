// The track-list filter's text match: containment, transcription and initials, and one edit.

#include "browser/TextMatching.h"

#include <gtest/gtest.h>

#include <random>

#include "lib/text/Utf.h"

namespace {

TEST(TextMatching, BoundedEditDistanceIsExactUpToOne) {
  struct Case {
    std::u16string a, b;
    int distance;
  };
  const Case cases[] = {
      {u"abc", u"abc", 0}, {u"abc", u"abd", 1},  {u"abc", u"acb", 2},  {u"abc", u"ab", 1},
      {u"abcd", u"ab", 2}, {u"", u"a", 1},       {u"a", u"", 1},       {u"", u"", 0},
      {u"ab", u"ba", 2},   {u"xabc", u"abc", 1}, {u"abc", u"abcx", 1}, {u"abcde", u"abxye", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoundedEditDistance(c.a, c.b), c.distance)
        << WideToUtf8(c.a) << " / " << WideToUtf8(c.b);
  }
}

TEST(TextMatching, FindTextMatchesByContainmentTranscriptionInitialsOrOneEdit) {
  struct Case {
    std::u16string text, query;
    bool match;
  };
  const Case cases[] = {
      {u"The Beatles", u"BEAT", true},     // containment ignoring case
      {u"The Beatles", u"beatls", true},   // one letter missing, through the word "beatles"
      {u"The Beatles", u"beatlez", true},  // one letter wrong
      {u"The Beatles", u"bxatlz", false},  // two
      {u"周杰伦", u"zjl", true},           // initials
      {u"周杰伦", u"jielun", true},        // transcription
      {u"周杰伦", u"jielum", true},        // transcription within one edit
      {u"ラーメン", u"ramen", true},
      {u"Queen", u"x", false},  // one unit: containment only
      {u"Queen", u"q", true},
      {u"", u"a", false},
      {u"abc", u"", false},
      {u"Hotel California", u"calfornia", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesSearchText(c.text, c.query), c.match)
        << WideToUtf8(c.text) << " / " << WideToUtf8(c.query);
  }
}

TEST(TextMatching, LongTextsMatchFuzzilyOnlyByWord) {
  EXPECT_TRUE(FuzzyContains(u"the beatles", u"beatls"));
  const std::u16string longText(65, u'x');
  // "xxy" is one edit from any "xxx" stretch, but a text of 65 units is searched by word only.
  EXPECT_FALSE(FuzzyContains(longText, u"xxy"));
  EXPECT_TRUE(FuzzyContains(longText.substr(0, 64), u"xxy"));
  EXPECT_TRUE(FuzzyContains(longText + u" xxy1", u"xxy"));  // a near word still counts
  EXPECT_FALSE(FuzzyContains(u"a", u"a"));                  // queries of one unit never
}

TEST(TextMatching, SplitsLatinWordsAndSingleCjkCharacters) {
  EXPECT_EQ(SplitSearchTokens(u"AC/DC 周杰伦-Live ラ!"),
            (std::vector<std::u16string>{u"ac", u"dc", u"周", u"杰", u"伦", u"live", u"ラ"}));
  EXPECT_EQ(SplitSearchTokens(u"é\u5159"), std::vector<std::u16string>{});
}

// The stretch step against its definition: every window of the query's length -1..+1 (longer
// than one unit) tried one by one.
bool AnyWindowWithinOneEdit(std::u16string_view text, std::u16string_view query) {
  for (size_t w = query.size() - 1; w <= query.size() + 1; ++w) {
    if (w <= 1) continue;
    for (size_t start = 0; start + w <= text.size(); ++start) {
      if (BoundedEditDistance(text.substr(start, w), query) < 2) return true;
    }
  }
  return false;
}

TEST(TextMatching, StretchSearchAgreesWithTryingEveryWindow) {
  std::mt19937 random(7);
  const auto word = [&](size_t min, size_t max) {
    std::u16string s(std::uniform_int_distribution<size_t>(min, max)(random), u'a');
    for (char16_t& c : s) c = static_cast<char16_t>(u'a' + random() % 3);
    return s;
  };
  int matches = 0;
  for (int i = 0; i < 4000; ++i) {
    // No spaces: the whole text is one word only when it is short, so the stretches decide.
    const std::u16string text = word(0, 12) + u"-" + word(0, 12);
    const std::u16string query = word(2, 6);
    const bool wholeOrWord = [&] {
      if (BoundedEditDistance(text, query) <= 1) return true;
      for (const std::u16string& t : SplitSearchTokens(text)) {
        if (t.size() > 1 && BoundedEditDistance(t, query) < 2) return true;
      }
      return false;
    }();
    const bool expected = wholeOrWord || AnyWindowWithinOneEdit(text, query);
    ASSERT_EQ(FuzzyContains(text, query), expected)
        << WideToUtf8(text) << " / " << WideToUtf8(query);
    // The filter's own road over lowered texts finds at least as much.
    if (expected) {
      ASSERT_TRUE(MatchesSearchText(text, query)) << WideToUtf8(text);
    }
    matches += expected ? 1 : 0;
  }
  EXPECT_GT(matches, 100);  // both answers were exercised
  EXPECT_LT(matches, 3900);
}

}  // namespace
