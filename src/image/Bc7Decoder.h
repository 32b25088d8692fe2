#pragma once
// The CPU BC7 decoder: all eight block modes of the format, stateless, callable from any thread at
// once. It serves the users that need a BC7 image's pixels on the CPU (hover-breathe frames, the
// cover cache, the media overlay's thumbnail) through the process-wide decode hook, which turns a
// Bc7 PixelImage into a Bgra one in place.

#include <atomic>
#include <cstdint>
#include <vector>

struct PixelImage;

// Sides above this are never drawable, so the decoder refuses them.
inline constexpr int32_t kMaxBc7DecodeSide = 16384;

// Decodes one 16-byte block into 4 x 4 texels, row by row, each as B, G, R, A bytes (the texels
// come out as the block stores them, premultiplied when the encoder was given premultiplied
// pixels). Reserved mode bytes decode to transparent black, as the format requires.
void DecodeBc7Block(const uint8_t block[16], uint8_t bgra[64]);

// Decodes width x height texels from blocks laid out rowPitch bytes per row of blocks into dst
// (dstStride bytes per row, at least width x 4). False for missing buffers, sides below 1 or above
// 16384, or a row pitch shorter than the row's blocks.
bool DecodeBc7Pixels(const uint8_t* blocks, int32_t width, int32_t height, int32_t rowPitch,
                     uint8_t* dst, int64_t dstStride);

// Decodes blocks into a new buffer of width x 4 x height bytes. False as above or when the
// buffer cannot be had.
bool DecodeBc7ToBgra(const uint8_t* blocks, int32_t width, int32_t height, int32_t rowPitch,
                     std::vector<uint8_t>& out);

// Turns a Bc7 image into a Bgra one in place: pixels in the image's own storage (category and tag
// kept), stride width x 4, a new id, pixelsOnGpuOnly cleared; other flags stay. False (the image
// untouched) for other formats, missing pixels, sides out of range, blocks that overrun the
// storage, or no memory. The image must not be shared with another thread during the call.
bool DecodeBc7ImageHook(PixelImage& image);

using Bc7DecodeFn = bool (*)(PixelImage&);
// The process-wide decode hook; null until the program start sets it. A caller that finds it null
// treats the decode as failed.
extern std::atomic<Bc7DecodeFn> Bc7DecodeHook;
