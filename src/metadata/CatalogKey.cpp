#include "metadata/CatalogKey.h"

#include <algorithm>
#include <array>

#include "metadata/CreditChars.h"

namespace {

constexpr size_t kStrongLatinKeyLength = 6;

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
char16_t KeyUnit(char16_t c) {
  if (c == 0x00A0 || c == 0x3000) return 0;
  c = CreditChars::FoldFullwidth(c);
  if (c < 0x80) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    return (CreditChars::IsAsciiLower(c) || CreditChars::IsAsciiDigit(c)) ? c : 0;
  }
  c = CreditChars::Lower(c);
  return (CreditChars::IsCjkChar(c) || CreditChars::IsWideAlpha(c)) ? c : 0;
}

}  // namespace

std::u16string CatalogKey(std::u16string_view text) {
  std::u16string key;
  key.reserve(text.size());
  for (const char16_t c : text) {
    if (const char16_t k = KeyUnit(c)) key.push_back(k);
  }
  return key;
}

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

bool IsWeakCatalogKey(std::u16string_view key) {
  size_t cjk = 0;
  for (const char16_t c : key) cjk += CreditChars::IsCjkChar(c) ? 1 : 0;
  return cjk == 1 || (cjk == 0 && key.size() < kStrongLatinKeyLength);
}

bool IsGenericAlbumKey(std::u16string_view key) {
  return std::find(kGenericAlbumWords.begin(), kGenericAlbumWords.end(), key) !=
         kGenericAlbumWords.end();
}
