#pragma once
// The keys by which the artist catalogue compares names and album titles: fullwidth forms folded,
// lower-cased, and everything but letters, digits and CJK dropped, so "Ada Rune", "ADA-RUNE" and
// "ada rune" share one key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::u16string CatalogKey(std::u16string_view text);
// The same into a caller's buffer (its storage is reused).
void CatalogKeyInto(std::u16string_view text, std::u16string& key);

// A key with, for each key code unit, the index of the text code unit it came from.
struct PositionedKey {
  std::u16string key;
  std::vector<uint32_t> positions;
};
PositionedKey CatalogKeyWithPositions(std::u16string_view text);

// A key holding exactly one CJK code unit, or none and fewer than six code units. Weak keys name an
// artist only when looked up whole.
bool IsWeakCatalogKey(std::u16string_view key);
// Album keys never indexed: "live", "greatesthits", "album" and other words that name no album.
bool IsGenericAlbumKey(std::u16string_view key);
