#pragma once
// A CPU renderer of WindowRenderScene that follows the GPU backend's rules (scaling onto the
// client, scissors, rotation, sampling, masks, sprites and text masks, batches, the overlay lists,
// opacity and rounded corners) to compare read-back frames against. It evaluates each pixel at its
// centre and marks pixels that an item edge crosses as uncertain, where antialiasing may differ.
// Role shaders and vector items are not drawn.

#include <cstdint>
#include <string>
#include <vector>

class WindowRenderScene;

namespace ztest {

struct ReferenceFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> rgba;         // premultiplied, 4 floats per pixel, quantised like RGBA8
  std::vector<uint8_t> uncertain;  // 1 where an edge passes within the pixel's neighbourhood

  // 0xAARRGGBB of a pixel.
  uint32_t Pixel(int32_t x, int32_t y) const;
};

ReferenceFrame RenderReference(const WindowRenderScene& scene, int32_t clientWidth,
                               int32_t clientHeight);

struct FrameDiff {
  int compared = 0;
  int mismatched = 0;
  std::string firstMismatches;  // a few "x,y ref=... got=..." lines
};

// Compares top-down BGRA rows with the reference on certain pixels, within tolerance per channel.
FrameDiff CompareFrames(const ReferenceFrame& reference, const uint8_t* bgra, int32_t stride,
                        int tolerance = 2);

}  // namespace ztest
