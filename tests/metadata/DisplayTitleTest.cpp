/*
 * Checks how the title shown for a track is made from its tag title, its file stem and a number
 * for the preferred script. The first tests take the steps one by one: splitting artist from
 * title, dropping numbers and copy marks, spotting noise, and choosing between scripts.
 * CleansFileStems and BuildsTheShownTitle check whole results against a small artist catalog. The
 * functions take no catalog argument, so the TestCatalog object must be alive while those two
 * tests call them.
 */
#include "metadata/DisplayTitle.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "support/CatalogFixture.h"

namespace {

// The aliases let a stem in one script name an artist that the tag writes in another: "阿达 - Other"
// is what allows "Ada Rune - " to be cut from the tag title.
const char kCatalog[] = R"({"artists":[
  {"name":"Ada Rune","aliases":["阿达"]},
  {"name":"周杰伦","aliases":["周杰倫","Jay Chou"]}
]})";

TEST(DisplayTitle, SplitsArtistAndTitleOnlyWhereBothAreTrue) {
  // These lengths lie on both sides of the longest artist accepted: 48 Latin letters or 16 Chinese
  // characters. Both take 48 bytes in UTF-8, as 歌 takes three.
  const std::u16string latin48(48, u'a'), latin49(49, u'a');
  const std::u16string cjk16(16, u'歌'), cjk17(17, u'歌');
  struct Case {
    std::u16string stem;
    bool split;
    std::u16string artist, title;
  };
  // The split falls at the last separator, and a title that is only noise refuses it: "Artist -
  // Live at Wembley" stays whole, but with " - Encore" added it splits before "Encore". A number
  // cannot be the artist. A hyphen without blanks splits "周杰伦-晴天" but neither "周杰伦-Sunny" nor
  // "Jay-Z"; a copy mark at the end lets the Sunny stem split after all. "Ada_copy" keeps "copy",
  // as no title would remain without it.
  const Case kCases[] = {
      {u"Ada Rune - Blue Hour", true, u"Ada Rune", u"Blue Hour"},
      {u"01 - Intro", false, u"", u""},
      {u"123 - 456", false, u"", u""},
      {u"Artist - Live at Wembley", false, u"", u""},
      {u"Artist - Live at Wembley - Encore", true, u"Artist - Live at Wembley", u"Encore"},
      {latin48 + u" - Song", true, latin48, u"Song"},
      {latin49 + u" - Song", false, u"", u""},
      {cjk16 + u" - Song", true, cjk16, u"Song"},
      {cjk17 + u" - Song", false, u"", u""},
      {u"【Ada】Song copy 2", true, u"Ada", u"Song"},
      {u"[Ada] 02. Song", true, u"Ada", u"Song"},
      {u"Ada_Song", true, u"Ada", u"Song"},
      {u"Ada_copy", true, u"Ada", u"copy"},
      {u"Ada_", false, u"", u""},
      {u"周杰伦-晴天", true, u"周杰伦", u"晴天"},
      {u"周杰伦-Sunny", false, u"", u""},
      {u"周杰伦-Sunny copy", true, u"周杰伦", u"Sunny"},
      {u"Jay-Z", false, u"", u""},
      {u"Ab", false, u"", u""},
  };
  for (const auto& c : kCases) {
    // Both outputs start with a value so that a refused split is seen to clear them. Callers
    // cannot keep an earlier artist or title in these variables.
    std::u16string artist = u"old", title = u"old";
    EXPECT_EQ(SplitArtistTitle(c.stem, artist, title), c.split) << WideToUtf8(c.stem);
    EXPECT_EQ(artist, c.artist) << WideToUtf8(c.stem);
    EXPECT_EQ(title, c.title) << WideToUtf8(c.stem);
  }
}

