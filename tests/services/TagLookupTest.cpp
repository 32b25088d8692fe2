/*
 * Runs whole tag lookups against a loopback server that plays both the MusicBrainz recording
 * search and the store's song search. A request runs on the thread pool, asks for recordings first
 * and turns to the store if there is room for more candidates, then posts a message to the window;
 * the test collects the list by its generation number. The tests cover query text, merging, size
 * limits, cancelling and the shared deadline, which runs on a virtual clock.
 */
#include "services/TagLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ThreadPool.h"
#include "platform/sys/Clock.h"
#include "support/LoopbackHttpServer.h"

namespace tag_lookup_test {

namespace {

// Stands in for the window that is told when a lookup is done. Posts can arrive from another
// thread while the test reads, so the list is touched only under the mutex.
class RecordingWindow : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.emplace_back(message, wParam);
    posted_.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_.size();
  }
  // Waits in real time (bounded) until n messages arrived.
  bool WaitForPosts(size_t n, int realTimeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // n is a total since the window was made, not a number of new posts, so callers add to an
    // earlier Count. Posts that came before the wait are seen at once.
    return posted_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                            [&] { return posts_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::pair<uint32_t, uint64_t>> posts_;
};

std::string Recordings(int count, const std::string& title = "Song") {
  // The stated count of 99 does not follow the number of recordings written. Each one has a second
  // release and an inner artist name "x", neither of which may end up in a candidate.
  std::string reply = R"({"count": 99, "recordings": [)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) reply += ", ";
    reply += R"({"id": "r)" + std::to_string(i) + R"(", "title": ")" + title + " " +
             std::to_string(i) +
             R"(", "artist-credit": [{"name": "Band", "artist": {"name": "x"}}],)"
             R"( "releases": [{"title": "Album", "date": "2003-05-12"}, {"title": "Other"}]})";
  }
  return reply + "]}";
}

// The handlers read the reply members when a request comes in, so a test can set them after SetUp.
// The service is declared after the pool whose pointer it holds, so it is destroyed first.
class TagLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a proxy set in the environment from taking the loopback requests.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    server_.Route("/ws/2/recording/", [this](const ztest::HttpRequestInfo&) {
      if (onMusicBrainz_) onMusicBrainz_();
      ztest::HttpResponse r;
      r.body = musicBrainzReply_;
      return r;
    });
    server_.Route("/search", [this](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.body = storeReply_;
      return r;
    });
    ThreadPool::Options options;
    options.hardwareThreads = 4;
    options.logSink = [](const std::string&) {};
    pool_ = std::make_unique<ThreadPool>(options);
    TagLookupConfig config;
    // Both services share one server and are told apart by path alone.
    config.musicBrainzBase = server_.Url("");
    config.musicStoreBase = server_.Url("");
    config.contactUrl = "https://z.example/p";
    service_ = std::make_unique<TagLookupService>(config, pool_.get());
  }

  // Request returns before the work is done, so the pool must be idle before the results are
  // taken. Use this only for lookups that should deliver, since a missing result list fails the
  // test; an empty list is fine.
  std::vector<TagLookupResult> Lookup(uint64_t generation, const std::u16string& title,
                                      const std::u16string& artist) {
    service_->Request(window_, WM_APP_TAG_LOOKUP_DONE, generation, title, artist);
    EXPECT_TRUE(pool_->WaitIdle("test", 10000));
    std::vector<TagLookupResult> out;
    EXPECT_TRUE(service_->TakeResults(generation, out));
    return out;
  }

  size_t StoreRequests() {
    size_t n = 0;
    // The comparison adds 1 or 0 for each request.
    for (const auto& r : server_.RequestInfos()) n += r.path == "/search";
    return n;
  }

  ztest::LoopbackHttpServer server_;
  std::unique_ptr<ThreadPool> pool_;
  std::unique_ptr<TagLookupService> service_;
  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
  std::string musicBrainzReply_ = Recordings(0);
  std::string storeReply_ = R"({"resultCount": 0, "results": []})";
  std::function<void()> onMusicBrainz_;
};

TEST_F(TagLookupTest, NothingStartsWithoutTitleOrWindow) {
  // A title of blanks counts as no title, and an empty window reference leaves nobody to tell, so
  // neither request may reach the server.
  service_->Request(window_, WM_APP_TAG_LOOKUP_DONE, 1, u"  \t ", u"Band");
  service_->Request(MessageTargetRef(), WM_APP_TAG_LOOKUP_DONE, 2, u"Song", u"Band");
  EXPECT_TRUE(pool_->WaitIdle("test", 10000));
  EXPECT_EQ(window_->Count(), 0u);
  EXPECT_TRUE(server_.RequestInfos().empty());
}

