// The FFmpeg decoder object: its slots other than open, read and seek.

#include "media/FFmpegAudioDecoder.h"

#include <functional>
#include <mutex>

#include "lib/ffmpeg/FFmpeg.h"

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "media/FFmpegApiMutex.h"
#include "media/FFmpegAudioDecoderImpl.h"

namespace {

constexpr const char* kBackendName = "FFmpeg";
constexpr int kBitsPerDsdByte = 8;

}  // namespace

void DecoderDiag(const std::string& line) { DopDiagLog::Instance().Printf("%s", line.c_str()); }

// FFmpeg's log level is set when its libraries load (lib/ffmpeg/FFmpeg.h), not here: a decoder
// made before any track opens must not load them.
FFmpegAudioDecoder::FFmpegAudioDecoder() : impl_(std::make_unique<Impl>()) {}

FFmpegAudioDecoder::~FFmpegAudioDecoder() { Close(); }

// Takes the process-wide lock itself, so the caller must not hold it: the mutex is not recursive.
// The abort flag stays set afterwards, until Open or ClearAbort resets it.
void FFmpegAudioDecoder::Close() {
  const std::unique_lock<std::mutex> lock = LockFFmpegApi();
  impl_->abort.store(true);
  impl_->file.CancelPrefetch();
  impl_->FreeStreams();
}

bool FFmpegAudioDecoder::IsOpen() const { return impl_->open; }

// Builds the resampler from the codec's own layout, sample format and rate to the wanted format.
// The old resampler goes first, and raw DSD mode ends only once the new one stands.
bool FFmpegAudioDecoder::SetOutputFormat(const AudioOutputFormat& format) {
  Impl& d = *impl_;
  if (!d.open) return d.Fail(MakeFailure("error.decode.not_open"));
  if (!d.codec) return d.Fail(MakeFailure("error.decode.not_ready"));
  d.FreeResampler();
  const bool knownFormat = format.sampleFormat == kPcmS16 || format.sampleFormat == kPcmS32 ||
                           format.sampleFormat == kPcmFloat || format.sampleFormat == kPcmDouble;
  if (!knownFormat || format.sampleRate < 1 || format.channels <= 0 || format.frameBytes <= 0) {
    return d.Fail(MakeFailure("error.decode.output_format_unsupported"));
  }
  // The mask counts only if it parses and names exactly as many channels as the format. Mask 0x3
  // (front left and right) with 6 channels fails that test, so the half-filled layout is reset and
  // FFmpeg's default layout for 6 channels is used.
  if (format.channelMask == 0 ||
      av_channel_layout_from_mask(d.outputLayout.get(), format.channelMask) < 0 ||
      d.outputLayout.get()->nb_channels != format.channels) {
    d.outputLayout.Reset();
    av_channel_layout_default(d.outputLayout.get(), format.channels);
  }
  d.outputFormat = format;
  if (!d.InitResampler(&d.codec->ch_layout, d.codec->sample_fmt, d.codec->sample_rate)) {
    // Copied first, so that the reason InitResampler stored is what the caller reads, whatever the
    // clean-up does to lastError.
    const std::string text = d.lastError;
    d.FreeResampler();
    d.lastError = text;
    return false;
  }
  d.rawDsd = false;
  d.outputReady = true;
  return true;
}

// Sets up output of the DSD bytes as they are, with no resampler. A frame is one byte per channel:
// stereo at 2822400 bits per second gives 352800 frames per second of 2 bytes each.
bool FFmpegAudioDecoder::EnableRawDsdOutput() {
  Impl& d = *impl_;
  if (!d.open) return d.Fail(MakeFailure("error.decode.not_open"));
  if (!d.track.isDsd || d.track.dsdBitRate <= 0 || d.track.channels <= 0) {
    return d.Fail(MakeFailure("error.decode.not_dsd"));
  }
  d.FreeResampler();
  d.outputFormat = AudioOutputFormat{};
  d.outputFormat.sampleRate = d.track.dsdBitRate / kBitsPerDsdByte;
  d.outputFormat.channels = d.track.channels;
  d.outputFormat.frameBytes = d.track.channels;
  d.outputFormat.sampleFormat = kPcmUnknown;
  d.rawDsd = true;
  d.outputReady = true;
  return true;
}

bool FFmpegAudioDecoder::Rewind() {
  if (!impl_->open) return impl_->Fail(MakeFailure("error.decode.not_open"));
  return Seek(0.0);
}

const TrackInfo& FFmpegAudioDecoder::GetTrackInfo() const { return impl_->track; }

const AudioOutputFormat& FFmpegAudioDecoder::OutputFormat() const { return impl_->outputFormat; }

const char* FFmpegAudioDecoder::BackendName() const { return kBackendName; }

const std::string& FFmpegAudioDecoder::LastError() const { return impl_->lastError; }

double FFmpegAudioDecoder::MeasuredIoRate() const { return impl_->file.MeasuredRate(); }

// The size follows from the track's bit rate, which is known only once a track is open.
void FFmpegAudioDecoder::ApplyIoBuffer() {
  if (impl_->open) impl_->ApplyIoBufferSize(impl_->track.bitRate);
}

// Callable from another thread while the decoder is blocked: FFmpeg polls the flag through the
// interrupt callback. It stays set until ClearAbort or the next Open.
void FFmpegAudioDecoder::RequestAbort() {
  impl_->abort.store(true);
  impl_->file.CancelPrefetch();
}

void FFmpegAudioDecoder::ClearAbort() { impl_->abort.store(false); }
