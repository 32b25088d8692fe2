/*
 * Chooses the title to show for a track from two sources: the tag's title and the file name's
 * stem. BuildDisplayTitle drives the work: it has CleanTitleFromFileStem cut a title out of the
 * stem, removes artist names from the front of both texts, then lets the script wanted by the UI
 * language settle which one wins. Stem cutting asks the artist catalogue first and falls back on
 * SplitArtistTitle, whose candidate cuts must all pass PairTest. ScriptScore is the common measure
 * for the later choices, both between the two titles and between the halves of a bilingual one.
 * The code keeps no state of its own between calls; only the catalogue instance is shared.
 */
#include "metadata/DisplayTitle.h"

#include <array>

#include "metadata/ArtistCatalog.h"
#include "metadata/CreditChars.h"
#include "metadata/CreditText.h"
#include "metadata/TrackArtists.h"

using namespace CreditChars;

namespace {

// Far below what real text can score: the heaviest penalty is 5 per code unit, so a title would
// need 200,000 units to sink this low.
constexpr int32_t kEmptyScore = -1000000;
constexpr size_t kMinSplitLength = 3;
// Artist limits in UTF-16 code units; a single CJK character in the name selects the tighter one.
constexpr size_t kMaxCjkArtist = 16;
constexpr size_t kMaxLatinArtist = 48;
constexpr size_t kMaxTrackNumberDigits = 3;
constexpr char16_t kEditionMark = u'版';

constexpr std::array<std::u16string_view, 55> kNoiseTitleWords = {
    u"remix",      u"mix",     u"live",      u"instrumental", u"inst",     u"karaoke", u"ost",
    u"ver",        u"version", u"edit",      u"acoustic",     u"piano",    u"cover",   u"remaster",
    u"remastered", u"radio",   u"extended",  u"reprise",      u"intro",    u"outro",   u"interlude",
    u"bonus",      u"demo",    u"unplugged", u"soundtrack",   u"theme",    u"movie",   u"tv",
    u"film",       u"mono",    u"stereo",    u"clean",        u"explicit", u"伴奏",    u"纯音乐",
    u"现场",       u"直播",    u"翻唱",      u"原版",         u"混音",     u"铃声",    u"消音",
    u"副歌",       u"前奏",    u"间奏",      u"完整版",       u"片头曲",   u"片尾曲",  u"插曲",
    u"主题曲",     u"钢琴版",  u"吉他版",    u"合唱版",       u"抖音版",   u"加速版"};

// Compared with the start of the lower-cased title. A trailing space makes the entry match a whole
// word only: "live " takes "Live in Paris" but not "Lively".
constexpr std::array<std::u16string_view, 46> kNoiseTitlePrefixes = {
    u"remix",    u"mix ",   u"live ",    u"live@", u"live at",   u"instrumental", u"karaoke",
    u"ver.",     u"ver ",   u"version",  u"edit ", u"acoustic",  u"piano ",       u"cover ",
    u"remaster", u"radio ", u"extended", u"intro", u"outro",     u"bonus ",       u"demo ",
    u"movie ",   u"tv ",    u"ost",      u"feat",  u"featuring", u"ft.",          u"ft ",
    u"伴奏",     u"纯音乐", u"现场",     u"翻唱",  u"钢琴",      u"吉他",         u"合唱",
    u"完整",     u"片头",   u"片尾",     u"主题",  u"插曲",      u"抖音",         u"官方",
    u"高清",     u"高音质", u"加速",     u"踩点"};

// Tried in this order over the whole text, so an earlier entry wins even when a later one occurs
// further left: "A_B - C" gives artist "A_B", not "A". The bare "_" is therefore last.
constexpr std::array<std::u16string_view, 12> kArtistTitleSeparators = {
    u" - ", u" – ", u" — ", u" － ", u"--", u"——", u"－－", u" _ ", u" / ", u"｜", u" | ", u"_"};

constexpr std::array<std::u16string_view, 7> kScriptPartSeparators = {u" / ",  u" | ", u"／", u"｜",
                                                                      u" \\ ", u" – ", u" — "};

bool IsHan(char16_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

// The accepted (artist, title) of a candidate split, or false.
bool PairTest(std::u16string_view artistPart, std::u16string_view titlePart, std::u16string& artist,
              std::u16string& title) {
  // The outputs are written only once every test has passed, so a rejected candidate leaves them
  // untouched for the next try.
  std::u16string a = Trim(StripLeadingTrackNumber(artistPart));
  std::u16string t = Trim(StripCopySuffix(StripLeadingTrackNumber(titlePart)));
  // A bare track number survives the stripping above, because digits with nothing after them are
  // kept; the all-digits test is what stops "03" from becoming an artist.
  if (a.empty() || t.empty() || IsAllDigits(a) || IsNoiseTitle(a) || IsNoiseTitle(t)) return false;
  if (a.size() > (HasCjk(a) ? kMaxCjkArtist : kMaxLatinArtist)) return false;
  artist = std::move(a);
  title = std::move(t);
  return true;
}

// The score-based choice between two parts of a text; empty when neither wins.
std::u16string_view PickByParentheses(std::u16string_view t, char16_t open, char16_t close,
                                      int32_t kind) {
  const size_t o = t.find(open);
  if (o == std::u16string_view::npos || o == 0) return {};
  const size_t c = t.find(close, o + 1);
  if (c == std::u16string_view::npos || c == o + 1) return {};
  const std::u16string_view outer = TrimView(t.substr(0, o));
  const std::u16string_view inner = TrimView(t.substr(o + 1, c - o - 1));
  if (outer.empty() || inner.empty()) return {};
  const int32_t so = ScriptScore(outer, kind);
  const int32_t si = ScriptScore(inner, kind);
  const int32_t sw = ScriptScore(t, kind);
  // A part must score strictly more than the whole text, so brackets are dropped only when the
  // other part counts against the wanted script. For Latin, "夜曲 (Nocturne)" scores -10 outside, 48
  // inside and 38 as a whole, giving "Nocturne"; "Song (Live)" scores 24, 24 and 48 and stays
  // whole.
  if (so > sw && so >= si) return outer;
  if (si > sw && so < si) return inner;
  return {};
}

}  // namespace

// Each code unit falls into at most one class; digits, spaces and punctuation count in none and so
// never move a script-based score.
ScriptCounts CountScripts(std::u16string_view text) {
  ScriptCounts n;
  for (const char16_t c : text) {
    if (IsHan(c)) {
      ++n.han;
    } else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9D)) {
      ++n.kana;
    } else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
               (c >= 0x3130 && c <= 0x318F)) {
      ++n.hangul;
    } else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
               (c >= 0x00C0 && c <= 0x024F) || (c >= 0x1E00 && c <= 0x1EFF)) {
      ++n.latin;
    }
  }
  return n;
}

