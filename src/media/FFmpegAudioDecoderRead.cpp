// Reading, conversion and seeking in the FFmpeg decoder.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "lib/ffmpeg/FFmpeg.h"

#include "foundation/Failure.h"
#include "media/ChannelRemix.h"
#include "media/FFmpegAudioDecoderImpl.h"

namespace {

// Turns an opened container into interleaved audio in the caller's buffer and moves the play
// position. Read pulls packets and either regroups raw DSD bytes or sends them through the codec
// and then the resampler, which is rebuilt when a frame's format differs from the last one. Seek
// moves the demuxer first, then clears codec and resampler, and leaves seekTarget and dropBudget
// for the next reads to cut off what lies before the target. The flags inputEnded, drained and
// ended carry the end of a track from one Read to the next until a seek clears them. Failures go
// through Fail or lastError.
constexpr int kMaxFrameSamples = 1048576;
constexpr double kSeekTolerance = 0.015;  // a frame this close before the target is kept
constexpr int kUnknownRateForBudget = 48000;
// Added to a byte position before it is truncated, so a product such as 529199.9999 still gives
// 529200.
constexpr double kDsdSeekRounding = 0.0005;
constexpr double kUsPerSecond = 1000000.0;
constexpr int64_t kMinIoBuffer = 131072;
constexpr int64_t kMaxIoBuffer = 10485760;
constexpr int kIoBufferSeconds = 10;
constexpr int kIoBufferPadding = 64;
constexpr double kBytesPerMb = 1048576.0;
constexpr const char* kAudioBufTag = "FFmpeg.Read";

struct SampleFormatMap {
  int32_t pcm;
  AVSampleFormat av;
};
// Packed formats only: the output is a single plane, which is why the conversions below pass one
// output pointer.
constexpr SampleFormatMap kSampleFormats[] = {
    {kPcmS16, AV_SAMPLE_FMT_S16},
    {kPcmS32, AV_SAMPLE_FMT_S32},
    {kPcmFloat, AV_SAMPLE_FMT_FLT},
    {kPcmDouble, AV_SAMPLE_FMT_DBL},
};

// An unlisted value gives AV_SAMPLE_FMT_NONE, which callers must test before they size a buffer or
// set up the resampler.
AVSampleFormat ToAvSampleFormat(int32_t pcm) {
  for (const auto& m : kSampleFormats) {
    if (m.pcm == pcm) return m.av;
  }
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace

// Returns samples per channel or a negative error. Null input with a count of 0 is let through on
// purpose: Read uses it to fetch the tail held in the resampler.
int GuardedSwrConvert(SwrContext* swr, uint8_t** out, int outCount, const uint8_t** in,
                      int inCount) {
  // No structured exception guard here: the frame was validated by CheckDecodedFrame before, and
  // trapping a fault inside the resampler would only hide memory corruption.
  if (!swr || outCount < 0 || inCount < 0) return AVERROR(EINVAL);
  return swr_convert(swr, out, outCount, in, inCount);
}

// Also clears the output side, so Read refuses to run until an output format has been set again.
// InitResampler, by contrast, replaces only the input side and relies on the output fields staying
// as they are.
void FFmpegAudioDecoder::Impl::FreeResampler() {
  resampler.reset();
  resamplerInLayout.Reset();
  resamplerInFormat = -1;
  resamplerInRate = 0;
  outputLayout.Reset();
  outputFormat = AudioOutputFormat{};
  outputReady = false;
  rawDsd = false;
}

// The old resampler goes first, so any failure leaves none behind and the next frame tries to
// build one again.
bool FFmpegAudioDecoder::Impl::InitResampler(const AVChannelLayout* inLayout, int32_t inFormat,
                                             int32_t inRate) {
  resampler.reset();
  resamplerInLayout.Reset();
  resamplerInFormat = -1;
  resamplerInRate = 0;
  if (!inLayout || inLayout->nb_channels < 1 || inRate <= 0 || inFormat == -1) {
    return Fail(MakeFailure("error.decode.resample_in_args"));
  }
  const AVSampleFormat outFmt = ToAvSampleFormat(outputFormat.sampleFormat);
  if (outFmt == AV_SAMPLE_FMT_NONE || outputFormat.sampleRate < 1 || outputFormat.channels < 1 ||
      outputLayout.get()->nb_channels < 1) {
    return Fail(MakeFailure("error.decode.resample_out_args"));
  }
  if (!resamplerInLayout.CopyFrom(inLayout)) return Fail(MakeFailure("error.decode.copy_layout"));
  SwrContext* swr = nullptr;
  // The order matters: the remix has to be set on the allocated context before swr_init, which
  // fixes the conversion from the settings it finds.
  if (swr_alloc_set_opts2(&swr, outputLayout.get(), outFmt, outputFormat.sampleRate,
                          resamplerInLayout.get(), static_cast<AVSampleFormat>(inFormat), inRate, 0,
                          nullptr) < 0 ||
      !swr || !ApplyChannelRemix(swr, resamplerInLayout.get(), outputLayout.get()) ||
      swr_init(swr) < 0) {
    // The context is still a raw pointer here and must be freed by hand; the member takes
    // ownership only after every step has succeeded.
    swr_free(&swr);
    resamplerInLayout.Reset();
    return Fail(MakeFailure("error.decode.resampler_init"));
  }
  resampler.reset(swr);
  // Recorded together with the layout copied above, as the key CheckDecodedFrame compares with
  // each frame.
  resamplerInFormat = inFormat;
  resamplerInRate = inRate;
  return true;
}

// Validates the decoded frame, then makes sure the resampler fits it. A stream that changes from
// 44100 to 48000 Hz midway passes the checks but misses the comparison, and so gets a new
// resampler.
bool FFmpegAudioDecoder::Impl::CheckDecodedFrame() {
  const AVFrame* f = frame.get();
  if (!f || f->nb_samples < 1) return Fail(MakeFailure("error.decode.frame_invalid"));
  if (f->format == -1 || f->sample_rate < 1 || f->ch_layout.nb_channels < 1) {
    return Fail(MakeFailure("error.decode.frame_format"));
  }
  if (f->nb_samples > kMaxFrameSamples) return Fail(MakeFailure("error.decode.frame_samples"));
  // Planar audio with more than eight channels has its further plane pointers only in
  // extended_data.
  const uint8_t* const* planes = f->extended_data ? f->extended_data : f->data;
  if (!planes[0]) return Fail(MakeFailure("error.decode.frame_planes"));
  // Planar formats need one pointer per channel; packed ones keep all channels in the first plane,
  // checked above.
  if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format))) {
    for (int c = 0; c < f->ch_layout.nb_channels; ++c) {
      if (!planes[c]) return Fail(MakeFailure("error.decode.frame_planes"));
    }
  }
  if (resampler && resamplerInFormat == f->format && resamplerInRate == f->sample_rate &&
      av_channel_layout_compare(resamplerInLayout.get(), &f->ch_layout) == 0) {
    return true;
  }
  return InitResampler(&f->ch_layout, f->format, f->sample_rate);
}

