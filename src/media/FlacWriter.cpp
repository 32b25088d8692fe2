/*
 * Packs PCM into frames whose samples are stored as they are, so a frame's size follows directly
 * from its sample count. The caller hands the same audio to UpdateMd5 and to WriteFrame; the two
 * keep separate state and nothing compares what they were given. Open puts down a provisional
 * STREAMINFO, WriteFrame gathers the real counts, and Finish seeks back and overwrites it in place
 * with those counts and the digest. Until Finish succeeds the file counts as unfinished, and
 * Abort, which Open and the destructor also call, deletes it. Header fields go through
 * FlacBitWriter, while sample data is written straight into its byte list.
 */
#include "media/FlacWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/crypto/Hasher.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

static_assert(std::endian::native == std::endian::little,
              "the MD5 signature is taken over little-endian samples as they lie in memory");

namespace {

constexpr char kVendor[] = "Zelvo CD Ripper";
constexpr uint32_t kBitsPerSample = 16;
constexpr uint32_t kStreamInfoLength = 34;
constexpr uint64_t kStreamInfoOffset = 8;  // "fLaC" and the block header
constexpr uint8_t kBlockStreamInfo = 0x00;
constexpr uint8_t kBlockVorbisComment = 0x04;
constexpr uint8_t kLastBlockFlag = 0x80;
constexpr uint32_t kSyncCode = 0x3FFE;
// Variable-blocksize strategy: the coded number is the frame's first sample.
constexpr uint32_t kVariableBlocking = 1;
constexpr uint32_t kSampleSizeCode16 = 4;
constexpr uint32_t kRateCodeExplicitHz = 13;
constexpr uint32_t kMaxExplicitRate = 65535;
constexpr uint32_t kBlockCode192 = 1;
constexpr uint32_t kBlockCodeByte = 6;
constexpr uint32_t kBlockCodeWord = 7;
constexpr uint32_t kBlockCodePow2Base = 8;         // 8 + log2(n / 256)
constexpr uint8_t kVerbatimSubframeHeader = 0x02;  // zero bit, type 000001, no wasted bits
constexpr uint64_t kMaxCodedNumber = (uint64_t{1} << 36) - 1;
constexpr int kMaxRating = 5;

struct RateCode {
  uint32_t hz;
  uint32_t code;
};
constexpr RateCode kRateCodes[] = {{44100, 9}, {48000, 10}, {96000, 11}};

// Entry i is the CRC-8 of the single byte i, for polynomial 0x07 with the top bit first. For i =
// 1, seven shifts bring the bit to 0x80 and the eighth folds it out, giving 0x07.
constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    t[i] = c;
  }
  return t;
}

// CRC-16 tables for eight bytes at a time: table k gives the CRC of a byte followed by k zero
// bytes.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrc16Tables() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b)
      c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
    t[0][i] = c;
  }
  // Appending a zero byte to a message is one more table step on its CRC, so each table is derived
  // from the one before. For byte 1, table 0 holds 0x8005, and table 1 holds 0x0500 ^ t[0][0x80] =
  // 0x0500 ^ 0x8303 = 0x8603.
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

constexpr auto kCrc8 = MakeCrc8Table();
constexpr auto kCrc16 = MakeCrc16Tables();

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = kCrc8[crc ^ p[i]];
  return crc;
}

// Polynomial 0x8005, initial value 0, most significant bit first.
uint16_t Crc16(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (; n >= 8; n -= 8, p += 8) {
    // The running CRC is only 16 bits wide, so it mixes into the first two bytes alone; the other
    // six index their tables directly. The byte with seven more behind it uses table 7, the last
    // one table 0.
    crc ^= (uint32_t{p[0]} << 8) | p[1];
    crc = kCrc16[7][crc >> 8] ^ kCrc16[6][crc & 0xFF] ^ kCrc16[5][p[2]] ^ kCrc16[4][p[3]] ^
          kCrc16[3][p[4]] ^ kCrc16[2][p[5]] ^ kCrc16[1][p[6]] ^ kCrc16[0][p[7]];
  }
  // The remaining zero to seven bytes go one at a time. The mask keeps crc within 16 bits, without
  // which crc >> 8 could index past the 256 entries.
  for (; n > 0; --n, ++p) crc = ((crc << 8) & 0xFFFF) ^ kCrc16[0][(crc >> 8) ^ *p];
  return static_cast<uint16_t>(crc);
}

