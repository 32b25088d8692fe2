#pragma once
// The picture primitives of the cover-art service: decoding downloaded or cached bytes of any
// common format into a premultiplied BGRA picture (reduced by area averaging to a longest side),
// encoding such a picture as JPEG or PNG, and the nearest-neighbour reduction of the disk cache
// levels and list covers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/PixelImage.h"

// A decoded cover: the shared picture and its size.
struct DecodedCover {
  PixelImagePtr image;
  int32_t width = 0;
  int32_t height = 0;
};

// The most memory one cover decode may fill with pixels (4 bytes each). A picture whose decode
// would take more is refused from its header, before anything of its size is allocated; a format
// reduced while decoding (JPEG, lossy WebP) counts at its reduced size.
inline constexpr size_t kCoverPixelBudgetBytes = size_t{64} << 20;

// Decodes bytes into out (emptied first). When longestSide is at least 1 and below the picture's
// longer side, the picture is reduced to w' = max(1, trunc(w * L / M + 0.5)) by the same for h
// (decoded smaller where the format can, then area averaged); it is never enlarged. The picture
// is marked so the renderer may drop its CPU pixels after upload. A picture whose bytes end before
// it does (a file cut short) is refused. origin (a path or an address) names the picture in the
// log line of a refusal.
bool DecodeCoverImage(const uint8_t* bytes, size_t count, DecodedCover& out, int32_t longestSide,
                      std::string_view origin = {});

// libjpeg's 0..100 quality of a cover quality, which is first clamped to 0.5..1.0.
int CoverJpegQuality(float quality);

// BGRA pixels (stride width * 4) as JPEG (alpha dropped, premultiplied values as they are) or PNG.
// The result must be 1 to 4 MiB; otherwise out is empty and the result false.
bool EncodeCoverJpeg(const uint8_t* bgra, int32_t width, int32_t height, std::vector<uint8_t>& out,
                     float quality);
bool EncodeCoverPng(const uint8_t* bgra, int32_t width, int32_t height, std::vector<uint8_t>& out);

// A reduction of entry to a longest side of size by nearest neighbour (the entry itself when it is
// not larger). Refuses a picture that is not drawable, BC7 blocks, and one marked to drop its CPU
// pixels after upload; the copy is marked so.
bool DownscaleDecodedCover(const DecodedCover& entry, int32_t size, DecodedCover& out);
