#pragma once
// Writes 16-bit PCM into an uncompressed FLAC file: STREAMINFO (rewritten with the real counts and
// the MD5 signature at the end), an optional VORBIS_COMMENT block, then frames of VERBATIM
// subframes. Frames use the variable-blocksize strategy and carry the number of their first sample,
// so pieces of any length up to 65535 samples land at their true position.
//
// The output file is created exclusively: an existing file is never replaced, and a writer that is
// aborted deletes only the file it created. Used by one thread; holds no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/TrackTags.h"

// Packs bits most significant first into a byte list.
class FlacBitWriter {
 public:
  void WriteBits(uint32_t value, int bits);
  // The UTF-8-like coded number of a frame header (values up to 2^36 - 1).
  void WriteCodedNumber(uint64_t value);
  // Pads a partial byte with zero bits.
  void AlignToByte();
  void WriteByte(uint8_t byte);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& MutableBytes() { return bytes_; }
  void Clear();

 private:
  std::vector<uint8_t> bytes_;
  uint32_t pending_ = 0;  // bits of the byte being filled, in its low bits
  int pendingBits_ = 0;
};

class FlacWriter {
 public:
  // Samples per channel of a frame as first announced in STREAMINFO.
  static constexpr uint32_t kDefaultBlockSize = 4096;
  static constexpr uint32_t kMaxChannels = 8;
  // STREAMINFO holds block sizes in 16 bits, so a 65536-sample frame could not be described there.
  static constexpr uint32_t kMaxBlockSize = 65535;

  FlacWriter();
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Creates the file (it must not exist yet) and writes the headers. tags may be null.
  bool Open(const std::u16string& path, uint32_t sampleRate, uint32_t channels,
            uint64_t expectedSamples, const TrackTags* tags);
  // Hashes interleaved 16-bit samples, frames × channels of them.
  bool UpdateMd5(const int16_t* samples, uint32_t frames);
  // Writes one frame of interleaved samples, samplesPerChannel from 1 to 65535.
  bool WriteFrame(const int16_t* samples, uint32_t samplesPerChannel);
  // Rewrites STREAMINFO with the counts and the signature and closes the file.
  bool Finish();
  // Closes and deletes an unfinished file.
  void Abort();

  const std::string& LastError() const { return lastError_; }
  // True when the last Open failed because the path already existed.
  bool OpenFoundExisting() const { return openFoundExisting_; }
  uint64_t WrittenSamples() const { return writtenSamples_; }
  uint64_t FramesWritten() const { return framesWritten_; }

  // The VORBIS_COMMENT fields written for tags, "NAME=value" in UTF-8, in file order.
  static std::vector<std::string> CommentFields(const TrackTags& tags);
  // Header bytes of a frame up to and including its CRC-8; empty on success, else the failure.
  static std::string BuildFrameHeader(uint32_t sampleRate, uint32_t channels, uint64_t firstSample,
                                      uint32_t samplesPerChannel, FlacBitWriter& out);

 private:
  struct Impl;

  bool Fail(std::string failure);
  bool WriteHeaders(const TrackTags* tags);
  bool RewriteStreamInfo();
  std::vector<uint8_t> StreamInfoBody(uint32_t minBlock, uint32_t maxBlock, uint32_t minFrame,
                                      uint32_t maxFrame, uint64_t totalSamples) const;

  std::unique_ptr<Impl> impl_;  // file and hash
  std::u16string path_;
  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
  uint64_t expectedSamples_ = 0;
  uint64_t writtenSamples_ = 0;
  uint64_t framesWritten_ = 0;
  uint32_t smallestBlock_ = 0;  // excluding the latest frame, which may be the short last one
  uint32_t largestBlock_ = 0;
  uint32_t lastBlock_ = 0;
  uint32_t smallestFrame_ = 0;
  uint32_t largestFrame_ = 0;
  uint8_t digest_[16] = {};
  std::string lastError_;
  bool open_ = false;
  bool finished_ = false;
  bool openFoundExisting_ = false;
  FlacBitWriter frame_;  // reused frame assembly buffer
};
