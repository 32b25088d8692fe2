#include "metadata/OggTags.h"

#include <cstring>

#include "foundation/Localization.h"
#include "metadata/FFmpegTags.h"
#include "metadata/FlacTags.h"
#include "metadata/TagError.h"
#include "metadata/TagValueMap.h"
#include "platform/fs/File.h"

namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr size_t kSegmentCountAt = 26;
constexpr size_t kGranuleAt = 6;
constexpr size_t kSerialAt = 14;
constexpr uint8_t kMaxLacing = 255;
// The first read covers the headers of nearly every file; a comment packet with pictures makes
// the reader double it, up to the limit.
constexpr size_t kFirstReadBytes = 4096;
constexpr uint64_t kMaxHeaderBytes = 64u << 20;
// The last page is looked for in a short tail first, then in one as long as the longest page
// there can be (its header, 255 lacing values, 255 full segments).
constexpr size_t kShortTailBytes = 8192;
constexpr size_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;

constexpr std::string_view kVorbisId("\x01vorbis", 7);
constexpr std::string_view kVorbisComment("\x03vorbis", 7);
constexpr std::string_view kOpusId = "OpusHead";
constexpr std::string_view kOpusComment = "OpusTags";
constexpr size_t kVorbisIdBytes = 30;
constexpr size_t kVorbisRateAt = 12;
constexpr size_t kVorbisNominalAt = 20;
constexpr size_t kOpusIdBytes = 19;
constexpr size_t kOpusPreSkipAt = 10;
constexpr double kOpusGranuleRate = 48000.0;

uint32_t Le32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

uint64_t Le64(const char* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

bool IsPageStart(std::string_view bytes, size_t at) {
  return bytes.size() >= at + kPageHeaderBytes && bytes.compare(at, 4, "OggS") == 0 &&
         bytes[at + 4] == 0;
}

// The granule position of the last page of the stream that starts in the tail; -1 for none.
int64_t LastGranule(std::string_view tail, uint32_t serial) {
  // Backwards from one 'O' to the next (memrchr: a byte-by-byte search would cost more than the
  // rest of the read).
  size_t end = tail.size();
  while (end > 0) {
    const void* hit = memrchr(tail.data(), 'O', end);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - tail.data());
    if (IsPageStart(tail, at) && Le32(tail.data() + at + kSerialAt) == serial) {
      const uint64_t granule = Le64(tail.data() + at + kGranuleAt);
      if (granule != ~uint64_t{0}) return static_cast<int64_t>(granule);
    }
    end = at;
  }
  return -1;
}

}  // namespace

bool AssembleOggHeaders(std::string_view bytes, OggHeaderPackets& out) {
  out = OggHeaderPackets();
  std::string packet;
  int done = 0;
  bool first = true;
  size_t at = 0;
  while (IsPageStart(bytes, at)) {
    const size_t segments = static_cast<uint8_t>(bytes[at + kSegmentCountAt]);
    const size_t lacingAt = at + kPageHeaderBytes;
    if (bytes.size() < lacingAt + segments) return false;
    size_t bodyBytes = 0;
    for (size_t i = 0; i < segments; ++i) bodyBytes += static_cast<uint8_t>(bytes[lacingAt + i]);
    const size_t bodyAt = lacingAt + segments;
    if (bytes.size() < bodyAt + bodyBytes) return false;
    const uint32_t serial = Le32(bytes.data() + at + kSerialAt);
    if (first) {
      out.serial = serial;
      first = false;
    }
    if (serial == out.serial) {
      size_t from = bodyAt;
      for (size_t i = 0; i < segments; ++i) {
        const uint8_t lacing = static_cast<uint8_t>(bytes[lacingAt + i]);
        packet.append(bytes.substr(from, lacing));
        from += lacing;
        if (lacing == kMaxLacing) continue;
        (done == 0 ? out.identification : out.comment) = std::move(packet);
        packet.clear();
        if (++done == 2) {
          out.bytesRead = bodyAt + bodyBytes;
          return true;
        }
      }
    }
    at = bodyAt + bodyBytes;
  }
  return false;
}

