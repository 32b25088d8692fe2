#pragma once
// Text rules for artist credits: tag fields that join artists with "feat." or "&", folder names
// that wrap a year, an artist and a format word in brackets and dashes, file stems that mix track
// numbers, artists, titles and copy marks. These cut such text into candidate names and tell the
// tokens that can never be an artist. None consults the catalogue; all are pure, on any thread.

#include <string>
#include <string_view>
#include <vector>

// One to three ASCII digits once trimmed.
bool IsShortNumber(std::u16string_view text);
// The comparison key of a token: letters, digits and CJK only, fullwidth folded, lower-cased.
std::u16string TokenKey(std::u16string_view text);
// A key that is a year 1900..2100 or a valid YYYYMMDD date in those years.
bool LooksLikeDate(std::u16string_view key);
// Dates, disc, side and volume numbers, format and edition words: never an artist.
bool IsJunkArtistToken(std::u16string_view text);
// "feat", "ft", "featuring", "vs" or "with", dots, case and fullwidth forms aside.
bool IsCreditKeyword(std::u16string_view text);
// A URL or a bare host name such as "music-site.com".
bool LooksLikeWebAddress(std::u16string_view text);

// The two flavours of copy-mark removal ("Song - Copy", "Song copy 2").
enum class CopyMarkRule {
  Title,   // dashes of every kind cut before the mark
  Credit,  // fullwidth forms folded; "－" not cut
};
std::u16string StripCopyMark(std::u16string_view text, CopyMarkRule rule);
inline std::u16string StripCreditCopySuffix(std::u16string_view text) {
  return StripCopyMark(text, CopyMarkRule::Credit);
}
bool HasCopySuffix(std::u16string_view text);
// A copy mark, a CJK code unit, or eight code units or more.
bool LooksLikeTitle(std::u16string_view text);

// "03 - Name" -> "Name": up to three leading digits followed by separators holding a dot,
// underscore or dash.
std::u16string StripCreditTrackNumber(std::u16string_view text);
// Separator characters removed from both ends, "_" turned into spaces, trimmed: "(Live)" -> "Live".
// A closing bracket whose opening bracket stays in the text is kept: "Song (Live)" stays whole.
std::u16string StripSeparatorChars(std::u16string_view text);
// The same with the joiner characters ("&", "+", "、" ...) as well.
std::u16string CleanCreditToken(std::u16string_view text);

// Splits a credit at " feat. ", "&", "/", "、" and the other separators: "A feat. B & C" gives A,
// B, C. "A+" and "A+1" stay whole.
std::vector<std::u16string> SplitCreditBySeparators(std::u16string_view text);
// Splits a folder or file name at " - ", "--", " / " and the like, after a leading "【...】" and
// "[...]": "【Live】Artist - Title" gives Live, Artist, Title.
std::vector<std::u16string> SplitTitleSegments(std::u16string_view text);

// Removes the given artists from the front of a text by catalogue keys: with Ada Rune and Lara,
// "Ada Rune & Lara - Song" gives "Song"; "Ada Runes" stays whole.
std::u16string StripLeadingArtist(std::u16string_view text,
                                  const std::vector<std::u16string>& artists);
