#pragma once
// Owning AVFormatContext. A context opened over a custom AVIOContext is closed with that context
// detached first, so the AVIO owner (AvioContext) frees it exactly once.

#include "lib/ffmpeg/FFmpeg.h"

namespace zff {

class FormatContext {
 public:
  FormatContext() noexcept = default;
  ~FormatContext() { Reset(); }
  FormatContext(const FormatContext&) = delete;
  FormatContext& operator=(const FormatContext&) = delete;

  // Takes an allocated (not yet opened) context.
  void Adopt(AVFormatContext* ctx) noexcept {
    Reset();
    ctx_ = ctx;
  }
  // avformat_open_input frees a context it fails on and stores nullptr; call this after it.
  AVFormatContext** address() noexcept { return &ctx_; }
  void Reset() noexcept {
    if (!ctx_) return;
    if (ctx_->flags & AVFMT_FLAG_CUSTOM_IO) ctx_->pb = nullptr;
    avformat_close_input(&ctx_);
    if (ctx_) avformat_free_context(ctx_);
    ctx_ = nullptr;
  }
  AVFormatContext* get() const noexcept { return ctx_; }
  AVFormatContext* operator->() const noexcept { return ctx_; }
  explicit operator bool() const noexcept { return ctx_ != nullptr; }

 private:
  AVFormatContext* ctx_ = nullptr;
};

}  // namespace zff