// Converts the current frame into out. True with frames at 0 is no error: the resampler may hold
// the input back, and Read then goes on to the next frame.
bool FFmpegAudioDecoder::Impl::ResampleFrame(PoolBuf& out, int32_t& frames) {
  frames = 0;
  if (!CheckDecodedFrame()) return false;
  const AVSampleFormat outFmt = ToAvSampleFormat(outputFormat.sampleFormat);
  if (outFmt == AV_SAMPLE_FMT_NONE || outputFormat.channels <= 0 || outputFormat.frameBytes <= 0) {
    return Fail(MakeFailure("error.decode.output_format_invalid"));
  }
  // Samples at the head of the frame that a seek cut off.
  const int trim = std::clamp(trimSamples, 0, frame->nb_samples - 1);
  // The trim applies to one frame only; left set, it would cut the following frames too. The clamp
  // above leaves at least one sample: of 4096, at most 4095 are cut.
  trimSamples = 0;
  const int inCount = frame->nb_samples - trim;
  // An upper bound that includes samples the resampler still holds from earlier calls, so the real
  // count may be lower.
  const int capacity = swr_get_out_samples(resampler.get(), inCount);
  if (capacity < 0) return Fail(MakeFailure("error.decode.resample_capacity"));
  if (capacity == 0) return true;
  const int bytes = av_samples_get_buffer_size(nullptr, outputFormat.channels, capacity, outFmt, 1);
  if (bytes <= 0) return Fail(MakeFailure("error.decode.resample_size"));
  if (!out.Reserve(static_cast<uint64_t>(bytes)))
    return Fail(MakeFailure("error.decode.resample_buffer"));
  uint8_t* outPlanes[1] = {out.data};
  uint8_t** planes = frame->extended_data ? frame->extended_data : frame->data;
  const auto inFmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(inFmt);
  const int planeCount = planar ? frame->ch_layout.nb_channels : 1;
  // One step covers all channels in packed data but a single channel in a planar plane. For stereo
  // S16 and a trim of 100 that is 400 bytes in the packed plane, or 200 in each planar one.
  const size_t skipBytes = static_cast<size_t>(trim) * av_get_bytes_per_sample(inFmt) *
                           (planar ? 1 : frame->ch_layout.nb_channels);
  // The plane list only grows, so a steady stream converts without allocating.
  if (inPlanes.size() < static_cast<size_t>(planeCount)) inPlanes.resize(planeCount);
  for (int p = 0; p < planeCount; ++p) inPlanes[p] = planes[p] + skipBytes;
  const int n = GuardedSwrConvert(resampler.get(), outPlanes, capacity, inPlanes.data(), inCount);
  if (n < 0) {
    lastError = n == AVERROR_BUG ? MakeFailure("error.decode.resampler_crash")
                                 : MakeFailure("error.decode.resample");
    // The state after a failed conversion is unknown. Without a resampler, CheckDecodedFrame
    // builds a new one for the next frame.
    resampler.reset();
    resamplerInLayout.Reset();
    resamplerInFormat = -1;
    resamplerInRate = 0;
    return false;
  }
  frames = n;
  // Sized again to what was really produced, as capacity was only an upper bound.
  out.Reserve(static_cast<uint64_t>(outputFormat.frameBytes) * static_cast<uint64_t>(n));
  return true;
}

