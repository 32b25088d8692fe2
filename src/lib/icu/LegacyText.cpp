#include "lib/icu/LegacyText.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "lib/icu/CodePage.h"
#include "lib/text/EuropeanText.h"

namespace zicu {

namespace {

uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

constexpr uint8_t kFirstC1 = 0x80, kLastC1 = 0x9F;  // control codes in ISO-8859-1
constexpr uint8_t kFirstLatin1Letter = 0xC0, kFirstLatin1Lower = 0xDF;
constexpr uint8_t kLatin1Times = 0xD7, kLatin1Divide = 0xF7;
// The letters Windows-1252 puts among ISO-8859-1's control codes: capitals Š Œ Ž Ÿ, lower-case
// ƒ š œ ž.
constexpr uint8_t kWesternCapitals[] = {0x8A, 0x8C, 0x8E, 0x9F};
constexpr uint8_t kWesternLowers[] = {0x83, 0x9A, 0x9C, 0x9E};
// Windows-1252 apostrophes and dots that stand inside a word: ‘ ’ ´ ·.
constexpr uint8_t kWesternJoiners[] = {0x91, 0x92, 0xB4, 0xB7};

template <size_t N>
bool OneOf(uint8_t c, const uint8_t (&set)[N]) {
  return std::find(std::begin(set), std::end(set), c) != std::end(set);
}

bool IsAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
// A letter of Windows-1252 beyond ASCII (ISO-8859-1's and the ones 1252 adds).
bool IsLatin1Letter(uint8_t c) {
  if (c < kFirstLatin1Letter) return OneOf(c, kWesternCapitals) || OneOf(c, kWesternLowers);
  return c != kLatin1Times && c != kLatin1Divide;
}
bool IsLatin1Lower(uint8_t c) {
  if (c < kFirstLatin1Letter) return OneOf(c, kWesternLowers);
  return c >= kFirstLatin1Lower && c != kLatin1Divide;
}

// Legacy bytes that make sense as ISO-8859-1 European text: no C1 control codes, and a Latin-1
// letter directly beside an ASCII letter.
bool ReadsAsEuropeanLatin1(std::string_view bytes) {
  if (std::any_of(bytes.begin(), bytes.end(),
                  [](char c) { return Byte(c) >= kFirstC1 && Byte(c) <= kLastC1; }))
    return false;
  return HasEuropeanLetterPair(bytes);
}

bool IsLatin1Capital(uint8_t c) { return IsLatin1Letter(c) && !IsLatin1Lower(c); }

constexpr uint8_t kLatin1SharpS = 0xDF;  // ß has no capital: capital words keep it

bool IsLatin1CapitalOrSharpS(uint8_t c) { return IsLatin1Capital(c) || c == kLatin1SharpS; }

// Whether a word goes on from bytes[from] to its end (an ASCII character that is no letter, or the
// end) in the case it started in. Lower case: ASCII letters and lower-case Latin-1 letters.
// Capital: ASCII capitals and Latin-1 capitals (or ß), never two Latin-1 bytes in a row, which GBK
// would take for one character.
bool WordKeepsCase(std::string_view bytes, size_t from, bool capitals) {
  for (size_t i = from; i < bytes.size(); ++i) {
    const uint8_t c = Byte(bytes[i]);
    if (c < 0x80) {
      if (!IsAsciiLetter(c)) return true;
      if (capitals && IsAsciiLower(c)) return false;
      continue;
    }
    if (!capitals && !(IsLatin1Letter(c) && IsLatin1Lower(c))) return false;
    if (capitals && (!IsLatin1CapitalOrSharpS(c) || Byte(bytes[i - 1]) >= 0x80)) return false;
  }
  return true;
}

// Whether the GBK double-byte reading of bytes[i], bytes[i + 1] at the start of a word is plainly
// a European word: a Latin-1 letter and an ASCII letter, as a capital and lower-case letters
// ("Über", "Édith", "Œuvre"), capitals throughout ("ÜBER", "ÉDITH", "ÇA"), or lower-case
// throughout ("écoute"); or two Latin-1 letters the word goes on from in ASCII letters ("Þór",
// "ÓÐINN", "ÄÄNI"; the caller checks the case of the whole word), where GBK would read a Chinese
// character glued to a Latin word.
bool ReadsAsEuropeanWordStart(std::string_view bytes, size_t i) {
  const uint8_t lead = Byte(bytes[i]), trail = Byte(bytes[i + 1]);
  if (!IsLatin1Letter(lead)) return false;
  if (IsLatin1Letter(trail)) return i + 2 < bytes.size() && IsAsciiLetter(Byte(bytes[i + 2]));
  if (!IsAsciiLetter(trail)) return false;
  if (IsLatin1Capital(lead)) return WordKeepsCase(bytes, i + 2, !IsAsciiLower(trail));
  return IsAsciiLower(trail) && WordKeepsCase(bytes, i + 2, false);
}

// The same inside a word, after an ASCII letter: a Latin-1 letter whose trail byte is an ASCII
// letter of the same case ("Cafés", "MÜLLER", "STRAßE"); two lower-case Latin-1 letters or two
// capitals followed by an ASCII letter of that case ("Canção", "HÄÄT", "GRÖßE"); a capital followed
// by a word going on in lower case ("McÉlan"); an apostrophe between two letters ("Don’t").
bool ReadsAsEuropeanMidWord(std::string_view bytes, size_t i) {
  const uint8_t lead = Byte(bytes[i]), trail = Byte(bytes[i + 1]);
  if (OneOf(lead, kWesternJoiners)) return IsAsciiLetter(trail);
  if (!IsLatin1Letter(lead)) return false;
  const bool next = i + 2 < bytes.size();
  if (IsAsciiLetter(trail)) {
    if (lead == kLatin1SharpS || IsLatin1Lower(lead) == IsAsciiLower(trail)) return true;
    return IsLatin1Capital(lead) && WordKeepsCase(bytes, i + 2, false);
  }
  // The word ends after the pair: "Hyvää", "Sää", "créé", "Kõõ".
  const bool wordEnds = !next || (Byte(bytes[i + 2]) < 0x80 && !IsAsciiLetter(Byte(bytes[i + 2])));
  if (IsLatin1Lower(lead) && IsLatin1Letter(trail) && IsLatin1Lower(trail))
    return wordEnds || IsAsciiLower(Byte(bytes[i + 2]));
  if (IsLatin1Capital(lead) && IsLatin1CapitalOrSharpS(trail)) {
    if (next && IsAsciiLetter(Byte(bytes[i + 2])) && !IsAsciiLower(Byte(bytes[i + 2]))) return true;
    // A word of capitals ending in the pair ("HYVÄÄ"): three ASCII capitals before it.
    return wordEnds && i >= 3 &&
           std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i - 3),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char c) { return Byte(c) >= 'A' && Byte(c) <= 'Z'; });
  }
  return false;
}

