#pragma once
// Fixed texts of skin visuals that may be localisation keys ("lyrics.none").

#include <string>

// Empty for empty text; a text of ASCII characters only is looked up as a key and its
// localised text used when not empty; any other text is returned as written. The result is the
// text itself or storage of the calling thread, valid until the next call there.
const std::u16string& LocalizeIfKey(const std::u16string& text);
