/*
 * Takes apart and rebuilds artist texts joined by kArtistJoin, recognises texts that name nobody,
 * and swaps an artist's name for the one that suits the interface language. A list is split into
 * trimmed pieces, each piece is looked up in the shared ArtistCatalog, one of the names found is
 * chosen by its script, and the pieces are joined again in their old order. A name the catalogue
 * gives nothing for passes through trimmed. No state is kept here between calls.
 */
#include "metadata/ArtistList.h"

#include <array>

#include "metadata/ArtistCatalog.h"
#include "metadata/CreditChars.h"
#include "metadata/DisplayTitle.h"

using namespace CreditChars;

namespace {

constexpr uint32_t kMinLatinName = 3;

// Compared with the whole text after lowering, so a Latin entry must be in lower case to match.
constexpr std::array<std::u16string_view, 15> kPlaceholderArtistNames = {
    u"unknown",  u"unknown artist", u"unknownartist", u"n/a",       u"na",
    u"none",     u"null",           u"artist",        u"no artist", u"noartist",
    u"untitled", u"未知",           u"未知歌手",      u"佚名",      u"无名氏"};

constexpr std::array<std::string_view, 4> kTraditionalChinesePrefixes = {"zh-tw", "zh-hk",
                                                                         "zh-hant", "zh-mo"};

bool IsPlaceholderChar(char16_t c) {
  switch (c) {
    case u'!':
    case u'#':
    case u'*':
    case u'+':
    case u'-':
    case u'.':
    case u'/':
    case u'=':
    case u'?':
    case u'\\':
    case u'_':
    case u'~':
    case 0x00B7:  // ·
    case 0x2013:  // –
    case 0x2014:  // —
    case 0xFF5E:  // ～
      return true;
    default:
      return IsWideSpace(c);
  }
}

// The CJK and Hangul cases accept ties and mixtures: two Han and two Latin letters still fit CJK.
// The Latin case is exclusive, so a single Han, kana or Hangul character rules a name out, as does
// a Latin count of 2.
bool FitsScript(const ScriptCounts& n, int32_t kind) {
  switch (kind) {
    case kScriptCjk:
      return n.han + n.kana >= 1 && n.han + n.kana >= n.latin && n.han + n.kana >= n.hangul;
    case kScriptHangul:
      return n.hangul >= 1 && n.hangul >= n.latin && n.hangul >= n.han;
    case kScriptLatin:
      return n.latin >= kMinLatinName && n.han == 0 && n.hangul == 0 && n.kana == 0;
    default:
      return false;
  }
}

}  // namespace

std::u16string JoinArtists(const std::vector<std::u16string>& names) {
  std::u16string out;
  for (const auto& name : names) {
    if (name.empty()) continue;
    if (!out.empty()) out += kArtistJoin;
    out += name;
  }
  return out;
}

std::vector<std::u16string> SplitArtistList(std::u16string_view text) {
  std::vector<std::u16string> out;
  const std::u16string_view t = TrimView(text);
  size_t pos = 0;
  // "A + B" gives "A" at pos 0, then "B" at pos 4; "A+B" stays one piece, since the blanks belong
  // to the separator. An empty text makes one pass and adds nothing.
  while (pos <= t.size()) {
    const size_t at = t.find(kArtistJoin, pos);
    const size_t end = at == std::u16string_view::npos ? t.size() : at;
    const std::u16string_view piece = TrimView(t.substr(pos, end - pos));
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::u16string_view::npos) break;
    pos = at + kArtistJoin.size();
  }
  return out;
}

std::u16string FirstArtist(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  const size_t at = t.find(kArtistJoin);
  return Trim(at == std::u16string_view::npos ? t : t.substr(0, at));
}

std::u16string PrimaryArtistName(std::u16string_view text) {
  const std::u16string first = FirstArtist(text);
  if (first.empty()) return {};
  std::vector<std::u16string> names = ArtistCatalog::Instance().AliasesOf(first);
  return names.empty() ? first : std::move(names.front());
}

bool IsPlaceholderArtist(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  if (t.empty()) return true;
  bool allMarks = true;
  for (const char16_t c : text) allMarks = allMarks && IsPlaceholderChar(c);
  if (allMarks) return true;
  // Digits alone count as no artist, so "1234" is a placeholder while "1234a" is not.
  bool allDigits = true;
  for (const char16_t c : t) allDigits = allDigits && IsAsciiDigit(c);
  if (allDigits) return true;
  const std::u16string lower = LowerText(t);
  for (const auto name : kPlaceholderArtistNames)
    if (lower == name) return true;
  return false;
}

bool IsTraditionalChineseUi(std::string_view languageCode) {
  // Lowered and hyphenated first because the prefixes are written that way: "zh_Hant_HK" becomes
  // "zh-hant-hk" and matches "zh-hant".
  std::string code(languageCode);
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c == '_') c = '-';
  }
  for (const auto prefix : kTraditionalChinesePrefixes)
    if (std::string_view(code).starts_with(prefix)) return true;
  return false;
}

std::u16string LocalizedArtistName(std::u16string_view name, std::string_view languageCode) {
  const std::u16string t = Trim(name);
  if (t.empty()) return t;
  const std::vector<std::u16string> names = ArtistCatalog::Instance().AliasesOf(t);
  if (names.empty()) return t;
  const int32_t kind = UiScriptKind(languageCode);
  if (kind == kScriptAny) return names.front();
  if (IsTraditionalChineseUi(languageCode)) {
    // The display name at index 0 is passed over in favour of a later, different name with Han
    // characters: {"乐队", "Band", "樂隊"} gives the third. Without one, the general choice below
    // decides.
    for (size_t i = 1; i < names.size(); ++i)
      if (CountScripts(names[i]).han > 0 && names[i] != names.front()) return names[i];
  }
  // Catalogue order decides among fitting names, so the display name wins whenever it fits.
  for (const auto& n : names)
    if (FitsScript(CountScripts(n), kind)) return n;
  size_t best = 0;
  int32_t bestScore = ScriptScore(names.front(), kind);
  for (size_t i = 1; i < names.size(); ++i) {
    const int32_t score = ScriptScore(names[i], kind);
    // Strictly greater, so the earlier name keeps a tie: scores 1, 4, 4 choose index 1.
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return names[best];
}

std::u16string LocalizedArtistList(std::u16string_view text, std::string_view languageCode) {
  std::vector<std::u16string> names = SplitArtistList(text);
  if (names.empty()) return LocalizedArtistName(text, languageCode);
  for (auto& n : names) n = LocalizedArtistName(n, languageCode);
  return JoinArtists(names);
}
