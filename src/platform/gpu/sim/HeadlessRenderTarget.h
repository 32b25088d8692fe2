#pragma once
// A render target without a window: a settable client size and liveness, a count of repaint
// requests, and a copy of the last frame with its immediate flag and damage rectangles. When asked
// it offers an image of its own for frames to be written into, as a window does.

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
  FrameBufferView FrameBuffer(int32_t width, int32_t height) override;
  bool NeedsWholeFrame() const override { return wholeFrame_.load(); }

  void SetAlive(bool alive) { alive_.store(alive); }
  // As a window that lost its pixels: every frame must be whole while set.
  void SetNeedsWholeFrame(bool whole) { wholeFrame_.store(whole); }
  void SetClientSize(int32_t width, int32_t height);
  // Offers its own image (rows longer than the frame's) from now on.
  void OfferImage() { offerImage_.store(true); }
  // The offered image loses its frame: its pixels become a pattern of no frame.
  void LoseImage();
  int Invalidations() const { return invalidations_.load(); }

  // The last frame taken (empty before the first).
  struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    bool immediate = false;
    std::vector<uint8_t> bgra;      // width * 4 bytes per row, top row first
    std::vector<FrameRect> damage;  // the rectangles that changed; empty: the whole frame
    bool inImage = false;           // written into the offered image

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
  std::vector<uint8_t> image_;  // the offered image
  int32_t imageWidth_ = 0;
  int32_t imageHeight_ = 0;
  bool imageHoldsLast_ = false;
  std::atomic<bool> offerImage_{false};
  std::atomic<bool> alive_{true};
  std::atomic<bool> wholeFrame_{false};
  std::atomic<int> invalidations_{0};
};

}  // namespace zgpu
