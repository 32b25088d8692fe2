/*
 * Plays one CD audio track by pulling raw sectors from the drive and passing them through
 * libswresample. Open finds the track in the disc's table of contents and sets its sector range,
 * SetOutputFormat builds the resampler, and Read takes the next sectors from the position it
 * shares with Seek. SetOutputFormat is needed again after each successful Open, which drops the
 * previous format. Failures return false and leave their text for LastError. Nothing is locked
 * here, so calls must not overlap.
 */
#include "media/CdAudioDecoder.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "foundation/Failure.h"
#include "lib/ffmpeg/FFmpegPtr.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/ChannelRemix.h"
#include "media/FFmpegAudioDecoderImpl.h"

#include "lib/ffmpeg/FFmpeg.h"

namespace {

constexpr char kBackendName[] = "CD Audio";
constexpr char kCodecName[] = "CD-DA";
constexpr int32_t kCdChannels = 2;
constexpr int32_t kCdBitsPerSample = 16;
constexpr int32_t kCdFrameBytes = 4;  // 16-bit stereo
// Slack after the converted samples in the conversion buffer.
constexpr uint64_t kConvertSlackBytes = 64;

struct SampleFormatEntry {
  int32_t pcm;
  AVSampleFormat av;
};
// libswresample has no packed 24-bit format, so the three-byte sample format has no row here and
// SetOutputFormat refuses it.
constexpr SampleFormatEntry kSampleFormats[] = {
    {kPcmS16, AV_SAMPLE_FMT_S16},
    {kPcmS32, AV_SAMPLE_FMT_S32},
    {kPcmFloat, AV_SAMPLE_FMT_FLT},
    {kPcmDouble, AV_SAMPLE_FMT_DBL},
};

// Bytes of one output sample for the sample formats 1 to 5; 0 for any other.
int32_t OutputSampleBytes(int32_t format) {
  constexpr int32_t kBytes[] = {0, 2, 3, 4, 4, 8};
  return format >= kPcmS16 && format <= kPcmDouble ? kBytes[format] : 0;
}

}  // namespace

// The drive handle and the open flag are separate: a failed sector read gives up the handle while
// the track stays open. The next sector on the disc is start plus position, and position never
// leaves 0 to length.
struct CdAudioDecoder::Impl {
  CdRom::DriveHandle handle = CdRom::kInvalidDriveHandle;
  char16_t letter = 0;
  uint32_t track = 0;
  int32_t start = 0;
  int32_t length = 0;
  int32_t position = 0;  // sectors read, 0 to length
  TrackInfo info;
  AudioOutputFormat format;
  bool open = false;
  bool formatSet = false;
  std::string lastError;
  zff::Swr resampler;
  zff::ChannelLayout inLayout;
  zff::ChannelLayout outLayout;
  PoolBuf sector{MemCategory::ParseTemp, "Cd.sector"};
  PoolBuf convert{MemCategory::ParseTemp, "Cd.convert"};

  bool Fail(std::string text) {
    lastError = std::move(text);
    return false;
  }

  void FreeResampler() {
    resampler.reset();
    outLayout.Reset();
  }

  void ReleaseDrive() {
    if (handle != CdRom::kInvalidDriveHandle) CdRom::CloseDrive(handle);
    handle = CdRom::kInvalidDriveHandle;
  }
};

CdAudioDecoder::CdAudioDecoder() : impl_(std::make_unique<Impl>()) {
  av_channel_layout_default(impl_->inLayout.get(), kCdChannels);
}

CdAudioDecoder::~CdAudioDecoder() {
  Close();
  impl_->ReleaseDrive();
}

