/*
 * Checks how the wanted lyrics script is chosen and how a text is measured against it. A language
 * code gives a Chinese variant, artist and title then give a preference, and that preference
 * drives both a score for ranking texts and a yes or no match. Character counts per script
 * underlie the last check. The exact numbers matter here, since the expectations pin weights and
 * thresholds.
 */
#include "services/LyricsScript.h"

#include <gtest/gtest.h>

#include <string>

#include "support/CatalogFixture.h"

namespace {

TEST(LyricsScript, LanguageCodesGiveTheChineseVariant) {
  // Letter case and the choice of hyphen or underscore make no difference, and a bare "zh" counts
  // as simplified.
  const std::pair<const char*, int> kCases[] = {
      {"zh-TW", kChineseTraditional}, {"zh_Hant", kChineseTraditional},
      {"ZH-hk", kChineseTraditional}, {"zh-CN", kChineseSimplified},
      {"zh", kChineseSimplified},     {"en-US", kNotChinese},
      {"ja-JP", kNotChinese},         {"", kNotChinese},
  };
  for (const auto& [code, variant] : kCases) EXPECT_EQ(ChineseVariantOf(code), variant) << code;
}

TEST(LyricsScript, PreferenceFollowsCatalogueThenCharacters) {
  // The catalogue is not passed to the function under test, so it has to be in place before the
  // first call.
  ztest::TestCatalog catalog(
      R"({"artists":[{"name":"Zhou","region":"zh"},{"name":"Kim","region":"ko"}]})");
  struct Case {
    const char* artist;
    const char* title;
    const char* language;
    LyricsPreference expected;
  };
  // A known artist's region decides before the title does: Kim gives Ko despite a title in Han
  // characters. The language code just picks the variant once Chinese is settled, and en-US leaves
  // it open as ZhAny. With no artist the title decides, but a single Han character, or Han mixed
  // with one kana, is not enough and gives Default.
  const Case kCases[] = {
      {"Zhou", "Hello", "zh-TW", LyricsPreference::ZhHant},
      {"Zhou", "Hello", "zh-CN", LyricsPreference::ZhHans},
      {"Zhou", "Hello", "en-US", LyricsPreference::ZhAny},
      {"Kim", "中文歌名", "zh-CN", LyricsPreference::Ko},
      {"", "사랑해", "zh-CN", LyricsPreference::Ko},
      {"", "さくら", "zh-CN", LyricsPreference::Ja},
      {"", "中文", "zh-TW", LyricsPreference::ZhHant},
      {"", "中文", "en-US", LyricsPreference::ZhAny},
      {"", "Hello", "zh-CN", LyricsPreference::Default},
      {"", "中文歌名の歌", "zh-CN", LyricsPreference::Default},
      {"", "中", "zh-CN", LyricsPreference::Default},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LyricsScriptPreference(c.artist, c.title, "", c.language), c.expected)
        << c.artist << " / " << c.title << " / " << c.language;
  }
}

TEST(LyricsScript, ScoresFollowTheScriptOfThePreference) {
  const std::string text = "[00:01.00]我们的爱 love";
  // Being synced is worth a flat 1000 whatever the preference, and empty text gets
  // kLyricsScoreNone even when flagged as synced.
  for (int p = 0; p <= 5; ++p) {
    const auto pref = static_cast<LyricsPreference>(p);
    EXPECT_EQ(ScoreLyricsText(text, true, pref), ScoreLyricsText(text, false, pref) + 1000);
    EXPECT_EQ(ScoreLyricsText("", true, pref), kLyricsScoreNone);
  }
  // 4 Han (们 simplified marker, 爱 simplified marker), 4 Latin letters.
  EXPECT_EQ(ScoreLyricsText(text, false, LyricsPreference::ZhAny), 16);
  // The two simplified markers add 20 when simplified text is wanted and cost the same 20 when
  // traditional is wanted.
  EXPECT_EQ(ScoreLyricsText(text, false, LyricsPreference::ZhHans), 16 + 20);
  EXPECT_EQ(ScoreLyricsText(text, false, LyricsPreference::ZhHant), 16 - 20);
  EXPECT_EQ(ScoreLyricsText(text, false, LyricsPreference::Default), 8 - 12);
  EXPECT_EQ(ScoreLyricsText(text, false, LyricsPreference::Ja), 8);
  // Two Hangul syllables earn 16, and the five Han characters take off 5.
  EXPECT_EQ(ScoreLyricsText("사랑 中中中中中", false, LyricsPreference::Ko), 16 - 5);
}

TEST(LyricsScript, StopRuleAllowsOneMarkerOfTheOtherVariant) {
  struct Case {
    const char* text;
    LyricsPreference preference;
    bool matches;
  };
  // Text without markers passes a variant preference. ZhAny and Ko need four characters of their
  // script: four pass, three fail. Ja accepts two kana, or four Han without kana, but one Hangul
  // syllable added to those four Han makes it fail.
  const Case kCases[] = {
      {"們這說们", LyricsPreference::ZhHans, false},  // 3 traditional, 1 simplified
      {"們這们", LyricsPreference::ZhHans, true},     // 2 traditional, 1 simplified
      {"们这说們", LyricsPreference::ZhHant, false}, {"们这們", LyricsPreference::ZhHant, true},
      {"abc", LyricsPreference::ZhHans, true},  // no markers
      {"中文中文", LyricsPreference::ZhAny, true},   {"中文中", LyricsPreference::ZhAny, false},
      {"さく", LyricsPreference::Ja, true},          {"中文中文", LyricsPreference::Ja, true},
      {"中文中文사", LyricsPreference::Ja, false},   {"사랑사랑", LyricsPreference::Ko, true},
      {"사랑사", LyricsPreference::Ko, false},       {"", LyricsPreference::Default, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MatchesLyricsPreference(c.text, c.preference), c.matches) << c.text;
  }
}

TEST(LyricsScript, MarkerTablesPairUp) {
  // Every simplified marker has its traditional form at the same position.
  LyricsScriptCounts counts;
  // The surrogate pair in the middle is one character outside these four scripts; neither half may
  // add to a count or disturb the characters after it.
  CountScripts(u"们這\xD800\xDC00한カAz", counts);
  EXPECT_EQ(counts.han, 2);
  EXPECT_EQ(counts.hangul, 1);
  EXPECT_EQ(counts.kana, 1);
  EXPECT_EQ(counts.latin, 2);
}

}  // namespace
