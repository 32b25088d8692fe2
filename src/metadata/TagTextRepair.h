#pragma once
// Garbled tag text: the test for text that went through a wrong conversion, and the repair of GBK
// bytes that were read as Latin-1 characters. Pure; any thread. (TrackTags::RepairMojibake applies
// both to a record.)

#include <string>
#include <string_view>

// True for text that is garbled: marker texts such as "锟斤拷", replacement or control characters,
// runs of private-use or box-drawing characters, or mostly Latin-1 characters without any CJK,
// kana or Hangul (unless it reads as European text: a Latin-1 letter beside an ASCII letter, or
// European words such as "ÄÖÜ").
bool LooksLikeMojibake(std::u16string_view text);

// Turns Latin-1 characters that are really GBK bytes back into the Chinese text they encode. True
// (and the text replaced) only when the result holds CJK and is not garbled itself; European text
// (a Latin-1 letter beside an ASCII letter, or words that read as European: "Öö", "Ää Öö") is
// never touched.
bool RepairGbkMojibake(std::u16string& text);