// Passes DSD through undecoded, with channels interleaved byte by byte. Here frames counts bytes
// per channel, each holding eight one-bit samples. An empty packet succeeds with 0 frames, and
// Read takes the next.
bool FFmpegAudioDecoder::Impl::CopyDsdPacket(PoolBuf& out, int32_t& frames, const AVPacket* pkt) {
  frames = 0;
  if (!pkt || !pkt->data || pkt->size <= 0 || !codec) return true;
  const int channels = codec->ch_layout.nb_channels;
  if (channels < 1) return Fail(MakeFailure("error.decode.dsd_channels"));
  if (pkt->size % channels != 0) return Fail(MakeFailure("error.decode.dsd_packet_size"));
  const int n = pkt->size / channels;
  if (!out.Reserve(static_cast<uint64_t>(pkt->size)))
    return Fail(MakeFailure("error.decode.dsd_buffer"));
  const AVCodecID id = codec->codec_id;
  if (id == AV_CODEC_ID_DSD_LSBF_PLANAR || id == AV_CODEC_ID_DSD_MSBF_PLANAR) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < channels; ++j) {
        // With 8 bytes and 2 channels, n is 4 and the second channel starts at byte 4. Its byte
        // i=1 is read from index 5 and written to index 3, right after the first channel's byte 1.
        out.data[static_cast<size_t>(i) * channels + j] = pkt->data[static_cast<size_t>(j) * n + i];
      }
    }
  } else {
    std::memcpy(out.data, pkt->data, static_cast<size_t>(pkt->size));
  }
  frames = n;
  return true;
}