// Lengths inside the VORBIS_COMMENT body are little-endian, unlike the other multi-byte fields of
// the file, which are big-endian.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  out.insert(out.end(), bytes, bytes + 4);
}

void PutBe24(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

std::string DecimalText(int32_t v) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room
  // and ec needs no check.
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

}  // namespace

// ---- FlacBitWriter ----

void FlacBitWriter::WriteBits(uint32_t value, int bits) {
  // Takes the low bits of value from the highest down and ignores anything above them; bits must
  // not exceed 32. At most seven bits stay pending between calls, so bytes_ lacks them until the
  // byte fills up or AlignToByte is called.
  for (int i = bits - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((value >> i) & 1u);
    if (++pendingBits_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(pending_));
      pending_ = 0;
      pendingBits_ = 0;
    }
  }
}

void FlacBitWriter::WriteByte(uint8_t byte) {
  if (pendingBits_ == 0)
    bytes_.push_back(byte);
  else
    WriteBits(byte, 8);
}

void FlacBitWriter::WriteCodedNumber(uint64_t value) {
  if (value <= 0x7F) {
    WriteByte(static_cast<uint8_t>(value));
    return;
  }
  // Leading byte: n ones, a zero, then the top bits; n - 1 continuation bytes of six bits.
  int continuation;
  uint8_t lead;
  if (value <= 0x7FF) {
    continuation = 1, lead = 0xC0;
  } else if (value <= 0xFFFF) {
    continuation = 2, lead = 0xE0;
  } else if (value <= 0x1FFFFF) {
    continuation = 3, lead = 0xF0;
  } else if (value <= 0x3FFFFFF) {
    continuation = 4, lead = 0xF8;
  } else if (value <= 0x7FFFFFFF) {
    continuation = 5, lead = 0xFC;
  } else {
    continuation = 6, lead = 0xFE;  // sample numbers up to 36 bits
  }
  // With the value limited to 36 bits, the shift leaves only bits that fit under the lead's
  // marker. For 4096, continuation is 2: the lead is 0xE0 | 1 = 0xE1, followed by 0x80 and 0x80.
  WriteByte(static_cast<uint8_t>(lead | (value >> (6 * continuation))));
  for (int i = continuation - 1; i >= 0; --i)
    WriteByte(static_cast<uint8_t>(0x80 | ((value >> (6 * i)) & 0x3F)));
}

void FlacBitWriter::AlignToByte() {
  if (pendingBits_ > 0) WriteBits(0, 8 - pendingBits_);
}

void FlacBitWriter::Clear() {
  bytes_.clear();
  pending_ = 0;
  pendingBits_ = 0;
}

// ---- FlacWriter ----

struct FlacWriter::Impl {
  zfs::File file;
  std::unique_ptr<zcrypto::DigestStream> md5;  // of the audio, fed as each piece is ripped
};

FlacWriter::FlacWriter() : impl_(std::make_unique<Impl>()) {}

FlacWriter::~FlacWriter() { Abort(); }

bool FlacWriter::Fail(std::string failure) {
  lastError_ = std::move(failure);
  return false;
}

// Empty texts, track numbers below 1 and ratings outside 1 to 5 produce no field at all, rather
// than a field with an empty or zero value.
std::vector<std::string> FlacWriter::CommentFields(const TrackTags& tags) {
  std::vector<std::string> fields;
  auto text = [&](const char* name, std::u16string_view value) {
    if (!value.empty()) fields.push_back(std::string(name) + "=" + WideToUtf8(value));
  };
  text("TITLE", SharedTextView(tags.title));
  text("ARTIST", SharedTextView(tags.artist));
  text("ALBUM", SharedTextView(tags.album));
  text("ALBUMARTIST", SharedTextView(tags.albumArtist));
  text("DATE", SharedTextView(tags.year));
  text("COMMENT", tags.comment);
  text("GENRE", SharedTextView(tags.genre));
  if (tags.trackNumber >= 1) fields.push_back("TRACKNUMBER=" + DecimalText(tags.trackNumber));
  if (tags.rating >= 1 && tags.rating <= kMaxRating)
    fields.push_back("RATING=" + DecimalText(tags.rating));
  return fields;
}

