#pragma once
// Which script a lyrics lookup wants (simplified or traditional Chinese, Japanese, Korean or
// Latin), decided from the interface language, the artist's region in the artist catalogue and the
// characters of the track's texts; and how well a lyrics text fits that wish.

#include <cstdint>
#include <string>
#include <string_view>

enum class LyricsPreference : uint8_t {
  ZhHans = 0,
  ZhHant = 1,
  ZhAny = 2,
  Ja = 3,
  Ko = 4,
  Default = 5,
};

// Results of ChineseVariantOf.
inline constexpr int kChineseSimplified = 0;
inline constexpr int kChineseTraditional = 1;
inline constexpr int kNotChinese = 5;

// The score of an empty text, below every real score.
inline constexpr int kLyricsScoreNone = -536870912;

struct LyricsScriptCounts {
  int han = 0;
  int kana = 0;
  int hangul = 0;
  int latin = 0;
};

// The name of a preference in cache keys ("zh-hans", "zh-hant", "zh-any", "ja", "ko", "default").
const char* LyricsPreferenceName(LyricsPreference preference);

// 0 simplified, 1 traditional, 5 not Chinese, for a language code such as "zh-TW" or "zh_Hant".
int ChineseVariantOf(std::string_view languageCode);

// Adds the Han, kana, Hangul and Latin code units of text to counts (each unit on its own).
void CountScripts(std::u16string_view text, LyricsScriptCounts& counts);

LyricsPreference LyricsScriptPreference(std::string_view artist, std::string_view title,
                                        std::string_view album, std::string_view languageCode);

// Higher is a better fit; synced text scores 1000 more than the same text untimed.
int ScoreLyricsText(std::string_view text, bool synced, LyricsPreference preference);

// Whether a text is good enough to end the online search.
bool MatchesLyricsPreference(std::string_view text, LyricsPreference preference);
