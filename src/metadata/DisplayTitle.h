#pragma once
// The title shown for a track, from its tag title and the title its location gives (for files the
// stem): track numbers, copy marks and leading artist credits removed, "artist - title" names
// split, noise words such as "live" or "伴奏" refused as titles, and of a title written in two
// languages the part whose script suits the interface language. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Script preference: 0 none, 1 Chinese or Japanese, 2 Korean, 3 Latin.
enum : int32_t {
  kScriptAny = 0,
  kScriptCjk = 1,
  kScriptHangul = 2,
  kScriptLatin = 3,
};

struct ScriptCounts {
  uint32_t han = 0;
  uint32_t kana = 0;
  uint32_t hangul = 0;
  uint32_t latin = 0;
};
ScriptCounts CountScripts(std::u16string_view text);

bool HasCjk(std::u16string_view text);
// Not empty once trimmed, ASCII digits only.
bool IsAllDigits(std::u16string_view text);
bool IsNoiseTitle(std::u16string_view text);
// "03 - Song" and "1.Song" lose their numbers; "03 Song" and "2046" keep them.
std::u16string StripLeadingTrackNumber(std::u16string_view text);
// "Song - Copy", "Song copy 2", "Song_copy3" give "Song".
std::u16string StripCopySuffix(std::u16string_view text);
// A file name made of an artist, a separator and a title. Both outputs are cleared first.
bool SplitArtistTitle(std::u16string_view text, std::u16string& artist, std::u16string& title);
// The title a file stem carries once its noise is removed; empty when nothing was removed.
std::u16string CleanTitleFromFileStem(std::u16string_view stem);
// How well a text suits a script kind; -1000000 for an empty text.
int32_t ScriptScore(std::u16string_view text, int32_t kind);
// The script kind of an interface language code ("zh-CN", "ko", "system", ...).
int32_t UiScriptKind(std::string_view languageCode);
// Of "English / 中文" or "Title (译名)", the part that suits the kind.
std::u16string PickScriptPart(std::u16string_view text, int32_t kind);
std::u16string BuildDisplayTitle(std::u16string_view tagTitle, std::u16string_view locationTitle,
                                 int32_t kind);
// The text without the leading artists, when there are artists and they lead it.
std::u16string StripArtistPrefix(const std::vector<std::u16string>& artists,
                                 std::u16string_view text);
