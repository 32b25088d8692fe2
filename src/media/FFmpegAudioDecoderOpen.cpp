// Opening a location in the FFmpeg decoder: the demuxer for a file, a network stream or a ZIP
// member, then the description of the audio stream in TrackInfo.

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "lib/ffmpeg/FFmpeg.h"

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "lib/ffmpeg/FFmpegCompat.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/FFmpegApiMutex.h"
#include "media/FFmpegAudioDecoderImpl.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "media/ReplayGainTags.h"
#include "media/ZipEntryAvio.h"
#include "output/DsdRates.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace {

constexpr int kAudioIoBufferBytes = 131072;
constexpr int kVideoIoBufferBytes = 1048576;
constexpr int64_t kVideoProbeSize = 8388608;
constexpr int64_t kRemoteAudioProbeSize = 1048576;
constexpr size_t kSignatureHeadBytes = 16;  // enough for every container signature
constexpr int64_t kVideoAnalyzeDurationUs = 10000000;
constexpr double kUsPerSecond = 1000000.0;
// AVReplayGain is four 32-bit fields, a gain and a peak each for track and album.
constexpr int kReplayGainSideDataBytes = 16;
constexpr double kReplayGainSideDataScale = 100000.0;

// Network open options, in the order they are set.
struct NetOption {
  const char* key;
  const char* value;
};
// Both time-outs are in microseconds, so they come to ten seconds. An option that the chosen
// protocol does not know is left unused and does not fail the open.
constexpr NetOption kNetworkOptionsHead[] = {
    {"user_agent", "Mozilla/5.0 (compatible; Zelvo)"},
    {"rw_timeout", "10000000"},
    {"timeout", "10000000"},
    {"reconnect", "1"},
    {"reconnect_streamed", "1"},
    {"reconnect_delay_max", "4"},
    {"icy", "1"},
};
// Dictionary values are text, so the video limits stand here a second time: keep them equal to
// kVideoAnalyzeDurationUs and kVideoProbeSize.
constexpr const char* kVideoAnalyzeDuration = "10000000";
constexpr const char* kAudioAnalyzeDuration = "2000000";
constexpr const char* kVideoProbeSizeText = "8388608";
constexpr const char* kAudioProbeSizeText = "262144";
constexpr const char* kNetworkBufferSize = "1048576";

// Two families, 2822400 and 3072000 times 1, 2, 4, 8 and 16. Neighbours lie more than 8 % apart,
// so the 1.5 % windows around them never overlap.
constexpr std::array<int32_t, 10> kStandardDsdRates = {
    2822400, 3072000, 5644800, 6144000, 11289600, 12288000, 22579200, 24576000, 45158400, 49152000};
constexpr double kDsdSnapTolerance = 0.015;

// The bytes of an Ogg file's header pages: the pages from its start that carry no audio position
// (granule 0, or none for a page inside a long header packet such as a comment with a cover). 0
// when the file does not read as Ogg pages up to an audio page.
uint64_t OggHeaderPageBytes(std::u16string_view path) {
  constexpr size_t kPageHeaderBytes = 27;
  constexpr size_t kGranuleAt = 6;
  constexpr size_t kSegmentCountAt = 26;
  constexpr int kMaxHeaderPages = 4096;  // a 256 MiB header at most
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read)) return 0;
  // Room for the fixed part and the longest segment table: the segment count is one byte, so at
  // most 255 entries follow.
  uint8_t header[kPageHeaderBytes + 255];
  uint64_t pos = 0;
  for (int page = 0; page < kMaxHeaderPages; ++page) {
    if (file.ReadAt(pos, header, kPageHeaderBytes) != static_cast<int64_t>(kPageHeaderBytes) ||
        std::memcmp(header, "OggS", 4) != 0)
      return 0;
    // The granule position is stored as 64 bits, low byte first, and is put together byte by byte
    // so that alignment and host byte order play no part.
    uint64_t granule = 0;
    for (size_t i = 0; i < 8; ++i) granule |= uint64_t{header[kGranuleAt + i]} << (8 * i);
    // The first page with a real position ends the headers, and pos, still at that page's start,
    // is the sum of all pages before it.
    if (granule != 0 && granule != ~uint64_t{0}) return pos;
    const size_t segments = header[kSegmentCountAt];
    if (file.ReadAt(pos + kPageHeaderBytes, header + kPageHeaderBytes, segments) !=
        static_cast<int64_t>(segments))
      return 0;
    // Each table entry is the length of one segment, and their sum is the page's body. A page with
    // two segments of 255 and 10 bytes takes 27 + 2 + 265 = 294 bytes, which is how far pos moves.
    uint64_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += header[kPageHeaderBytes + i];
    pos += kPageHeaderBytes + segments + body;
  }
  return 0;
}

