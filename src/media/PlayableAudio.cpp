#include "media/PlayableAudio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "media/CdLocations.h"
#include "media/LocalPaths.h"
#include "media/Location.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"

namespace MediaSource {
namespace {

constexpr size_t kHeadBytes = 64;     // bytes sniffed for signatures and markup
constexpr size_t kBodyBytes = 65536;  // bytes scanned for frames after the ID3v2 tag
constexpr int64_t kMinPlayableBytes = 64;
constexpr size_t kMinHeadBytes = 4;
constexpr size_t kMinBodyBytes = 8;
constexpr size_t kMinSignatureBytes = 12;
constexpr size_t kMinMarkupBytes = 5;
constexpr size_t kId3HeaderBytes = 10;
constexpr size_t kId3FooterBytes = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
constexpr uint32_t kMaxId3TagBytes = 0x1000000;  // 16 MiB
constexpr uint32_t kMinCountedFrameBytes = 24;
constexpr uint32_t kMinAdtsFrameBytes = 7;

constexpr std::array<std::u16string_view, 18> kVideoExtensions = {
    u".mp4", u".m4v", u".mov",  u".mkv", u".webm", u".avi",  u".wmv", u".asf", u".flv",
    u".f4v", u".ts",  u".m2ts", u".mts", u".mpg",  u".mpeg", u".vob", u".3gp", u".3g2"};

constexpr std::array<std::u16string_view, 22> kSignatureExtensions = {
    u".flac", u".ogg", u".oga", u".opus", u".spx",  u".wma", u".ape",  u".wv",
    u".dsf",  u".dff", u".m4a", u".m4b",  u".mp4",  u".wav", u".aiff", u".aif",
    u".aifc", u".mkv", u".mka", u".webm", u".weba", u".ac3"};

constexpr std::array<std::u16string_view, 4> kMpegExtensions = {u".mp3", u".mp2", u".mp1",
                                                                u".mpga"};

constexpr std::array<std::string_view, 5> kMarkupHeads = {"<!doctype", "<html", "<?xml", "<head",
                                                          "<!--"};

struct Signature {
  size_t offset;
  std::string_view bytes;
  // A second test some signatures need (bytes at another offset); empty when none.
  size_t offset2;
  std::string_view bytes2;
  std::array<std::u16string_view, 6> extensions;
};

using namespace std::string_view_literals;
// Container signatures in the order they are tested; the first match decides.
const std::array<Signature, 15> kSignatures = {{
    {0, "fLaC"sv, 0, {}, {u".flac"}},
    {0, "OggS"sv, 0, {}, {u".ogg", u".oga", u".opus", u".spx"}},
    {0, "RIFF"sv, 8, "WAVE"sv, {u".wav", u".wave"}},
    {0, "RF64"sv, 0, {}, {u".wav", u".w64", u".rf64"}},
    {0, "BW64"sv, 0, {}, {u".wav", u".w64", u".rf64"}},
    {0, "FORM"sv, 8, "AIF"sv, {u".aiff", u".aif", u".aifc"}},
    {4, "ftyp"sv, 0, {}, {u".m4a", u".m4b", u".mp4", u".m4v", u".mov", u".aac"}},
    {0,
     "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv,
     0,
     {},
     {u".wma", u".wmv", u".asf"}},
    {0, "MAC "sv, 0, {}, {u".ape"}},
    {0, "wvpk"sv, 0, {}, {u".wv"}},
    {0, "DSD "sv, 0, {}, {u".dsf"}},
    {0, "FRM8"sv, 0, {}, {u".dff", u".dsd"}},
    {0, "\x1A\x45\xDF\xA3"sv, 0, {}, {u".mkv", u".mka", u".webm", u".weba"}},
    {0, "\x0B\x77"sv, 0, {}, {u".ac3"}},
    {0, ".snd"sv, 0, {}, {u".au", u".snd"}},
}};
constexpr size_t kAiffSignatureIndex = 5;
constexpr size_t kAiffKindOffset = 11;

// Bit rates in kbit/s by [MPEG-1 ? 0 : 1][layer 1..3 - 1][index].
constexpr uint16_t kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// Sample rates by [MPEG-1, MPEG-2, MPEG-2.5][index].
constexpr uint32_t kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

bool BytesAt(const uint8_t* b, size_t n, size_t offset, std::string_view sig) {
  return offset + sig.size() <= n && std::memcmp(b + offset, sig.data(), sig.size()) == 0;
}

bool InList(std::u16string_view ext, std::u16string_view const* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!list[i].empty() && EqualsNoCase(ext, list[i])) return true;
  return false;
}

template <size_t N>
bool InList(std::u16string_view ext, const std::array<std::u16string_view, N>& list) {
  return InList(ext, list.data(), N);
}

uint32_t SyncSafe(const uint8_t* b) {
  return (uint32_t{b[0] & 0x7Fu} << 21) | (uint32_t{b[1] & 0x7Fu} << 14) |
         (uint32_t{b[2] & 0x7Fu} << 7) | uint32_t{b[3] & 0x7Fu};
}

bool IsPlayableWithoutData(const Location& location) {
  return location.IsNetworkStream() || location.IsCdAudioUrl() || location.IsCdDiscUrl() ||
         location.IsZipAudioUrl();
}

// The scan buffer of the calling thread (head and body of one file).
std::vector<uint8_t>& ScanBuffer() {
  thread_local std::vector<uint8_t> buffer(kBodyBytes);
  return buffer;
}

}  // namespace

