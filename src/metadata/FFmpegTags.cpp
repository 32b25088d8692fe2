/*
 * Opens a track through FFmpeg's demuxers and reads tags, bit rate or duration from the opened
 * context without decoding for playback. Tag reading and duration probing each build a TagInput on
 * the stack, whose Open chooses one of three ways in: a ZIP entry or a remote file behind custom
 * I/O callbacks, or a local path that FFmpeg opens itself. The functions that take an
 * AVFormatContext then read from it, so they must run while the TagInput is alive. Open has to
 * succeed before get() is used.
 */
#include "metadata/FFmpegTags.h"

#include <mutex>

#include "foundation/Localization.h"
#include "lib/ffmpeg/FFmpeg.h"

#include "lib/ffmpeg/AvioContext.h"
#include "lib/ffmpeg/FFmpegCompat.h"
#include "lib/ffmpeg/FFmpegPtr.h"
#include "lib/ffmpeg/FormatContext.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/FFmpegApiMutex.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/LocalPaths.h"
#include "media/Location.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"
#include "media/ZipEntryAvio.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagError.h"
#include "metadata/TagValueMap.h"

namespace {

struct ProbeLimits {
  int64_t probeSize;
  int64_t analyzeDurationUs;
};
// 128 KiB and 0.35 s. ProbeDurationSeconds uses these for remote paths too; only tag reading takes
// the larger remote limits.
constexpr ProbeLimits kLocalLimits = {131072, 350000};
constexpr ProbeLimits kRemoteTagLimits = {4194304, 3000000};

constexpr int kZipIoBufferBytes = 32768;
constexpr int kRemoteIoBufferBytes = 1048576;
constexpr char kLocalProtocols[] = "file";
constexpr char kFileProtocolPrefix[] = "file:";
constexpr double kUsPerSecond = AV_TIME_BASE;
constexpr int64_t kBitsPerKbit = 1000;

// A file of the file layer read by FFmpeg through a custom I/O context.
struct HandleSource {
  zfs::File file;
  // The offset of the next HandleRead. ReadAt takes its offset as an argument, so a seek only has
  // to change this number.
  int64_t position = 0;
};

int HandleRead(void* opaque, uint8_t* buffer, int size) {
  auto* src = static_cast<HandleSource*>(opaque);
  if (!src || !src->file.IsOpen() || size < 1) return AVERROR(EIO);
  const int64_t n =
      src->file.ReadAt(static_cast<uint64_t>(src->position), buffer, static_cast<size_t>(size));
  if (n < 0) return AVERROR(EIO);
  // FFmpeg expects AVERROR_EOF at the end of the input, not a read of zero bytes.
  if (n == 0) return AVERROR_EOF;
  src->position += n;
  return static_cast<int>(n);
}

int64_t HandleSeek(void* opaque, int64_t offset, int whence) {
  auto* src = static_cast<HandleSource*>(opaque);
  if (!src || !src->file.IsOpen()) return -1;
  // AVSEEK_SIZE is FFmpeg asking for the total size; the position must not move.
  if (whence == AVSEEK_SIZE) return src->file.Size();
  int64_t target = 0;
  switch (whence) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = src->position + offset;
      break;
    case SEEK_END: {
      const int64_t size = src->file.Size();
      if (size < 0) return -1;
      // The offset is normally negative here: size 1000 and offset -128 give 872. An unknown size
      // has already failed above, since no target can be counted from it.
      target = size + offset;
      break;
    }
    default:
      return -1;
  }
  // A refused seek leaves the position where it was.
  if (target < 0) return -1;
  src->position = target;
  return target;
}

constexpr size_t kHeadBytes = 16;

// The "mp3" demuxer for MPEG audio names, unless the first bytes carry another container's
// signature (the mp3 demuxer would accept them and find no audio): the content decides, as it
// does for playback.
const AVInputFormat* MpegHint(std::u16string_view name, const uint8_t* head, int64_t count) {
  // A failed read has a negative count, which would turn into a huge size_t; it is passed as an
  // empty head instead.
  return ForcedMpegInputFormat(
      name, MediaSource::SignatureExtension(head, count > 0 ? static_cast<size_t>(count) : 0));
}

// ZipFailed is kept apart because only then can the ZIP layer's own error text be shown.
enum class OpenResult { Ok, ZipFailed, Failed };

// One opened input; members are released in reverse order (the format context before its I/O).
class TagInput {
 public:
  // remote: the location's IsRemote answer.
  OpenResult Open(const MediaSource::Location& location, bool remote, const ProbeLimits& limits,
                  std::string& zipError);
  AVFormatContext* get() const { return format_.get(); }

 private:
  bool OpenCustom(const std::string& name, const AVInputFormat* hint,
                  const zff::Dictionary& options);
  bool OpenLocal(const std::string& name, const AVInputFormat* hint,
                 const zff::Dictionary& options);

  // io_ is given the address of zip_ or handle_, so a TagInput must stay in place once opened. A
  // local open uses none of the three I/O members.
  ZipEntryReader zip_;
  HandleSource handle_;
  zff::AvioContext io_;
  zff::FormatContext format_;
};

