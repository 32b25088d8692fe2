/*
 * Reduces names and album titles to comparison keys and judges how far a key can be trusted to
 * name something. KeyUnit decides the fate of one code unit, and the plain key, the
 * caller's-buffer key and the key with positions are all built from it, so the three agree unit
 * for unit. The two tests at the end expect a finished key, not raw text: capitals or spaces in
 * their input would make them answer wrongly.
 */
#include "metadata/CatalogKey.h"

#include <algorithm>
#include <array>

#include "metadata/CreditChars.h"

namespace {

// A key without CJK counts as weak below this length: five units are weak, six are not.
constexpr size_t kStrongLatinKeyLength = 6;

// Entries must already be in key form, lower-case and without spaces ("deluxeedition"), because
// they are compared with finished keys. IsGenericAlbumKey also relies on each starting with a to z
// and having at most 18 letters.
constexpr std::array<std::u16string_view, 48> kGenericAlbumWords = {u"live",
                                                                    u"deluxe",
                                                                    u"deluxeedition",
                                                                    u"soundtrack",
                                                                    u"originalsoundtrack",
                                                                    u"ost",
                                                                    u"hits",
                                                                    u"singles",
                                                                    u"collection",
                                                                    u"thecollection",
                                                                    u"anthology",
                                                                    u"remixes",
                                                                    u"remix",
                                                                    u"unplugged",
                                                                    u"mtvunplugged",
                                                                    u"gold",
                                                                    u"platinum",
                                                                    u"essential",
                                                                    u"theessential",
                                                                    u"complete",
                                                                    u"superhits",
                                                                    u"greatesthits",
                                                                    u"thebestof",
                                                                    u"bestof",
                                                                    u"thebest",
                                                                    u"debut",
                                                                    u"selftitled",
                                                                    u"ep",
                                                                    u"single",
                                                                    u"expandededition",
                                                                    u"remastered",
                                                                    u"remaster",
                                                                    u"specialedition",
                                                                    u"anniversaryedition",
                                                                    u"vol1",
                                                                    u"vol2",
                                                                    u"volume1",
                                                                    u"volume2",
                                                                    u"thealbum",
                                                                    u"album",
                                                                    u"mixtape",
                                                                    u"music",
                                                                    u"musics",
                                                                    u"songs",
                                                                    u"song",
                                                                    u"audio",
                                                                    u"audios",
                                                                    u"media"};

// The key code unit of one text code unit, or 0 when the unit leaves no trace in the key.
// The key unit of an ASCII character: lower-cased letters and digits; 0 for the rest.
constexpr std::array<char16_t, 128> kAsciiKeyUnits = [] {
  // Entries not set below stay 0, which KeyUnit's callers take as "drop this character", so
  // punctuation, blanks and control characters vanish from keys.
  std::array<char16_t, 128> t{};
  for (char16_t c = u'0'; c <= u'9'; ++c) t[c] = c;
  for (char16_t c = u'a'; c <= u'z'; ++c) t[c] = c;
  for (char16_t c = u'A'; c <= u'Z'; ++c) t[c] = static_cast<char16_t>(c + 32);
  return t;
}();

// ASCII is answered from the table. A fullwidth form goes through the table after folding, so
// U+FF21 becomes "A" and then "a", while a fullwidth "!" folds to a character the table drops.
// Other units are lower-cased before the last test and stay only as CJK or letters.
char16_t KeyUnit(char16_t c) {
  if (c < 0x80) return kAsciiKeyUnits[c];
  if (CreditChars::IsCjkChar(c)) return c;  // CJK has no case and always stays
  if (c == 0x00A0 || c == 0x3000) return 0;
  c = CreditChars::FoldFullwidth(c);
  if (c < 0x80) return kAsciiKeyUnits[c];
  c = CreditChars::Lower(c);
  return (CreditChars::IsCjkChar(c) || CreditChars::IsWideAlpha(c)) ? c : 0;
}

}  // namespace

std::u16string CatalogKey(std::u16string_view text) {
  std::u16string key;
  CatalogKeyInto(text, key);
  return key;
}

// Each result is written at key[n], but n moves on only for a nonzero unit, so the next unit
// overwrites a dropped one. For "AC-DC" the dash puts 0 at index 2, "D" replaces it, and the final
// resize cuts the key to four units. As n never passes the index being read, the first resize
// gives enough room.
void CatalogKeyInto(std::u16string_view text, std::u16string& key) {
  key.resize(text.size());
  size_t n = 0;
  for (const char16_t c : text) {
    const char16_t k = KeyUnit(c);
    key[n] = k;
    n += k != 0;
  }
  key.resize(n);
}

// Positions rise strictly and run parallel to the key: "A-B" gives "ab" with positions 0 and 2.
// StripLeadingArtist uses them to turn a match in the key back into a cut in the text.
PositionedKey CatalogKeyWithPositions(std::u16string_view text) {
  PositionedKey out;
  out.key.reserve(text.size());
  out.positions.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (const char16_t k = KeyUnit(text[i])) {
      out.key.push_back(k);
      out.positions.push_back(static_cast<uint32_t>(i));
    }
  }
  return out;
}

// A second CJK unit ends the count with false. With exactly one, length does not matter, so a long
// Latin key holding a single CJK unit is still weak. An empty key is weak too.
bool IsWeakCatalogKey(std::u16string_view key) {
  size_t cjk = 0;
  for (const char16_t c : key) {
    // The CJK ranges begin at 0x3040 or above, so the first comparison spares Latin text the range
    // tests.
    if (c >= 0x3040 && CreditChars::IsCjkChar(c) && ++cjk > 1) return false;
  }
  return cjk == 1 || (cjk == 0 && key.size() < kStrongLatinKeyLength);
}

bool IsGenericAlbumKey(std::u16string_view key) {
  // Every generic word is lower-case ASCII of at most 18 letters; most keys fail on their first
  // letter and length before the search.
  constexpr size_t kLongestWord = 18;
  // "live" sets bit 4 for the letter l. "lover" then fails on its length alone, while "love"
  // passes this filter and is turned down by the search.
  static constexpr auto kLengthsByFirst = [] {
    std::array<uint32_t, 26> lengths{};  // bit n: a word of n letters starts with the letter
    for (const std::u16string_view w : kGenericAlbumWords)
      lengths[w[0] - u'a'] |= uint32_t{1} << w.size();
    return lengths;
  }();
  // The word table is not in alphabetical order, and binary_search needs it to be, so a sorted
  // copy is made at compile time.
  static constexpr auto kSorted = [] {
    auto words = kGenericAlbumWords;
    std::sort(words.begin(), words.end());
    return words;
  }();
  // These bounds come first because the next line uses the first letter as an index and the length
  // as a shift count.
  if (key.empty() || key.size() > kLongestWord || key[0] < u'a' || key[0] > u'z') return false;
  if ((kLengthsByFirst[key[0] - u'a'] & (uint32_t{1} << key.size())) == 0) return false;
  return std::binary_search(kSorted.begin(), kSorted.end(), key);
}