// Decides after a seek whether a frame lies before the target. Outcomes are to drop it, to keep it
// with trimSamples set, or to keep it whole; both ways of keeping a timed frame end the search by
// setting seekTarget to -1.
bool FFmpegAudioDecoder::Impl::ShouldDropFrame() {
  if (seekTarget < 0 || !frame || !format || audioStream < 0) return false;
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = frame->pts;
  // A frame without a timestamp is played, but the target stays set, so a later frame with one is
  // still judged.
  if (ts == AV_NOPTS_VALUE) return false;
  const double t = static_cast<double>(ts) * av_q2d(format->streams[audioStream]->time_base);
  // For a target of 10.000 s, a frame at 9.990 s is within the tolerance and plays whole.
  if (seekTarget > t + kSeekTolerance) {
    // The frame that holds the target keeps its samples from the target on, so the first sample
    // played is the one sought even with long codec frames (FLAC: 93 ms).
    if (frame->sample_rate > 0 && frame->nb_samples > 1) {
      const double end = t + static_cast<double>(frame->nb_samples) / frame->sample_rate;
      // Target 10.0 s, frame at 9.95 s with 4096 samples at 44100 Hz: it ends near 10.043 s, so it
      // holds the target and 2205 samples are skipped.
      if (seekTarget < end) {
        const auto skip =
            std::clamp(static_cast<int32_t>((seekTarget - t) * frame->sample_rate + 0.5), 0,
                       frame->nb_samples - 1);
        if (skip < dropBudget) {
          trimSamples = skip;
          dropBudget -= skip;
          seekTarget = -1.0;
          return false;
        }
      }
    }
    // Counting at least 1 makes the budget shrink with every dropped frame, so wrong timestamps
    // cannot silence the track for good. With 96000 samples left and frames of 1024, 93 are
    // dropped and the 94th is played, even if still early.
    dropBudget -= std::max(frame->nb_samples, 1);
    if (dropBudget > 0) return true;
  }
  seekTarget = -1.0;
  return false;
}

// Returns 1 when the track is to end normally and 0 when Read must fail with lastError set. An
// interruption is tested first, so a cancelled read is not taken for an end or a broken stream.
int FFmpegAudioDecoder::Impl::JudgeReadError(int err) {
  if (abort.load() || err == AVERROR(EINTR)) {
    lastError = MakeFailure(kDecodeInterrupted);
    return 0;
  }
  // Only a true end of file ends a network stream; any other error is reported instead of passing
  // for a finished track.
  if (source == DecoderSource::Network) {
    if (err == AVERROR_EOF) return 1;
    lastError = MakeFailure("error.decode.stream_broken");
    return 0;
  }
  if (err == AVERROR_EOF) return 1;
  // A read error of a file that is still there is treated as the end of the track; one that has
  // gone (drive removed, ZIP member with no file path) is reported.
  if (source == DecoderSource::File && DecoderLocations::PathExists(track.path)) return 1;
  lastError = MakeFailure("error.decode.file_gone");
  return 0;
}

