#pragma once
// The FFmpeg decoder: local and remote files (through FileAvio), network streams (FFmpeg's own
// protocols, restricted to the network ones) and members of ZIP archives.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/icu/LegacyText.h"
#include "media/IAudioDecoder.h"
#include "media/TrackInfo.h"

struct AVInputFormat;

class FFmpegAudioDecoder final : public IAudioDecoder {
 public:
  FFmpegAudioDecoder();
  ~FFmpegAudioDecoder() override;
  FFmpegAudioDecoder(const FFmpegAudioDecoder&) = delete;
  FFmpegAudioDecoder& operator=(const FFmpegAudioDecoder&) = delete;

  bool Open(const std::u16string& path) override;
  bool Open(const MediaSource::Location& location) override;
  void Close() override;
  bool IsOpen() const override;
  bool SetOutputFormat(const AudioOutputFormat& format) override;
  bool EnableRawDsdOutput() override;
  bool Rewind() override;
  bool Seek(double seconds) override;
  bool Read(PoolBuf& out, int32_t& frames) override;
  const TrackInfo& GetTrackInfo() const override;
  const AudioOutputFormat& OutputFormat() const override;
  const char* BackendName() const override;
  const std::string& LastError() const override;
  double MeasuredIoRate() const override;
  void ApplyIoBuffer() override;
  void RequestAbort() override;
  void ClearAbort() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// FFmpeg protocols a network stream (and any playlist it points to) may use. Local resources
// ("file", "pipe", "fd", ...) are never reachable from a URL.
inline constexpr char kNetworkProtocolWhitelist[] = "http,https,tls,tcp,mmsh,mmst";

// The standard DSD bit rate within 1.5 % of rate (nearest; earlier on a tie), else 0.
int32_t SnapDsdBitRate(int64_t rate);
// A tag value read from FFmpeg in proper UTF-8: bytes that are no UTF-8 read as legacy text (GBK or
// Windows-1252), Latin-1 characters that plainly are GBK read as Latin-1 turned into the Chinese
// text; well-formed text that reads as European words stays as tagged.
std::string RepairUtf8TagText(const char* text);
// How the texts of one file's tag are read together: the lean its legacy texts take (the way its
// plain ones go) and whether Latin-1 characters are legacy bytes a demuxer read as ISO-8859-1 (ID3
// of encoding 0 and ID3v1 in MPEG audio), which then read as the ID3 reader reads them.
struct TagTextContext {
  zicu::LegacyLean lean = zicu::LegacyLean::Ansi;
  bool latin1IsLegacy = false;
};
std::string RepairUtf8TagText(const char* text, const TagTextContext& context);
// The context of a tag whose values (UTF-8 or legacy bytes) are given.
TagTextContext TagTextContextOf(std::span<const char* const> values, bool latin1IsLegacy);
// At least 80 % of the bytes are not control bytes (tab, line feed and carriage return count).
bool IsPrintableTagText(std::string_view text);
// Gives a known key of a track's tag list ("title", "artist", "album", "album_artist", "date",
// "track", "genre", "comment", ...) the value: its entry takes it, or an entry is added with the
// key's label where the known keys' order puts it. An unknown key changes nothing.
void SetKnownTrackTag(std::vector<TrackInfoTag>& tags, std::string_view key, std::string value);
// Input buffer bytes for a stream's bit rate: ten seconds of it within 131072..10485760.
int32_t IoBufferSizeForBitRate(int64_t bitRate);
// The "mp3" input format for MPEG audio: where the content is known (heldExtension, what the
// playability test or a signature found), ".mp3" only; else for names ending in
// .mp3/.mp2/.mp1/.mpga (any case). Otherwise nullptr (FFmpeg probes the bytes).
const AVInputFormat* ForcedMpegInputFormat(std::u16string_view path,
                                           std::u16string_view heldExtension = {});