// Whether a GBK reading of the bytes takes an accented letter for the lead byte of a double-byte
// character where it is plainly European (the patterns above). Chinese text hardly ever makes
// them: the characters whose trail byte is an ASCII letter are rare or traditional ones, and a
// word of them does not go on in bytes that read as letters of one case; the two-capital pattern
// needs a Chinese character squeezed between two ASCII letters.
bool HasEuropeanGbkPair(std::string_view bytes) {
  for (size_t i = 0; i + 1 < bytes.size();) {
    if (Byte(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const bool afterLetter = i > 0 && IsAsciiLetter(Byte(bytes[i - 1]));
    const bool wordStart = i == 0 || (Byte(bytes[i - 1]) < 0x80 && !afterLetter);
    if (afterLetter && ReadsAsEuropeanMidWord(bytes, i)) return true;
    if (wordStart && ReadsAsEuropeanWordStart(bytes, i)) return true;
    i += 2;
  }
  return false;
}

// Whether no byte above 0x7F touches an ASCII letter: the accented parts are words of their own
// ("Éé", "Þú ert"), which read as well as one or more Chinese characters as European words.
bool HighBytesStandAlone(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (Byte(bytes[i]) < 0x80) continue;
    if (i > 0 && IsAsciiLetter(Byte(bytes[i - 1]))) return false;
    if (i + 1 < bytes.size() && IsAsciiLetter(Byte(bytes[i + 1]))) return false;
  }
  return true;
}

bool HasPrivateUse(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char16_t c) { return c >= 0xE000 && c <= 0xF8FF; });
}