// FFmpeg calls this during blocking work and gives up when it returns 1. The opaque pointer is the
// decoder's abort flag, which therefore has to outlive each context the callback is installed on.
int InterruptCallback(void* opaque) {
  const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
  return flag && flag->load(std::memory_order_acquire) ? 1 : 0;
}

bool IsDsdCodecId(AVCodecID id) {
  return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF ||
         id == AV_CODEC_ID_DSD_LSBF_PLANAR || id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// the prefix does not match.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text) return false;
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
    if (a != *prefix) return false;
  }
  return true;
}

}  // namespace

// Finds the nearest standard rate by relative distance, then accepts or rejects it. 2850000 is
// 0.98 % off 2822400 and snaps to it; 2900000 is 2.7 % off its nearest rate and gives 0.
int32_t SnapDsdBitRate(int64_t rate) {
  if (rate < 1) return 0;
  int32_t best = 0;
  double bestDiff = 0.0;
  for (int32_t standard : kStandardDsdRates) {
    const double diff = std::fabs(static_cast<double>(rate - standard)) / standard;
    // best is 0 only before the first candidate, which is taken whatever its distance. The strict
    // comparison keeps the earlier rate on a tie.
    if (best == 0 || diff < bestDiff) {
      best = standard;
      bestDiff = diff;
    }
  }
  return bestDiff <= kDsdSnapTolerance ? best : 0;
}

const AVInputFormat* ForcedMpegInputFormat(std::u16string_view path,
                                           std::u16string_view heldExtension) {
  // The content, where it is known, decides: MPEG audio under any name, nothing forced for
  // another container (a FLAC stream named .mp3 is probed as what it is).
  if (!heldExtension.empty())
    return heldExtension == u".mp3" ? av_find_input_format("mp3") : nullptr;
  // From here on the name decides. Only its last part is searched, so a dot in a folder name is no
  // extension, and neither is a dot that starts the name.
  std::u16string_view name = MediaSource::FileNamePart(path);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return nullptr;
  std::u16string_view ext = name.substr(dot);
  // Whatever follows a colon in the extension is cut off, so ".mp3:x" is compared as ".mp3".
  const size_t colon = ext.find(u':');
  if (colon != std::u16string_view::npos) ext = ext.substr(0, colon);
  const std::u16string lower = MediaSource::ToLowerText(ext);
  if (lower == u".mp3" || lower == u".mp2" || lower == u".mp1" || lower == u".mpga") {
    return av_find_input_format("mp3");
  }
  return nullptr;
}

// Opens the demuxer on customIo, which must exist already: first with the forced format, if there
// is one, then with FFmpeg's own probing. A context the caller has prepared in format serves the
// first attempt. On failure no text is stored; the callers do that.
bool FFmpegAudioDecoder::Impl::OpenWithCustomIo(const std::string& name,
                                                const AVInputFormat* forced, bool fastSeek,
                                                int64_t probeSize, int64_t analyzeDuration) {
  const AVInputFormat* attempts[2] = {forced, nullptr};
  for (int i = forced ? 0 : 1; i < 2; ++i) {
    const AVInputFormat* fmtTry = attempts[i];
    // avformat_open_input frees the context when it fails, so the second attempt needs a new one
    // with the same settings. A probe size or duration of 0 leaves FFmpeg's default in place.
    if (!format) {
      AVFormatContext* ctx = avformat_alloc_context();
      if (!ctx) return false;
      format.Adopt(ctx);
      ctx->pb = customIo.get();
      // Tells FFmpeg that pb belongs to the caller, so closing or failing to open the format
      // leaves customIo usable for the next attempt.
      ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
      if (fastSeek) ctx->flags |= AVFMT_FLAG_FAST_SEEK;
      if (probeSize > 0) ctx->probesize = probeSize;
      if (analyzeDuration > 0) ctx->max_analyze_duration = analyzeDuration;
    }
    format->interrupt_callback.callback = InterruptCallback;
    format->interrupt_callback.opaque = &abort;
    if (avformat_open_input(format.address(), name.c_str(), fmtTry, nullptr) >= 0) return true;
    format.Reset();  // FFmpeg already freed it; make sure
    // The failed attempt has consumed input. Without going back to the start and clearing the end
    // and error marks, the next one would probe from the middle of the data or see an ended
    // stream.
    avio_seek(customIo.get(), 0, SEEK_SET);
    customIo.get()->eof_reached = 0;
    customIo.get()->error = 0;
  }
  return false;
}

