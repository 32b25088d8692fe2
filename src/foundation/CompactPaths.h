#pragma once
// A list of track locations held compactly: each entry is kept as UTF-8 (its surrogates that pair
// with nothing encoded as three bytes each, so every UTF-16 text comes back unchanged) behind
// its length, in large shared blocks, with one 8-byte reference an entry. A million short paths
// take about a third of what a vector of wide strings takes, and no allocation an entry.
//
// Reading hands out the wide text by value (operator[], the iterators) or the stored bytes
// (Utf8); edits move references only, and once more than half of what the blocks hold was
// removed the live entries move down inside them and the emptied blocks are freed.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A random-access iterator by position over a list that hands out its entries by value.
template <typename List>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::u16string;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = std::u16string;

  IndexIterator() = default;
  IndexIterator(const List* list, size_t at) : list_(list), at_(at) {}
  std::u16string operator*() const { return (*list_)[at_]; }
  std::u16string operator[](difference_type n) const {
    return (*list_)[static_cast<size_t>(static_cast<difference_type>(at_) + n)];
  }
  IndexIterator& operator++() {
    ++at_;
    return *this;
  }
  IndexIterator operator++(int) {
    IndexIterator was = *this;
    ++at_;
    return was;
  }
  IndexIterator& operator--() {
    --at_;
    return *this;
  }
  IndexIterator operator--(int) {
    IndexIterator was = *this;
    --at_;
    return was;
  }
  IndexIterator& operator+=(difference_type n) {
    at_ = static_cast<size_t>(static_cast<difference_type>(at_) + n);
    return *this;
  }
  IndexIterator& operator-=(difference_type n) { return *this += -n; }
  friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
  friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
    return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
  }
  friend bool operator==(const IndexIterator& a, const IndexIterator& b) {
    return a.at_ == b.at_;
  }
  friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) {
    return a.at_ <=> b.at_;
  }
  // The position in the list.
  size_t Index() const { return at_; }

 private:
  const List* list_ = nullptr;
  size_t at_ = 0;
};

class CompactPaths {
 public:
  using value_type = std::u16string;
  using size_type = size_t;

  using const_iterator = IndexIterator<CompactPaths>;
  using iterator = const_iterator;

  CompactPaths() = default;
  CompactPaths(std::initializer_list<std::u16string> items);
  // Encodes the texts (a conversion: lists of wide texts go into a compact list as they are).
  CompactPaths(const std::vector<std::u16string>& items);  // NOLINT
  CompactPaths(const CompactPaths& other);
  CompactPaths(CompactPaths&& other) noexcept
      : refs_(std::move(other.refs_)),
        blocks_(std::move(other.blocks_)),
        liveBytes_(other.liveBytes_) {
    other.clear();
  }
  CompactPaths& operator=(const CompactPaths& other);
  CompactPaths& operator=(CompactPaths&& other) noexcept;
  CompactPaths& operator=(const std::vector<std::u16string>& items);
  CompactPaths& operator=(std::initializer_list<std::u16string> items);

  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  // The entry's text as it was stored.
  std::u16string operator[](size_t i) const;
  std::u16string front() const { return (*this)[0]; }
  std::u16string back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  // The entry's stored bytes: its UTF-8 (see the top).
  std::string_view Utf8(size_t i) const;
  // The entry's text written into out (its buffer reused).
  void CopyInto(size_t i, std::u16string& out) const;
  // The entry equals text.
  bool Equals(size_t i, std::u16string_view text) const;
  // The whole list as wide texts.
  std::vector<std::u16string> ToVector() const;

  void clear();
  void reserve(size_t entries) { refs_.reserve(entries); }
  void push_back(std::u16string_view text);
  // Inserts the entries before position at (at most size()).
  void Insert(size_t at, const std::vector<std::u16string>& added);
  // The same taking another list's blocks over: nothing is encoded or copied again.
  void Insert(size_t at, CompactPaths&& added);
  void Erase(size_t at);
  // The entry at i becomes text.
  void Set(size_t i, std::u16string_view text);
  // Keeps the entries whose flag is set (keep as long as the list), in order.
  void KeepMarked(const std::vector<bool>& keep);
  // The list in the given order of its positions (each once; a permutation of the list).
  void Reorder(const std::vector<size_t>& order);

  // Differs after every change of the list (and between lists): who keeps a copy of the list
  // knows from it whether the copy still holds.
  uint64_t Stamp() const { return stamp_; }

  // The bytes the blocks hold, removed entries included.
  size_t BlockBytes() const;

  friend bool operator==(const CompactPaths& a, const CompactPaths& b);
  friend bool operator==(const CompactPaths& a, const std::vector<std::u16string>& b);

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t used = 0;
    size_t capacity = 0;
  };
  // Room for n more bytes in the last block; the reference of where they go.
  uint64_t Reserve(size_t n);
  const char* At(uint64_t ref) const;
  // After removals: the blocks rebuilt from the live entries once most of them is dead.
  void ShedDead();

  // Per entry: block index (high 32 bits) and offset in it of its length then its bytes.
  std::vector<uint64_t> refs_;
  std::vector<Block> blocks_;
  size_t liveBytes_ = 0;  // the bytes of the entries referenced (lengths included)
  uint64_t stamp_ = NewStamp();

  static uint64_t NewStamp();
  void Changed() { stamp_ = NewStamp(); }
};

// A list of paths read without copying it, whether a vector of wide texts or a compact list:
// for the code that reads either. Entries come by value; the list must outlive the view.
class PathsView {
 public:
  using const_iterator = IndexIterator<PathsView>;

  PathsView(const std::vector<std::u16string>& items) : wide_(&items) {}  // NOLINT
  PathsView(const CompactPaths& items) : compact_(&items) {}              // NOLINT

  size_t size() const { return wide_ ? wide_->size() : compact_->size(); }
  bool empty() const { return size() == 0; }
  std::u16string operator[](size_t i) const { return wide_ ? (*wide_)[i] : (*compact_)[i]; }
  std::u16string front() const { return (*this)[0]; }
  std::u16string back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  // The entry written into out (its buffer reused).
  void CopyInto(size_t i, std::u16string& out) const {
    if (wide_) {
      out = (*wide_)[i];
    } else {
      compact_->CopyInto(i, out);
    }
  }
  std::vector<std::u16string> ToVector() const { return wide_ ? *wide_ : compact_->ToVector(); }
  // The list viewed, when it is a vector of wide texts (else null).
  const std::vector<std::u16string>* Wide() const { return wide_; }
  // The list viewed, when it is a compact list (else null).
  const CompactPaths* Compact() const { return compact_; }

 private:
  const std::vector<std::u16string>* wide_ = nullptr;
  const CompactPaths* compact_ = nullptr;
};