// The scripts that write one word together: Chinese characters with kana or Hangul, and with
// Latin letters ("K歌"); Latin, Cyrillic and Greek never mix inside a word.
int WordScriptOf(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status)) return USCRIPT_INVALID_CODE;
  switch (script) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
      return USCRIPT_COMMON;
    default:
      return script;
  }
}

bool IsWordLetter(UChar32 c) {
  const int8_t type = u_charType(c);
  return u_isalpha(c) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool IsPunctuation(UChar32 c) { return u_ispunct(c); }

// Whether one word of letters is written as words of an alphabet are: in one script, in one case,
// capitalised or in two capitalised parts the second of which has three letters or more, no letter
// three times in a row.
bool WordReadsAsWord(std::u16string_view word) {
  int script = USCRIPT_COMMON;
  size_t cased = 0, capitals = 0, lastCapital = 0;
  bool lowerAfterEveryCapital = true, firstCapital = false;
  std::vector<bool> upper;
  for (size_t i = 0; i < word.size(); ++i) {
    const UChar32 c = word[i];
    const int s = WordScriptOf(c);
    if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED) {
      if (script != USCRIPT_COMMON && script != s) return false;
      script = s;
    }
    if (i >= 2 && word[i - 1] == c && word[i - 2] == c) return false;
    if (u_isupper(c) || u_istitle(c)) {
      upper.push_back(true);
    } else if (u_islower(c)) {
      upper.push_back(false);
    }
  }
  cased = upper.size();
  for (size_t i = 0; i < cased; ++i) {
    if (!upper[i]) continue;
    if (i == 0) firstCapital = true;
    ++capitals;
    lastCapital = i;
    if (i + 1 == cased || upper[i + 1]) lowerAfterEveryCapital = false;
  }
  if (capitals == 0 || capitals == cased) return true;
  if (!lowerAfterEveryCapital) return false;
  return capitals == 1 ? firstCapital : capitals == 2 && firstCapital && cased - lastCapital >= 3;
}

// Whether a text read through a code page reads as words of its alphabet: a letter beyond ASCII,
// every word as WordReadsAsWord says, no control, private or replacement character, no symbol
// touching a letter or standing inside a word, no two signs beyond ASCII together unless both are
// punctuation. "Привет мир" in Windows-1251 does; the same bytes read as Windows-1252
// ("Ïðèâåò ìèð") or GBK text read as 1251 ("ЖяАпПг") do not.
bool ReadsAsAlphabetWords(std::u16string_view text) {
  bool letterBeyondAscii = false;
  size_t start = 0;
  auto letterAt = [&](size_t i) { return i < text.size() && IsWordLetter(text[i]); };
  // A middle dot between two letters joins them into one word ("l·l"): its case counts whole.
  auto joinerAt = [&](size_t i) {
    return i < text.size() && text[i] == 0x00B7 && i > 0 && IsWordLetter(text[i - 1]) &&
           letterAt(i + 1);
  };
  for (size_t i = 0; i <= text.size(); ++i) {
    if (letterAt(i)) {
      letterBeyondAscii = letterBeyondAscii || text[i] >= 0x80;
      // One combining mark on a letter at most ("ế" in Vietnamese), never one on no letter.
      const int8_t type = u_charType(text[i]);
      if (type == U_NON_SPACING_MARK && (i == start || !u_isalpha(text[i - 1]))) return false;
      continue;
    }
    if (joinerAt(i)) continue;
    if (i > start && !WordReadsAsWord(text.substr(start, i - start))) return false;
    start = i + 1;
    if (i == text.size()) break;
    const char16_t c = text[i];
    if (c < 0x20 && c != u'\t') return false;
    if (c < 0x80) continue;
    if (u_iscntrl(c) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    if (u_isdigit(c) || u_isspace(c)) continue;
    const bool before = i > 0 && IsWordLetter(text[i - 1]);
    const bool after = letterAt(i + 1);
    if (!IsPunctuation(c) && (before || after)) return false;
    if (before && after && c != 0x2019) return false;
    const char16_t n = i + 1 < text.size() ? text[i + 1] : u' ';
    if (n >= 0x80 && !IsWordLetter(n) && !u_isspace(n) && !(IsPunctuation(c) && IsPunctuation(n)))
      return false;
  }
  return letterBeyondAscii;
}

// Whether a reading glues a character of another script than Latin to an ASCII letter ("Cafй",
// "ﾜber", "Don稚", "Seٌor"); the combining accents Vietnamese puts on a Latin letter excepted.
bool GluesOtherScriptToLatin(std::u16string_view text) {
  const auto asciiLetter = [&](size_t i) {
    return i < text.size() && text[i] < 0x80 && u_isalpha(text[i]);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80 || !(asciiLetter(i + 1) || (i > 0 && asciiLetter(i - 1)))) continue;
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(c, &status) == USCRIPT_LATIN) continue;
    if (c >= 0x0300 && c <= 0x036F && i > 0 && u_isalpha(text[i - 1])) continue;
    return true;
  }
  return false;
}