// True with frames above 0 delivers audio; true with 0 frames means the track has ended, and
// repeated calls keep saying so until a seek. False is a failure or an interruption.
bool FFmpegAudioDecoder::Read(PoolBuf& out, int32_t& frames) {
  Impl& d = *impl_;
  frames = 0;
  out.category = MemCategory::AudioBuf;
  out.tag = kAudioBufTag;
  if (!d.open) return d.Fail(MakeFailure("error.decode.not_open"));
  if (!d.outputReady) return d.Fail(MakeFailure("error.decode.output_not_set"));
  if (d.abort.load()) return d.Fail(MakeFailure(kDecodeInterrupted));
  if (d.ended) return true;
  // From here on packets may have been consumed, so a later Seek to 0 has to move the demuxer.
  d.atStart = false;
  AVFormatContext* fmtCtx = d.format.get();

  if (d.rawDsd) {
    while (!d.abort.load()) {
      const int rc = av_read_frame(fmtCtx, d.packet.get());
      if (rc < 0) {
        if (d.JudgeReadError(rc) == 0) return false;
        d.ended = true;
        return true;
      }
      zff::PacketRef unref(d.packet.get());
      if (d.packet->stream_index != d.audioStream) continue;
      if (!d.CopyDsdPacket(out, frames, d.packet.get())) return false;
      if (frames > 0) return true;
    }
    return d.Fail(MakeFailure(kDecodeInterrupted));
  }

  if (!d.frame || !d.codec) return d.Fail(MakeFailure("error.decode.not_ready"));
  // Takes frames from the codec until one yields output. It returns false only when a conversion
  // fails; a codec that needs more input or is drained ends the loop with produced still false.
  auto takeFrames = [&](bool& produced) {
    produced = false;
    while (avcodec_receive_frame(d.codec.get(), d.frame.get()) >= 0) {
      if (d.ShouldDropFrame()) continue;
      const bool ok = d.ResampleFrame(out, frames);
      av_frame_unref(d.frame.get());
      if (!ok) return false;
      if (frames > 0) {
        produced = true;
        return true;
      }
    }
    return true;
  };
  while (!d.abort.load()) {
    bool produced = false;
    // After the last packet the audio comes out in order: frames the codec still holds, then the
    // resampler's tail, then the end.
    if (d.inputEnded) {
      if (!takeFrames(produced)) return false;
      if (produced) return true;
      if (!d.drained) {
        // Set before the attempt, so the tail is asked for once, whatever comes of it.
        d.drained = true;
        if (d.resampler && d.outputReady && !d.rawDsd) {
          const int64_t pending = swr_get_out_samples(d.resampler.get(), 0);
          if (pending > 0) {
            const uint64_t bytes = static_cast<uint64_t>(pending) * d.outputFormat.frameBytes;
            if (!out.Reserve(bytes)) return d.Fail(MakeFailure("error.decode.resample_buffer"));
            uint8_t* planes[1] = {out.data};
            const int n =
                GuardedSwrConvert(d.resampler.get(), planes, static_cast<int>(pending), nullptr, 0);
            if (n > 0) {
              frames = n;
              out.Reserve(static_cast<uint64_t>(n) * d.outputFormat.frameBytes);
              return true;
            }
          }
        }
      }
      d.ended = true;
      out.Reserve(0);
      return true;
    }
    // Frames are taken before a new packet is sent: one packet can hold several, each Read returns
    // after one converted frame, and a codec with output waiting may refuse more input.
    if (!takeFrames(produced)) return false;
    if (produced) return true;
    const int rc = av_read_frame(fmtCtx, d.packet.get());
    if (rc < 0) {
      if (d.JudgeReadError(rc) == 0) return false;
      // A null packet puts the codec into draining mode, where it releases its delayed frames. It
      // accepts new packets only after the flush in FlushAfterSeek.
      avcodec_send_packet(d.codec.get(), nullptr);
      d.inputEnded = true;
      continue;
    }
    zff::PacketRef unref(d.packet.get());
    if (d.packet->stream_index == d.audioStream) avcodec_send_packet(d.codec.get(), d.packet.get());
  }
  return d.Fail(MakeFailure(kDecodeInterrupted));
}

int FFmpegAudioDecoder::Impl::SeekAudioStream(int64_t targetUs, double seconds) {
  if (!format || audioStream < 0 || static_cast<unsigned>(audioStream) >= format->nb_streams) {
    return -1;
  }
  const AVRational tb = format->streams[audioStream]->time_base;
  // In a time base of 1/44100, a target of 2,000,000 microseconds becomes 88200.
  const int64_t ts = av_rescale_q(targetUs, AVRational{1, 1000000}, tb);
  int rc =
      avformat_seek_file(format.get(), audioStream, INT64_MIN, ts, INT64_MAX, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) {
    const auto rounded = static_cast<int64_t>(seconds / av_q2d(tb) + 0.5);
    rc = av_seek_frame(format.get(), audioStream, rounded, AVSEEK_FLAG_BACKWARD);
  }
  return rc;
}

