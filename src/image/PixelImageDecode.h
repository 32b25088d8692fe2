#pragma once
// Decodes a picture (any format of the image layer) straight into a PixelImage's own pooled
// storage as premultiplied BGRA, stride width x 4, with a new id. Pictures with a side above the
// image layer's cap are refused from their header, before anything of their size is allocated.

#include <cstddef>
#include <cstdint>

#include "platform/image/ImageDecoder.h"
#include "image/PixelImage.h"

// Ok, or why not; on failure the image is reset (its storage back to the pool). NoMemory when the
// pool cannot hold the pixels.
zimage::ImageStatus DecodeIntoPixelImage(const uint8_t* bytes, size_t size, PixelImage& image);