namespace {

// The container signature the first bytes carry (the first that matches); null for none.
const Signature* SignatureOf(const uint8_t* head, size_t count) {
  if (!head || count < kMinSignatureBytes) return nullptr;
  for (size_t i = 0; i < kSignatures.size(); ++i) {
    const Signature& s = kSignatures[i];
    if (!BytesAt(head, count, s.offset, s.bytes)) continue;
    if (!s.bytes2.empty() && !BytesAt(head, count, s.offset2, s.bytes2)) continue;
    if (i == kAiffSignatureIndex && head[kAiffKindOffset] != 'F' && head[kAiffKindOffset] != 'C')
      continue;
    return &s;
  }
  return nullptr;
}

}  // namespace

bool HeadMatchesExtension(const uint8_t* head, size_t count, std::u16string_view extension) {
  const Signature* s = SignatureOf(head, count);
  if (!s) return false;
  return extension.empty() || InList(extension, s->extensions.data(), s->extensions.size());
}

std::u16string_view SignatureExtension(const uint8_t* head, size_t count) {
  const Signature* s = SignatureOf(head, count);
  return s ? s->extensions.front() : std::u16string_view();
}

bool ExtensionNeedsSignature(std::u16string_view extension) {
  return InList(extension, kSignatureExtensions);
}

uint32_t MpegFrameLength(const uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const uint8_t versionBits = h[1] & 0x18;
  const uint8_t layerBits = h[1] & 0x06;
  if (versionBits == 0x08 || layerBits == 0) return 0;
  const int version = versionBits == 0x18 ? 0 : (versionBits == 0x10 ? 1 : 2);  // 1, 2, 2.5
  const int layer = layerBits == 0x06 ? 1 : (layerBits == 0x04 ? 2 : 3);
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  const uint32_t padding = (h[2] >> 1) & 1;
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  const uint32_t bitrate = kBitRates[version == 0 ? 0 : 1][layer - 1][bitrateIndex];
  const uint32_t rate = kSampleRates[version][rateIndex];
  if (bitrate == 0 || rate == 0) return 0;
  if (layer == 1) return (12000 * bitrate / rate + padding) * 4;
  if (layer == 3 && version != 0) return 72000 * bitrate / rate + padding;
  return 144000 * bitrate / rate + padding;
}