// Whether the GBK reading of the bytes holds a character beyond GB2312 (a lead or trail byte
// below 0xA1): the rare and traditional characters GBK added, which Chinese text of the mainland
// hardly needs and other double-byte code pages make of their common characters.
bool GbkNeedsExtension(std::string_view bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (Byte(bytes[i]) < 0x80) continue;
    if (Byte(bytes[i]) < 0xA1 || Byte(bytes[i + 1]) < 0xA1) return true;
    ++i;
  }
  return false;
}

bool HasRange(std::u16string_view text, char16_t first, char16_t last) {
  return std::any_of(text.begin(), text.end(),
                     [first, last](char16_t c) { return c >= first && c <= last; });
}

// Whether the reading of a double-byte code page (Japanese, Korean, Traditional Chinese) plainly
// is the text rather than GBK: GBK cannot read the bytes, or needs its rare characters for them,
// or the reading holds kana or Hangul, which are that page's own.
bool DoubleBytePagePlain(int page, std::string_view bytes, std::u16string_view reading, bool gbk) {
  if (!gbk || GbkNeedsExtension(bytes)) return true;
  if (page == 932) return HasRange(reading, 0x3041, 0x30FA);  // full-width kana
  if (page == 949) return HasRange(reading, 0xAC00, 0xD7A3);  // Hangul syllables
  return false;
}

// The system's legacy code page when it is neither GBK nor Windows-1252 (0 when it is one).
int OtherAnsiCodePage() {
  const int page = AnsiCodePage();
  return page == kCodePageGbk || page == kCodePageWestern ? 0 : page;
}

// The readings of legacy bytes and which of them the bytes support.
struct LegacyReadings {
  LegacyTextKind kind = LegacyTextKind::Ascii;
  std::u16string gbk;      // when GBK reads the bytes
  std::u16string western;  // Windows-1252 when it reads them as European words
  std::u16string ansi;     // the system's other code page when it reads them as its words
};

LegacyReadings ReadLegacy(std::string_view bytes) {
  LegacyReadings r;
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return Byte(c) < 0x80; })) return r;
  // A character of a user-defined area (what the code page gives byte 0xFF, for one) is no
  // Chinese text.
  const bool gbk = zicu::DecodeGbkStrict(bytes, r.gbk) && !HasPrivateUse(r.gbk);
  if (!gbk) r.gbk.clear();
  if (!zicu::DecodeStrict(zicu::kCodePageWestern, bytes, r.western) ||
      !ReadsAsEuropeanWords(r.western)) {
    r.western.clear();
  }
  // A system whose legacy code page is another (Cyrillic, Greek, Central European...) reads
  // through it what plainly reads as its words.
  if (const int other = OtherAnsiCodePage(); other != 0) {
    const bool doubleByte = other == 932 || other == 949 || other == kCodePageBig5;
    // Plain European words stay European where the page would glue a letter of another script
    // to a Latin word.
    const bool europeanPlain = !r.western.empty() && (!gbk || HasEuropeanGbkPair(bytes));
    if (zicu::DecodeStrict(other, bytes, r.ansi) && ReadsAsAlphabetWords(r.ansi) &&
        (!doubleByte || DoubleBytePagePlain(other, bytes, r.ansi, gbk)) &&
        !(europeanPlain && GluesOtherScriptToLatin(r.ansi))) {
      r.kind = LegacyTextKind::Ansi;
      return r;
    }
    r.ansi.clear();
  }
  const bool western = !r.western.empty();
  if (gbk && western) {
    if (HasEuropeanGbkPair(bytes)) {
      r.kind = LegacyTextKind::Western;
    } else {
      r.kind = HighBytesStandAlone(bytes) ? LegacyTextKind::Either : LegacyTextKind::Gbk;
    }
  } else if (gbk) {
    r.kind = LegacyTextKind::Gbk;
  } else if (western) {
    r.kind = LegacyTextKind::Western;
  } else {
    r.kind = LegacyTextKind::Other;
  }
  return r;
}