// Run this after the demuxer has moved, so that codec and resampler hold nothing from the old
// position. Clearing the end flags lets Read resume on a track that had finished. The seek target
// and budget are left to the caller.
void FFmpegAudioDecoder::Impl::FlushAfterSeek() {
  avcodec_flush_buffers(codec.get());
  // Start the resampler afresh: a flush would hand samples from before the seek out with the
  // next read.
  if (resampler && swr_init(resampler.get()) < 0) {
    resampler.reset();
    resamplerInLayout.Reset();
    resamplerInFormat = -1;
    resamplerInRate = 0;
  }
  inputEnded = false;
  ended = false;
  drained = false;
  trimSamples = 0;
}

bool FFmpegAudioDecoder::Seek(double seconds) {
  Impl& d = *impl_;
  if (!d.open) return d.Fail(MakeFailure("error.decode.not_open"));
  if (d.source == DecoderSource::Network && !d.track.seekable) {
    d.inputEnded = false;
    d.ended = false;
    return true;
  }
  if (d.abort.load()) return d.Fail(MakeFailure(kDecodeInterrupted));
  double t = seconds;
  // NaN, either infinity and negative values all mean the start; a time past a known duration
  // becomes the duration.
  if (!std::isfinite(t) || t < 0) t = 0;
  if (d.track.duration > 0 && t > d.track.duration) t = d.track.duration;
  const auto targetUs = static_cast<int64_t>(t * kUsPerSecond + 0.5);
  const bool remote = d.location.IsRemote();
  AVFormatContext* fmtCtx = d.format.get();
  const char* fmtName = fmtCtx && fmtCtx->iformat ? fmtCtx->iformat->name : "?";
  if (t == 0 && d.atStart) {
    // Seeking here would fail on a FLAC file of one frame or none and change the first
    // milliseconds of AAC; the decoder is at the start already.
    DecoderDiag(fmt::format("FFmpeg Seek pos=0.000s remote={} skipped: at start", remote ? 1 : 0));
    return true;
  }
  // Cleared before any attempt: even a failed seek may have moved the demuxer, so the shortcut
  // above no longer holds.
  d.atStart = false;

  AVStream* video = d.videoStream >= 0 && fmtCtx ? fmtCtx->streams[d.videoStream] : nullptr;
  const AVDiscard videoDiscard = video ? video->discard : AVDISCARD_ALL;
  if (video) video->discard = AVDISCARD_DEFAULT;
  // With a video stream and a codec present, TrueHD, MLP and any remote source seek by the video
  // stream first; the rest start with the audio stream.
  const bool videoFirst =
      video && d.codec &&
      (d.codec->codec_id == AV_CODEC_ID_TRUEHD || d.codec->codec_id == AV_CODEC_ID_MLP || remote);
  if (remote) d.file.CancelPrefetch();

  const DsdSeekMap& m = d.dsdMap;
  if (m.valid && fmtCtx && fmtCtx->pb && (fmtCtx->pb->seekable & AVIO_SEEKABLE_NORMAL) && d.codec &&
      !d.abort.load() && m.byteRate > 0 && m.channels > 0 && m.blockBytes > 0) {
    // A position in bytes per channel. At 352800 bytes per second and channel, 1.5 s gives 529200.
    auto p = static_cast<int64_t>(static_cast<double>(m.byteRate) * t + kDsdSeekRounding);
    p = std::max<int64_t>(p, 0);
    const int64_t perChannel = (m.dataEnd - m.dataOffset) / m.channels;
    if (perChannel > 0) p = std::min(p, perChannel);
    // Rounds down to a whole block so that the channels stay in step. With 2 channels, blocks of
    // 8192 and data at 92: 1058400 bytes become 129 blocks, 1056768, and the offset is 1056860.
    int64_t offset = (p * m.channels) / m.blockBytes * m.blockBytes + m.dataOffset;
    offset = std::max(offset, m.dataOffset);
    // A seek to the very end steps back one block, but not before the data, so something is left
    // to read.
    if (offset >= m.dataEnd) offset = std::max(m.dataEnd - m.blockBytes, m.dataOffset);
    if (avio_seek(fmtCtx->pb, offset, SEEK_SET) >= 0) {
      // Packets the demuxer read ahead (while opening, or before this seek) belong to the old
      // position: without this they would play first.
      avformat_flush(fmtCtx);
      d.FlushAfterSeek();
      // The byte position is used as it is, so frame dropping is switched off. If avio_seek fails
      // instead, the general strategies below are tried.
      d.seekTarget = -1.0;
      d.dropBudget = 0;
      DecoderDiag(
          fmt::format("DSD byte-seek pos={:.3f}s remote={} fmt={}", t, remote ? 1 : 0, fmtName));
      return true;
    }
  }

  int rc = -1;
  const char* strategy = "fail";
  auto videoKey = [&]() {
    if (!video) return -1;
    const int64_t ts = av_rescale_q(targetUs, AVRational{1, 1000000}, video->time_base);
    return avformat_seek_file(fmtCtx, d.videoStream, INT64_MIN, ts, INT64_MAX,
                              AVSEEK_FLAG_BACKWARD);
  };
  // Stream index -1 makes FFmpeg count in microseconds, so the target goes in unconverted.
  auto container = [&]() {
    int r = avformat_seek_file(fmtCtx, -1, INT64_MIN, targetUs, INT64_MAX, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(fmtCtx, -1, targetUs, AVSEEK_FLAG_BACKWARD);
    return r;
  };
  if (videoFirst) {
    if ((rc = videoKey()) >= 0) {
      strategy = "video-key";
    } else if ((rc = container()) >= 0) {
      strategy = "container";
    } else if (remote) {
      // A remote source gives up here; a local one still tries its audio stream.
      strategy = "fail-video-first";
    } else {
      rc = d.SeekAudioStream(targetUs, t);
      strategy = rc >= 0 ? "audio-fallback" : "fail";
    }
  } else {
    if ((rc = d.SeekAudioStream(targetUs, t)) >= 0) {
      strategy = "audio";
    } else if (video && (rc = videoKey()) >= 0) {
      strategy = "video-key";
    } else {
      rc = container();
      strategy = rc >= 0 ? "container" : "fail";
    }
  }
  // Restored ahead of the abort and error returns below, so that neither leaves the video stream
  // enabled.
  if (video) video->discard = videoDiscard;
  DecoderDiag(fmt::format("FFmpeg Seek pos={:.3f}s remote={} hasVideo={} path={} err={}", t,
                          remote ? 1 : 0, video ? 1 : 0, strategy, rc));
  // Tested before rc, so that a seek cut short by an abort is reported as interrupted and not as a
  // seek error.
  if (d.abort.load()) return d.Fail(MakeFailure(kDecodeInterrupted));
  if (rc < 0) return d.Fail(MakeFailure("error.decode.seek"));
  d.FlushAfterSeek();
  // The seeks aim at or before the target; ShouldDropFrame removes the rest up to this time.
  d.seekTarget = t;
  // The budget is counted in samples: at 44100 Hz, 88200 for a remote source (2 s) and 110250 for
  // a local one (2.5 s).
  const int64_t rate =
      d.codec && d.codec->sample_rate > 0 ? d.codec->sample_rate : kUnknownRateForBudget;
  // In 64 bits: two and a half seconds of a rate above 858,993,459 Hz leave the 32-bit range.
  d.dropBudget = static_cast<int32_t>(
      std::min<int64_t>(remote ? rate * 2 : rate * 5 / 2, std::numeric_limits<int32_t>::max()));
  return true;
}

// Aims at ten seconds of data within fixed bounds. 320000 bit/s gives 400000 bytes, 64000 bit/s
// would give 80000 and is raised to 131072, and an unknown rate gets the minimum.
int32_t IoBufferSizeForBitRate(int64_t bitRate) {
  if (bitRate <= 0) return static_cast<int32_t>(kMinIoBuffer);
  // Bit rates past the largest buffer's are clamped before the multiplication can overflow.
  const int64_t bytesPerSecond = std::min(bitRate / 8, kMaxIoBuffer);
  return static_cast<int32_t>(
      std::clamp(bytesPerSecond * kIoBufferSeconds, kMinIoBuffer, kMaxIoBuffer));
}

// Swaps the buffer inside a live AVIOContext without losing unread bytes. When they would not fit
// or memory runs out, the old buffer stays in use and reading goes on.
void FFmpegAudioDecoder::Impl::ApplyIoBufferSize(int64_t bitRate) {
  const int isize = IoBufferSizeForBitRate(bitRate);
  auto resize = [isize](AVIOContext* pb) {
    if (!pb || pb->buffer_size == isize) return;
    // Bytes the demuxer has not consumed yet are kept at the front of the new buffer.
    const int64_t pending = pb->buf_end - pb->buf_ptr;
    if (pending < 0 || pending > isize) return;
    // Must come from av_malloc, because FFmpeg's own allocator functions later free or replace
    // this buffer.
    auto* fresh = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(isize) + kIoBufferPadding));
    if (!fresh) return;
    if (pending > 0) std::memcpy(fresh, pb->buf_ptr, static_cast<size_t>(pending));
    // A running checksum (some demuxers leave one armed) takes the consumed bytes of the old
    // buffer now and goes on from the start of the new one.
    if (pb->update_checksum && pb->checksum_ptr >= pb->buffer && pb->checksum_ptr < pb->buf_ptr) {
      pb->checksum = pb->update_checksum(pb->checksum, pb->checksum_ptr,
                                         static_cast<unsigned>(pb->buf_ptr - pb->checksum_ptr));
    }
    // Every pointer into the old buffer has to move to the new one, this one even when no checksum
    // is running; otherwise it would point at freed memory.
    pb->checksum_ptr = fresh;
    av_freep(&pb->buffer);
    pb->buffer = fresh;
    pb->buffer_size = isize;
    pb->buf_ptr = fresh;
    pb->buf_end = fresh + pending;
    pb->buf_ptr_max = pb->buf_end;
  };
  AVIOContext* own = customIo.get();
  resize(own);
  // The demuxer normally reads through the custom context, already handled; only a different one
  // needs its own resize.
  if (format && format->pb && format->pb != own) resize(format->pb);
  if (source == DecoderSource::File && file.BlockSize() != isize) file.SetBlockSize(isize);
  DecoderDiag(fmt::format("ApplyIoBuffer bitRate={} -> {} bytes ({:.2f} MB)", bitRate, isize,
                          static_cast<double>(isize) / kBytesPerMb));
}

// Returns the decoder to its closed state, after which Read and Seek answer that it is not open.
// The demuxer is released before the I/O context it reads through, and the file and ZIP sources
// are closed last.
void FFmpegAudioDecoder::Impl::FreeStreams() {
  FreeResampler();
  frame.reset();
  packet.reset();
  codec.reset();
  format.Reset();
  customIo.Reset();
  file.Close(true);
  zip.Close();
  audioStream = -1;
  videoStream = -1;
  seekTarget = -1.0;
  dropBudget = 0;
  trimSamples = 0;
  dsdMap = DsdSeekMap{};
  // Lowered again so that an earlier stop does not interrupt the next track's reads.
  abort.store(false);
  open = false;
  atStart = false;
  inputEnded = false;
  ended = false;
  drained = false;
  source = DecoderSource::None;
  track = TrackInfo{};
}
