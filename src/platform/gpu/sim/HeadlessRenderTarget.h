#pragma once
// A render target without a window: a settable client size and liveness, a count of repaint
// requests, and a copy of the last frame with its immediate flag.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gpu/RenderTargetHost.h"

namespace zgpu {

class HeadlessRenderTarget final : public RenderTargetHost {
 public:
  HeadlessRenderTarget(int32_t width, int32_t height) : width_(width), height_(height) {}

  bool Alive() const override { return alive_.load(); }
  void Invalidate() override { invalidations_.fetch_add(1); }
  bool ClientSize(int32_t* width, int32_t* height) const override;
  void TakeFrame(const RenderFrameView& frame) override;

  void SetAlive(bool alive) { alive_.store(alive); }
  void SetClientSize(int32_t width, int32_t height);
  int Invalidations() const { return invalidations_.load(); }

  // The last frame taken (empty before the first).
  struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    bool immediate = false;
    std::vector<uint8_t> bgra;  // width * 4 bytes per row, top row first

    // B, G, R, A of one pixel as an unsigned 32-bit value 0xAARRGGBB.
    uint32_t Pixel(int32_t x, int32_t y) const;
  };
  Frame LastFrame() const;
  int FramesTaken() const;

 private:
  mutable std::mutex mutex_;  // guards width_, height_, frame_, frames_
  int32_t width_;
  int32_t height_;
  Frame frame_;
  int frames_ = 0;
  std::atomic<bool> alive_{true};
  std::atomic<int> invalidations_{0};
};

}  // namespace zgpu
