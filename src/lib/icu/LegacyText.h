#pragma once
// Legacy tag text: bytes written in a code page, not in Unicode (ID3v1 fields, ID3v2 frames of
// encoding 0, RIFF INFO chunks, tag values a demuxer passed on as bytes or as ISO-8859-1). They are
// GBK, Windows-1252 (ISO-8859-1 with its punctuation: ’ – “ ” … Œ) or the system's own legacy code
// page; which one shows in the bytes:
// - Ansi when the system's code page is another one (Cyrillic, Greek, Central European...) and
//   reads them as words of its alphabet ("Привет мир", "Łódź");
// - Western when the 1252 reading is European words (ReadsAsEuropeanWords) and GBK cannot read
//   them (a lone accented letter at the end, "Aÿ"), or GBK would take an accented letter beside an
//   ASCII letter for the lead byte of a Chinese character: inside a word ("Cafés", "Don’t"), at
//   the start of a word going on in ASCII letters ("Über", "Édith", "Þór", "ÄÄNI", "Œuvre"), or a
//   pair ending a word of ASCII letters ("Hyvää", "créé", "HYVÄÄ");
// - Gbk when GBK reads them and the 1252 reading is no European text ("ÖÜ½ÜÂ×" for 周杰伦,
//   "ÆßÀïÏã" for 七里香, "°²¾²" for 安静);
// - Either when both read them and every accented part stands apart from ASCII letters ("Éé",
//   "Þú ert": as well one Chinese character);
// - Other when none does (the ANSI code page, then each byte as its Latin-1 character).
// Pure; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zicu {

enum class LegacyTextKind : uint8_t { Ascii, Gbk, Western, Ansi, Either, Other };
LegacyTextKind ClassifyLegacyText(std::string_view bytes);

// How bytes that read both ways are taken: as the other texts of the same tag show, else as the
// system's ANSI code page does.
enum class LegacyLean : uint8_t { Ansi, Gbk, Western };
std::u16string DecodeLegacyText(std::string_view bytes, LegacyLean lean = LegacyLean::Ansi);

// The lean of one tag's legacy texts, all its fields together: GBK or Western when its plain
// texts go only that way, else the system's code page. A short field that reads both ways is
// decided with its siblings ("雨" beside "周杰伦", "Éé" beside "Édith Piaf").
LegacyLean LegacyTagLean(std::span<const std::string_view> texts);

// Characters U+0000 to U+00FF taken for the bytes they were before a reader took them for
// ISO-8859-1 (ID3 text as a demuxer passes it on), read again as legacy text with the lean. False
// for text beyond U+00FF or plain ASCII.
bool RereadLatin1AsLegacy(std::u16string_view text, LegacyLean lean, std::u16string& out);

// The Chinese text a Unicode text of characters U+0000 to U+00FF plainly is when its characters
// are taken for bytes: GBK bytes read as Latin-1 somewhere on their way ("ÖÜ½ÜÂ×" gives 周杰伦),
// or bytes that read both ways in a tag whose other texts are plainly GBK (lean Gbk). False when
// the bytes are no GBK or read as European words as well ("Öö", "Þór"): text as it was tagged
// stays.
bool GbkBehindLatin1(std::u16string_view text, std::u16string& gbk,
                     LegacyLean lean = LegacyLean::Ansi);

}  // namespace zicu
