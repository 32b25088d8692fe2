/*
 * Decides which script a track's lyrics should be in and measures how well a candidate text meets
 * that wish. Both halves count UTF-16 units per script; for the two Chinese variants a list of
 * marker characters, which differ between simplified and traditional writing, is counted as well.
 * The choice comes from the artist's region if the catalogue knows it, otherwise from the
 * characters of the tags, and the interface language only selects the Chinese variant. Scoring
 * ranks texts against each other, while matching gives a yes or no. All functions work without
 * shared mutable state.
 */
#include "services/LyricsScript.h"

#include "lib/text/Utf.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/ArtistList.h"

namespace {

// The same common words in simplified and in traditional form, position by position.
constexpr std::u16string_view kSimplifiedMarkers =
    u"们这说为后过时会对个来没听让爱与并从当开关东车长门问风飞马鱼鸟国学点体实发经总还么语词乐欢着";
constexpr std::u16string_view kTraditionalMarkers =
    u"們這說為後過時會對個來沒聽讓愛與並從當開關東車長門問風飛馬魚鳥國學點體實發經總還麼語詞樂歡著";
// The markers all lie at or above this unit, so Latin text and kana skip both searches.
constexpr char16_t kFirstMarkerUnit = 0x4E00;

constexpr int kSyncedBonus = 1000;
constexpr int kMinPreferredUnits = 2;  // kana or Hangul units that decide a preference
constexpr int kMinHanForChinese = 4;   // Han units that make a text Chinese enough to stop on
constexpr int kMinHangulForKorean = 4;

struct ScriptRange {
  char16_t first;
  char16_t last;
};
// Both ends of each range are included. Han characters outside the 16-bit range arrive as
// surrogate pairs, fall into none of these ranges and are not counted.
constexpr ScriptRange kHanRanges[] = {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}};
constexpr ScriptRange kKanaRanges[] = {{0x3040, 0x30FF}, {0x31F0, 0x31FF}};
constexpr ScriptRange kHangulRanges[] = {{0xAC00, 0xD7AF}, {0x1100, 0x11FF}};

template <size_t N>
bool InRanges(char16_t c, const ScriptRange (&ranges)[N]) {
  for (const ScriptRange& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

struct MarkerCounts {
  int simplified = 0;
  int traditional = 0;
  bool Any() const { return simplified + traditional > 0; }
};

MarkerCounts CountMarkers(std::u16string_view text) {
  MarkerCounts m;
  for (const char16_t c : text) {
    if (c < kFirstMarkerUnit) continue;
    if (kSimplifiedMarkers.find(c) != std::u16string_view::npos) {
      ++m.simplified;
    } else if (kTraditionalMarkers.find(c) != std::u16string_view::npos) {
      ++m.traditional;
    }
  }
  return m;
}

// Whether the Chinese variant of a text suits ZhHans or ZhHant (within one marker).
bool VariantMatches(const MarkerCounts& m, LyricsPreference preference) {
  // Without markers nothing speaks against either variant, so the text passes. With ZhHans, 5
  // simplified and 6 traditional markers still match; 5 and 7 do not.
  if (!m.Any()) return true;
  if (preference == LyricsPreference::ZhHans) return m.traditional <= m.simplified + 1;
  return m.simplified <= m.traditional + 1;
}

}  // namespace

const char* LyricsPreferenceName(LyricsPreference preference) {
  switch (preference) {
    case LyricsPreference::ZhHans:
      return "zh-hans";
    case LyricsPreference::ZhHant:
      return "zh-hant";
    case LyricsPreference::ZhAny:
      return "zh-any";
    case LyricsPreference::Ja:
      return "ja";
    case LyricsPreference::Ko:
      return "ko";
    case LyricsPreference::Default:
      break;
  }
  return "default";
}

int ChineseVariantOf(std::string_view languageCode) {
  std::string code(languageCode);
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  // The code must begin with "zh" after lower-casing and turning '_' into '-'. A region decides
  // before the script name, and a bare "zh" ends up as simplified.
  if (code.rfind("zh", 0) != 0) return kNotChinese;
  for (const char* region : {"tw", "hk", "mo"}) {
    if (code.find(region) != std::string::npos) return kChineseTraditional;
  }
  if (code.size() > 3 && code.find("hant") != std::string::npos) return kChineseTraditional;
  return kChineseSimplified;
}

void CountScripts(std::u16string_view text, LyricsScriptCounts& counts) {
  for (const char16_t c : text) {
    if (InRanges(c, kHanRanges)) {
      ++counts.han;
    } else if (InRanges(c, kKanaRanges)) {
      ++counts.kana;
    } else if (InRanges(c, kHangulRanges)) {
      ++counts.hangul;
    } else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      ++counts.latin;
    }
  }
}

