#pragma once
// A small reader of the X window dump files xwd writes: 24- and 32-bit TrueColor ZPixmap images
// into top-down BGRA (alpha 255 for depth 24).

#include <cstdint>
#include <functional>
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

// Dumps the X window with the server id into path with xwd and reads it; false with the reason.
bool CaptureXwd(uint64_t nativeId, const std::string& path, XwdImage* out, std::string* error);

// The largest channel difference between the screen and a premultiplied BGRA reference
// (reference(x, y) gives 0xAARRGGBB) laid over the opaque colour behind (0xRRGGBB), over the
// pixels skip(x, y) does not leave out.
int WorstDifferenceOver(const XwdImage& shown,
                        const std::function<uint32_t(int32_t, int32_t)>& reference,
                        uint32_t behind,
                        const std::function<bool(int32_t, int32_t)>& skip = nullptr);

}  // namespace ztest
