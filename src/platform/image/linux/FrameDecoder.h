#pragma once
// What each format's decoder does behind ImageDecoder: read the header, then frame 0 as
// premultiplied BGRA into the caller's rows.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/image/ImageDecoder.h"

namespace zimage {

class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // Reads the header; BadHeader (or another status) on failure. Sets width and height.
  virtual ImageStatus ReadHeader(int32_t* width, int32_t* height) = 0;
  // Asks the decoder to deliver a smaller picture whose longer side is still at least
  // minLongestSide, when its format can do that cheaply while decoding; true with the new size.
  virtual bool Reduce(int32_t /*minLongestSide*/, int32_t* /*width*/, int32_t* /*height*/) {
    return false;
  }
  // Caps the memory the decoder may take beside the caller's rows (whole-picture buffers a format
  // keeps while decoding); a picture that needs more fails to decode.
  virtual void LimitMemory(size_t /*bytes*/) {}
  // Decodes frame 0; the sides were checked by the caller.
  virtual ImageStatus Decode(uint8_t* dst, int64_t stride) = 0;
  // After Decode: the bytes ended before the picture did and the rest was filled in.
  virtual bool EndedEarly() const { return false; }
};

std::unique_ptr<FrameDecoder> MakePngDecoder(const uint8_t* bytes, size_t size);
std::unique_ptr<FrameDecoder> MakeJpegDecoder(const uint8_t* bytes, size_t size);
std::unique_ptr<FrameDecoder> MakeWebpDecoder(const uint8_t* bytes, size_t size);
std::unique_ptr<FrameDecoder> MakeGifDecoder(const uint8_t* bytes, size_t size);
std::unique_ptr<FrameDecoder> MakeBmpDecoder(const uint8_t* bytes, size_t size);

}  // namespace zimage