TEST(DisplayTitle, NumbersCopyMarksAndNoise) {
  struct Case {
    std::u16string text, unnumbered, uncopied;
    bool noise;
  };
  // StripLeadingTrackNumber takes a whole run of marks after the number, as in "07·－Song", but
  // leaves "03 Song" and the bare "2046". StripCopySuffix also takes the full-width hyphen before
  // the mark. Noise must match whole words, so "Liver" is a title although it starts with "Live",
  // and "版" counts only with something before it.
  const Case kCases[] = {
      {u"03 - Song", u"Song", u"03 - Song", false},
      {u"1.Song", u"Song", u"1.Song", false},
      {u"03 Song", u"03 Song", u"03 Song", false},
      {u"2046", u"2046", u"2046", false},
      {u"07·－Song", u"Song", u"07·－Song", false},
      {u"Song - Copy", u"Song - Copy", u"Song", false},
      {u"Song copy 2", u"Song copy 2", u"Song", false},
      {u"Song_copy3", u"Song_copy3", u"Song", false},
      {u"Song－copy", u"Song－copy", u"Song", false},
      {u"copy", u"copy", u"copy", false},
      {u"Copy 12", u"Copy 12", u"Copy 12", false},
      {u"Live at Wembley", u"Live at Wembley", u"Live at Wembley", true},
      {u"(Remix)", u"(Remix)", u"(Remix)", true},
      {u"【伴奏】", u"【伴奏】", u"【伴奏】", true},
      {u"钢琴版", u"钢琴版", u"钢琴版", true},
      {u"版", u"版", u"版", false},
      {u"()", u"()", u"()", false},
      {u"Liver", u"Liver", u"Liver", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StripLeadingTrackNumber(c.text), c.unnumbered) << WideToUtf8(c.text);
    EXPECT_EQ(StripCopySuffix(c.text), c.uncopied) << WideToUtf8(c.text);
    EXPECT_EQ(IsNoiseTitle(c.text), c.noise) << WideToUtf8(c.text);
  }
}

