#include "lib/icu/LegacyText.h"

#include <algorithm>
#include <iterator>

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
  if (IsLatin1Lower(lead) && IsLatin1Letter(trail) && IsLatin1Lower(trail))
    return next && IsAsciiLower(Byte(bytes[i + 2]));
  if (IsLatin1Capital(lead) && IsLatin1CapitalOrSharpS(trail))
    return next && IsAsciiLetter(Byte(bytes[i + 2])) && !IsAsciiLower(Byte(bytes[i + 2]));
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

// The two readings of legacy bytes and which of them the bytes support.
struct LegacyReadings {
  LegacyTextKind kind = LegacyTextKind::Ascii;
  std::u16string gbk;      // when GBK reads the bytes
  std::u16string western;  // Windows-1252 when it reads them as European words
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

}  // namespace

LegacyTextKind ClassifyLegacyText(std::string_view bytes) { return ReadLegacy(bytes).kind; }

std::u16string DecodeLegacyText(std::string_view bytes, LegacyLean lean) {
  std::u16string out;
  if (bytes.empty()) return out;
  LegacyReadings r = ReadLegacy(bytes);
  switch (r.kind) {
    case LegacyTextKind::Ascii:
      // ASCII reads the same in every code page; most texts are nothing else.
      out.assign(bytes.begin(), bytes.end());
      return out;
    case LegacyTextKind::Gbk:
      return std::move(r.gbk);
    case LegacyTextKind::Western:
      return std::move(r.western);
    case LegacyTextKind::Either:
      if (lean == LegacyLean::Gbk) return std::move(r.gbk);
      if (lean == LegacyLean::Western) return std::move(r.western);
      // What the system's legacy code page makes of it, as its other programs show it.
      if (AnsiCodePage() == kCodePageGbk) return std::move(r.gbk);
      if (AnsiCodePage() == kCodePageWestern) return std::move(r.western);
      if (DecodeAnsiStrict(bytes, out)) return out;
      return std::move(r.western);
    case LegacyTextKind::Other:
      break;
  }
  if (!ReadsAsEuropeanLatin1(bytes) && DecodeAnsiStrict(bytes, out)) return out;
  out.clear();
  for (char c : bytes) out.push_back(static_cast<char16_t>(Byte(c)));
  return out;
}

bool GbkBehindLatin1(std::u16string_view text, std::u16string& gbk) {
  std::string bytes(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return false;
    bytes[i] = static_cast<char>(text[i]);
  }
  LegacyReadings r = ReadLegacy(bytes);
  if (r.kind != LegacyTextKind::Gbk) return false;
  gbk = std::move(r.gbk);
  return true;
}

}  // namespace zicu
