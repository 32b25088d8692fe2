#pragma once
// Writes premultiplied BGRA pixels as an 8-bit RGBA PNG file (straight alpha).

#include <cstdint>
#include <string>

namespace zpng {

// Rows top first, stride bytes apart. False with a reason in *error.
bool WritePremultipliedBgra(const std::string& path, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t stride, std::string* error);

}  // namespace zpng