// Opens the archive member, puts an FFmpeg I/O context over it and looks at its first bytes before
// the demuxer does. The I/O context keeps a pointer to zip, so zip must stay open as long as
// customIo is in use.
bool FFmpegAudioDecoder::Impl::OpenZip(const MediaSource::Location& path) {
  const bool video = DecoderLocations::HasVideoExtension(path);
  std::string err;
  if (!ZipAudio::OpenEntry(path, zip, &err)) {
    return Fail(err.empty() ? MakeFailure("error.zip.open_track") : err);
  }
  int stage = 0;
  if (!customIo.Create(video ? kVideoIoBufferBytes : kAudioIoBufferBytes, &zip, ZipEntryAvioRead,
                       ZipEntryAvioSeek, stage)) {
    return Fail(stage == 1 ? MakeFailure("error.zip.read_buffer")
                           : MakeFailure("error.zip.read_context"));
  }
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return Fail(MakeFailure("error.decode.demuxer_context"));
  format.Adopt(ctx);
  ctx->pb = customIo.get();
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (video) {
    ctx->probesize = kVideoProbeSize;
    ctx->max_analyze_duration = kVideoAnalyzeDurationUs;
  }
  const std::string name = zip.Name();
  uint8_t head[kSignatureHeadBytes];
  const int32_t headCount = zip.Read(head, sizeof(head));
  // The signature check read from the same reader the demuxer will use, so the position must
  // return to 0 or the demuxer would miss the first 16 bytes.
  zip.SetPosition(0);
  // A failed read counts as an empty head.
  const size_t headBytes = headCount > 0 ? static_cast<size_t>(headCount) : 0;
  const std::u16string wideName = Utf8ToWide(name);
  const std::u16string_view held = MediaSource::SignatureExtension(head, headBytes);
  // heldExtension is set only where the bytes contradict the name. The choice of demuxer below
  // uses the detected kind in either case, and falls back to the name when no signature was
  // recognised.
  if (!MediaSource::HeadMatchesExtension(
          head, headBytes, MediaSource::ToLowerText(MediaSource::PathExtension(wideName))))
    track.heldExtension = held;
  if (!OpenWithCustomIo(name, ForcedMpegInputFormat(wideName, held), false,
                        video ? kVideoProbeSize : 0, video ? kVideoAnalyzeDurationUs : 0)) {
    return Fail(MakeFailure("error.zip.open_track"));
  }
  return true;
}

// Enters and leaves with apiLock held, on failure too; it is released only around the connection
// attempts. The caller relies on that, since it goes on to work on FFmpeg contexts.
bool FFmpegAudioDecoder::Impl::OpenNetwork(const MediaSource::Location& path,
                                           std::unique_lock<std::mutex>& apiLock) {
  static std::once_flag networkInit;
  std::call_once(networkInit, [] { avformat_network_init(); });
  const std::string url = DecoderLocations::NetworkUrlUtf8(path);
  if (url.empty()) return Fail(MakeFailure("error.decode.bad_url"));
  const bool video = DecoderLocations::HasVideoExtension(path);
  zff::Dictionary options;
  for (const auto& o : kNetworkOptionsHead) options.Set(o.key, o.value);
  options.Set("analyzeduration", video ? kVideoAnalyzeDuration : kAudioAnalyzeDuration);
  options.Set("probesize", video ? kVideoProbeSizeText : kAudioProbeSizeText);
  options.Set("buffer_size", kNetworkBufferSize);
  // Nested playlists (HLS and the like) inherit this list, so a stream can never reach a local
  // file or any protocol other than the network ones.
  options.Set("protocol_whitelist", kNetworkProtocolWhitelist);

  const AVInputFormat* forced = ForcedMpegInputFormat(path.Text());
  // The open may stall for its whole time-out: it runs without the process-wide lock and with
  // the interrupt callback installed, so one dead stream neither blocks other decoders nor
  // ignores RequestAbort.
  auto attempt = [&](const AVInputFormat* fmtTry) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return false;
    ctx->interrupt_callback.callback = InterruptCallback;
    ctx->interrupt_callback.opaque = &abort;
    // avformat_open_input replaces the dictionary it is given with the options it did not use.
    // Each attempt therefore passes a scratch one, and options stays complete for the second
    // attempt.
    zff::Dictionary scratch;
    if (avformat_open_input(&ctx, url.c_str(), fmtTry, options.CopyFor(scratch)) < 0) {
      return false;  // FFmpeg freed the context
    }
    format.Adopt(ctx);
    return true;
  };
  apiLock.unlock();
  bool ok = forced != nullptr && attempt(forced);
  // An abort during the forced attempt also makes it fail; the flag is checked so that a cancelled
  // open does not connect a second time.
  if (!ok && !abort.load()) ok = attempt(nullptr);
  apiLock.lock();
  if (!ok) return Fail(MakeFailure("error.decode.open_url", {url}));
  format->flags |= AVFMT_FLAG_FAST_SEEK;
  return true;
}

