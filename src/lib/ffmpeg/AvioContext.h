#pragma once
// Owning AVIOContext over a custom source: frees the (possibly reallocated) buffer, then the
// context.

#include "lib/ffmpeg/FFmpeg.h"

namespace zff {

class AvioContext {
 public:
  AvioContext() noexcept = default;
  ~AvioContext() { Reset(); }
  AvioContext(const AvioContext&) = delete;
  AvioContext& operator=(const AvioContext&) = delete;

  // Allocates a read-only context with a buffer of bufferSize bytes. False when either allocation
  // fails (stage tells which: 1 buffer, 2 context).
  bool Create(int bufferSize, void* opaque, int (*read)(void*, uint8_t*, int),
              int64_t (*seek)(void*, int64_t, int), int& stage) noexcept {
    Reset();
    auto* buffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bufferSize)));
    if (!buffer) {
      stage = 1;
      return false;
    }
    ctx_ = avio_alloc_context(buffer, bufferSize, 0, opaque, read, nullptr, seek);
    if (!ctx_) {
      av_free(buffer);
      stage = 2;
      return false;
    }
    stage = 0;
    return true;
  }
  void Reset() noexcept {
    if (!ctx_) return;
    av_freep(&ctx_->buffer);
    avio_context_free(&ctx_);
  }
  AVIOContext* get() const noexcept { return ctx_; }
  explicit operator bool() const noexcept { return ctx_ != nullptr; }

 private:
  AVIOContext* ctx_ = nullptr;
};

}  // namespace zff
