#pragma once
// Legacy tag text: bytes written in a code page, not in Unicode (ID3v1 fields, ID3v2 frames of
// encoding 0, RIFF INFO chunks). They are GBK or Windows-1252 (ISO-8859-1 with its punctuation:
// ’ – “ ” … Œ); which one shows in the bytes:
// - Western when the 1252 reading is European words (ReadsAsEuropeanWords) and GBK cannot read
//   them (a lone accented letter at the end, "Aÿ"), or GBK would take an accented letter beside an
//   ASCII letter for the lead byte of a Chinese character: inside a word ("Cafés", "Don’t"), or at
//   the start of a word going on in ASCII letters ("Über", "Édith", "Þór", "ÄÄNI", "Œuvre");
// - Gbk when GBK reads them and the 1252 reading is no European text ("ÖÜ½ÜÂ×" for 周杰伦);
// - Either when both read them and every accented part stands apart from ASCII letters ("Éé",
//   "Þú ert": as well one or two Chinese characters);
// - Other when neither does (the ANSI code page, then each byte as its Latin-1 character).
// Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace zicu {

enum class LegacyTextKind : uint8_t { Ascii, Gbk, Western, Either, Other };
LegacyTextKind ClassifyLegacyText(std::string_view bytes);

// How bytes that read both ways are taken: as other texts of the same tag show, else as the
// system's ANSI code page does.
enum class LegacyLean : uint8_t { Ansi, Gbk, Western };
std::u16string DecodeLegacyText(std::string_view bytes, LegacyLean lean = LegacyLean::Ansi);

// The Chinese text a Unicode text of characters U+0000 to U+00FF plainly is when its characters
// are taken for bytes: GBK bytes read as Latin-1 somewhere on their way ("ÖÜ½ÜÂ×" gives 周杰伦).
// False when the bytes are no GBK or read as European words as well ("Öö", "Þór"): text as it was
// tagged stays.
bool GbkBehindLatin1(std::u16string_view text, std::u16string& gbk);

}  // namespace zicu
