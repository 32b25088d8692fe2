/*
 * Checks that the search reply cache keeps at most 32 replies, drops the least recently used one
 * and stores nothing when a fetch fails. A counting callback stands in for the network, so the
 * number of calls per URL tells a cached answer from a new fetch.
 */
#include "services/SearchReplyCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/text/Utf.h"

namespace {

std::u16string Key(int i) {
  return Utf8ToWide("https://store.example/search?term=" + std::to_string(i));
}

// Fn captures this, so the object must outlive the cache that holds the callback; the tests
// declare it first.
class CountingFetch {
 public:
  SearchReplyCache::Fetch Fn() {
    return [this](const std::u16string& url, std::string& out) {
      // Counted before the failure check, so failed fetches count too.
      ++calls[WideToUtf8(url)];
      if (fail) return false;
      out = "reply of " + WideToUtf8(url);
      return true;
    };
  }
  std::map<std::string, int> calls;
  bool fail = false;
};

TEST(SearchReplyCache, HoldsThirtyTwoAndDropsTheLeastRecent) {
  CountingFetch fetch;
  SearchReplyCache cache(fetch.Fn());
  std::string out;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(cache.GetSearchReply(Key(i), out));
  EXPECT_EQ(cache.Size(), 32u);
  // Using URL 0 again makes URL 1 the least recent.
  ASSERT_TRUE(cache.GetSearchReply(Key(0), out));
  EXPECT_EQ(out, "reply of " + WideToUtf8(Key(0)));
  EXPECT_EQ(fetch.calls[WideToUtf8(Key(0))], 1);
  ASSERT_TRUE(cache.GetSearchReply(Key(32), out));
  EXPECT_EQ(cache.Size(), 32u);
  EXPECT_TRUE(cache.Contains(Key(0)));
  EXPECT_FALSE(cache.Contains(Key(1)));
  EXPECT_TRUE(cache.Contains(Key(2)));
  EXPECT_TRUE(cache.Contains(Key(32)));
}

TEST(SearchReplyCache, FailedFetchCachesNothing) {
  CountingFetch fetch;
  fetch.fail = true;
  SearchReplyCache cache(fetch.Fn());
  std::string out = "stale";
  EXPECT_FALSE(cache.GetSearchReply(Key(1), out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(cache.Size(), 0u);
  fetch.fail = false;
  EXPECT_TRUE(cache.GetSearchReply(Key(1), out));
  // One failed call plus one good one: the failure was not remembered as an answer.
  EXPECT_EQ(fetch.calls[WideToUtf8(Key(1))], 2);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
}

}  // namespace
