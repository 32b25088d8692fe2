#include "foundation/SessionPackedList.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "lib/text/PathBytes.h"

namespace {

void AppendCount(std::string& out, size_t n) {
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}

size_t ReadCount(std::string_view in, size_t& at) {
  size_t n = 0;
  for (int shift = 0; at < in.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return n;
}

// The length two texts share from their start, never ending inside a surrogate pair.
size_t SharedStart(std::u16string_view a, std::u16string_view b) {
  const size_t limit = a.size() < b.size() ? a.size() : b.size();
  size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  if (n > 0 && a[n - 1] >= 0xD800 && a[n - 1] <= 0xDBFF) --n;
  return n;
}

// The length two texts share at their end, never starting inside a surrogate pair.
size_t SharedEnd(std::u16string_view a, std::u16string_view b) {
  const size_t limit = a.size() < b.size() ? a.size() : b.size();
  size_t n = 0;
  while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  if (n > 0 && a[a.size() - n] >= 0xDC00 && a[a.size() - n] <= 0xDFFF) --n;
  return n;
}

}  // namespace

namespace {

thread_local uint64_t packedOnThisThread = 0;

// Packs text behind the bytes, as the entry after previous.
void AppendEntry(std::string& bytes, std::u16string_view text, std::u16string_view previous,
                 std::string& scratch) {
  const size_t start = SharedStart(text, previous);
  const size_t end = SharedEnd(text.substr(start), previous.substr(start));
  scratch.clear();
  AppendPathBytes(scratch, text.substr(start, text.size() - start - end));
  AppendCount(bytes, start);
  AppendCount(bytes, end);
  AppendCount(bytes, scratch.size());
  bytes += scratch;
  ++packedOnThisThread;
}

// Packs items[from, to) behind the bytes, textAt giving each entry's text.
template <typename TextAt>
void AppendEntries(std::string& bytes, size_t from, size_t to, TextAt textAt) {
  std::u16string_view previous;
  if (from > 0) previous = textAt(from - 1);
  std::string scratch;
  for (size_t i = from; i < to; ++i) {
    const std::u16string_view text = textAt(i);
    AppendEntry(bytes, text, previous, scratch);
    previous = text;
  }
}

}  // namespace

std::shared_ptr<const SessionPackedList> SessionPackedList::Without(
    std::shared_ptr<const SessionPackedList> from, std::vector<bool> removed) {
  if (!from || removed.size() != from->size()) return nullptr;
  auto made = std::make_shared<SessionPackedList>();
  const auto gone = static_cast<size_t>(std::count(removed.begin(), removed.end(), true));
  made->count_ = from->size() - gone;
  made->from_ = std::move(from);
  made->removed_ = std::move(removed);
  return made;
}

uint64_t SessionPackedList::EntriesPackedOnThisThread() { return packedOnThisThread; }

bool SessionPackedList::Owed() const {
  const std::lock_guard lock(settling_);
  return from_ != nullptr;
}

void SessionPackedList::Settle() const {
  const std::lock_guard lock(settling_);
  if (!from_) return;
  // The old packing's bytes bound the new one's.
  bytes_.reserve(from_->PackedBytes());
  std::u16string previous;
  std::string scratch;
  size_t i = 0;
  from_->ForEach([&](const std::u16string& item) {
    if (!removed_[i++]) {
      AppendEntry(bytes_, item, previous, scratch);
      previous = item;
    }
  });
  from_.reset();
  removed_ = std::vector<bool>();
  // The room reserved for the old packing, where most of it was removed, goes back.
  if (bytes_.size() * 2 < bytes_.capacity()) bytes_.shrink_to_fit();
}

size_t SessionPackedList::PackedBytes() const {
  Settle();
  return bytes_.size();
}

void SessionPackedList::Assign(PathsView items) {
  {
    const std::lock_guard lock(settling_);
    from_.reset();
    removed_ = std::vector<bool>();
  }
  bytes_.clear();
  count_ = 0;
  AppendFrom(items, 0);
}

void SessionPackedList::AppendFrom(PathsView items, size_t from) {
  Settle();
  if (from > items.size()) from = items.size();
  size_t units = 0;
  size_t longest = 0;
  if (const std::vector<std::u16string>* wide = items.Wide()) {
    for (size_t i = from; i < wide->size(); ++i) {
      units += (*wide)[i].size();
      longest = std::max(longest, (*wide)[i].size());
    }
  } else {
    // A compact entry's bytes bound its wide length.
    for (size_t i = from; i < items.size(); ++i) {
      units += items.Compact()->Utf8(i).size();
      longest = std::max(longest, items.Compact()->Utf8(i).size());
    }
  }
  // Only the bytes written are touched: room for the worst case costs address space, not pages.
  bytes_.reserve(bytes_.size() + units + 8 * (items.size() - from) + 3 * longest);
  count_ += items.size() - from;
  if (const std::vector<std::u16string>* wide = items.Wide()) {
    AppendEntries(bytes_, from, wide->size(),
                  [wide](size_t i) -> std::u16string_view { return (*wide)[i]; });
    return;
  }
  // A compact list's entry is decoded into one of two buffers, taken in turns, so the entry before
  // stays readable.
  std::u16string decoded[2];
  AppendEntries(bytes_, from, items.size(), [&items, &decoded](size_t i) -> std::u16string_view {
    items.CopyInto(i, decoded[i & 1]);
    return decoded[i & 1];
  });
}

std::vector<std::u16string> SessionPackedList::Unpack() const {
  std::vector<std::u16string> items;
  items.reserve(count_);
  ForEach([&items](const std::u16string& item) { items.push_back(item); });
  return items;
}

void SessionPackedList::ForEach(const std::function<void(const std::u16string&)>& visit) const {
  Settle();
  const std::string_view all(bytes_);
  size_t at = 0;
  std::u16string middle;
  std::u16string item;
  std::u16string next;
  for (size_t i = 0; i < count_; ++i) {
    const size_t start = ReadCount(all, at);
    const size_t end = ReadCount(all, at);
    const size_t length = ReadCount(all, at);
    PathFromBytesInto(all.substr(at, length), middle);
    at += length;
    if (i == 0) {
      item = middle;
    } else {
      next.assign(item, 0, start);
      next += middle;
      next.append(item, item.size() - end, end);
      item.swap(next);
    }
    visit(item);
  }
}
