// Data areas of DSF and DSDIFF files, read straight from the container so that a DSD seek can land
// on an exact byte.

#include "media/FFmpegAudioDecoderImpl.h"

namespace {

constexpr int64_t kDsfFmtChunkPos = 28;  // after the "DSD " chunk
constexpr uint64_t kDsfFmtChunkSize = 52;
constexpr uint64_t kDsfDataHeaderBytes = 12;  // id and size of the data chunk
constexpr int kBitsPerByte = 8;
constexpr int kDffMaxChunks = 64;  // enough for any real file; stops a walk over garbage

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t TagBE(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// base + bytes, false where that leaves the 64-bit range (sizes near 2^63 in a crafted header).
bool AddBytes(int64_t base, uint64_t bytes, int64_t& sum) {
  if (base < 0 || bytes > static_cast<uint64_t>(INT64_MAX - base)) return false;
  sum = base + static_cast<int64_t>(bytes);
  return true;
}

// Where a chunk whose body begins at body and holds size bytes ends, with the pad byte of an odd
// size; false when that is out of range.
bool ChunkEnd(int64_t body, uint64_t size, int64_t& next) {
  return size < static_cast<uint64_t>(INT64_MAX) && AddBytes(body, size + (size & 1), next);
}

bool Seekable(AVFormatContext* fmtCtx) {
  return fmtCtx && fmtCtx->pb && (fmtCtx->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

bool FormatNamed(AVFormatContext* fmtCtx, const char* name) {
  return fmtCtx && fmtCtx->iformat && fmtCtx->iformat->name &&
         std::string_view(fmtCtx->iformat->name) == name;
}

// Restores the I/O position at scope end.
class PositionKeeper {
 public:
  explicit PositionKeeper(AVIOContext* pb) : pb_(pb), pos_(avio_tell(pb)) {}
  ~PositionKeeper() { avio_seek(pb_, pos_, SEEK_SET); }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  AVIOContext* pb_;
  int64_t pos_;
};

struct DffFindings {
  int64_t dataOffset = 0;
  int64_t dataSize = 0;
  int32_t channels = 0;
  int64_t sampleRate = 0;
};

// Walks the chunks of a "SND " property chunk for the rate and channel count.
void ReadDffProperties(AVIOContext* pb, int64_t end, DffFindings& f) {
  for (int i = 0; i < kDffMaxChunks && avio_tell(pb) + 12 <= end && !avio_feof(pb); ++i) {
    const uint32_t id = avio_rb32(pb);
    const uint64_t size = avio_rb64(pb);
    int64_t next = 0;
    if (!ChunkEnd(avio_tell(pb), size, next)) return;
    if (id == TagBE('F', 'S', ' ', ' ') && size >= 4) {
      f.sampleRate = avio_rb32(pb);
    } else if (id == TagBE('C', 'H', 'N', 'L') && size >= 2) {
      f.channels = avio_rb16(pb);
    }
    if (avio_seek(pb, next, SEEK_SET) < 0) return;
  }
}

}  // namespace

bool ProbeDsfSeekMap(AVFormatContext* fmtCtx, AVCodecContext* codec, DsdSeekMap& map) {
  if (!FormatNamed(fmtCtx, "dsf") || !codec || !Seekable(fmtCtx)) return false;
  AVIOContext* pb = fmtCtx->pb;
  PositionKeeper keep(pb);
  if (avio_seek(pb, kDsfFmtChunkPos, SEEK_SET) < 0) return false;
  if (avio_rl32(pb) != Tag('f', 'm', 't', ' ') || avio_rl64(pb) != kDsfFmtChunkSize) return false;
  avio_rl32(pb);  // format version
  avio_rl32(pb);  // format id
  avio_rl32(pb);  // channel type
  const int64_t channels = avio_rl32(pb);
  const int64_t frequency = avio_rl32(pb);
  avio_rl32(pb);  // bits per sample
  avio_rl64(pb);  // sample count
  const int64_t blockSize = avio_rl32(pb);
  avio_rl32(pb);  // reserved
  if (avio_rl32(pb) != Tag('d', 'a', 't', 'a')) return false;
  const uint64_t dataSize = avio_rl64(pb);
  const int64_t offset = avio_tell(pb);
  if (avio_feof(pb) || channels <= 0 || frequency <= 0 || blockSize <= 0 ||
      dataSize <= kDsfDataHeaderBytes || offset <= 0) {
    return false;
  }
  if (channels != codec->ch_layout.nb_channels || frequency / kBitsPerByte != codec->sample_rate ||
      channels * blockSize != codec->block_align) {
    return false;
  }
  int64_t dataEnd = 0;
  if (!AddBytes(offset, dataSize - kDsfDataHeaderBytes, dataEnd)) return false;
  map.dataOffset = offset;
  map.dataEnd = dataEnd;
  map.byteRate = static_cast<int32_t>(frequency / kBitsPerByte);
  map.channels = static_cast<int32_t>(channels);
  map.blockBytes = static_cast<int32_t>(channels * blockSize);
  map.valid = true;
  return true;
}

bool ProbeDffSeekMap(AVFormatContext* fmtCtx, AVCodecContext* codec, DsdSeekMap& map) {
  if (!FormatNamed(fmtCtx, "iff") && !FormatNamed(fmtCtx, "dff")) return false;
  if (!codec || !Seekable(fmtCtx)) return false;
  AVIOContext* pb = fmtCtx->pb;
  PositionKeeper keep(pb);
  if (avio_seek(pb, 0, SEEK_SET) < 0) return false;
  if (avio_rb32(pb) != TagBE('F', 'R', 'M', '8')) return false;
  const uint64_t formSize = avio_rb64(pb);
  if (avio_rb32(pb) != TagBE('D', 'S', 'D', ' ')) return false;
  const int64_t end = 12 + static_cast<int64_t>(std::min<uint64_t>(formSize, INT64_MAX / 2));
  DffFindings f;
  for (int i = 0; i < kDffMaxChunks && avio_tell(pb) + 12 <= end && !avio_feof(pb); ++i) {
    const uint32_t id = avio_rb32(pb);
    const uint64_t size = avio_rb64(pb);
    const int64_t body = avio_tell(pb);
    int64_t next = 0;
    if (size > static_cast<uint64_t>(INT64_MAX / 2) || !ChunkEnd(body, size, next)) return false;
    if (id == TagBE('P', 'R', 'O', 'P') && size >= 4) {
      if (avio_rb32(pb) == TagBE('S', 'N', 'D', ' ')) {
        ReadDffProperties(pb, body + static_cast<int64_t>(size), f);
      }
    } else if (id == TagBE('D', 'S', 'D', ' ')) {
      f.dataOffset = body;
      f.dataSize = static_cast<int64_t>(size);
      break;
    }
    if (avio_seek(pb, next, SEEK_SET) < 0) return false;
  }
  const int64_t byteRate = f.sampleRate / kBitsPerByte;
  if (f.channels <= 0 || byteRate <= 0 || f.dataSize <= 0 || f.dataOffset <= 0) return false;
  if (f.channels != codec->ch_layout.nb_channels || byteRate != codec->sample_rate) return false;
  int64_t dataEnd = 0;
  if (!AddBytes(f.dataOffset, static_cast<uint64_t>(f.dataSize), dataEnd)) return false;
  map.dataOffset = f.dataOffset;
  map.dataEnd = dataEnd;
  map.byteRate = static_cast<int32_t>(byteRate);
  map.channels = f.channels;
  map.blockBytes = codec->block_align >= 1 ? codec->block_align : f.channels;
  map.valid = true;
  return true;
}
