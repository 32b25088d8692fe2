#include "services/MusicStoreSearch.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "services/CoverDownload.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestData.h"

namespace music_store_search_test {

namespace {

using ztest::HttpResponse;

// A recorded reply of tests/data/services with "{BASE}" replaced by base.
std::string RecordedReply(const std::string& name, const std::string& base) {
  std::string text = ztest::ReadTestData("services/" + name);
  for (size_t at = 0; (at = text.find("{BASE}", at)) != std::string::npos;) {
    text.replace(at, 6, base);
    at += base.size();
  }
  return text;
}

class MusicStoreSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    base_ = server_.Url("");
  }
  ztest::LoopbackHttpServer server_;
  std::string base_;
};

// A recorded reply that is not there fails the test that asked for it: it is never served as an
// empty body (which a test run from another folder would otherwise get).
TEST(RecordedReplies, AMissingReplyFailsTheTestLoudly) {
  EXPECT_NONFATAL_FAILURE(ztest::ReadTestData("services/no-such-reply.json"), "no-such-reply.json");
  EXPECT_FALSE(ztest::ReadTestData("services/store-album-search.json").empty());
}

TEST(MusicStoreUrls, PathsAndQueriesAreFixed) {
  EXPECT_EQ(MusicStoreAlbumSearchUrl("https://s.example", "a b&c"),
            "https://s.example/search?term=a+b%26c&media=music&entity=album&limit=20");
  EXPECT_EQ(MusicStoreSongSearchUrl("https://s.example", "x%20y"),
            "https://s.example/search?term=x%20y&media=music&entity=song&limit=8");
}

TEST_F(MusicStoreSearchTest, AlbumSearchGivesThe600PixelAddressesInReplyOrder) {
  std::string query;
  server_.Route("/search", [&](const ztest::HttpRequestInfo& info) {
    query = info.query;
    HttpResponse r;
    r.contentType = "text/javascript; charset=utf-8";
    r.body = RecordedReply("store-album-search.json", base_);
    return r;
  });
  std::vector<std::string> urls;
  std::string error;
  ASSERT_TRUE(SearchStoreArtwork(base_, "Blue Night é", urls, &error)) << error;
  EXPECT_EQ(query, "term=Blue+Night+%C3%A9&media=music&entity=album&limit=20");
  EXPECT_EQ(urls, (std::vector<std::string>{base_ + "/art/broken/600x600bb.jpg",
                                            base_ + "/art/blue/600x600bb.jpg",
                                            base_ + "/art/live/600x600bb.jpg"}));
}

TEST_F(MusicStoreSearchTest, FailuresNameTheirReason) {
  HttpResponse busy;
  busy.status = 503;
  busy.body = "busy";
  server_.Serve("/search?term=busy&media=music&entity=album&limit=20", busy);
  HttpResponse empty;
  empty.body = R"({"resultCount":0, "results": []})";
  server_.Serve("/search?term=none&media=music&entity=album&limit=20", empty);
  struct Case {
    std::string base;
    const char* term;
    const char* error;
  };
  const Case kCases[] = {{"", "x", "error.store.off"},
                         {base_, "busy", "HTTP 503"},
                         {base_, "none", "error.store.no_artwork"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term);
    std::vector<std::string> urls = {"stale"};
    std::string error;
    EXPECT_FALSE(SearchStoreArtwork(c.base, c.term, urls, &error));
    // The program's own reasons travel as codes, the server's status as its text.
    EXPECT_EQ(IsFailureCode(error) ? std::string(FailureKey(error)) : error, c.error);
    EXPECT_TRUE(urls.empty());
  }
  EXPECT_EQ(server_.Requests().size(), 2u);  // the store that is off was not asked
}

TEST_F(MusicStoreSearchTest, FirstArtworkThatDecodesIsTaken) {
  HttpResponse missing;
  missing.status = 404;
  missing.body = "<html>no</html>";
  HttpResponse notAPicture;
  notAPicture.body = "GIF? no";
  HttpResponse picture;
  picture.contentType = "image/jpeg";
  picture.body = ztest::EncodeJpeg(ztest::MakePhotograph(600, 600, 11), ztest::JpegVariant::Rgb);
  server_.Serve("/a.jpg", missing);
  server_.Serve("/b.jpg", notAPicture);
  server_.Serve("/c.jpg", picture);
  const std::vector<std::string> urls = {"file:///etc/hostname", base_ + "/a.jpg", base_ + "/b.jpg",
                                         base_ + "/c.jpg"};
  DecodedCover cover;
  std::string used;
  ASSERT_TRUE(FetchFirstArtwork(urls, 0, cover, &used));
  EXPECT_EQ(used, base_ + "/c.jpg");
  EXPECT_EQ(cover.width, 600);
  EXPECT_EQ(cover.height, 600);
}

// A store that drips its answers a byte at a time never ends a transfer by itself (the
// no-progress limit never comes): a search reply ends at the reply deadline and an artwork at the
// picture deadline, each as a time-out.
TEST_F(MusicStoreSearchTest, DrippingAnswersEndAtTheirDeadlines) {
  HttpResponse drip;
  drip.bodyBytes = 100000;
  drip.dripMs = 5;
  server_.Route("/search", [drip](const ztest::HttpRequestInfo&) { return drip; });
  server_.Serve("/art.jpg", drip);
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the failure's text
    int64_t deadlineMs;
  };
  const Case kCases[] = {
      {"search reply",
       [this] {
         std::vector<std::string> urls;
         std::string error;
         return SearchStoreArtwork(base_, "x", urls, &error) ? std::string("found") : error;
       },
       kCoverTextDeadlineMs},
      {"artwork",
       [this] {
         PoolBuf body;
         std::string error;
         return CoverHttpGet(Utf8ToWide(base_ + "/art.jpg"), body, &error) ? std::string("found")
                                                                           : error;
       },
       kCoverPictureDeadlineMs},
  };
  size_t requests = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto pending = std::async(std::launch::async, c.run);
    // Whatever happens below, the transfer ends before the future is left.
    struct StopOnFailure {
      ztest::LoopbackHttpServer& server;
      bool armed = true;
      ~StopOnFailure() {
        if (armed) server.Stop();
      }
    } stop{server_};
    ASSERT_TRUE(server_.WaitForRequests(++requests));
    int64_t movedMs = 0;
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      clock.AdvanceMs(2000);  // far below the no-progress limit, with bytes coming between
      movedMs += 2000;
      ASSERT_LT(movedMs, 2 * c.deadlineMs) << "the transfer outlived its deadline";
    }
    EXPECT_EQ(pending.get(), "timed out");
    EXPECT_GE(movedMs, c.deadlineMs);
    stop.armed = false;
  }
}

}  // namespace

}  // namespace music_store_search_test
