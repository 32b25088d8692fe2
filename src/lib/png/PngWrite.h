#pragma once
// Writes premultiplied BGRA pixels as an 8-bit RGBA PNG (straight alpha), to memory or a file.

#include <cstdint>
#include <string>

namespace zpng {

// Rows top first, stride bytes apart. out receives the whole PNG. False with a reason in *error.
bool EncodePremultipliedBgra(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                             std::string* out, std::string* error);

// The same PNG written to a file.
bool WritePremultipliedBgra(const std::string& path, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t stride, std::string* error);

}  // namespace zpng