bool HasMpegFrameRun(const uint8_t* b, size_t n) {
  if (!b || n <= 4) return false;
  for (size_t i = 0; i + 4 < n; ++i) {
    const uint32_t l1 = MpegFrameLength(b + i);
    if (l1 < kMinCountedFrameBytes) continue;
    const size_t j = i + l1;
    if (j + 4 > n) continue;
    const uint32_t l2 = MpegFrameLength(b + j);
    if (l2 < kMinCountedFrameBytes) continue;
    const size_t k = j + l2;
    if (k + 4 > n) continue;
    const uint32_t l3 = MpegFrameLength(b + k);
    if (l3 < kMinCountedFrameBytes || k + l3 > n) continue;
    return true;
  }
  return false;
}

bool HasAdtsFramePair(const uint8_t* b, size_t n) {
  for (size_t i = 0; i + 7 < n; ++i) {
    if (b[i] != 0xFF || (b[i + 1] & 0xF0) != 0xF0) continue;
    const size_t len = (size_t{b[i + 3] & 3u} << 11) | (size_t{b[i + 4]} << 3) | (b[i + 5] >> 5);
    if (len < kMinAdtsFrameBytes || i + len + 7 > n) continue;
    if (b[i + len] == 0xFF && (b[i + len + 1] & 0xF0) == 0xF0) return true;
  }
  return false;
}

bool HeadLooksLikeMarkup(const uint8_t* bytes, size_t count) {
  if (count < kMinMarkupBytes) return false;
  if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    count -= 3;
  }
  if (count < kMinMarkupBytes) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  for (auto head : kMarkupHeads)
    if (StartsWithNoCaseAscii(text, head)) return true;
  return false;
}

bool LooksLikeMarkupFile(std::u16string_view location) {
  if (location.empty() || IsNetworkStream(location) || IsRemotePath(location)) return false;
  zfs::File file = OpenForRead(location, nullptr, true);
  if (!file.IsOpen()) return false;
  uint8_t head[kHeadBytes];
  const int64_t n = file.ReadAt(0, head, sizeof(head));
  return n > 0 && HeadLooksLikeMarkup(head, static_cast<size_t>(n));
}

bool FileHead::Open(std::u16string_view path, size_t headBytes) {
  Close();
  // No read-ahead advice: the head comes in one read, and the few reads past it (tags at the
  // end) gain nothing from one. A scan opens every file so; the advice was a call on each.
  if (path.empty() || !file_.Open(path, zfs::OpenMode::Read)) return false;
  if (head_.size() < headBytes) head_.resize(headBytes);
  const int64_t n = file_.ReadAt(0, head_.data(), headBytes);
  if (n < 0) {
    Close();
    return false;
  }
  count_ = static_cast<size_t>(n);
  // A head shorter than asked for is the whole file.
  if (count_ < headBytes) size_ = n;
  return true;
}

void FileHead::Close() {
  file_.Close();
  count_ = 0;
  size_ = -1;
}