TEST(DisplayTitle, CleansFileStems) {
  ztest::TestCatalog cat(kCatalog);
  struct Case {
    std::u16string stem, title;
  };
  // An empty result means that the stem offers no separate title: "Plain" has nothing to cut off,
  // and "Ada Rune" is only the artist. The caller has to fall back to the stem itself. "Someone -
  // Song" shows that an artist need not be in the catalog to be removed.
  const Case kCases[] = {
      {u"01 - Intro", u"Intro"},
      {u"03 - Ada Rune - Blue Hour", u"Blue Hour"},
      {u"阿达 - Blue Hour - Copy", u"Blue Hour"},
      {u"Ada Rune", u""},
      {u"Someone - Song", u"Song"},
      {u"Plain", u""},
      {u"周杰伦 - 晴天 (Live)", u"晴天 (Live)"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(CleanTitleFromFileStem(c.stem), c.title) << WideToUtf8(c.stem);
}

TEST(DisplayTitle, ScriptScoresAndParts) {
  // Empty text gets the same very low score for kinds 0 to 3, so it loses to the other texts here,
  // which score 3 to 7.
  EXPECT_EQ(ScriptScore(u"", 0), -1000000);
  for (int32_t kind = 1; kind <= 3; ++kind) EXPECT_EQ(ScriptScore(u"", kind), -1000000);
  EXPECT_EQ(ScriptScore(u"周a", 1), 5);
  EXPECT_EQ(ScriptScore(u"가a", 2), 5);
  EXPECT_EQ(ScriptScore(u"ab의", 3), 7);
  EXPECT_EQ(ScriptScore(u"abc", 7), 3);

  struct KindCase {
    std::string code;
    int32_t kind;
  };
  // Kind 0 means no preference, 1 covers Chinese and Japanese, 2 Korean, and 3 the other languages
  // tried here. The case of the code does not matter.
  const KindCase kKinds[] = {{"", 0},      {"system", 0}, {"SYSTEM", 0}, {"zh-CN", 1},
                             {"zh-TW", 1}, {"ja-JP", 1},  {"ko", 2},     {"KO-KR", 2},
                             {"en-US", 3}, {"de-DE", 3}};
  for (const auto& c : kKinds) EXPECT_EQ(UiScriptKind(c.code), c.kind) << c.code;

  struct Case {
    std::u16string text;
    int32_t kind;
    std::u16string part;
  };
  // The part is chosen by its script, not its place: "晴天（Sunny Day）" gives the bracketed text for
  // kind 3 and the text before it for kind 1. Brackets that open the text or hold nothing do not
  // divide it, and kind 0 returns the text unchanged.
  const Case kCases[] = {
      {u"English / 中文", 1, u"中文"},           {u"English / 中文", 3, u"English"},
      {u"English / 中文", 0, u"English / 中文"}, {u"Title (中文名)", 1, u"中文名"},
      {u"Title (中文名)", 3, u"Title"},          {u"晴天（Sunny Day）", 3, u"Sunny Day"},
      {u"晴天（Sunny Day）", 1, u"晴天"},        {u"사랑 | Love", 2, u"사랑"},
      {u"(中文) Title", 1, u"(中文) Title"},     {u"Title () 中", 1, u"Title () 中"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(PickScriptPart(c.text, c.kind), c.part) << WideToUtf8(c.text) << " " << c.kind;
}

TEST(DisplayTitle, BuildsTheShownTitle) {
  ztest::TestCatalog cat(kCatalog);
  struct Case {
    std::u16string tag, location;
    int32_t kind;
    std::u16string shown;
  };
  // The columns are tag title, file stem, script kind and expected title. An empty tag title falls
  // back to the cleaned stem, and to the stem as it is where cleaning leaves nothing, as with "Ada
  // Rune". The stem's title replaces a real tag title only for a better script: "Sunny" gives way
  // to "晴天" for kind 1 but stays for kinds 0 and 3.
  const Case kCases[] = {
      {u"Blue Hour", u"01 - whatever", 0, u"Blue Hour"},
      {u"", u"01 - Intro", 0, u"Intro"},
      {u"", u"Plain Stem", 3, u"Plain Stem"},
      {u"01 - intro", u"01 - Intro", 0, u"Intro"},  // a tag title repeating the stem is missing
      {u"Ada Rune - Blue Hour", u"track", 0, u"Ada Rune - Blue Hour"},
      {u"Ada Rune - Blue Hour", u"阿达 - Other", 0, u"Blue Hour"},  // the stem names the artist
      {u"", u"Ada Rune", 0, u"Ada Rune"},
      {u"", u"02 阿达 - 晴天 - Copy", 1, u"晴天"},
      {u"English / 中文", u"x", 0, u"English / 中文"},
      {u"English / 中文", u"x", 1, u"中文"},
      {u"English / 中文", u"x", 3, u"English"},
      {u"Title (中文名)", u"x", 1, u"中文名"},
      {u"Sunny", u"周杰伦 - 晴天", 1, u"晴天"},  // the stem's title suits the script better
      {u"Sunny", u"周杰伦 - 晴天", 3, u"Sunny"},
      {u"Sunny", u"周杰伦 - 晴天", 0, u"Sunny"},
      // A stem that only loses its track number is no version of the title: the tag's stands.
      {u"夜明けの海", u"04-japan", 3, u"夜明けの海"},
      {u"夜明けの海", u"04-japan", 1, u"夜明けの海"},
      {u"Blue Hour", u"05 - 青い時間", 1, u"Blue Hour"},
      // The tag editor's file name for the title a<b>:c? names no artist to strip from it.
      {u"a<b>:c?", u"a_b__c_", 3, u"a<b>:c?"},
      {u"a<b>:c?", u"a_b__c_", 0, u"a<b>:c?"},
      {u"", u"", 1, u""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BuildDisplayTitle(c.tag, c.location, c.kind), c.shown)
        << WideToUtf8(c.tag) << " | " << WideToUtf8(c.location) << " | " << c.kind;
  }
}

}  // namespace
