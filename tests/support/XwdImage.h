#pragma once
// A small reader of the X window dump files xwd writes: 24- and 32-bit TrueColor ZPixmap images
// into top-down BGRA (alpha 255 for depth 24).

#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

struct XwdImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  std::vector<uint8_t> bgra;

  uint32_t Pixel(int32_t x, int32_t y) const;  // 0xAARRGGBB
};

// False with the reason for a file that is not such a dump.
bool ReadXwd(const std::string& path, XwdImage* out, std::string* error);

}  // namespace ztest