int64_t FileHead::ReadAt(uint64_t offset, void* data, size_t size) {
  if (!file_.IsOpen()) return -1;
  const bool whole = size_ >= 0 && static_cast<uint64_t>(size_) == count_;
  if (offset <= count_ && (offset + size <= count_ || whole)) {
    const size_t n = std::min<size_t>(size, count_ - offset);
    if (n > 0) std::memcpy(data, head_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  return file_.ReadAt(offset, data, size);
}

int64_t FileHead::Size() {
  if (size_ < 0 && file_.IsOpen()) size_ = file_.Size();
  return size_;
}

bool IsPlayableAudio(std::u16string_view location) {
  return IsPlayableAudio(Location(std::u16string(location)));
}

bool IsPlayableAudio(const Location& location) {
  return JudgeAudio(location) == AudioVerdict::Playable;
}

AudioVerdict JudgeAudio(const Location& location, FileHead* given, std::u16string* heldExtension) {
  if (heldExtension) heldExtension->clear();
  if (location.Empty()) return AudioVerdict::Unreadable;
  if (IsPlayableWithoutData(location)) return AudioVerdict::Playable;
  const bool remote = location.IsRemote();

  // One open serves the markup test, the signature test and the frame scan. The head alone
  // decides most files (a signature matching the extension); the body is read only when not.
  FileHead own;
  FileHead& file = given ? *given : own;
  if (!file.IsOpen() && !file.Open(location.Text(), kHeadBytes)) return AudioVerdict::Unreadable;
  uint8_t head[kHeadBytes];
  const int64_t headRead = file.ReadAt(0, head, sizeof(head));
  if (headRead < 0) return AudioVerdict::Unreadable;
  const size_t headCount = static_cast<size_t>(headRead);
  // Markup is never sniffed on remote files.
  if (!remote && HeadLooksLikeMarkup(head, headCount)) return AudioVerdict::OtherFormat;
  // A whole head shows the file is long enough; its size is asked for only when it is needed.
  static_assert(static_cast<int64_t>(kHeadBytes) >= kMinPlayableBytes);
  if (headCount < kHeadBytes && file.Size() < kMinPlayableBytes) return AudioVerdict::NoAudio;

  const std::u16string& ext = location.LowerExtension();
  if (headCount < kMinHeadBytes) return AudioVerdict::NoAudio;
  if (HeadMatchesExtension(head, headCount, ext)) return AudioVerdict::Playable;
  // Another container's signature: the content decides, whatever the name says (a FLAC stream
  // named .mp3 is a FLAC file, read, played and shown as one).
  if (const std::u16string_view held = SignatureExtension(head, headCount); !held.empty()) {
    if (heldExtension) *heldExtension = held;
    return AudioVerdict::Playable;
  }

  uint64_t audioStart = 0;
  if (headCount >= kId3HeaderBytes && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
    const uint32_t tagBytes = SyncSafe(head + 6);
    if (tagBytes > kMaxId3TagBytes) return AudioVerdict::NoAudio;
    audioStart =
        uint64_t{tagBytes} + kId3HeaderBytes + ((head[5] & kId3FooterFlag) ? kId3FooterBytes : 0);
  }
  const int64_t size = audioStart != 0 ? file.Size() : 0;
  if (audioStart != 0 && (size < kMinPlayableBytes || audioStart >= static_cast<uint64_t>(size)))
    return AudioVerdict::TagsOnly;

  std::vector<uint8_t>& buffer = ScanBuffer();
  const int64_t n = file.ReadAt(audioStart, buffer.data(), buffer.size());
  if (n < 0) return AudioVerdict::Unreadable;
  const size_t bodyCount = static_cast<size_t>(n);
  if (!given) file.Close();
  const uint8_t* body = buffer.data();
  // Where no audio is found: another kind of file, or a tag with nothing (or only its padding)
  // after it, or else nothing that plays.
  const bool onlyPadding =
      audioStart != 0 && std::all_of(body, body + bodyCount, [](uint8_t b) { return b == 0; });
  const AudioVerdict none = onlyPadding ? AudioVerdict::TagsOnly : AudioVerdict::NoAudio;
  if (bodyCount < kMinBodyBytes) return none;

  if (ext == u".aac")
    return HasAdtsFramePair(body, bodyCount) || HasMpegFrameRun(body, bodyCount)
               ? AudioVerdict::Playable
               : none;
  if (InList(ext, kMpegExtensions))
    return HasMpegFrameRun(body, bodyCount) ? AudioVerdict::Playable : none;
  if (HasMpegFrameRun(body, bodyCount)) {
    // MPEG audio under another name: what it holds is told where a name alone would mislead.
    if (heldExtension && ExtensionNeedsSignature(ext)) *heldExtension = kMpegExtensions.front();
    return AudioVerdict::Playable;
  }
  return ExtensionNeedsSignature(ext) ? none : AudioVerdict::Playable;
}

bool HasVideoExtension(std::u16string_view location) {
  return HasVideoExtension(Location(std::u16string(location)));
}

bool HasVideoExtension(const Location& location) {
  if (location.IsCdAudioUrl() || location.IsCdDiscUrl()) {
    // The path rules, as for any other text that is no stream or ZIP entry.
    const std::u16string ext = ToLowerText(PathExtension(location.Text()));
    for (auto v : kVideoExtensions)
      if (ext == v) return true;
    return false;
  }
  for (auto v : kVideoExtensions)
    if (location.LowerExtension() == v) return true;
  return false;
}

}  // namespace MediaSource
