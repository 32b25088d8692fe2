#include "platform/gpu/sim/HeadlessRenderTarget.h"

#include <algorithm>
#include <cstring>

namespace zgpu {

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
  frame_.damage.assign(frame.damage, frame.damage + std::max(frame.damageCount, 0));
  const size_t row = static_cast<size_t>(frame.width) * 4;
  frame_.bgra.resize(row * static_cast<size_t>(frame.height));
  for (int32_t y = 0; y < frame.height; ++y) {
    std::memcpy(frame_.bgra.data() + row * y, frame.pixels + static_cast<size_t>(frame.stride) * y,
                row);
  }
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
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace zgpu
