#pragma once
// Area-average reduction of premultiplied BGRA pixels: each target pixel is the mean of the
// source area it covers, partly covered source pixels counted by their covered fraction.

#include <cstdint>

// Reduces a sw x sh picture to dw x dh (each side no larger than the source's).
void AreaAverageReduce(const uint8_t* src, int32_t sw, int32_t sh, int64_t srcStride, uint8_t* dst,
                       int32_t dw, int32_t dh, int64_t dstStride);