bool ReadOggTags(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics) {
  out = TrackTags();
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read))
    return FailTag(error, LocalizeUtf8("error.tag.open_file"));
  std::string bytes;
  OggHeaderPackets headers;
  for (size_t want = kFirstReadBytes;; want *= 2) {
    const size_t have = bytes.size();
    bytes.resize(want);
    const int64_t n = file.ReadAt(have, bytes.data() + have, want - have);
    if (n < 0) return FailTag(error, LocalizeUtf8("error.tag.ogg_read"));
    bytes.resize(have + static_cast<size_t>(n));
    if (have == 0 && !IsPageStart(bytes, 0))
      return FailTag(error, LocalizeUtf8("error.tag.ogg_kind"));
    if (AssembleOggHeaders(bytes, headers)) break;
    // A short read is the file's end.
    if (bytes.size() < want || want >= kMaxHeaderBytes)
      return FailTag(error, LocalizeUtf8("error.tag.ogg_truncated"));
  }
  const std::string& id = headers.identification;
  const std::string& comment = headers.comment;
  const bool vorbis = id.size() >= kVorbisIdBytes && id.starts_with(kVorbisId) &&
                      comment.starts_with(kVorbisComment);
  const bool opus =
      id.size() >= kOpusIdBytes && id.starts_with(kOpusId) && comment.starts_with(kOpusComment);
  if (!vorbis && !opus) return FailTag(error, LocalizeUtf8("error.tag.ogg_kind"));
  const bool parsed = VisitVorbisComment(
      std::string_view(comment).substr(vorbis ? kVorbisComment.size() : kOpusComment.size()),
      [&](std::string_view entry) {
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) return;
        ApplyTagValue(out, VorbisCommentField(entry.substr(0, eq)), entry.substr(eq + 1),
                      withLyrics, TagSource::VorbisComment);
      });
  if (!parsed) return FailTag(error, LocalizeUtf8("error.tag.ogg_truncated"));

  // The bit rate: the encoder's nominal one, else the size over the length.
  const auto nominal = static_cast<int32_t>(vorbis ? Le32(id.data() + kVorbisNominalAt) : 0);
  if (nominal > 0) {
    out.bitRate = KbpsFromBitsPerSecond(nominal);
    return true;
  }
  const double rate = vorbis ? Le32(id.data() + kVorbisRateAt) : kOpusGranuleRate;
  const uint64_t skip =
      opus ? static_cast<uint8_t>(id[kOpusPreSkipAt]) |
                 static_cast<uint64_t>(static_cast<uint8_t>(id[kOpusPreSkipAt + 1])) << 8
           : 0;
  const int64_t size = file.Size();
  if (rate <= 0 || size <= 0) return true;
  int64_t granule = -1;
  for (const size_t want : {kShortTailBytes, kMaxPageBytes}) {
    const uint64_t tailBytes = std::min<uint64_t>(want, static_cast<uint64_t>(size));
    std::string tail(static_cast<size_t>(tailBytes), '\0');
    if (file.ReadAt(static_cast<uint64_t>(size) - tailBytes, tail.data(), tail.size()) !=
        static_cast<int64_t>(tail.size()))
      return true;
    granule = LastGranule(tail, headers.serial);
    if (granule >= 0 || tailBytes == static_cast<uint64_t>(size)) break;
  }
  if (granule <= static_cast<int64_t>(skip)) return true;
  // Only the pages after the header packets carry audio: an embedded cover in the comment packet
  // is no part of the bit rate.
  if (headers.bytesRead >= static_cast<uint64_t>(size)) return true;
  const uint64_t audioBytes = static_cast<uint64_t>(size) - headers.bytesRead;
  const double seconds = static_cast<double>(static_cast<uint64_t>(granule) - skip) / rate;
  out.bitRate =
      KbpsFromBitsPerSecond(static_cast<int64_t>(static_cast<double>(audioBytes) * 8.0 / seconds));
  return true;
}