OpenResult TagInput::Open(const MediaSource::Location& location, bool remote,
                          const ProbeLimits& limits, std::string& zipError) {
  const std::u16string& path = location.Text();
  zff::Dictionary options;
  options.Set("probesize", std::to_string(limits.probeSize).c_str());
  options.Set("analyzeduration", std::to_string(limits.analyzeDurationUs).c_str());
  // Nested opens (playlist-like demuxers) may reach local files at most, never the network.
  options.Set("protocol_whitelist", kLocalProtocols);
  bool opened = false;
  int stage = 0;
  if (location.IsZipAudioUrl()) {
    if (!ZipAudio::OpenEntry(location, zip_, &zipError)) return OpenResult::ZipFailed;
    if (!io_.Create(kZipIoBufferBytes, &zip_, ZipEntryAvioRead, ZipEntryAvioSeek, stage))
      return OpenResult::Failed;
    const std::string name = zip_.Name();
    uint8_t head[kHeadBytes];
    const int32_t n = zip_.Read(head, sizeof(head));
    // Reading the head moved the entry's position; the demuxer has to start at byte 0.
    zip_.SetPosition(0);
    opened = OpenCustom(name, MpegHint(Utf8ToWide(name), head, n), options);
  } else if (remote) {
    handle_.file = MediaSource::OpenForRead(path, nullptr, true);
    const std::string name = PathToBytes(path);
    if (!handle_.file.IsOpen() || name.empty() ||
        !io_.Create(kRemoteIoBufferBytes, &handle_, HandleRead, HandleSeek, stage))
      return OpenResult::Failed;
    uint8_t head[kHeadBytes];
    // ReadAt leaves handle_.position at 0, so no rewind is needed here, unlike for a ZIP entry.
    const int64_t n = handle_.file.ReadAt(0, head, sizeof(head));
    opened = OpenCustom(name, MpegHint(path, head, n), options);
  } else {
    const std::string name = PathToBytes(path);
    if (name.empty()) return OpenResult::Failed;
    const AVInputFormat* hint = ForcedMpegInputFormat(path);
    // The file is opened for its head only when its name asks for the mp3 demuxer; for other names
    // there is no hint to withdraw.
    if (hint) {
      zfs::File file = MediaSource::OpenForRead(path);
      uint8_t head[kHeadBytes];
      hint = MpegHint(path, head, file.ReadAt(0, head, sizeof(head)));
    }
    // The prefix keeps FFmpeg from taking the start of a name for a protocol: "a:b.mp3" alone
    // would be read as protocol "a".
    opened = OpenLocal(kFileProtocolPrefix + name, hint, options);
  }
  if (!opened) return OpenResult::Failed;
  // The same limits as in the options, now bounding the stream analysis below. Its result is
  // ignored, so an input whose analysis fails still counts as open.
  format_->probesize = limits.probeSize;
  format_->max_analyze_duration = limits.analyzeDurationUs;
  avformat_find_stream_info(format_.get(), nullptr);  // what the open found is enough
  return OpenResult::Ok;
}

bool TagInput::OpenCustom(const std::string& name, const AVInputFormat* hint,
                          const zff::Dictionary& options) {
  io_.get()->seekable = AVIO_SEEKABLE_NORMAL;
  const AVInputFormat* attempts[2] = {hint, nullptr};
  // With a hint, the hinted demuxer runs first and detection second; without one the loop starts
  // at 1, so detection does not run twice.
  for (int i = hint ? 0 : 1; i < 2; ++i) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return false;
    ctx->pb = io_.get();
    // Marks pb as the caller's: FFmpeg does not close it with the context, so io_ keeps owning it
    // and a second attempt can use it again.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    zff::Dictionary scratch;
    // avformat_open_input takes the entries it uses out of the dictionary, so each attempt gets a
    // copy and the second still has all the limits.
    if (avformat_open_input(&ctx, name.c_str(), attempts[i], options.CopyFor(scratch)) >= 0) {
      format_.Adopt(ctx);
      return true;
    }
    // The failed attempt freed its context; the next one reads the input from the start.
    avio_seek(io_.get(), 0, SEEK_SET);
    // End and error marks left by the first attempt must not stop the second one's reads.
    io_.get()->eof_reached = 0;
    io_.get()->error = 0;
  }
  return false;
}

bool TagInput::OpenLocal(const std::string& name, const AVInputFormat* hint,
                         const zff::Dictionary& options) {
  const AVInputFormat* attempts[2] = {hint, nullptr};
  for (int i = hint ? 0 : 1; i < 2; ++i) {
    // With a null context FFmpeg allocates one and opens the file by name, so each attempt starts
    // afresh and nothing needs rewinding.
    AVFormatContext* ctx = nullptr;
    zff::Dictionary scratch;
    if (avformat_open_input(&ctx, name.c_str(), attempts[i], options.CopyFor(scratch)) >= 0) {
      format_.Adopt(ctx);
      return true;
    }
  }
  return false;
}

}  // namespace