// Opens the file through FileAvio and hands it to the demuxer. JudgeAudio must have run before,
// because track.heldExtension, which it fills, decides whether the mp3 demuxer is forced.
bool FFmpegAudioDecoder::Impl::OpenFile(const MediaSource::Location& location) {
  const std::u16string& path = location.Text();
  const bool video = DecoderLocations::HasVideoExtension(location);
  const bool remote = DecoderLocations::IsRemotePath(location);
  // Set before the open, so that RequestAbort can already reach the file input while it opens.
  file.SetAbortFlag(&abort);
  if (!file.Open(location)) {
    // The most specific reason wins: first what can be told about the local path, then the error
    // code of the open, and last a plain text with the path.
    std::string why = MediaSource::LocalOpenFailure(path);
    if (!why.empty()) return Fail(std::move(why));
    if (file.OpenError() != 0) {
      return Fail(MakeFailure("error.decode.open_file_code",
                              {std::to_string(file.OpenError()), WideToUtf8(path)}));
    }
    return Fail(MakeFailure("error.decode.open_file", {WideToUtf8(path)}));
  }
  int stage = 0;
  if (!customIo.Create(video ? kVideoIoBufferBytes : kAudioIoBufferBytes, &file, FileAvio::AvioRead,
                       FileAvio::AvioSeek, stage)) {
    return Fail(stage == 1 ? MakeFailure("error.decode.buffer")
                           : MakeFailure("error.decode.read_context"));
  }
  customIo.get()->seekable = AVIO_SEEKABLE_NORMAL;
  std::string name = PathToBytes(MediaSource::FileNamePart(path));
  if (name.empty()) name = video ? "video.bin" : "audio.bin";
  // A remote audio file gets a bounded probe of 1 MiB, and 0 leaves FFmpeg's default for a local
  // one. Video gets the larger probe wherever it lies.
  const int64_t probe = video ? kVideoProbeSize : (remote ? kRemoteAudioProbeSize : 0);
  if (!OpenWithCustomIo(name, ForcedMpegInputFormat(path, track.heldExtension), remote, probe,
                        video ? kVideoAnalyzeDurationUs : 0)) {
    return Fail(MakeFailure("error.decode.parse", {WideToUtf8(path)}));
  }
  return true;
}