// Narrower than CountScripts: halfwidth kana and separate Hangul jamo do not count here.
bool HasCjk(std::u16string_view text) {
  for (const char16_t c : text) {
    if (IsHan(c) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF)) return true;
  }
  return false;
}

bool IsAllDigits(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  if (t.empty()) return false;
  for (const char16_t c : t)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

bool IsNoiseTitle(std::u16string_view text) {
  std::u16string_view t = TrimView(text);
  if (t.empty()) return false;
  if (t.size() >= 2) {
    const char16_t first = t.front(), last = t.back();
    // One enclosing pair is removed, so "[Live]" is judged as "Live".
    if ((first == u'(' && last == u')') || (first == u'[' && last == u']') ||
        (first == 0x3010 && last == 0x3011)) {
      t = TrimView(t.substr(1, t.size() - 2));
      if (t.empty()) return false;
    }
  }
  // Any text of two units or more ending in this mark is taken as an edition name, listed or not.
  if (t.size() >= 2 && t.back() == kEditionMark) return true;
  const std::u16string lower = LowerText(t);
  for (const auto word : kNoiseTitleWords)
    if (lower == word) return true;
  for (const auto prefix : kNoiseTitlePrefixes)
    if (std::u16string_view(lower).starts_with(prefix)) return true;
  return false;
}

std::u16string StripLeadingTrackNumber(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  size_t digits = 0;
  while (digits < t.size() && IsAsciiDigit(t[digits])) ++digits;
  // Four or more digits are kept, so a title starting with a year such as "1984" is not cut, and
  // neither is a text that is nothing but digits.
  if (digits < 1 || digits > kMaxTrackNumberDigits || digits == t.size()) return std::u16string(t);
  size_t run = digits;
  bool marked = false;
  for (; run < t.size(); ++run) {
    const char16_t c = t[run];
    const bool mark = c == u'.' || c == u'_' || IsDash(c);
    if (!mark && c != 0x00B7 && !IsWideSpace(c)) break;
    marked = marked || mark;
  }
  // Spaces and middle dots alone do not make a track number: "99 Balloons" stays whole, while
  // "03.Song" gives "Song". A number followed only by separators gives an empty string, which
  // callers must check for.
  if (!marked) return std::u16string(t);
  return Trim(t.substr(run));
}

std::u16string StripCopySuffix(std::u16string_view text) {
  return StripCopyMark(text, CopyMarkRule::Title);
}

bool SplitArtistTitle(std::u16string_view text, std::u16string& artist, std::u16string& title) {
  // Cleared up front so that a false return leaves both outputs empty.
  artist.clear();
  title.clear();
  const std::u16string_view t = TrimView(text);
  if (t.size() < kMinSplitLength) return false;
  const auto bracketed = [&](char16_t open, char16_t close) {
    if (t.front() != open) return false;
    const size_t end = t.find(close);
    // Requires at least one unit between the brackets. A pair that PairTest refuses, such as
    // "【Live】Song" with its noise word as artist, falls through to the separators below.
    if (end == std::u16string_view::npos || end < 2) return false;
    return PairTest(t.substr(1, end - 1), t.substr(end + 1), artist, title);
  };
  if (bracketed(0x3010, 0x3011) || bracketed(u'[', u']')) return true;

  for (const auto sep : kArtistTitleSeparators) {
    // Every occurrence is tried from left to right. In "03 - Ada - Song" the first dash offers the
    // artist "03", which PairTest refuses, so the search moves on to the second.
    for (size_t at = t.find(sep); at != std::u16string_view::npos; at = t.find(sep, at + 1)) {
      if (at == 0) continue;
      const std::u16string_view after = t.substr(at + sep.size());
      if (sep == u"_" && StripCopySuffix(after).empty()) continue;
      if (PairTest(t.substr(0, at), after, artist, title)) return true;
    }
  }

  // Last resort, a single dash without spaces. The bounds leave a unit on each side, which keeps
  // the neighbour checks in range; those checks skip runs of dashes.
  for (size_t i = 1; i + 2 <= t.size(); ++i) {
    if (!IsDash(t[i]) || IsDash(t[i - 1]) || IsDash(t[i + 1])) continue;
    const std::u16string_view before = t.substr(0, i);
    const std::u16string_view after = t.substr(i + 1);
    // Hyphens are ordinary inside Latin names, so the left side must hold CJK. The right side must
    // too, unless it carries a copy mark.
    if (!HasCjk(before)) continue;
    if (!HasCjk(after) && StripCopySuffix(after) == TrimView(after)) continue;
    if (PairTest(before, after, artist, title)) return true;
  }
  return false;
}

// Goes from the surest evidence to the weakest: known artists, then an artist and title pattern,
// then a track number. An empty result means nothing could be separated, as for a plain "Song",
// and BuildDisplayTitle relies on that to fall back.
std::u16string CleanTitleFromFileStem(std::u16string_view stem) {
  const std::u16string_view t = TrimView(stem);
  if (t.empty()) return {};
  const CreditAnalysis credit = ArtistCatalog::Instance().AnalyzeCredit(t);
  if (!credit.artists.empty()) {
    if (!credit.remainder.empty()) return StripCopySuffix(credit.remainder);
    const std::u16string rest = StripLeadingArtist(t, credit.artists);
    // An unchanged text means no artist stood at the front, so the pattern rules still get their
    // turn.
    if (!rest.empty() && rest != t) return StripCopySuffix(rest);
  }
  std::u16string artist, title;
  if (SplitArtistTitle(t, artist, title)) return title;
  const std::u16string unnumbered = StripLeadingTrackNumber(t);
  if (unnumbered != t && !unnumbered.empty()) return StripCopySuffix(unnumbered);
  return {};
}

// Weighs wanted script against unwanted, so the result can be negative: for CJK, "夜曲 Nocturne"
// gives 2*8 - 8*3 = -8. Kinds without a case of their own score by length.
int32_t ScriptScore(std::u16string_view text, int32_t kind) {
  if (text.empty()) return kEmptyScore;
  const ScriptCounts n = CountScripts(text);
  const auto han = static_cast<int32_t>(n.han), kana = static_cast<int32_t>(n.kana),
             hangul = static_cast<int32_t>(n.hangul), latin = static_cast<int32_t>(n.latin);
  switch (kind) {
    case kScriptCjk:
      return 8 * han + 6 * kana + 2 * hangul - 3 * latin;
    case kScriptHangul:
      return 2 * han + 8 * hangul - 3 * latin - kana;
    case kScriptLatin:
      return 6 * latin - 3 * kana - 5 * han - 5 * hangul;
    default:
      return static_cast<int32_t>(text.size());
  }
}

int32_t UiScriptKind(std::string_view languageCode) {
  std::string code(languageCode);
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const std::string_view v(code);
  if (v.empty() || v == "system") return kScriptAny;
  // Only the start of the code is compared, so region and script suffixes do not matter. Languages
  // not listed here are treated as Latin.
  if (v.starts_with("zh") || v.starts_with("ja")) return kScriptCjk;
  if (v.starts_with("ko")) return kScriptHangul;
  return kScriptLatin;
}

std::u16string PickScriptPart(std::u16string_view text, int32_t kind) {
  const std::u16string_view t = TrimView(text);
  if (kind == kScriptAny || t.empty()) return std::u16string(t);
  for (const auto sep : kScriptPartSeparators) {
    const size_t at = t.find(sep);
    if (at == std::u16string_view::npos || at < 1 || at + sep.size() >= t.size()) continue;
    const std::u16string_view left = TrimView(t.substr(0, at));
    const std::u16string_view right = TrimView(t.substr(at + sep.size()));
    if (left.empty() || right.empty()) continue;
    const int32_t sl = ScriptScore(left, kind);
    const int32_t sr = ScriptScore(right, kind);
    const int32_t sw = ScriptScore(t, kind);
    // The better half needs only to equal the whole, unlike in PickByParentheses, so a half
    // without letters is dropped: for Latin, "Nocturne / 12" scores 48 against 48 and gives
    // "Nocturne". "Love / Hatred" scores 24 and 36 against 60 and stays whole.
    if (sr < sl && sl >= sw) return std::u16string(left);
    if (sl < sr && sr >= sw) return std::u16string(right);
  }
  std::u16string_view part = PickByParentheses(t, u'(', u')', kind);
  if (part.empty()) part = PickByParentheses(t, 0xFF08, 0xFF09, kind);
  return std::u16string(part.empty() ? t : part);
}

std::u16string StripArtistPrefix(const std::vector<std::u16string>& artists,
                                 std::u16string_view text) {
  if (artists.empty() || text.empty()) return std::u16string(text);
  std::u16string stripped = StripLeadingArtist(text, artists);
  // Compared with the trimmed text, so that a difference in outer spaces alone does not count as a
  // cut; the caller then gets its text back unchanged.
  return stripped != TrimView(text) ? stripped : std::u16string(text);
}

std::u16string BuildDisplayTitle(std::u16string_view tagTitle, std::u16string_view locationTitle,
                                 int32_t kind) {
  std::u16string t = Trim(tagTitle);
  const std::u16string s = Trim(locationTitle);
  // A tag that merely repeats the file name adds nothing, so it is dropped to let the cleaned stem
  // win. The text is not lost: s remains the final fallback.
  if (!t.empty() && !s.empty() && EqualsNoCase(t, s)) t.clear();
  std::u16string c = Trim(CleanTitleFromFileStem(s));
  const std::vector<std::u16string> artists = GuessArtistsFromStem(s);
  // Only a name the file name plainly gives cuts the tag's title: a short guess ("a" of the
  // stem a_b__c_) would eat the front of a title such as a<b>:c?.
  std::vector<std::u16string> named;
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  for (const std::u16string& a : artists)
    if (!catalog.IsWeakName(a)) named.push_back(a);
  t = StripArtistPrefix(named, t);
  // The stem's own title is cut with every guessed artist, weak ones included, since the guesses
  // come from that same stem.
  c = StripArtistPrefix(artists, c);
  // Second chance when cleaning found no title or the cut above used it up: the artists are
  // removed from the raw stem, and the result counts only if something was really cut.
  if (c.empty() && !s.empty() && !artists.empty()) {
    std::u16string x = StripArtistPrefix(artists, s);
    if (x != s) c = std::move(x);
  }
  std::u16string choice;
  if (kind == kScriptAny) {
    if (!t.empty()) {
      choice = std::move(t);
    } else if (!c.empty()) {
      choice = std::move(c);
    } else {
      return s;
    }
  } else if (!t.empty() && !c.empty()) {
    // The file name's title is another version of the tag's only when the name says whose song
    // it is ("Artist - Title"); a stem that merely lost its track number ("04-japan") never
    // outweighs the tag's title, whatever its script.
    const bool rival = !named.empty() && ScriptScore(t, kind) < ScriptScore(c, kind);
    // For CJK, with an artist named, a tag "Nocturne" scores -24 and a file title "夜曲" 16, so the
    // file name wins. Equal scores keep the tag.
    choice = rival ? std::move(c) : std::move(t);
  } else if (!t.empty() || !c.empty()) {
    choice = t.empty() ? std::move(c) : std::move(t);
  } else {
    choice = s;
  }
  // Runs on the winner whatever its source, so a bilingual tag title or raw stem is still reduced
  // to the half in the wanted script.
  return Trim(PickScriptPart(choice, kind));
}