void ApplyFFmpegMetadata(const AVDictionary* dict, TrackTags& out, bool withLyrics) {
  if (!dict) return;
  for (const AVDictionaryEntry* e = zff::DictIterate(dict, nullptr); e;
       e = zff::DictIterate(dict, e)) {
    if (!e->key || !e->value) continue;
    ApplyTagValue(out, FFmpegMetadataField(e->key), e->value, withLyrics, TagSource::FFmpeg);
  }
}

void ApplyFormatMetadata(const AVFormatContext* ctx, TrackTags& out, bool withLyrics) {
  if (!ctx) return;
  ApplyFFmpegMetadata(ctx->metadata, out, withLyrics);
  // Only audio streams: an embedded picture becomes a stream of its own whose title and comment
  // are the picture's description and type.
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (!st->codecpar || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
        (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      continue;
    ApplyFFmpegMetadata(st->metadata, out, withLyrics);
  }
}

// Adding half the divisor rounds to nearest for rates of zero and up: 128500 gives 129000 / 1000 =
// 129, and 1411200 gives 1411.
int32_t KbpsFromBitsPerSecond(int64_t bps) {
  return static_cast<int32_t>((bps + kBitsPerKbit / 2) / kBitsPerKbit);
}

int32_t BitRateKbpsOf(const AVFormatContext* ctx) {
  if (!ctx) return 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVCodecParameters* par = ctx->streams[i]->codecpar;
    // An audio stream without a rate does not end the search; a later one may have it. The
    // container's rate comes last because it covers the other streams too.
    if (par && par->codec_type == AVMEDIA_TYPE_AUDIO && par->bit_rate > 0)
      return KbpsFromBitsPerSecond(par->bit_rate);
  }
  return ctx->bit_rate > 0 ? KbpsFromBitsPerSecond(ctx->bit_rate) : 0;
}

double DurationSecondsOf(const AVFormatContext* ctx) {
  if (!ctx) return -1.0;
  double seconds = -1.0;
  // Counted in microseconds, so 2500000 is 2.5 s. The test also drops AV_NOPTS_VALUE, FFmpeg's
  // mark for an unknown duration, which is negative.
  if (ctx->duration >= 1) {
    seconds = static_cast<double>(ctx->duration) / kUsPerSecond;
  } else {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      const AVStream* st = ctx->streams[i];
      if (!st->codecpar || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      // The stream counts in its own time base: 441000 units of 1/44100 give 10 s. The cast comes
      // first so that the division is not an integer one.
      if (st->duration >= 1 && st->time_base.den != 0)
        seconds = static_cast<double>(st->duration) * st->time_base.num / st->time_base.den;
      // The first audio stream decides, even when it has no usable duration.
      break;
    }
  }
  return seconds > 0.0 ? seconds : -1.0;
}

bool ReadTagsViaFFmpeg(std::u16string_view path, TrackTags& out, std::string* error,
                       bool withLyrics) {
  return ReadTagsViaFFmpeg(MediaSource::Location(std::u16string(path)), out, error, withLyrics);
}

bool ReadTagsViaFFmpeg(const MediaSource::Location& path, TrackTags& out, std::string* error,
                       bool withLyrics) {
  const bool remote = path.IsRemote();
  // The playable check applies to plain local paths alone; for the other kinds the open itself
  // decides.
  if (!path.IsZipAudioUrl() && !path.IsNetworkStream() && !remote &&
      !MediaSource::IsPlayableAudio(path))
    return FailTag(error, LocalizeUtf8("error.tag.not_audio"));
  const ProbeLimits& limits = remote ? kRemoteTagLimits : kLocalLimits;
  TagInput input;
  std::string zipError;
  switch (input.Open(path, remote, limits, zipError)) {
    case OpenResult::ZipFailed:
      return FailTag(error, TextOr(zipError, "error.tag.zip_open_for_read"));
    case OpenResult::Failed:
      return FailTag(error, LocalizeUtf8("error.tag.open_for_read"));
    case OpenResult::Ok:
      break;
  }
  // Cleared only once the input is open, so a failed read leaves the caller's tags as they were.
  out = TrackTags();
  ApplyFormatMetadata(input.get(), out, withLyrics);
  out.bitRate = BitRateKbpsOf(input.get());
  return true;
}

double ProbeDurationSeconds(std::u16string_view text) {
  const MediaSource::Location path{std::u16string(text)};
  if (path.Empty() || path.IsNetworkStream() || path.IsCdAudioUrl() || path.IsCdDiscUrl())
    return -1.0;
  // Unlike in tag reading, a remote path must pass the playable check here.
  if (!path.IsZipAudioUrl() && !MediaSource::IsPlayableAudio(path)) return -1.0;
  // Taken before input is declared, so it is released only after input's destructor has closed the
  // context.
  const std::unique_lock<std::mutex> lock = LockFFmpegApi();
  TagInput input;
  std::string ignored;
  if (input.Open(path, path.IsRemote(), kLocalLimits, ignored) != OpenResult::Ok) return -1.0;
  return DurationSecondsOf(input.get());
}