// Turns an opened format into a playable track: analyses the streams, opens the audio codec, then
// fills TrackInfo. Later parts build on earlier ones: the bit rate needs the duration, the DSD
// rate needs the bit rate, and the I/O buffer size comes from the bit rate. As in OpenNetwork,
// apiLock is held on entry and on each return.
bool FFmpegAudioDecoder::Impl::DescribeStream(std::unique_lock<std::mutex>& apiLock) {
  AVFormatContext* fmtCtx = format.get();
  fmtCtx->interrupt_callback.callback = InterruptCallback;
  fmtCtx->interrupt_callback.opaque = &abort;
  int rc = 0;
  if (source == DecoderSource::Network) {
    apiLock.unlock();  // stream analysis reads from the network
    rc = avformat_find_stream_info(fmtCtx, nullptr);
    apiLock.lock();
  } else {
    rc = avformat_find_stream_info(fmtCtx, nullptr);
  }
  if (rc < 0) return Fail(MakeFailure("error.decode.stream_info"));
  audioStream = av_find_best_stream(fmtCtx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audioStream < 0) return Fail(MakeFailure("error.decode.no_audio_stream"));
  // The demuxer drops packets of the other streams, so reading yields audio only. A video stream
  // is still noted for hasVideo, but an attached picture, such as a cover, does not count as one.
  for (unsigned i = 0; i < fmtCtx->nb_streams; ++i) {
    AVStream* st = fmtCtx->streams[i];
    if (static_cast<int>(i) == audioStream) continue;
    st->discard = AVDISCARD_ALL;
    if (videoStream < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      videoStream = static_cast<int32_t>(i);
    }
  }
  AVStream* as = fmtCtx->streams[audioStream];
  const AVCodec* decoder = avcodec_find_decoder(as->codecpar->codec_id);
  if (!decoder) return Fail(MakeFailure("error.decode.no_decoder"));
  codec.reset(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), as->codecpar) < 0) {
    return Fail(MakeFailure("error.decode.codec_context"));
  }
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
    return Fail(MakeFailure("error.decode.open_codec"));
  packet.reset(av_packet_alloc());
  frame.reset(av_frame_alloc());
  if (!packet || !frame) return Fail(MakeFailure("error.decode.buffer"));

  track.sampleRate = codec->sample_rate;
  track.channels = codec->ch_layout.nb_channels;
  // The container's duration is in microseconds, the stream's in units of its own time base. The
  // second is used when the container gives none, and 0 stands for unknown.
  if (fmtCtx->duration >= 1) {
    track.duration = static_cast<double>(fmtCtx->duration) / kUsPerSecond;
  } else if (as->duration >= 1) {
    track.duration = static_cast<double>(as->duration) * av_q2d(as->time_base);
  } else {
    track.duration = 0.0;
  }
  track.codecName = decoder->name ? decoder->name : "";
  int64_t bitRate = 0;
  // Counted for local Ogg files only: the function opens the path a second time and reads it page
  // by page, which a ZIP member does not allow and a remote file would make slow.
  const uint64_t oggHeaders = source == DecoderSource::File && fmtCtx->iformat &&
                                      std::strcmp(fmtCtx->iformat->name, "ogg") == 0 &&
                                      !DecoderLocations::IsRemotePath(location)
                                  ? OggHeaderPageBytes(location.Text())
                                  : 0;
  // Sources from best to worst: the stream's own rate, Ogg size without headers, the container's
  // rate, whole size over duration. For an Ogg file of 5000000 bytes with 1000000 of headers and
  // 200 s, the second gives 4000000 * 8 / 200 = 160000, where the whole size would give 200000.
  // Durations of half a second or less are not divided by, as the result would be inflated.
  if (as->codecpar->bit_rate >= 1) {
    bitRate = as->codecpar->bit_rate;
  } else if (oggHeaders > 0 && track.duration > 0.5 && fmtCtx->pb &&
             avio_size(fmtCtx->pb) > static_cast<int64_t>(oggHeaders)) {
    // The container's rate counts the header pages, an embedded cover among them.
    bitRate = static_cast<int64_t>(
        static_cast<double>(static_cast<uint64_t>(avio_size(fmtCtx->pb)) - oggHeaders) * 8 /
        track.duration);
  } else if (fmtCtx->bit_rate >= 1) {
    bitRate = fmtCtx->bit_rate;
  } else if (track.duration > 0.5 && fmtCtx->pb && avio_size(fmtCtx->pb) > 0) {
    bitRate = static_cast<int64_t>(static_cast<double>(avio_size(fmtCtx->pb)) * 8 / track.duration);
  }
  track.bitRate = bitRate < 1 ? 0 : bitRate;

  const AVCodecID id = as->codecpar->codec_id;
  const bool dsd = (decoder->name && StartsWithNoCase(decoder->name, "dsd")) || IsDsdCodecId(id);
  if (!dsd) {
    track.isDsd = false;
    track.dsdBitRate = 0;
    track.dsdLsbFirst = true;
    // Lossless codecs name their sample width; PCM codecs have it by definition.
    int bits = codec->bits_per_raw_sample;
    // Each source is asked only if the one before it gave nothing; 0 at the end means that the
    // width is unknown, as with lossy codecs.
    if (bits < 1) bits = as->codecpar->bits_per_raw_sample;
    if (bits < 1) bits = av_get_bits_per_sample(id);
    track.bitsPerSample = std::max(bits, 0);
  } else {
    track.isDsd = true;
    // The rate derived from the codec's sample rate is the fallback. The measured bit rate per
    // channel is preferred if it lands on a standard rate, directly or when taken as a carrier
    // rate itself.
    const int64_t carrier =
        DsdRateFromCarrierRate(static_cast<uint32_t>(std::max(codec->sample_rate, 0)));
    int64_t rate = carrier;
    if (track.bitRate > 0 && track.channels > 0) {
      // Adding half the channel count rounds to the nearest integer. For stereo at 5644801,
      // (5644801 + 1) / 2 = 2822401, which snaps to 2822400.
      const int64_t perChannel = (track.bitRate + track.channels / 2) / track.channels;
      int32_t snapped = SnapDsdBitRate(perChannel);
      if (snapped == 0) {
        // The clamp keeps the value within 32 bits before the cast, which would otherwise wrap a
        // huge rate round to a small one.
        snapped = SnapDsdBitRate(DsdRateFromCarrierRate(
            static_cast<uint32_t>(std::clamp<int64_t>(perChannel, 0, UINT32_MAX))));
      }
      rate = snapped != 0 ? snapped : carrier;
    }
    track.dsdBitRate = static_cast<int32_t>(rate);
    // Replaces the codec's sample rate set above, so for DSD sampleRate is the one-bit rate per
    // channel.
    if (track.dsdBitRate > 0) track.sampleRate = track.dsdBitRate;
    // The decoder's name gives a first answer, with LSB first when it has no name. The codec ids
    // that state the bit order then override it.
    track.dsdLsbFirst = !decoder->name || std::strstr(decoder->name, "lsbf") != nullptr;
    if (id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR) track.dsdLsbFirst = true;
    if (id == AV_CODEC_ID_DSD_MSBF || id == AV_CODEC_ID_DSD_MSBF_PLANAR) track.dsdLsbFirst = false;
  }

  CollectTrackTags(fmtCtx, audioStream, track);
  using ReplayGain::ParseGainTag;
  using ReplayGain::ParsePeakTag;
  TrackInfo& t = track;
  // These calls need the tags collected just above. The has flags they set decide below which
  // values the side data may still fill in.
  ParseGainTag(t.tags, "REPLAYGAIN_TRACK_GAIN", false, t.hasTrackGain, t.trackGain);
  ParseGainTag(t.tags, "replaygain_track_gain", false, t.hasTrackGain, t.trackGain);
  ParseGainTag(t.tags, "R128_TRACK_GAIN", true, t.hasTrackGain, t.trackGain);
  ParsePeakTag(t.tags, "REPLAYGAIN_TRACK_PEAK", t.hasTrackPeak, t.trackPeak);
  ParsePeakTag(t.tags, "replaygain_track_peak", t.hasTrackPeak, t.trackPeak);
  ParseGainTag(t.tags, "REPLAYGAIN_ALBUM_GAIN", false, t.hasAlbumGain, t.albumGain);
  ParseGainTag(t.tags, "replaygain_album_gain", false, t.hasAlbumGain, t.albumGain);
  ParseGainTag(t.tags, "R128_ALBUM_GAIN", true, t.hasAlbumGain, t.albumGain);
  ParsePeakTag(t.tags, "REPLAYGAIN_ALBUM_PEAK", t.hasAlbumPeak, t.albumPeak);
  ParsePeakTag(t.tags, "replaygain_album_peak", t.hasAlbumPeak, t.albumPeak);

  size_t sdSize = 0;
  // The demuxer's ReplayGain data only fills gaps that the tags left. Values are in units of
  // 1/100000, so a gain of -650000 becomes -6.5 dB. INT32_MIN marks an unknown gain and 0 an
  // unknown peak, and both are skipped. The size is checked before the copy, so memcpy never reads
  // past the block.
  const uint8_t* sd = zff::StreamSideData(as, AV_PKT_DATA_REPLAYGAIN, &sdSize);
  if (sd && sdSize >= static_cast<size_t>(kReplayGainSideDataBytes)) {
    AVReplayGain rg{};
    std::memcpy(&rg, sd, sizeof(rg));
    if (!t.hasTrackGain && rg.track_gain != INT32_MIN) {
      t.trackGain = static_cast<float>(rg.track_gain / kReplayGainSideDataScale);
      t.hasTrackGain = true;
    }
    if (!t.hasTrackPeak && rg.track_peak != 0) {
      t.trackPeak = static_cast<float>(rg.track_peak / kReplayGainSideDataScale);
      t.hasTrackPeak = true;
    }
    if (!t.hasAlbumGain && rg.album_gain != INT32_MIN) {
      t.albumGain = static_cast<float>(rg.album_gain / kReplayGainSideDataScale);
      t.hasAlbumGain = true;
    }
    if (!t.hasAlbumPeak && rg.album_peak != 0) {
      t.albumPeak = static_cast<float>(rg.album_peak / kReplayGainSideDataScale);
      t.hasAlbumPeak = true;
    }
  }

  track.hasVideo = videoStream >= 0;
  // A network stream counts as seekable only if it has a finite, positive duration, a demuxer that
  // permits both generic and binary search, and input that can seek. A demuxer without a pb does
  // its own I/O and passes the last test.
  if (source == DecoderSource::Network) {
    const bool searchable =
        fmtCtx->iformat && !(fmtCtx->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH));
    const bool ioSeekable = !fmtCtx->pb || (fmtCtx->pb->seekable & AVIO_SEEKABLE_NORMAL);
    track.seekable =
        track.duration > 0 && std::isfinite(track.duration) && searchable && ioSeekable;
  } else {
    track.seekable = true;
  }
  ApplyIoBufferSize(track.bitRate);

  if (IsDsdCodecId(id)) {
    // A local map is probed, and dsdMap takes it only on success, so values from a probe that gave
    // up half way are never used. DFF is tried only if the file is no DSF.
    DsdSeekMap map;
    if (ProbeDsfSeekMap(fmtCtx, codec.get(), map) || ProbeDffSeekMap(fmtCtx, codec.get(), map)) {
      dsdMap = map;
      DecoderDiag(fmt::format("DSD seek map fmt={} dataOff={} dataEnd={} rate={} ch={} blk={}",
                              fmtCtx->iformat ? fmtCtx->iformat->name : "?", map.dataOffset,
                              map.dataEnd, map.byteRate, map.channels, map.blockBytes));
    }
  }
  // Set last, after each step that can fail, so IsOpen is never true for a half-described track.
  open = true;
  atStart = true;
  lastError.clear();
  return true;
}

