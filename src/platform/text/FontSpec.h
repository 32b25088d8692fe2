#pragma once
// A font as skin text asks for it: a family name, the character (em) height in pixels, the weight
// (400 normal, 700 bold, other values in between) and the slant. The text engine resolves it to
// installed or private font files, with fallbacks per character.

#include <cstdint>
#include <string>

namespace ztext {

struct FontSpec {
  std::u16string face;  // family name; a family no font has means the default sans family
  int32_t pixelHeight = 12;
  int32_t weight = 400;
  bool italic = false;

  bool operator==(const FontSpec&) const = default;
};

}  // namespace ztext