TEST_F(TagLookupTest, QueryIsLuceneEscapedThenUrlEncoded) {
  Lookup(1, u" Song (Live) ", u"AC/DC");
  const auto requests = server_.RequestInfos();
  // The default recording reply is empty, so the store is asked as well, always after the
  // recording search.
  ASSERT_EQ(requests.size(), 2u);
  // The title is trimmed, then "(" becomes "\(" and after URL encoding %5C%28. The other order
  // would leave a bare backslash in the address. The store's term below has no Lucene escapes and
  // puts the artist first.
  EXPECT_EQ(requests[0].query,
            "query=recording%3A%22Song+%5C%28Live%5C%29%22+AND+artist%3A%22AC%5C%2FDC%22"
            "&fmt=json&limit=8");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[1].query, "term=AC%2FDC+Song+%28Live%29&media=music&entity=song&limit=8");
  EXPECT_EQ(window_->Count(), 1u);
}

TEST_F(TagLookupTest, TwelveMusicBrainzCandidatesSkipTheStore) {
  // Of 14 recordings 12 are kept, and a full list makes the store's search pointless.
  musicBrainzReply_ = Recordings(14);
  const auto results = Lookup(1, u"Song", u"");
  EXPECT_EQ(results.size(), 12u);
  EXPECT_EQ(StoreRequests(), 0u);
  EXPECT_EQ(results[0].title, u"Song 0");
  EXPECT_EQ(results[0].artist, u"Band");
  EXPECT_EQ(results[0].album, u"Album");
  EXPECT_EQ(results[0].year, u"2003");
  EXPECT_EQ(results[0].source, u"MusicBrainz");
}

TEST_F(TagLookupTest, StoreSongsAreMergedWithoutDuplicates) {
  musicBrainzReply_ = Recordings(1);
  // "SONG 0" matches the MusicBrainz candidate in title, artist and album apart from case and is
  // dropped, as is the entry without a trackName. That leaves 1 + 4 = 5 rows. A track number may
  // be a string ("07" gives 7), and 0 or less means none.
  storeReply_ = R"({"results": [
      {"trackName": "SONG 0", "artistName": "band", "collectionName": "ALBUM", "trackNumber": 3},
      {"trackName": "Beyonc\u00e9 Song", "artistName": "Beyonc\u00e9", "collectionName": "A",
       "releaseDate": "c. 2003", "primaryGenreName": "Pop", "trackNumber": "07"},
      {"trackName": "Zero", "trackNumber": 0},
      {"trackName": "Minus", "trackNumber": -1},
      {"trackName": "Seven", "trackNumber": 7, "releaseDate": "200"},
      {"artistName": "no title"}]})";
  const auto results = Lookup(4, u"Song", u"Band");
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].source, u"MusicBrainz");
  EXPECT_EQ(results[1].title, u"Beyonc\u00e9 Song");
  EXPECT_EQ(results[1].artist, u"Beyonc\u00e9");
  EXPECT_EQ(results[1].trackNumber, 7);
  EXPECT_EQ(results[1].year, u"");
  EXPECT_EQ(results[1].genre, u"Pop");
  EXPECT_EQ(results[1].source, u"iTunes");
  EXPECT_EQ(results[2].trackNumber, 0);
  EXPECT_EQ(results[3].trackNumber, 0);
  EXPECT_EQ(results[4].trackNumber, 7);
  EXPECT_EQ(results[4].year, u"");
  // Missing artist, album and year take their separators with them.
  EXPECT_EQ(FormatTagLookupRow(results[2]), u"Zero  [iTunes]");
  EXPECT_EQ(FormatTagLookupRow(results[0]),
            u"Band \u2014 Song 0 \u00B7 Album (2003)  [MusicBrainz]");
}

TEST_F(TagLookupTest, ReplyAboveTwoMiBGivesNoCandidates) {
  // The padding alone is 2 MiB, so the reply is over the limit. All of it is given up, even the
  // complete entry at its start.
  storeReply_ =
      R"({"results": [{"trackName": "Big"}], "pad": ")" + std::string(2097152, 'x') + "\"}";
  const auto results = Lookup(2, u"Big", u"");
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(window_->Count(), 1u);  // an empty list is still delivered
}