LyricsPreference LyricsScriptPreference(std::string_view artist, std::string_view title,
                                        std::string_view album, std::string_view languageCode) {
  const int variant = ChineseVariantOf(languageCode);
  const LyricsPreference chinese = variant == kChineseTraditional  ? LyricsPreference::ZhHant
                                   : variant == kChineseSimplified ? LyricsPreference::ZhHans
                                                                   : LyricsPreference::ZhAny;
  const std::u16string wideArtist = Utf8ToWide(artist);
  // A known region settles the matter before any character is counted, so a Japanese artist with a
  // title in Latin letters still gets Ja. Other regions fall through to the counts.
  if (!wideArtist.empty()) {
    const ArtistCatalog& catalog = ArtistCatalog::Instance();
    std::u16string name = FirstArtist(wideArtist);
    if (!name.empty()) {
      std::vector<std::u16string> aliases = catalog.AliasesOf(name);
      // The first alias, if there is one, replaces the name for the region query.
      if (!aliases.empty()) name = std::move(aliases.front());
    }
    const std::string region = catalog.Region(name.empty() ? wideArtist : name);
    if (region == "zh") return chinese;
    if (region == "ja") return LyricsPreference::Ja;
    if (region == "ko") return LyricsPreference::Ko;
    if (region == "en") return LyricsPreference::Default;
  }
  LyricsScriptCounts counts;
  CountScripts(Utf8ToWide(title), counts);
  CountScripts(wideArtist, counts);
  CountScripts(Utf8ToWide(album), counts);
  const int h = counts.han;
  const int k = counts.kana;
  const int g = counts.hangul;
  // Hangul must at least equal the other two scripts, but two kana are enough however many Han
  // there are, since Japanese mixes both. With 5 Han, 2 kana give Ja, 1 kana gives Default and
  // none gives the Chinese preference.
  if (g >= kMinPreferredUnits && g >= k && g >= h) return LyricsPreference::Ko;
  if (k >= kMinPreferredUnits) return LyricsPreference::Ja;
  if (h < kMinPreferredUnits || k == 1) return LyricsPreference::Default;
  return chinese;
}

int ScoreLyricsText(std::string_view text, bool synced, LyricsPreference preference) {
  if (text.empty()) return kLyricsScoreNone;
  const std::u16string wide = Utf8ToWide(text);
  LyricsScriptCounts c;
  CountScripts(wide, c);
  const int base = synced ? kSyncedBonus : 0;
  switch (preference) {
    case LyricsPreference::ZhAny:
    case LyricsPreference::ZhHans:
    case LyricsPreference::ZhHant: {
      // For ZhHans, a synced text with 50 Han units, 8 simplified and 1 traditional marker scores
      // 1000 + 200 + 70 = 1270; for ZhHant the same text scores 1130.
      int score = base + 4 * c.han - 6 * c.kana - 6 * c.hangul;
      if (preference == LyricsPreference::ZhAny) return score;
      const MarkerCounts m = CountMarkers(wide);
      if (m.Any()) {
        const int lead = m.simplified - m.traditional;
        score += preference == LyricsPreference::ZhHans ? 10 * lead : -10 * lead;
      }
      return score;
    }
    case LyricsPreference::Ja: {
      int score = base + 2 * c.han + 8 * c.kana - 8 * c.hangul;
      // Mostly Latin text, such as romanised lyrics, loses one point per letter: 10 Han, 20 kana
      // and 100 letters give 20 + 160 - 100 = 80 untimed.
      if (c.latin > c.kana + c.han) score -= c.latin;
      return score;
    }
    case LyricsPreference::Ko: {
      int score = base + 8 * c.hangul - 4 * c.kana;
      // Han units cost nothing until they exceed twice the Hangul: 10 Hangul and 30 Han give 80 -
      // 30 = 50.
      if (c.han > 2 * c.hangul) score -= c.han;
      return score;
    }
    case LyricsPreference::Default:
      break;
  }
  return base + 2 * c.latin - 3 * (c.han + c.kana + c.hangul);
}

bool MatchesLyricsPreference(std::string_view text, LyricsPreference preference) {
  if (preference == LyricsPreference::Default) return true;
  const std::u16string wide = Utf8ToWide(text);
  // The two variants are judged by markers alone, without a minimum number of Han units.
  if (preference == LyricsPreference::ZhHans || preference == LyricsPreference::ZhHant) {
    return VariantMatches(CountMarkers(wide), preference);
  }
  LyricsScriptCounts c;
  CountScripts(wide, c);
  switch (preference) {
    case LyricsPreference::ZhAny:
      return c.han >= kMinHanForChinese;
    case LyricsPreference::Ja:
      // Lyrics written wholly in Han characters also pass for Japanese, provided there are at
      // least 4 and no Hangul.
      return c.kana >= kMinPreferredUnits || (c.han >= kMinHanForChinese && c.hangul == 0);
    case LyricsPreference::Ko:
      return c.hangul >= kMinHangulForKorean;
    default:
      return true;
  }
}