std::u16string Decode(std::string_view bytes, LegacyReadings r, LegacyLean lean) {
  std::u16string out;
  switch (r.kind) {
    case LegacyTextKind::Ascii:
      // ASCII reads the same in every code page; most texts are nothing else.
      out.assign(bytes.begin(), bytes.end());
      return out;
    case LegacyTextKind::Gbk:
      return std::move(r.gbk);
    case LegacyTextKind::Western:
      return std::move(r.western);
    case LegacyTextKind::Ansi:
      return std::move(r.ansi);
    case LegacyTextKind::Either:
      if (lean == LegacyLean::Gbk) return std::move(r.gbk);
      if (lean == LegacyLean::Western) return std::move(r.western);
      // What the system's legacy code page makes of it, as its other programs show it.
      if (AnsiCodePage() == kCodePageGbk) return std::move(r.gbk);
      if (AnsiCodePage() == kCodePageWestern) return std::move(r.western);
      if (DecodeAnsiStrict(bytes, out) && !HasPrivateUse(out)) return out;
      return std::move(r.western);
    case LegacyTextKind::Other:
      break;
  }
  if (!ReadsAsEuropeanLatin1(bytes) && DecodeAnsiStrict(bytes, out)) return out;
  out.clear();
  for (char c : bytes) out.push_back(static_cast<char16_t>(Byte(c)));
  return out;
}

bool Latin1Bytes(std::u16string_view text, std::string& bytes) {
  bytes.assign(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return false;
    bytes[i] = static_cast<char>(text[i]);
  }
  return true;
}

}  // namespace

LegacyTextKind ClassifyLegacyText(std::string_view bytes) { return ReadLegacy(bytes).kind; }

std::u16string DecodeLegacyText(std::string_view bytes, LegacyLean lean) {
  if (bytes.empty()) return {};
  return Decode(bytes, ReadLegacy(bytes), lean);
}

LegacyLean LegacyTagLean(std::span<const std::string_view> texts) {
  bool gbk = false, western = false, ansi = false;
  for (std::string_view text : texts) {
    const LegacyTextKind kind = ClassifyLegacyText(text);
    gbk = gbk || kind == LegacyTextKind::Gbk;
    western = western || kind == LegacyTextKind::Western;
    ansi = ansi || kind == LegacyTextKind::Ansi;
  }
  if (gbk && !western && !ansi) return LegacyLean::Gbk;
  if (western && !gbk && !ansi) return LegacyLean::Western;
  return LegacyLean::Ansi;
}

bool RereadLatin1AsLegacy(std::u16string_view text, LegacyLean lean, std::u16string& out) {
  std::string bytes;
  if (!Latin1Bytes(text, bytes)) return false;
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return Byte(c) < 0x80; })) return false;
  out = DecodeLegacyText(bytes, lean);
  return true;
}

bool GbkBehindLatin1(std::u16string_view text, std::u16string& gbk, LegacyLean lean) {
  std::string bytes;
  if (!Latin1Bytes(text, bytes)) return false;
  LegacyReadings r = ReadLegacy(bytes);
  if (r.kind != LegacyTextKind::Gbk &&
      !(r.kind == LegacyTextKind::Either && lean == LegacyLean::Gbk))
    return false;
  gbk = std::move(r.gbk);
  return true;
}

}  // namespace zicu