bool CdAudioDecoder::Open(const std::u16string& path) {
  Impl& d = *impl_;
  char16_t letter = 0;
  uint32_t track = 0;
  if (!CdRom::ParseCdAudioUrl(path, letter, track)) {
    Close();
    return d.Fail(MakeFailure("error.cd.bad_track_path"));
  }
  // The open handle is kept only for the same drive letter with the drive ready. The disc may
  // still have been swapped, hence the table of contents is read again below in either case.
  const bool keepDrive =
      d.handle != CdRom::kInvalidDriveHandle && d.letter == letter && CdRom::IsDriveReady(letter);
  CdRom::DiscInfo disc;
  std::string error;
  if (!CdRom::ReadToc(letter, disc, &error)) {
    Close();
    return d.Fail(error.empty() ? MakeFailure("error.cd.read_disc") : error);
  }
  const CdRom::AudioTrack* found = nullptr;
  for (const auto& t : disc.tracks)
    if (t.number == static_cast<int32_t>(track)) found = &t;
  if (!found) {
    Close();
    return d.Fail(MakeFailure("error.cd.no_such_track"));
  }
  if (keepDrive) {
    d.FreeResampler();
    d.formatSet = false;
    d.format = AudioOutputFormat{};
    d.sector.size = 0;
    d.convert.size = 0;
  } else {
    Close();
    error.clear();
    d.handle = CdRom::OpenDrive(letter, &error);
    if (d.handle == CdRom::kInvalidDriveHandle)
      return d.Fail(error.empty() ? MakeFailure("error.cd.open_drive") : error);
    d.letter = letter;
  }
  d.track = track;
  d.start = found->start;
  d.length = found->length;
  d.position = 0;
  d.info = TrackInfo{};
  d.info.path = path;
  d.info.sampleRate = CdRom::kCdSampleRate;
  d.info.channels = kCdChannels;
  d.info.duration = found->seconds;
  d.info.bitRate = kCdBitRate;
  d.info.codecName = kCodecName;
  d.info.bitsPerSample = kCdBitsPerSample;
  d.info.tags.push_back({"title", "标题", fmt::format("Track {:02d}", track)});
  d.info.tags.push_back(
      {"album", "专辑", "Audio CD (" + WideToUtf8(std::u16string(1, letter)) + ":)"});
  d.open = true;
  d.lastError.clear();
  return true;
}

void CdAudioDecoder::Close() {
  Impl& d = *impl_;
  d.FreeResampler();
  d.ReleaseDrive();
  d.info = TrackInfo{};
  d.open = false;
  d.formatSet = false;
  d.length = 0;
  d.position = 0;
  d.format = AudioOutputFormat{};
  d.sector.size = 0;
  d.convert.size = 0;
}

bool CdAudioDecoder::IsOpen() const { return impl_->open; }

bool CdAudioDecoder::SetOutputFormat(const AudioOutputFormat& format) {
  Impl& d = *impl_;
  if (!d.open) return d.Fail(MakeFailure("error.cd.track_not_open"));
  d.FreeResampler();
  AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
  for (const auto& e : kSampleFormats)
    if (e.pcm == format.sampleFormat) outFormat = e.av;
  if (outFormat == AV_SAMPLE_FMT_NONE || format.sampleRate < 1 || format.channels < 1 ||
      format.frameBytes < 1)
    return d.Fail(MakeFailure("error.decode.output_format_unsupported"));
  // A mask of 0, or one FFmpeg rejects, falls back to FFmpeg's default layout for the channel
  // count, for example stereo for 2.
  if (format.channelMask == 0 ||
      av_channel_layout_from_mask(d.outLayout.get(), format.channelMask) < 0) {
    d.outLayout.Reset();
    av_channel_layout_default(d.outLayout.get(), format.channels);
  }
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, d.outLayout.get(), outFormat, format.sampleRate, d.inLayout.get(),
                          AV_SAMPLE_FMT_S16, CdRom::kCdSampleRate, 0, nullptr) < 0) {
    zff::Swr owned(swr);
    d.FreeResampler();
    return d.Fail(MakeFailure("error.cd.resampler_init"));
  }
  // Ownership passes to the member before the two steps that can fail, so FreeResampler cleans up
  // after both. The remix comes before swr_init, because libswresample takes a custom mixing
  // matrix only while the context is uninitialised.
  d.resampler.reset(swr);
  if (!ApplyChannelRemix(swr, d.inLayout.get(), d.outLayout.get()) || swr_init(swr) < 0) {
    d.FreeResampler();
    return d.Fail(MakeFailure("error.cd.resampler_init"));
  }
  d.format = format;
  d.formatSet = true;
  return true;
}

bool CdAudioDecoder::EnableRawDsdOutput() { return false; }

bool CdAudioDecoder::Rewind() { return Seek(0.0); }