bool FFmpegAudioDecoder::Open(const std::u16string& path) {
  return Open(MediaSource::Location(path));
}

// Closes the old track, picks the source kind and runs its open step, then DescribeStream, which
// is common to all three kinds. ZIP members and network streams are recognised by their location
// alone; only the rest goes through the playability test.
bool FFmpegAudioDecoder::Open(const MediaSource::Location& location) {
  // The diagnostic lines go to the disk on the logging thread: the process-wide lock is never
  // held across a flush.
  const DopDiagLog::DeferredWrites deferred;
  // Must come before the lock below: Close takes the same non-recursive mutex and would deadlock
  // under it.
  Close();
  Impl& d = *impl_;
  // Declared after deferred, so it is destroyed first: the lock is released before the deferred
  // log writes end.
  std::unique_lock<std::mutex> apiLock = LockFFmpegApi();
  // Close has just set the flag. Left set, it would make the interrupt callback cancel this open
  // at once.
  d.abort.store(false);
  const std::u16string& path = location.Text();
  d.track.path = path;
  d.location = location;
  bool ok = false;
  if (d.location.IsZipAudioUrl()) {
    d.source = DecoderSource::Zip;
    ok = d.OpenZip(d.location);
  } else if (d.location.IsNetworkStream()) {
    d.source = DecoderSource::Network;
    ok = d.OpenNetwork(d.location, apiLock);
  } else if (DecoderLocations::JudgeAudio(d.location, &d.track.heldExtension) ==
             MediaSource::AudioVerdict::Playable) {
    d.source = DecoderSource::File;
    ok = d.OpenFile(d.location);
  } else {
    d.source = DecoderSource::None;
    // A file that is missing, a folder or closed to us is told so, not as one of another kind.
    return d.Fail(MediaSource::NotAudioFailure(path));
  }
  if (ok) ok = d.DescribeStream(apiLock);
  // A step can fail with the input, format or codec already built, so one call here releases
  // whatever exists.
  if (!ok) d.FreeStreams();
  return ok;
}
