#pragma once
// Private state of FFmpegAudioDecoder, shared by the files that implement its open, read and seek.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/ffmpeg/AvioContext.h"
#include "lib/ffmpeg/FFmpegPtr.h"
#include "lib/ffmpeg/FormatContext.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/FileAvio.h"
#include "media/Location.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"

// Data area of a DSF or DFF file, for byte-exact DSD seeks.
struct DsdSeekMap {
  int64_t dataOffset = 0;  // first sample byte
  int64_t dataEnd = 0;     // one past the last sample byte
  int32_t byteRate = 0;    // bytes per second per channel (DSD bit rate / 8)
  int32_t channels = 0;
  int32_t blockBytes = 0;  // one interleaving block across all channels
  bool valid = false;
};

// What kind of source the open track comes from.
enum class DecoderSource { None, File, Network, Zip };

// All fields are used by the decoder's one thread, except abort (atomic, any thread) and the file
// input (its own lock).
struct FFmpegAudioDecoder::Impl {
  zff::FormatContext format;
  zff::CodecContext codec;
  zff::Swr resampler;
  zff::ChannelLayout outputLayout;
  zff::ChannelLayout resamplerInLayout;
  int32_t resamplerInFormat = -1;
  int32_t resamplerInRate = 0;
  zff::Packet packet;
  zff::Frame frame;
  int32_t audioStream = -1;
  int32_t videoStream = -1;
  double seekTarget = -1.0;
  int32_t dropBudget = 0;
  int32_t trimSamples = 0;  // head samples of the next converted frame that a seek cut off
  std::vector<const uint8_t*> inPlanes;  // input planes of the frame being converted
  bool open = false;
  bool outputReady = false;
  bool rawDsd = false;
  bool inputEnded = false;
  bool ended = false;
  bool drained = false;
  // Nothing was read or sought since open: the demuxer stands at the first sample, with the
  // packets it read while opening still queued. A seek to 0 then has nothing to do.
  bool atStart = false;
  std::atomic<bool> abort{false};
  TrackInfo track;
  MediaSource::Location location;  // track.path, parsed once at open
  AudioOutputFormat outputFormat;
  std::string lastError;
  ZipEntryReader zip;
  FileAvio file;
  zff::AvioContext customIo;
  DsdSeekMap dsdMap;
  DecoderSource source = DecoderSource::None;

  bool Fail(std::string text) {
    lastError = std::move(text);
    return false;
  }

  // Open steps (FFmpegAudioDecoderOpen.cpp).
  bool OpenZip(const MediaSource::Location& path);
  bool OpenNetwork(const MediaSource::Location& path, std::unique_lock<std::mutex>& apiLock);
  bool OpenFile(const MediaSource::Location& path);
  bool OpenWithCustomIo(const std::string& name, const AVInputFormat* forced, bool fastSeek,
                        int64_t probeSize, int64_t analyzeDuration);
  bool DescribeStream(std::unique_lock<std::mutex>& apiLock);

  // Read, conversion and seek (FFmpegAudioDecoderRead.cpp).
  void FreeResampler();
  bool InitResampler(const AVChannelLayout* inLayout, int32_t inFormat, int32_t inRate);
  bool CheckDecodedFrame();
  bool ResampleFrame(PoolBuf& out, int32_t& frames);
  bool CopyDsdPacket(PoolBuf& out, int32_t& frames, const AVPacket* pkt);
  bool ShouldDropFrame();
  int SeekAudioStream(int64_t targetUs, double seconds);
  void ApplyIoBufferSize(int64_t bitRate);
  void FlushAfterSeek();
  void FreeStreams();
  // Judges a negative av_read_frame result: 1 end of track, 0 error (text stored).
  int JudgeReadError(int err);
};

// The diagnostic audio-path log.
void DecoderDiag(const std::string& line);

// Conversion of one block through the resampler; -22 without a resampler or with a negative count.
int GuardedSwrConvert(SwrContext* swr, uint8_t** out, int outCount, const uint8_t** in,
                      int inCount);

// Location queries of the decoder.
namespace DecoderLocations {
std::string NetworkUrlUtf8(const MediaSource::Location& path);
// The playability test, and the kind the bytes hold where the name says another one.
MediaSource::AudioVerdict JudgeAudio(const MediaSource::Location& path,
                                     std::u16string* heldExtension);
bool HasVideoExtension(const MediaSource::Location& path);
bool HasVideoExtension(std::u16string_view path);
bool IsRemotePath(const MediaSource::Location& path);
bool IsRemotePath(std::u16string_view path);
bool PathExists(std::u16string_view path);
}  // namespace DecoderLocations

// Tags (FFmpegTrackTags.cpp) and DSD data areas (FFmpegDsdSeekMap.cpp).
void CollectTrackTags(AVFormatContext* fmt, int audioStream, TrackInfo& track);
bool ProbeDsfSeekMap(AVFormatContext* fmt, AVCodecContext* codec, DsdSeekMap& map);
bool ProbeDffSeekMap(AVFormatContext* fmt, AVCodecContext* codec, DsdSeekMap& map);