// The fields before the digest add up to 144 bits, or 18 bytes, so the 16 digest bytes start on a
// byte boundary and the body is 34 bytes, as kStreamInfoLength declares. The size must not depend
// on the values, because RewriteStreamInfo writes over the same bytes.
std::vector<uint8_t> FlacWriter::StreamInfoBody(uint32_t minBlock, uint32_t maxBlock,
                                                uint32_t minFrame, uint32_t maxFrame,
                                                uint64_t totalSamples) const {
  FlacBitWriter w;
  w.WriteBits(minBlock, 16);
  w.WriteBits(maxBlock, 16);
  w.WriteBits(minFrame, 24);
  w.WriteBits(maxFrame, 24);
  w.WriteBits(sampleRate_, 20);
  w.WriteBits(channels_ - 1, 3);
  w.WriteBits(kBitsPerSample - 1, 5);
  // The total is a 36-bit field, wider than one WriteBits call can take, so its top four bits go
  // first.
  w.WriteBits(static_cast<uint32_t>(totalSamples >> 32) & 0x0F, 4);
  w.WriteBits(static_cast<uint32_t>(totalSamples), 32);
  for (uint8_t b : digest_) w.WriteByte(b);
  return w.Bytes();
}

bool FlacWriter::WriteHeaders(const TrackTags* tags) {
  std::vector<uint8_t> out = {'f', 'L', 'a', 'C'};
  // The last metadata block must carry the flag, or a reader would take the first frame for
  // another block. Without tags STREAMINFO is the last; with tags the comment block carries it.
  out.push_back(tags ? kBlockStreamInfo : static_cast<uint8_t>(kBlockStreamInfo | kLastBlockFlag));
  PutBe24(out, kStreamInfoLength);
  // Placeholder values: the frame sizes are 0 (unknown), the total is the caller's estimate and
  // the digest is still zero. Finish replaces them all.
  const auto info = StreamInfoBody(kDefaultBlockSize, kDefaultBlockSize, 0, 0, expectedSamples_);
  out.insert(out.end(), info.begin(), info.end());
  if (tags) {
    std::vector<uint8_t> body;
    // The count leaves out the literal's terminating zero, since the text is stored by length.
    PutLe32(body, sizeof kVendor - 1);
    body.insert(body.end(), kVendor, kVendor + sizeof kVendor - 1);
    const auto fields = CommentFields(*tags);
    PutLe32(body, static_cast<uint32_t>(fields.size()));
    for (auto& f : fields) {
      PutLe32(body, static_cast<uint32_t>(f.size()));
      body.insert(body.end(), f.begin(), f.end());
    }
    out.push_back(kBlockVorbisComment | kLastBlockFlag);
    PutBe24(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return impl_->file.Write(out.data(), out.size());
}

bool FlacWriter::Open(const std::u16string& path, uint32_t sampleRate, uint32_t channels,
                      uint64_t expectedSamples, const TrackTags* tags) {
  // Must run before path_ is cleared: Abort needs the old path to delete an unfinished earlier
  // file. A finished one is already closed, so it stays.
  Abort();
  open_ = false;
  finished_ = false;
  openFoundExisting_ = false;
  lastError_.clear();
  path_.clear();
  if (expectedSamples == 0) return Fail(MakeFailure("error.flac.pcm_args"));
  uint32_t error = 0;
  if (!impl_->file.Open(path, zfs::OpenMode::CreateNew, &error)) {
    // path_ is still empty here, so no later Abort can delete the file that was already there.
    openFoundExisting_ = error == zfs::kErrorAlreadyExists;
    return Fail(MakeFailure("error.flac.create"));
  }
  path_ = path;  // from here on the file is ours to delete
  sampleRate_ = sampleRate;
  channels_ = channels;
  expectedSamples_ = expectedSamples;
  writtenSamples_ = framesWritten_ = 0;
  smallestBlock_ = largestBlock_ = lastBlock_ = 0;
  smallestFrame_ = largestFrame_ = 0;
  std::fill(std::begin(digest_), std::end(digest_), 0);
  impl_->md5 = zcrypto::Hasher::Instance().Begin(zcrypto::HashAlgorithm::Md5);
  bool ok = true;
  if (!impl_->md5) {
    ok = Fail(MakeFailure("error.flac.md5_create"));
  } else if (!WriteHeaders(tags)) {
    ok = Fail(MakeFailure("error.flac.metadata"));
  }
  // path_ is set by now, so Abort removes the partly written file and a failed Open does not block
  // the next exclusive create at the same path.
  if (!ok) {
    std::string text = lastError_;
    Abort();
    lastError_ = text;
    return false;
  }
  open_ = true;
  return true;
}

bool FlacWriter::UpdateMd5(const int16_t* samples, uint32_t frames) {
  if (!open_ || finished_) return Fail(MakeFailure("error.flac.not_open"));
  // The samples are hashed as they lie in memory, which is why the little-endian check at the top
  // is needed; the frames themselves store them big-endian.
  const std::string_view bytes(reinterpret_cast<const char*>(samples),
                               static_cast<size_t>(frames) * channels_ * sizeof(int16_t));
  if (!impl_->md5->Update(bytes)) return Fail(MakeFailure("error.flac.md5_update"));
  return true;
}

// All checks come before the first bit is written, so a refused header leaves out unchanged.
std::string FlacWriter::BuildFrameHeader(uint32_t sampleRate, uint32_t channels,
                                         uint64_t firstSample, uint32_t n, FlacBitWriter& out) {
  uint32_t rateCode = 0;
  for (auto& r : kRateCodes)
    if (r.hz == sampleRate) rateCode = r.code;
  // A rate missing from the table is spelled out in 16 bits: 32000 gets code 13 and its value
  // after the coded number, while 88200 is refused. 96000 passes only because the table lists it.
  if (rateCode == 0) {
    if (sampleRate == 0 || sampleRate > kMaxExplicitRate)
      return MakeFailure("error.flac.sample_rate");
    rateCode = kRateCodeExplicitHz;
  }
  if (channels < 1 || channels > kMaxChannels) return MakeFailure("error.flac.channels");
  if (n < 1 || n > kMaxBlockSize) return MakeFailure("error.flac.pcm_args");
  if (firstSample > kMaxCodedNumber) return MakeFailure("error.flac.pcm_args");

  uint32_t blockCode;
  if (n == 192) {
    blockCode = kBlockCode192;
  } else if (n >= 256 && n <= 32768 && std::has_single_bit(n)) {
    // A block of 4096 gives 4096 / 256 = 16, which has four trailing zero bits, so the code is 12.
    // A size without a code of its own, such as 1000, takes the word form and is stored as 999
    // after the coded number.
    blockCode = kBlockCodePow2Base + static_cast<uint32_t>(std::countr_zero(n / 256));
  } else if (n - 1 <= 0xFF) {
    blockCode = kBlockCodeByte;
  } else {
    blockCode = kBlockCodeWord;
  }
  // The CRC-8 covers this header alone, so the start is remembered in case out already holds
  // bytes.
  const size_t start = out.Bytes().size();
  // The fields up to the coded number fill exactly four bytes. Stereo at 44100 Hz with 4096
  // samples, starting at sample 0, gives FF F9 C9 18, then 00 for the coded number and the CRC-8.
  out.WriteBits(kSyncCode, 14);
  out.WriteBits(0, 1);
  out.WriteBits(kVariableBlocking, 1);
  out.WriteBits(blockCode, 4);
  out.WriteBits(rateCode, 4);
  out.WriteBits(channels - 1, 4);
  out.WriteBits(kSampleSizeCode16, 3);
  out.WriteBits(0, 1);
  out.WriteCodedNumber(firstSample);
  if (blockCode == kBlockCodeByte) out.WriteBits(n - 1, 8);
  if (blockCode == kBlockCodeWord) out.WriteBits(n - 1, 16);
  if (rateCode == kRateCodeExplicitHz) out.WriteBits(sampleRate, 16);
  out.AlignToByte();
  const auto& bytes = out.Bytes();
  out.WriteByte(Crc8(bytes.data() + start, bytes.size() - start));
  return {};
}

bool FlacWriter::WriteFrame(const int16_t* samples, uint32_t n) {
  if (!open_ || finished_) return Fail(MakeFailure("error.flac.not_open"));
  frame_.Clear();
  const std::string error = BuildFrameHeader(sampleRate_, channels_, writtenSamples_, n, frame_);
  if (!error.empty()) {
    lastError_ = error;
    return false;
  }
  // Every field so far ends on a byte boundary and each sample is 16 bits, so the subframes are
  // plain big-endian bytes after their one-byte header.
  auto& bytes = frame_.MutableBytes();
  const size_t headerBytes = bytes.size();
  // Makes room for one header byte and 2n sample bytes per channel, plus the CRC-16. The write
  // pointer is taken only afterwards, because resizing may move the buffer.
  bytes.resize(headerBytes + channels_ * (1 + static_cast<size_t>(n) * 2) + 2);
  uint8_t* p = bytes.data() + headerBytes;
  for (uint32_t c = 0; c < channels_; ++c) {
    *p++ = kVerbatimSubframeHeader;
    // Samples arrive interleaved but each subframe holds one channel, so the pointer starts at
    // channel c and steps over the others.
    const int16_t* s = samples + c;
    for (uint32_t j = 0; j < n; ++j, s += channels_) {
      const uint16_t v = static_cast<uint16_t>(*s);
      *p++ = static_cast<uint8_t>(v >> 8);
      *p++ = static_cast<uint8_t>(v);
    }
  }
  const size_t bodyEnd = static_cast<size_t>(p - bytes.data());
  // The CRC-16 covers the whole frame from its sync code, including the CRC-8, but not its own two
  // bytes.
  const uint16_t crc = Crc16(bytes.data(), bodyEnd);
  *p++ = static_cast<uint8_t>(crc >> 8);
  *p++ = static_cast<uint8_t>(crc);
  if (!impl_->file.Write(bytes.data(), bytes.size())) return Fail(MakeFailure("error.flac.frame"));

  // The smallest block leaves out the latest frame, which may be the stream's short last one.
  if (lastBlock_ != 0 && (smallestBlock_ == 0 || lastBlock_ < smallestBlock_))
    smallestBlock_ = lastBlock_;
  // The counts change only after a successful write. writtenSamples_ also numbers the next frame,
  // so blocks of 4096 and 1000 make the third frame start at 5096.
  lastBlock_ = n;
  largestBlock_ = std::max(largestBlock_, n);
  const uint32_t frameBytes = static_cast<uint32_t>(bytes.size());
  smallestFrame_ = smallestFrame_ == 0 ? frameBytes : std::min(smallestFrame_, frameBytes);
  largestFrame_ = std::max(largestFrame_, frameBytes);
  ++framesWritten_;
  writtenSamples_ += n;
  return true;
}

bool FlacWriter::RewriteStreamInfo() {
  // After blocks of 4096, 4096 and 1000, smallestBlock_ is 4096 and the short last block is left
  // out. With a single frame smallestBlock_ is still 0, so that frame's own size is used.
  const uint32_t minBlock = smallestBlock_ != 0 ? smallestBlock_ : lastBlock_;
  const auto body =
      StreamInfoBody(minBlock, largestBlock_, smallestFrame_, largestFrame_, writtenSamples_);
  if (!impl_->file.Seek(kStreamInfoOffset)) return Fail(MakeFailure("error.flac.streaminfo_seek"));
  if (!impl_->file.Write(body.data(), body.size()))
    return Fail(MakeFailure("error.flac.streaminfo_write"));
  return true;
}

// The digest has to be in digest_ before STREAMINFO is rewritten, as StreamInfoBody reads it from
// there. A failure returns with finished_ still false and the file open, so a later Abort or the
// destructor deletes it.
bool FlacWriter::Finish() {
  if (!open_ || finished_) return Fail(MakeFailure("error.flac.not_open"));
  std::vector<uint8_t> digest;
  if (!impl_->md5->Finish(digest) || digest.size() != sizeof(digest_))
    return Fail(MakeFailure("error.flac.md5_finish"));
  std::copy(digest.begin(), digest.end(), digest_);
  impl_->md5.reset();
  if (!RewriteStreamInfo()) return false;
  impl_->file.Close();
  open_ = false;
  finished_ = true;
  return true;
}

// Can be called at any time and repeatedly: with no file open it only drops the hash and clears
// open_. The file is closed before it is deleted, because Windows may refuse to delete an open
// file.
void FlacWriter::Abort() {
  impl_->md5.reset();
  if (impl_->file.IsOpen()) {
    impl_->file.Close();
    // Only a file this writer created is ever deleted (it was opened exclusively).
    if (!finished_ && !path_.empty()) zfs::DeleteFile(path_);
  }
  open_ = false;
}
