// Latin transcription of names: kana, pinyin and Latin together, the sort key and the index letter.

#include "foundation/Romanization.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"

namespace {

TEST(Romanization, TranscribesKanaPinyinAndLatinWithInitials) {
  struct Case {
    std::u16string in;
    std::u16string text;
    std::u16string initials;
  };
  const Case cases[] = {
      {u"The Beatles", u"thebeatles", u"thebeatles"},
      {u"周杰伦", u"zhoujielun", u"zjl"},
      {u"きって", u"kitte", u"kt"},
      {u"ラーメン", u"ramen", u"rmn"},
      {u"まっちゃ", u"matcha", u"mc"},  // small tsu before "ch" doubles as t
      {u"っち", u"tchi", u"c"},
      {u"きゃしゅちょぢゃ", u"kyashuchoja", u"kscj"},  // digraphs
      {u"キャット", u"kyatto", u"kt"},                 // katakana folds onto hiragana
      {u"あっい", u"ai", u"ai"},                       // before a vowel: nothing
      {u"あっん", u"an", u"an"},                       // before ん: nothing
      {u"あっ", u"a", u"a"},                           // at the end: nothing
      {u"あっーか", u"aka", u"ak"},                    // the long-vowel mark clears the doubling
      {u"かゃ", u"kaya", u"ky"},                       // no digraph: two syllables
      {u"2Pac 周", u"2paczhou", u"pacz"},              // digits only in the text
      {u"Café!", u"cafe", u"cafe"},                    // diacritics off, punctuation dropped
      {u"Über Straße", u"uberstrasse", u"uberstrasse"},
      {u"Ærø Øst", u"aeroost", u"aeroost"},
      {u"Łódź Þór Œuvre", u"lodzthoroeuvre", u"lodzthoroeuvre"},
      {u"Đorđe Ǿ İsmail", u"dordeoismail", u"dordeoismail"},
      {u"u\u0308ber", u"uber", u"uber"},  // a separate combining mark is dropped
      {u"Ελλάδα Москва 서울", u"", u""},  // other scripts stay dropped
      {u"Sigur Rós ásamt 周", u"sigurrosasamtzhou", u"sigurrosasamtz"},
      {u"\u5159x", u"x", u"x"},  // a character without a reading is dropped
  };
  for (const Case& c : cases) {
    const RomanizedText r = RomanizeForSort(c.in);
    EXPECT_EQ(r.text, c.text) << WideToUtf8(c.in);
    EXPECT_EQ(r.initials, c.initials) << WideToUtf8(c.in);
  }
}

// The search form stops only where neither form can begin with the prefix, and otherwise gives
// exactly the full transcription.
TEST(Romanization, ASearchByPrefixStopsOnlyWhereNoFormCanMatch) {
  struct Case {
    std::u16string in;
    std::u16string prefix;
    bool complete;
  };
  const Case cases[] = {
      {u"Artist 12", u"qx", false}, {u"Artist 12", u"ar", true}, {u"Artist 12", u"artist12", true},
      {u"周杰伦", u"zjl", true},    {u"周杰伦", u"zhouj", true}, {u"周杰伦", u"zx", false},
      {u"っち", u"tc", true},       {u"っち", u"c", true},       {u"っちゃん", u"x", false},
      {u"2Pac", u"pa", true},       {u"2Pac", u"3", false},      {u"!!!", u"qx", true},
      {u"", u"qx", true},           {u"ab", u"abc", true},       {u"abde", u"abc", false},
      {u"Ωmega", u"me", true},      {u"Über", u"ub", true},      {u"Über", u"b", false},
  };
  RomanizedText search;
  for (const Case& c : cases) {
    const RomanizedText full = RomanizeForSort(c.in);
    EXPECT_EQ(RomanizeWhilePrefix(c.in, c.prefix, search), c.complete) << WideToUtf8(c.in);
    if (c.complete) {
      EXPECT_EQ(search.text, full.text) << WideToUtf8(c.in);
      EXPECT_EQ(search.initials, full.initials) << WideToUtf8(c.in);
    } else {
      EXPECT_FALSE(full.text.starts_with(c.prefix)) << WideToUtf8(c.in);
      EXPECT_FALSE(full.initials.starts_with(c.prefix)) << WideToUtf8(c.in);
    }
  }
}

TEST(Romanization, PinyinTableGivesOneTonelessReadingPerCharacter) {
  struct Case {
    char16_t c;
    std::string_view pinyin;
  };
  const Case cases[] = {
      {u'一', "yi"},   {u'中', "zhong"}, {u'重', "zhong"}, {u'国', "guo"},  {u'乐', "le"},
      {u'了', "le"},   {u'行', "xing"},  {u'长', "zhang"}, {u'的', "de"},   {u'女', "nv"},
      {u'绿', "lv"},   {u'略', "lve"},   {u'\u5159', ""},  {u'\u5161', ""}, {u'A', ""},
      {u'\u4DFF', ""}, {u'\uA000', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PinyinOf(c.c), c.pinyin) << int(c.c);
}

TEST(Romanization, SortKeyAndIndexLetter) {
  EXPECT_EQ(SortKeyOf(u"AC/DC"), u"acdc");
  EXPECT_EQ(SortKeyOf(u"!!!"), u"!!!");
  EXPECT_EQ(SortKeyOf(u"ÉCHO"), u"echo");
  EXPECT_EQ(SortKeyOf(u"über"), u"uber");
  // A first letter that does not transcribe keeps the name's own letters, as its index letter
  // does: filed under Ω, it sorts among the Ω names, not by the Latin word after it.
  EXPECT_EQ(SortKeyOf(u"Ωmega!"), u"ωmega!");
  EXPECT_EQ(SortKeyOf(u"Кино Mix 2"), u"кино mix 2");
  EXPECT_EQ(SortKeyOf(u"Mix Кино"), u"mix");  // a Latin first letter: its transcription
  EXPECT_EQ(SortKeyOf(u"Ω!"), u"ω!");         // nothing transcribes: lowered as written
  struct Case {
    std::u16string in;
    char16_t letter;
  };
  const Case cases[] = {
      {u"  abc", u'A'}, {u"周杰伦", u'Z'}, {u"ラーメン", u'R'}, {u"2Pac", u'2'}, {u"!!!", u'!'},
      {u"", 0},         {u"   ", 0},       {u" ω", u'Ω'},       {u"über", u'U'}, {u"Élan", u'E'},
      {u"ábaco", u'A'}, {u"Ölung", u'O'},  {u"Äpfel", u'A'},    {u"ßtar", u'S'}, {u"Øya", u'O'},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexLetterOf(c.in), c.letter) << WideToUtf8(c.in);
}

// The first letter or digit of a name gives its index letter, with its marks off in every script:
// a Greek, Cyrillic, Hebrew or Arabic name keeps its own first letter whatever Latin word or digit
// follows, and a name that starts in Latin, kana or Chinese takes its transcription's.
TEST(Romanization, IndexLettersFoldMarksInEveryScriptAndKeepTheNamesOwnFirstLetter) {
  struct Case {
    std::u16string in;
    char16_t letter;
  };
  const Case cases[] = {
      {u"Άλφα", u'Α'},  // tonos off: the same letter as Αλφα
      {u"Αλφα", u'Α'},
      {u"ἈΒΓ", u'Α'},     // polytonic breathing mark off
      {u"ωmega", u'Ω'},   // a Greek first letter stays Greek
      {u"Ёлка 2", u'Е'},  // Cyrillic: marks off, the digit has no say
      {u"Кино Mix", u'К'},
      {u"«Йорш»", u'Й'},  // punctuation skipped; Й is a letter of its own
      {u"Їжак", u'Ї'},
      {u"قائمتي 2024 Mix", u'ق'},  // Arabic: its own first letter, not the 2
      {u"أحمد", u'ا'},             // the hamza off
      {u"אהבה 2", u'א'},           // Hebrew
      {u"שׁלום", u'ש'},             // a point after the first letter
      {u"한국 2", u'한'},          // a Hangul syllable stays whole
      {u"(The) Beatles", u'T'},    // Latin as before
      {u"  2Pac", u'2'},
      {u"Mix قائمتي", u'M'},  // a Latin first word decides
      {u"周杰伦 Mix", u'Z'},  // so does a Chinese one
      {u"ラーメン 2", u'R'},  // and kana
      {u"!!! Ωmega", u'Ω'},   // the first letter after the punctuation
      {u"!?", u'!'},          // no letter at all: the first unit
  };
  for (const Case& c : cases) EXPECT_EQ(IndexLetterOf(c.in), c.letter) << WideToUtf8(c.in);
}

}  // namespace
