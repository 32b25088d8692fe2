/*
 * Answers repeated searches from memory and fetches the rest. A list holds the order of use and a
 * map finds the entry; each entry keeps an iterator to its list node, so both must change together
 * under mutex_.
 */
#include "services/SearchReplyCache.h"

#include "lib/text/Utf.h"
#include "services/CoverDownload.h"

SearchReplyCache::SearchReplyCache(Fetch fetch) : fetch_(std::move(fetch)) {
  if (!fetch_) {
    fetch_ = [](const std::u16string& url, std::string& out) { return CoverHttpGetText(url, out); };
  }
}

bool SearchReplyCache::GetSearchReply(const std::u16string& url, std::string& out) {
  return GetSearchReply(url, out, fetch_);
}

bool SearchReplyCache::GetSearchReply(const std::u16string& url, std::string& out,
                                      const Fetch& fetch) {
  out.clear();
  const std::string key = WideToUtf8(url);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.text) {
      // splice moves the node without invalidating iterators, so the stored position stays valid.
      order_.splice(order_.begin(), order_, it->second.position);
      out = *it->second.text;
      return true;
    }
  }
  std::string fetched;
  // Runs unlocked, so a slow request does not block other lookups; two misses on one URL may both
  // fetch.
  if (!fetch || !fetch(url, fetched)) return false;
  auto text = std::make_shared<const std::string>(std::move(fetched));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another task may have stored the same URL meanwhile; the later store replaces it.
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      order_.erase(it->second.position);
      entries_.erase(it);
    }
    order_.push_front(key);
    entries_.emplace(key, Entry{text, order_.begin()});
    // The map entry goes first, because its key is read from the list node. A 33rd URL drops the
    // least recently used.
    while (order_.size() > kCapacity) {
      entries_.erase(order_.back());
      order_.pop_back();
    }
  }
  // The shared pointer keeps the text alive even if the entry is evicted after the unlock.
  out = *text;
  return true;
}

void SearchReplyCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  order_.clear();
}

size_t SearchReplyCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// Does not change the order of use.
bool SearchReplyCache::Contains(const std::u16string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(WideToUtf8(url)) != 0;
}
