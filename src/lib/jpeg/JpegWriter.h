#pragma once
// Writes 24-bit BGR rows as a baseline JPEG into memory through libjpeg-turbo. Errors end the call
// with false and the library's text.

#include <cstdint>
#include <string>
#include <vector>

namespace zjpeg {

inline constexpr int kMinJpegQuality = 0;
inline constexpr int kMaxJpegQuality = 100;

// Rows top first, stride bytes apart, 3 bytes per pixel in the order blue, green, red. quality is
// libjpeg's 0..100 (clamped). out receives the whole file.
bool EncodeBgr(const uint8_t* bgr, int32_t width, int32_t height, int64_t stride, int quality,
               std::vector<uint8_t>* out, std::string* error);

}  // namespace zjpeg
