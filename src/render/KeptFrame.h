#pragma once
// A window's picture kept in a file between runs, with the content key of the scene it shows
// (WindowRenderScene::ContentKey), and a render target that keeps the frame it is given, to
// picture a scene off the screen.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/RenderTargetHost.h"

struct KeptFrame {
  uint64_t key = 0;
  int32_t width = 0;  // pixels
  int32_t height = 0;
  std::unique_ptr<uint8_t[]> pixels;  // top-down premultiplied BGRA, width * 4 bytes a row
};

// Reads the file's picture when it is of the scene with this key and of the given size; false
// when the file is missing, damaged, of another form, or of another scene or size (then only
// its head is read). A null out only checks the head.
bool ReadKeptFrame(const std::u16string& path, uint64_t key, int32_t width, int32_t height,
                   KeptFrame* out);
// Replaces the file atomically.
bool WriteKeptFrame(const std::u16string& path, const KeptFrame& frame);

// A target of a fixed size that copies the first whole frame it takes.
class KeptFrameTarget final : public zgpu::RenderTargetHost {
 public:
  KeptFrameTarget(int32_t width, int32_t height) : width_(width), height_(height) {}
  bool Alive() const override { return true; }
  void Invalidate() override {}
  bool ClientSize(int32_t* width, int32_t* height) const override;
  void TakeFrame(const zgpu::RenderFrameView& frame) override;
  // The frame taken; empty pixels when none came.
  KeptFrame& Frame() { return frame_; }

 private:
  int32_t width_;
  int32_t height_;
  KeptFrame frame_;
};
