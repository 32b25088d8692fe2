#pragma once
// The cover service's in-memory cache of search replies: at most 32 URLs, most recent first, each
// with its shared reply text. Only successful fetches are kept. Never written to disk.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"

class SearchReplyCache {
 public:
  static constexpr size_t kCapacity = 32;

  // Fetches a URL's reply into out; false on any failure.
  using Fetch = std::function<bool(const std::u16string& url, std::string& out)>;

  // fetch defaults to CoverHttpGetText.
  explicit SearchReplyCache(Fetch fetch = {});

  // The reply of url: from the cache (the URL becomes the most recent), else fetched without the
  // lock held and stored on success. A failed fetch caches nothing.
  bool GetSearchReply(const std::u16string& url, std::string& out);
  // The same, fetching a missing reply with fetch instead of the cache's own.
  bool GetSearchReply(const std::u16string& url, std::string& out, const Fetch& fetch);

  void Clear();
  size_t Size() const;
  bool Contains(const std::u16string& url) const;

 private:
  struct Fnv1aHash {
    size_t operator()(std::string_view key) const { return static_cast<size_t>(Fnv1a64(key)); }
  };
  struct Entry {
    std::shared_ptr<const std::string> text;
    std::list<std::string>::iterator position;
  };

  Fetch fetch_;
  mutable std::mutex mutex_;      // guards order_, entries_
  std::list<std::string> order_;  // URLs, most recent first
  std::unordered_map<std::string, Entry, Fnv1aHash> entries_;
};
