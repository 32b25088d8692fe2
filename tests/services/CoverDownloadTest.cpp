/*
 * Downloads covers and search replies from a loopback HTTP server and checks how transfers end: at
 * the size cap, on an error status, on a scheme other than HTTP and on cancellation. The server
 * plays back a scripted response per path and records the requests it saw, which lets a test prove
 * that a redirect was not followed. The remaining tests need no server and cover the text helpers
 * that encode a search term, pull artwork addresses out of a reply and ask for a larger picture.
 */
#include "services/CoverDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "foundation/WebHandleRegistry.h"
#include "lib/text/Utf.h"
#include "services/SearchReplyCache.h"
#include "support/LoopbackHttpServer.h"

namespace {

using ztest::HttpResponse;

class CoverDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a proxy configured in the environment from taking the requests meant for the loopback
    // server.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
  }
  std::u16string Url(const std::string& path) const { return Utf8ToWide(server_.Url(path)); }

  ztest::LoopbackHttpServer server_;
};

TEST_F(CoverDownloadTest, BodyOfExactlyTheCapIsAcceptedAndOneByteMoreFails) {
  HttpResponse atCap;
  atCap.bodyBytes = kCoverMaxBytes;
  HttpResponse over;
  over.bodyBytes = kCoverMaxBytes + 1;
  server_.Serve("/at", atCap);
  server_.Serve("/over", over);
  PoolBuf body;
  ASSERT_TRUE(CoverHttpGet(Url("/at"), body));
  EXPECT_EQ(body.size, kCoverMaxBytes);
  EXPECT_EQ(body.category, MemCategory::CoverCache);
  EXPECT_STREQ(body.tag, "CoverArt.HttpGet");
  std::string error;
  // The buffer still holds the full body of the first download, so a size of 0 afterwards shows
  // that a failed call empties it.
  EXPECT_FALSE(CoverHttpGet(Url("/over"), body, &error));
  EXPECT_EQ(body.size, 0u);
  EXPECT_EQ(error, "body too large");
}

TEST_F(CoverDownloadTest, ErrorPageFailsAndIsNotCached) {
  HttpResponse page;
  page.status = 404;
  page.contentType = "text/html";
  page.body = "<html><body>Not here</body></html>";
  server_.Serve("/search?term=x", page);
  // Starts non-empty so that the check below proves the failure cleared it.
  std::string text = "stale";
  std::string error;
  EXPECT_FALSE(CoverHttpGetText(Url("/search?term=x"), text, &error));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(error, "HTTP 404");

  // The reply cache fetches the same address and meets the same 404; it must report failure and
  // store nothing, or the error page would answer later searches.
  SearchReplyCache cache;
  EXPECT_FALSE(cache.GetSearchReply(Url("/search?term=x"), text));
  EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(CoverDownloadTest, OnlyHttpAddressesAreFetched) {
  HttpResponse toFile;
  toFile.status = 302;
  toFile.headers = {"Location: file:///etc/hostname"};
  HttpResponse toFtp;
  toFtp.status = 301;
  toFtp.headers = {"Location: ftp://127.0.0.1/cover.jpg"};
  server_.Serve("/to-file", toFile);
  server_.Serve("/to-ftp", toFtp);
  // The first two addresses are refused outright. The other two are valid HTTP, and only their
  // redirect targets have a forbidden scheme.
  const std::u16string kUrls[] = {u"file:///etc/hostname", u"ftp://127.0.0.1/cover.jpg",
                                  Url("/to-file"), Url("/to-ftp")};
  for (const std::u16string& url : kUrls) {
    SCOPED_TRACE(WideToUtf8(url));
    PoolBuf body;
    EXPECT_FALSE(CoverHttpGet(url, body));
    EXPECT_EQ(body.size, 0u);
  }
  // Only the two redirecting requests reached a server; neither redirect was followed.
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"/to-file", "/to-ftp"}));
}

// Covers both places where a transfer can hang: before any response header, and in the body after
// 5000 of 100000 bytes.
TEST_F(CoverDownloadTest, CloseAllWebHandlesEndsWaitingTransfersAtOnce) {
  HttpResponse noHead;
  noHead.stall = true;
  HttpResponse midBody;
  midBody.bodyBytes = 100000;
  midBody.stallAfterBytes = 5000;
  server_.Serve("/no-head", noHead);
  server_.Serve("/mid-body", midBody);
  auto fetch = [&](const std::string& path) {
    // The async policy forces a thread of its own; a deferred task would not start until get() and
    // the server would never see the stall. The path is captured by value because the caller's
    // temporary string may be gone before the thread uses it.
    return std::async(std::launch::async, [this, path] {
      PoolBuf body;
      std::string error;
      const bool ok = CoverHttpGet(Url(path), body, &error);
      return std::make_pair(ok, error);
    });
  };
  auto first = fetch("/no-head");
  auto second = fetch("/mid-body");
  // Both requests must be in flight before the handles are closed, otherwise the close could come
  // before a transfer has begun and cancel nothing.
  ASSERT_TRUE(server_.WaitForStalls(2));
  const auto start = std::chrono::steady_clock::now();
  CloseAllWinHttpHandles();
  const auto a = first.get();
  const auto b = second.get();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The short limit separates a transfer that is woken by the close from one that ends by a
  // timeout.
  EXPECT_LT(elapsed, std::chrono::milliseconds(50));
  EXPECT_FALSE(a.first);
  EXPECT_EQ(a.second, "cancelled");
  EXPECT_FALSE(b.first);
  EXPECT_EQ(b.second, "cancelled");
}

TEST(CoverText, PercentEncodeTerm) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A space becomes "+", so a literal plus has to become "%2B" to stay distinct. Text beyond ASCII
  // is encoded byte by byte with upper-case hex digits.
  const Case kCases[] = {
      {"a b&c", "a+b%26c"},
      {"\xC3\xA9", "%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?=+", "%2F%3F%3D%2B"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(PercentEncodeTerm(c.in), c.out) << c.in;
}

TEST(CoverText, ExtractArtworkUrlsInReplyOrder) {
  // The first address has its slashes escaped as JSON allows, and the second has a space before
  // the colon. "artworkUrl60" must not be picked up.
  const std::string reply =
      R"({"results": [{"artworkUrl100": "https:\/\/a.example\/1\/100x100bb.jpg", "x": 1},)"
      R"( {"artworkUrl60": "no", "artworkUrl100" : "http:\/\/b.example\/2.png"}]})";
  std::vector<std::string> urls = {"stale"};
  ExtractArtworkUrls(reply, urls);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://a.example/1/100x100bb.jpg",
                                            "http://b.example/2.png"}));
  // A value without its closing quote yields no address, and the two results of the previous call
  // are cleared.
  ExtractArtworkUrls(R"({"artworkUrl100": "unterminated)", urls);
  EXPECT_TRUE(urls.empty());
}

TEST(CoverText, UpscaleArtworkUrlChangesOnlyTheFirstSize) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only the full "100x100bb" is replaced, and only once: the first case keeps its second
  // occurrence, and "100x100b" lacks the last letter.
  const Case kCases[] = {
      {"https://x/100x100bb/100x100bb.jpg", "https://x/600x600bb/100x100bb.jpg"},
      {"https://x/60x60bb.jpg", "https://x/60x60bb.jpg"},
      {"100x100b", "100x100b"},
      {"100x100bb", "600x600bb"},
  };
  for (const Case& c : kCases) EXPECT_EQ(UpscaleArtworkUrl(c.in), c.out) << c.in;
}

}  // namespace
