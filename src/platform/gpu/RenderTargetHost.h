#pragma once
// What the GPU backend needs of a window it draws into: whether the window still lives, its client
// size, a repaint request that any thread may make, and the finished frame. The window system
// implements it for real windows; HeadlessRenderTarget records frames without any display.

#include <cstdint>
#include <memory>

namespace zgpu {

// A rectangle of a frame in pixels, top row 0, right and bottom exclusive.
struct FrameRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// One finished frame: top-down premultiplied BGRA rows, valid only during TakeFrame.
struct RenderFrameView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  // Shown at once rather than at the next vertical blank.
  bool immediate = false;
  // The rectangles that changed since the frame taken before (the rest of the pixels equal
  // it); none: the whole frame is new.
  const FrameRect* damage = nullptr;
  int32_t damageCount = 0;
};

// The host's own image of a window, where a frame may be read back in place instead of into a
// buffer of the renderer's.
struct FrameBufferView {
  uint8_t* pixels = nullptr;  // null: the host has none; the frame comes in the caller's memory
  int32_t stride = 0;
  // The image still holds the last frame taken (as the host shows it, which only differs in
  // pixels it had to convert); false: the next frame must be written into it whole.
  bool holdsLastFrame = false;
};

class RenderTargetHost {
 public:
  virtual ~RenderTargetHost() = default;

  // False once the window is destroyed.
  virtual bool Alive() const = 0;
  // Asks for a repaint of the whole client area (no erase). Safe from any thread.
  virtual void Invalidate() = 0;
  // Client size in pixels; false when it cannot be read.
  virtual bool ClientSize(int32_t* width, int32_t* height) const = 0;
  // Shows a frame of the client size.
  virtual void TakeFrame(const RenderFrameView& frame) = 0;
  // The host's own image for a frame of width x height: a frame written into it goes to
  // TakeFrame with its pixels, on the same thread, before anything else of the window is asked.
  // Only the frame's damage rectangles need to be written when the image holds the last frame.
  virtual FrameBufferView FrameBuffer(int32_t /*width*/, int32_t /*height*/) { return {}; }
  // True when the window lost what it showed (exposed, shown again, resized, a frame refused):
  // the next frame must be whole. Any thread.
  virtual bool NeedsWholeFrame() const { return false; }
};

using RenderTargetRef = std::shared_ptr<RenderTargetHost>;

}  // namespace zgpu