bool CdAudioDecoder::Seek(double seconds) {
  Impl& d = *impl_;
  if (!d.open) return d.Fail(MakeFailure("error.cd.track_not_open"));
  // NaN, either infinity and negative times all go to the start of the track; a finite time past
  // the end is cut to the duration.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (d.info.duration > 0 && seconds > d.info.duration) seconds = d.info.duration;
  // Rounds down to a whole sector of 588 frames, 1/75 s: 1.01 s is 75.75 sectors, so playback
  // starts at sector 75, which is 1.00 s. A target equal to the length is allowed and makes the
  // next Read report the end.
  int64_t target = static_cast<int64_t>(seconds * CdRom::kCdSampleRate / CdRom::kFramesPerSector);
  target = std::clamp<int64_t>(target, 0, d.length);
  d.position = static_cast<int32_t>(target);
  // Start the resampler afresh, so nothing from before the seek (filter history, buffered
  // samples) reaches the output. A flush would hand those samples out with the next read.
  if (d.resampler && swr_init(d.resampler.get()) < 0) d.FreeResampler();
  return true;
}

// Returns true with frames at 0 both at the end of the track and when a block yields no output
// yet, so a single empty result does not prove the end.
bool CdAudioDecoder::Read(PoolBuf& out, int32_t& frames) {
  Impl& d = *impl_;
  frames = 0;
  if (!d.open) return d.Fail(MakeFailure("error.cd.track_not_open"));
  if (!d.formatSet) return d.Fail(MakeFailure("error.decode.output_not_set"));
  if (d.position >= d.length) return true;

  const int32_t n = std::min(d.length - d.position, kReadSectors);
  std::string error;
  if (!CdRom::ReadAudioSectors(d.handle, d.start + d.position, n, d.sector, &error)) {
    // Dropping the handle makes the next Open open the drive anew instead of keeping one that
    // failed. The position is not moved. Whether the drive is still ready then decides between a
    // read error and a missing disc.
    d.ReleaseDrive();
    if (CdRom::IsDriveReady(d.letter))
      return d.Fail(error.empty() ? MakeFailure("error.cd.read") : error);
    return d.Fail(MakeFailure("error.cd.disc_gone"));
  }
  const int inFrames = static_cast<int>(d.sector.size / kCdFrameBytes);
  if (inFrames < 1) {
    d.position += n;
    return true;
  }
  // Seek drops the resampler when its restart fails but leaves formatSet true, so the pointer
  // needs its own test.
  if (!d.resampler) return d.Fail(MakeFailure("error.decode.resampler_not_ready"));
  // An upper bound that includes samples held back from earlier calls, not the exact count. From
  // 44100 to 48000 Hz a full block of 11760 frames becomes about 12800.
  const int capacity = swr_get_out_samples(d.resampler.get(), inFrames);
  if (capacity < 0) return d.Fail(MakeFailure("error.decode.resample_capacity"));
  if (capacity == 0) {
    d.position += n;
    return true;
  }
  const int32_t sampleBytes = OutputSampleBytes(d.format.sampleFormat);
  if (sampleBytes < 1 || d.format.channels < 1)
    return d.Fail(MakeFailure("error.decode.output_format_invalid"));
  const uint64_t frameBytes = static_cast<uint64_t>(sampleBytes) * d.format.channels;
  if (!d.convert.Reserve(static_cast<uint64_t>(capacity) * frameBytes + kConvertSlackBytes))
    return d.Fail(MakeFailure("error.decode.resample_buffer"));

  uint8_t* outPlanes[1] = {d.convert.data};
  const uint8_t* inPlanes[1] = {d.sector.data};
  const int produced =
      GuardedSwrConvert(d.resampler.get(), outPlanes, capacity, inPlanes, inFrames);
  if (produced < 0)
    return d.Fail(produced == AVERROR_BUG ? MakeFailure("error.cd.resampler_crash")
                                          : MakeFailure("error.cd.resample"));
  // The resampler has consumed the block by now, so the position moves on even if the copy into
  // out fails below; reading the block again would feed it the same samples twice.
  d.position += n;
  if (produced > 0) {
    const uint64_t bytes = static_cast<uint64_t>(produced) * frameBytes;
    if (!out.Reserve(bytes)) return d.Fail(MakeFailure("error.decode.resample_buffer"));
    std::memcpy(out.data, d.convert.data, bytes);
    frames = produced;
  }
  return true;
}

const TrackInfo& CdAudioDecoder::GetTrackInfo() const { return impl_->info; }

const AudioOutputFormat& CdAudioDecoder::OutputFormat() const { return impl_->format; }

const char* CdAudioDecoder::BackendName() const { return kBackendName; }

const std::string& CdAudioDecoder::LastError() const { return impl_->lastError; }

double CdAudioDecoder::MeasuredIoRate() const { return 0.0; }

void CdAudioDecoder::ApplyIoBuffer() {}

void CdAudioDecoder::RequestAbort() {}

void CdAudioDecoder::ClearAbort() {}
