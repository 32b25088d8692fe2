/*
 * Stands in for a window by keeping a copy of each frame it is given. FrameBuffer can lend out
 * image_ for drawing in place, TakeFrame notes whether the frame came from there, and
 * imageHoldsLast_ passes that on to the next FrameBuffer call. The mutex covers each call, not the
 * pixels written through the lent pointer between calls.
 */
#include "platform/gpu/sim/HeadlessRenderTarget.h"

#include <algorithm>
#include <cstring>

namespace zgpu {
namespace {

// Bytes beyond a frame's row in each row of the offered image.
constexpr int32_t kImageRowPadding = 16;
constexpr uint8_t kLostPixel = 0xCD;

}  // namespace

bool HeadlessRenderTarget::ClientSize(int32_t* width, int32_t* height) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *width = width_;
  *height = height_;
  return true;
}

void HeadlessRenderTarget::SetClientSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
}

void HeadlessRenderTarget::TakeFrame(const RenderFrameView& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++frames_;
  frame_.width = frame.width;
  frame_.height = frame.height;
  frame_.immediate = frame.immediate;
  frame_.inImage = !image_.empty() && frame.pixels == image_.data();
  // A frame from other memory leaves the image out of date, so the next view asks for a whole
  // frame instead of its damage alone.
  if (!image_.empty()) imageHoldsLast_ = frame_.inImage;
  frame_.damage.assign(frame.damage, frame.damage + std::max(frame.damageCount, 0));
  const size_t row = static_cast<size_t>(frame.width) * 4;
  frame_.bgra.resize(row * static_cast<size_t>(frame.height));
  // Row by row because source rows may be padded: at width 100 a row of the offered image takes
  // 416 bytes, its copy 400.
  for (int32_t y = 0; y < frame.height; ++y) {
    std::memcpy(frame_.bgra.data() + row * y, frame.pixels + static_cast<size_t>(frame.stride) * y,
                row);
  }
}

FrameBufferView HeadlessRenderTarget::FrameBuffer(int32_t width, int32_t height) {
  if (!offerImage_.load()) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t stride = width * 4 + kImageRowPadding;
  // The same size keeps both address and pixels, which drawing only the damage relies on. A new
  // size starts from kLostPixel, so pixels left unwritten show up.
  if (width != imageWidth_ || height != imageHeight_) {
    image_.assign(static_cast<size_t>(stride) * height, kLostPixel);
    imageWidth_ = width;
    imageHeight_ = height;
    imageHoldsLast_ = false;
  }
  return {image_.data(), stride, imageHoldsLast_};
}

void HeadlessRenderTarget::LoseImage() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(image_.begin(), image_.end(), kLostPixel);
  imageHoldsLast_ = false;
}

HeadlessRenderTarget::Frame HeadlessRenderTarget::LastFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_;
}

int HeadlessRenderTarget::FramesTaken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

uint32_t HeadlessRenderTarget::Frame::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  // Bytes 10 20 30 FF in hex give 0xFF302010.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace zgpu
