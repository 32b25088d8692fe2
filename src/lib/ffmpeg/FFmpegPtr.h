#pragma once
// Owning handles for FFmpeg objects. Each frees its object with the library's own call; none is
// copyable. AVFormatContext and AVIOContext have classes of their own (FormatContext.h,
// AvioContext.h) because their release order matters.

#include <memory>

#include "lib/ffmpeg/FFmpeg.h"

namespace zff {

struct CodecContextDeleter {
  void operator()(AVCodecContext* p) const noexcept { avcodec_free_context(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* p) const noexcept { av_frame_free(&p); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* p) const noexcept { swr_free(&p); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;

// Unreferences a packet at scope end (the packet object itself is reused).
class PacketRef {
 public:
  explicit PacketRef(AVPacket* p) noexcept : p_(p) {}
  ~PacketRef() {
    if (p_) av_packet_unref(p_);
  }
  PacketRef(const PacketRef&) = delete;
  PacketRef& operator=(const PacketRef&) = delete;

 private:
  AVPacket* p_;
};

// An AVChannelLayout that is uninitialised on destruction and on reassignment.
class ChannelLayout {
 public:
  ChannelLayout() noexcept = default;
  ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
  ChannelLayout(const ChannelLayout&) = delete;
  ChannelLayout& operator=(const ChannelLayout&) = delete;

  AVChannelLayout* get() noexcept { return &layout_; }
  const AVChannelLayout* get() const noexcept { return &layout_; }
  void Reset() noexcept { av_channel_layout_uninit(&layout_); }
  // Copies src; false (and empty) when the copy fails.
  bool CopyFrom(const AVChannelLayout* src) noexcept {
    Reset();
    if (av_channel_layout_copy(&layout_, src) < 0) {
      Reset();
      return false;
    }
    return true;
  }

 private:
  AVChannelLayout layout_{};
};

// Owning AVDictionary; option dictionaries passed to avformat_open_input.
class Dictionary {
 public:
  Dictionary() noexcept = default;
  ~Dictionary() { av_dict_free(&dict_); }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  bool Set(const char* key, const char* value) noexcept {
    return av_dict_set(&dict_, key, value, 0) >= 0;
  }
  // Hands a fresh copy to a call that consumes or rewrites its options (avformat_open_input).
  AVDictionary** CopyFor(Dictionary& scratch) const noexcept {
    av_dict_free(&scratch.dict_);
    av_dict_copy(&scratch.dict_, dict_, 0);
    return &scratch.dict_;
  }
  AVDictionary** address() noexcept { return &dict_; }
  const AVDictionary* get() const noexcept { return dict_; }

 private:
  AVDictionary* dict_ = nullptr;
};

}  // namespace zff
