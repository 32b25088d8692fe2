#pragma once
// The decoder of audio CD tracks ("cd-audio://D/Track 03"): reads raw CD-DA sectors from the drive
// through CdRom and converts the 44100 Hz 16-bit stereo samples to the requested output format with
// libswresample. The decoder holder keeps one across tracks, so the next track of the same disc
// reuses the open drive. No raw DSD, read-ahead, abort or I/O-rate support.

#include <memory>
#include <string>

#include "media/IAudioDecoder.h"

class CdAudioDecoder final : public IAudioDecoder {
 public:
  // Sectors of one Read (47040 bytes, about 0.27 s).
  static constexpr int32_t kReadSectors = 20;
  static constexpr int64_t kCdBitRate = 1411200;

  CdAudioDecoder();
  ~CdAudioDecoder() override;
  CdAudioDecoder(const CdAudioDecoder&) = delete;
  CdAudioDecoder& operator=(const CdAudioDecoder&) = delete;

  bool Open(const std::u16string& path) override;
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
