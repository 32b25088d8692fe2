#include "lib/text/EuropeanText.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/text/Utf.h"

namespace {

// European words pass in every case form they are written in; GBK bytes taken for Latin-1
// characters fail on a sign inside a word, a case no word has, or a letter three times over.
TEST(EuropeanText, WordsReadAsEuropeanAndGbkMisreadingsDoNot) {
  struct Case {
    std::u16string text;
    bool european;
  };
  const Case kCases[] = {
      {u"Öö", true},
      {u"Ää Öö", true},
      {u"ÄÖÜ", true},
      {u"Ä{0}Ä{0}", true},
      {u"Þór", true},
      {u"ÞÓRA", true},
      {u"Óðinn", true},
      {u"Þú ert", true},
      {u"Éé", true},
      {u"Aÿ Champagne", true},
      {u"Don’t Stop", true},
      {u"Œuvre", true},
      {u"Ærø – Live", true},
      {u"McÉlan", true},
      {u"STRAßE", true},
      {u"L'ÉTÉ INDIEN", true},
      {u"«Ça» ¿Qué? Nº 5, 2½ m², col·lecció", true},
      {u"\u00C4\u00E3\u00BA\u00C3", false},              // 你好
      {u"\u00D6\u00DC\u00BD\u00DC\u00C2\u00D7", false},  // 周杰伦
      {u"Live\u00B0\u00E6", false},                      // Live版
      {u"\u00D6\u00D0\u00B9\u00FAStyle", false},         // 中国Style
      {u"Caf\u00A8\u00A6 \u00D6\u00DC", false},          // Café 周
      {u"\u00D0\u00ED\u00CE\u00A1", false},              // 许巍
      {u"\u00EF"
       u"L",
       false},  // 風
      {u"\u00D5"
       u"f\u00D4\u2019",
       false},  // 說話
      {u"\u00E9"
       u"c\u00D6\u00D0",
       false},  // 閏中
      {u"\u00FF\u00FF\u00FF", false},
      {u"éééé", false},
      {u"a\u0085b", false},  // a control character
      // Chinese titles in GBK read as Latin-1: no words at all.
      {u"\u00C6\u00DF\u00C0\u00EF\u00CF\u00E3", false},              // 七里香
      {u"\u00C7\u00E7\u00CC\u00EC", false},                          // 晴天
      {u"\u00B0\u00B2\u00BE\u00B2", false},                          // 安静
      {u"\u00B1\u00B1\u00BE\u00A9\u00B1\u00B1\u00BE\u00A9", false},  // 北京北京
      {u"\u00CD\u00F5\u00B7\u00C6", false},                          // 王菲
      {u"\u00B4\u00AB\u00C6\u00E6", false},                          // 传奇
      {u"\u00D6\u00D0\u00CE\u00C4", false},                          // 中文
      // European words that end in two accented letters, French quotes and ligatures.
      {u"Hyvää yötä", true},
      {u"Sää", true},
      {u"créé", true},
      {u"Kõõ", true},
      {u"« Ça »", true},
      {u"“Cœur” de pirate", true},
      {u"L’été", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ReadsAsEuropeanWords(c.text), c.european) << WideToUtf8(c.text);
}

}  // namespace
