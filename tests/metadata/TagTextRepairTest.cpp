/*
 * Checks the repair of tag text whose GBK bytes were read as Latin-1 letters, using tables of
 * input and expected result. The first test goes through the whole record,
 * TrackTags::RepairMojibake, while the other two call the detector LooksLikeMojibake and the
 * converter RepairGbkMojibake directly. The record either converts a field, leaves it as tagged,
 * or empties it when it is garbled beyond repair.
 */
#include "metadata/TagTextRepair.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "media/TrackTags.h"

namespace {

TEST(TagTextRepair, RecordRepairFixesGbkMisreadingsAndLeavesEuropeanText) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // In the first row the four letters, taken as the bytes C4 E3 BA C3, are two GBK pairs and
  // decode to 你好.
  const Case kCases[] = {
      {u"\u00C4\u00E3\u00BA\u00C3", u"你好"},
      {u"\u00D6\u00DC\u00BD\u00DC\u00C2\u00D7", u"周杰伦"},
      {u"Jay Chou \u00D6\u00DC\u00BD\u00DC\u00C2\u00D7", u"Jay Chou 周杰伦"},
      {u"Live\u00B0\u00E6", u"Live版"},
      {u"Jörg Müller", u"Jörg Müller"},
      {u"Café Olé Noël", u"Café Olé Noël"},
      {u"Coração", u"Coração"},
      {u"CORAÇÃO", u"CORAÇÃO"},
      {u"Ångström", u"Ångström"},
      {u"Mötley Crüe", u"Mötley Crüe"},
      {u"Café", u"Café"},
      {u"\u00FF\u00FF\u00FF", u""},  // not GBK, and garbled
      {u"Intro 锟斤拷", u""},
      {u"周杰伦", u"周杰伦"},
      {u"Plain", u"Plain"},
      // Well-formed text of Latin-1 letters that reads as European words is as it was tagged,
      // though its characters taken for bytes would be GBK.
      {u"Öö", u"Öö"},
      {u"Ää Öö", u"Ää Öö"},
      {u"ÄÖÜ", u"ÄÖÜ"},
      {u"Þú ert", u"Þú ert"},
      {u"Ä{0}Ä{0}Ä{0}", u"Ä{0}Ä{0}Ä{0}"},
  };
  for (const Case& c : kCases) {
    TrackTags t;
    AssignSharedText(t.title, std::u16string(c.in));
    AssignSharedText(t.genre, std::u16string(c.in));
    t.comment = c.in;
    t.lyrics = c.in;
    t.RepairMojibake();
    EXPECT_EQ(WideToUtf8(*t.title), WideToUtf8(c.out)) << WideToUtf8(c.in);
    EXPECT_EQ(WideToUtf8(*t.genre), WideToUtf8(c.out)) << WideToUtf8(c.in);
    EXPECT_EQ(WideToUtf8(t.comment), WideToUtf8(c.out)) << WideToUtf8(c.in);
    // Lyrics keep their input even in rows where the other three fields are converted or emptied.
    EXPECT_EQ(t.lyrics, c.in);
    // An emptied title must point at the one shared empty text, so the pointers are compared, not
    // just the contents.
    if (c.out.empty()) {
      EXPECT_EQ(t.title.get(), EmptySharedText().get());
    }
  }
}

TEST(TagTextRepair, GarbledTextTest) {
  struct Case {
    std::u16string text;
    bool garbled;
  };
  // The paired rows bracket the limits: one odd character in five passes, two in six do not.
  const Case kCases[] = {
      {u"", false},
      {u"a\tb", false},
      {u"a\nb", true},
      {u"a\uFFFDb", true},
      {u"\u2500\u2502ab", true},    // 2 box-drawing of 4
      {u"\u2500abcde", false},      // 1 of 6
      {u"\uE000\uE001abcd", true},  // 2 private-use of 6
      {u"\uE000abcd", false},       // 1 of 5
      {u"éééé", true},              // Latin-1 only
      {u"éééé\u30A2", false},       // a kana
      {u"éé", false},               // fewer than three
      {u"Café Olé Noël", false},    // European text
      {u"x烫烫烫", true},
      {u"屯屯屯", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(LooksLikeMojibake(c.text), c.garbled) << WideToUtf8(c.text);
}

TEST(TagTextRepair, RepairNeedsTwoHighUnitsAndValidGbkWithCjk) {
  struct Case {
    std::u16string in;
    bool repaired;
  };
  const Case kCases[] = {
      {u"", false},
      {u"Caf\u00E9", false},           // one unit above 0x7F
      {u"\u00FF\u00FF\u00FF", false},  // invalid GBK
      {u"\u00C4\u00E3\u4E00", false},  // a unit above 0xFF
      {u"\u00C4\u00E3\u00BA\u00C3", true},
  };
  for (const Case& c : kCases) {
    // The repair rewrites its argument in place, so it gets a copy, and a refusal must leave that
    // copy unchanged.
    std::u16string text = c.in;
    EXPECT_EQ(RepairGbkMojibake(text), c.repaired) << WideToUtf8(c.in);
    if (!c.repaired) {
      EXPECT_EQ(text, c.in);
    }
  }
}

}  // namespace
