/*
 * Packs texts into blocks as length-prefixed bytes and finds each again by a reference holding its
 * block and offset. A text is stored by way of EncodedLength, Reserve, PutCount and Encode, and
 * read back through At, TakeCount and Decode. Removing or replacing an entry only drops its
 * reference and lowers liveBytes_; ShedDead then compares that count with the blocks' used bytes
 * to decide whether to pack them. Views from Utf8 point into the blocks, so they must not be kept
 * across an edit that packs or clears.
 */
#include "foundation/CompactPaths.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// A new block's size: large enough that the blocks cost one allocation per many entries.
constexpr size_t kBlockBytes = size_t{1} << 20;

// Must take the same branches as Encode, since callers make room for exactly this many bytes. An
// "a", a U+00E9 and a surrogate pair give 1 + 2 + 4 = 7.
size_t EncodedLength(std::u16string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      n += 4;
      ++i;
    } else {
      n += 3;
    }
  }
  return n;
}

// UTF-8, a surrogate without its partner written as the three bytes of its own value.
char* Encode(std::u16string_view text, char* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i steps over the second
      // half so that the loop does not encode it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The reverse of Encode; the bytes are only ever what Encode wrote.
void Decode(std::string_view bytes, std::u16string& out) {
  // The byte count is room enough: one to three bytes give one unit and four bytes give two. The
  // last resize cuts off what was not filled.
  out.resize(bytes.size());
  char16_t* to = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      *to++ = b;
      p += 1;
    } else if (b < 0xE0) {
      *to++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (b < 0xF0) {
      *to++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      const uint32_t c = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                         (p[3] & 0x3Fu);
      *to++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      p += 4;
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

size_t CountBytes(size_t n) {
  size_t bytes = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

// Seven bits a byte, lowest first, with the high bit set on each byte but the last: 300 becomes AC
// 02, and 0 still takes one byte. Returns where the entry's text goes.
char* PutCount(size_t n, char* out) {
  while (n >= 0x80) {
    *out++ = static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

// The entry's length read at p; p moves past it.
size_t TakeCount(const char*& p) {
  // AC 02 gives 0x2C, then 2 << 7: 44 + 256 = 300. No end is checked, so p must stand on a count
  // that PutCount wrote.
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    n |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return n;
  }
}

}  // namespace

// One counter serves all lists, so lists with equal contents still differ in stamp. Relaxed order
// is enough because only the number's uniqueness matters.
uint64_t CompactPaths::NewStamp() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

CompactPaths::CompactPaths(std::initializer_list<std::u16string> items) {
  reserve(items.size());
  for (const std::u16string& item : items) push_back(item);
}

CompactPaths::CompactPaths(const std::vector<std::u16string>& items) {
  reserve(items.size());
  for (const std::u16string& item : items) push_back(item);
}

// Copies the stored bytes without decoding them, and only those still referenced, so the copy
// starts without dead bytes and lies in list order.
CompactPaths::CompactPaths(const CompactPaths& other) {
  reserve(other.size());
  for (size_t i = 0; i < other.size(); ++i) {
    const std::string_view bytes = other.Utf8(i);
    const size_t n = CountBytes(bytes.size()) + bytes.size();
    const uint64_t ref = Reserve(n);
    char* out = PutCount(bytes.size(), const_cast<char*>(At(ref)));
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    refs_.push_back(ref);
    liveBytes_ += n;
  }
}

CompactPaths& CompactPaths::operator=(const CompactPaths& other) {
  if (this != &other) *this = CompactPaths(other);
  return *this;
}

CompactPaths& CompactPaths::operator=(CompactPaths&& other) noexcept {
  refs_ = std::move(other.refs_);
  blocks_ = std::move(other.blocks_);
  liveBytes_ = other.liveBytes_;
  stamp_ = NewStamp();
  other.clear();
  return *this;
}

CompactPaths& CompactPaths::operator=(const std::vector<std::u16string>& items) {
  return *this = CompactPaths(items);
}

CompactPaths& CompactPaths::operator=(std::initializer_list<std::u16string> items) {
  return *this = CompactPaths(items);
}

const char* CompactPaths::At(uint64_t ref) const {
  return blocks_[static_cast<size_t>(ref >> 32)].bytes.get() + (ref & 0xFFFFFFFFu);
}

// An entry never spans two blocks: when the last one lacks room a new one is started, larger than
// kBlockBytes if the entry needs it. Offset 5 in the second block gives the reference
// 0x0000000100000005.
uint64_t CompactPaths::Reserve(size_t n) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < n) {
    Block block;
    block.capacity = std::max(kBlockBytes, n);
    block.bytes.reset(new char[block.capacity]);
    blocks_.push_back(std::move(block));
  }
  Block& last = blocks_.back();
  const uint64_t ref = (static_cast<uint64_t>(blocks_.size() - 1) << 32) | last.used;
  last.used += n;
  return ref;
}

std::string_view CompactPaths::Utf8(size_t i) const {
  const char* p = At(refs_[i]);
  const size_t n = TakeCount(p);
  return {p, n};
}

std::u16string CompactPaths::operator[](size_t i) const {
  std::u16string text;
  Decode(Utf8(i), text);
  return text;
}

void CompactPaths::CopyInto(size_t i, std::u16string& out) const { Decode(Utf8(i), out); }

// A text has just one encoding, so equal bytes mean equal texts. The length check comes first: it
// spares needless encoding and ensures that the buffer, chosen by the stored size, holds all that
// Encode writes.
bool CompactPaths::Equals(size_t i, std::u16string_view text) const {
  const std::string_view bytes = Utf8(i);
  if (bytes.size() != EncodedLength(text)) return false;
  char small[256];
  std::string large;
  char* to = small;
  if (bytes.size() > sizeof small) {
    large.resize(bytes.size());
    to = large.data();
  }
  Encode(text, to);
  return bytes.empty() || std::memcmp(bytes.data(), to, bytes.size()) == 0;
}

std::vector<std::u16string> CompactPaths::ToVector() const {
  std::vector<std::u16string> items(size());
  for (size_t i = 0; i < size(); ++i) CopyInto(i, items[i]);
  return items;
}

void CompactPaths::clear() {
  Changed();
  // The references' room goes too: a huge list cleared would keep 8 bytes an entry for good.
  refs_ = std::vector<uint64_t>();
  blocks_ = std::vector<Block>();
  liveBytes_ = 0;
}

void CompactPaths::push_back(std::u16string_view text) {
  Changed();
  const size_t length = EncodedLength(text);
  const size_t n = CountBytes(length) + length;
  const uint64_t ref = Reserve(n);
  Encode(text, PutCount(length, const_cast<char*>(At(ref))));
  refs_.push_back(ref);
  liveBytes_ += n;
}

void CompactPaths::Insert(size_t at, const std::vector<std::u16string>& added) {
  CompactPaths made(added);
  Insert(at, std::move(made));
}

void CompactPaths::Insert(size_t at, CompactPaths&& added) {
  // A position past the end appends.
  at = std::min(at, size());
  if (empty()) {
    *this = std::move(added);
    Changed();
    return;
  }
  Changed();
  // The moved blocks keep their memory and only their index changes: with 3 blocks here, the added
  // block 0 becomes block 3. The shift must be taken before the blocks are appended.
  const uint64_t shift = static_cast<uint64_t>(blocks_.size()) << 32;
  for (Block& block : added.blocks_) blocks_.push_back(std::move(block));
  for (uint64_t& ref : added.refs_) ref += shift;
  refs_.insert(refs_.begin() + static_cast<std::ptrdiff_t>(at), added.refs_.begin(),
               added.refs_.end());
  liveBytes_ += added.liveBytes_;
  added.clear();
}

void CompactPaths::Set(size_t i, std::u16string_view text) {
  if (i >= size()) return;
  const std::string_view old = Utf8(i);
  liveBytes_ -= CountBytes(old.size()) + old.size();
  // The new text goes to the end of the blocks and its reference then takes the old one's place;
  // the old bytes stay as dead room until the blocks are packed.
  push_back(text);
  refs_[i] = refs_.back();
  refs_.pop_back();
  ShedDead();
}

void CompactPaths::Erase(size_t at) {
  Changed();
  if (at >= size()) return;
  const std::string_view bytes = Utf8(at);
  liveBytes_ -= CountBytes(bytes.size()) + bytes.size();
  refs_.erase(refs_.begin() + static_cast<std::ptrdiff_t>(at));
  ShedDead();
}

void CompactPaths::KeepMarked(const std::vector<bool>& keep) {
  Changed();
  if (keep.size() != size()) return;
  size_t kept = 0;
  for (size_t i = 0; i < refs_.size(); ++i) {
    if (keep[i]) {
      // kept is at most i, so no reference is overwritten before it was read.
      refs_[kept++] = refs_[i];
    } else {
      const std::string_view bytes = Utf8(i);
      liveBytes_ -= CountBytes(bytes.size()) + bytes.size();
    }
  }
  refs_.resize(kept);
  ShedDead();
}

void CompactPaths::Reorder(const std::vector<size_t>& order) {
  Changed();
  if (order.size() != size()) return;
  std::vector<uint64_t> refs(order.size());
  // Each position must come once: a repeated one would leave two references to the same bytes,
  // which liveBytes_ counts once.
  for (size_t i = 0; i < order.size(); ++i) refs[i] = refs_[order[i]];
  refs_.swap(refs);
}

size_t CompactPaths::BlockBytes() const {
  size_t n = 0;
  for (const Block& block : blocks_) n += block.used;
  return n;
}

void CompactPaths::ShedDead() {
  if (refs_.empty()) {
    clear();
    return;
  }
  // A list cut to less than half its references' room gives the rest back (halving at most once
  // for each halving of the list, so single removals stay cheap).
  if (refs_.capacity() >= 2 * kBlockBytes / sizeof(uint64_t) && refs_.size() * 2 < refs_.capacity())
    refs_.shrink_to_fit();
  const size_t held = BlockBytes();
  // Packing waits until 2 MiB are used and at least half of the used bytes are dead: with 10 MiB
  // held, it runs once the live entries take 5 MiB or less.
  if (held < 2 * kBlockBytes || liveBytes_ * 2 > held) return;
  // The live entries move down inside the blocks already in memory, in the order they are
  // stored, and the blocks left empty go: a copy into new blocks would touch as many fresh pages
  // as the list holds, and on a huge list that stalls whoever edits it.
  std::vector<uint32_t> order;
  // References sort by block, then offset, which is storage order. Set, Insert or Reorder can
  // break it, and since the list must keep its own order, positions are sorted instead of refs_.
  // An empty order means that refs_ is sorted already.
  if (!std::is_sorted(refs_.begin(), refs_.end())) {
    order.resize(refs_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return refs_[a] < refs_[b]; });
  }
  // Writing never overtakes reading: what is written up to an entry is at most what was read.
  size_t toBlock = 0;
  size_t toUsed = 0;
  for (size_t k = 0; k < refs_.size(); ++k) {
    uint64_t& ref = refs_[order.empty() ? k : order[k]];
    const size_t fromBlock = static_cast<size_t>(ref >> 32);
    const char* from = At(ref);
    const char* p = from;
    const size_t length = TakeCount(p);
    const size_t n = static_cast<size_t>(p - from) + length;
    // Only a block before the entry's own can lack room: within its own block the write offset is
    // at or below the entry's.
    while (toBlock < fromBlock && blocks_[toBlock].capacity - toUsed < n) {
      blocks_[toBlock++].used = toUsed;
      toUsed = 0;
    }
    char* to = blocks_[toBlock].bytes.get() + toUsed;
    // Source and target can overlap inside one block, which memcpy does not allow.
    if (to != from) std::memmove(to, from, n);
    ref = (static_cast<uint64_t>(toBlock) << 32) | toUsed;
    toUsed += n;
  }
  // Blocks after the last one written hold only moved or dead bytes, so they can go.
  blocks_[toBlock].used = toUsed;
  blocks_.resize(toBlock + 1);
}

bool operator==(const CompactPaths& a, const CompactPaths& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a.Utf8(i) != b.Utf8(i)) return false;
  }
  return true;
}

bool operator==(const CompactPaths& a, const std::vector<std::u16string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a.Equals(i, b[i])) return false;
  }
  return true;
}