TEST_F(TagLookupTest, StaleOrCancelledSearchDeliversNothing) {
  // The editor cancels while the search waits for its first reply.
  onMusicBrainz_ = [this] { service_->Cancel(); };
  // Cancel is called from the server's handler, so the search is surely under way by then. The job
  // must still end, but with no message and no list.
  service_->Request(window_, WM_APP_TAG_LOOKUP_DONE, 1, u"Song", u"");
  EXPECT_TRUE(pool_->WaitIdle("test", 10000));
  std::vector<TagLookupResult> out;
  EXPECT_FALSE(service_->TakeResults(1, out));
  EXPECT_EQ(window_->Count(), 0u);
}

// However slowly the services send (a byte at a time, never done), the whole lookup ends at one
// deadline: the store's search gets only what the recording search left of it.
TEST_F(TagLookupTest, TheWholeLookupEndsAtOneDeadline) {
  // Only AdvanceMs moves this clock, so the deadline is reached exactly when the test says so.
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  ztest::HttpResponse endless;
  // At 20 ms a byte this body would take more than five hours, so only the deadline can end the
  // transfer.
  endless.bodyBytes = 1 << 20;
  endless.dripMs = 20;
  std::mutex gateMutex;
  std::condition_variable gateOpened;
  bool gateOpen = false;
  struct Case {
    const char* name;
    int64_t recordingsAfterMs;  // the recording search answers then; -1 never
    size_t candidates;
  };
  const Case cases[] = {{"both slow", -1, 0}, {"recordings after 10 s, store slow", 10000, 3}};
  uint64_t generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateOpen = false;
    // The case is captured by value because the handler stays registered after the loop variable
    // is gone.
    server_.Route("/ws/2/recording/", [&, c](const ztest::HttpRequestInfo&) {
      if (c.recordingsAfterMs < 0) return endless;
      std::unique_lock<std::mutex> lock(gateMutex);
      // Holds the recording reply back until the clock stands at 10 s. The flag covers a gate that
      // opens before the handler starts to wait.
      gateOpened.wait(lock, [&] { return gateOpen; });
      ztest::HttpResponse r;
      r.body = Recordings(3);
      return r;
    });
    server_.Route("/search", [&](const ztest::HttpRequestInfo&) { return endless; });
    // Both counts run on across the cases, so each case measures from where the last one ended.
    const size_t requests = server_.Requests().size();
    const size_t posts = window_->Count();
    service_->Request(window_, WM_APP_TAG_LOOKUP_DONE, ++generation, u"Song", u"");
    // The clock may move only once the recording search has reached the server, so that the time
    // counts against a running lookup.
    ASSERT_TRUE(server_.WaitForRequests(requests + 1));
    int64_t spentMs = 0;
    if (c.recordingsAfterMs >= 0) {
      clock.AdvanceMs(c.recordingsAfterMs);
      spentMs = c.recordingsAfterMs;
      {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
      }
      gateOpened.notify_all();
      ASSERT_TRUE(server_.WaitForRequests(requests + 2));  // the store's search began
    }
    // Brings the total to exactly one deadline. In the second case 10000 ms are already spent, so
    // a store search with a full deadline of its own would still be running and the wait below
    // would fail.
    clock.AdvanceMs(kTagLookupDeadlineMs - spentMs);
    // The timeout here is real time and only keeps a hanging lookup from blocking the test.
    ASSERT_TRUE(window_->WaitForPosts(posts + 1, 10000)) << "the lookup outlived its deadline";
    std::vector<TagLookupResult> out;
    service_->TakeResults(generation, out);
    EXPECT_EQ(out.size(), c.candidates);
  }
  // The one request belongs to the second case; in the first the recording search used up the
  // whole time.
  EXPECT_EQ(StoreRequests(), 1u);  // none once the deadline had passed
}

TEST(TagLookupText, EscapesAndYears) {
  // Blanks are left alone by the Lucene step; they become plus signs only in URL encoding.
  EXPECT_EQ(EscapeLuceneQuery("a(b)/c\"d\\e f"), "a\\(b\\)\\/c\\\"d\\\\e f");
  EXPECT_EQ(UrlEncodeQuery("a b&c"), "a+b%26c");
  struct Case {
    const char* date;
    std::u16string year;
  };
  // A year is taken only from four digits at the very start, so "c. 2003" gives none.
  const Case kCases[] = {
      {"2003-05-12", u"2003"}, {"200", u""}, {"c. 2003", u""}, {"1999", u"1999"}};
  for (const Case& c : kCases) EXPECT_EQ(YearFromDate(c.date), c.year) << c.date;
}

}  // namespace

}  // namespace tag_lookup_test
