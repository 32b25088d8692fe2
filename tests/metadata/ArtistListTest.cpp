/*
 * Checks the text form of artist lists, the recognition of placeholder names, and the choice of
 * the name to show for an interface language. Joining and splitting work on the text alone. The
 * localized and primary names also depend on the catalogue that the test sets up.
 */
#include "metadata/ArtistList.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "support/CatalogFixture.h"

namespace artist_list_test {

namespace {

using Names = std::vector<std::u16string>;

// The separator is a plus with a space on both sides, so "A+B" stays one name. Joining drops empty
// names but does not trim the others.
TEST(ArtistList, JoinsAndSplitsTheJoinedForm) {
  EXPECT_EQ(JoinArtists({u"A", u"", u"B"}), u"A + B");
  EXPECT_EQ(JoinArtists({}), u"");
  EXPECT_EQ(JoinArtists({u" A"}), u" A");
  EXPECT_EQ(SplitArtistList(u"A + B"), (Names{u"A", u"B"}));
  EXPECT_EQ(SplitArtistList(u" A+B "), Names{u"A+B"});
  EXPECT_EQ(SplitArtistList(u"A +  + B + "), (Names{u"A", u"B +"}));  // trimmed first
  EXPECT_EQ(FirstArtist(u"A + B + C"), u"A");
  // Trimming removes the leading space, so no separator is left to split at.
  EXPECT_EQ(FirstArtist(u" + A"), u"+ A");
  EXPECT_EQ(FirstArtist(u"  "), u"");
}

// Digits alone, punctuation alone and certain whole words count, whatever their case or outer
// spaces. One letter beside the digits or signs, or a longer word, makes a real name.
TEST(ArtistList, Placeholders) {
  for (const char16_t* t : {u"???", u"---", u"123", u"n/a", u"N/A", u" Unknown ", u"", u"　",
                            u"未知歌手", u"~·～", u"No Artist", u"\\"})
    EXPECT_TRUE(IsPlaceholderArtist(t)) << WideToUtf8(t);
  for (const char16_t* t : {u"A1", u"Unknowns", u"1a", u"+A", u"佚名者"})
    EXPECT_FALSE(IsPlaceholderArtist(t)) << WideToUtf8(t);
}

TEST(ArtistList, ShowsTheNameInTheInterfaceScript) {
  // The variable is not used again but must outlive the calls below: they take no catalogue
  // argument and know these artists only through it.
  ztest::TestCatalog cat(R"({"artists":[
    {"name":"周杰伦","aliases":["周杰倫","Jay Chou","Jay"]},
    {"name":"방탄소년단","aliases":["BTS","防弹少年团"]},
    {"name":"Ada Rune","aliases":["阿达","에이다","AR"]},
    {"name":"王菲","aliases":["Faye Wong"]}
  ]})");
  struct Case {
    std::u16string name;
    std::string code;
    std::u16string shown;
  };
  const Case kCases[] = {
      {u"周杰伦", "zh-TW", u"周杰倫"},
      {u"周杰倫", "zh_hk", u"周杰倫"},
      {u"Jay", "zh-CN", u"周杰伦"},
      {u"周杰伦", "en-US", u"Jay Chou"},
      {u"周杰伦", "system", u"周杰伦"},
      {u"周杰伦", "ko", u"周杰伦"},  // no Hangul name: the best score
      {u"BTS", "ko-KR", u"방탄소년단"},
      {u"BTS", "zh-CN", u"防弹少年团"},
      {u"방탄소년단", "en-US", u"BTS"},
      {u"Ada Rune", "ko", u"에이다"},
      {u"Ada Rune", "ja-JP", u"阿达"},
      {u"王菲", "zh-TW", u"王菲"},  // no traditional form: the first that suits the script
      {u"  Nobody  ", "zh-TW", u"Nobody"},
      {u"", "en-US", u""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(LocalizedArtistName(c.name, c.code), c.shown) << WideToUtf8(c.name) << " " << c.code;
  EXPECT_EQ(LocalizedArtistList(u"周杰伦 + BTS + Nobody", "en-US"), u"Jay Chou + BTS + Nobody");
  EXPECT_EQ(LocalizedArtistList(u" ", "en-US"), u"");
  // Only the first artist counts, given by its canonical name; an unknown first artist is kept
  // rather than passed over for a known second one.
  EXPECT_EQ(PrimaryArtistName(u"Jay Chou + BTS"), u"周杰伦");
  EXPECT_EQ(PrimaryArtistName(u"Nobody + BTS"), u"Nobody");
  EXPECT_TRUE(IsTraditionalChineseUi("ZH-Hant-TW"));
  EXPECT_FALSE(IsTraditionalChineseUi("zh-CN"));
}

}  // namespace

}  // namespace artist_list_test
