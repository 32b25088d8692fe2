/*
 * Runs the disc lookup service against a loopback HTTP server that plays both MusicBrainz and the
 * CDDB server, with a temporary cache folder and a real thread pool. A lookup tries the cache,
 * then MusicBrainz, then CDDB; when it has a result it posts a message with its generation, and
 * the test fetches the result by that number with TakeResult. The fixture's status, body, hook and
 * stall fields are read when a request arrives, so a test sets them after SetUp and before its
 * lookup. Two tests at the end need no server: placeholder titles and moving a result.
 */
#include "services/CdMetadataService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace {

// A window that records the messages posted to it.
class RecordingWindow : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    // Posts can come from a pool worker while the test reads, so both sides lock and Posts returns
    // a copy.
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.emplace_back(message, wParam);
  }
  std::vector<std::pair<uint32_t, uint64_t>> Posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, uint64_t>> posts_;
};

CdRom::DiscInfo ThreeTrackDisc() {
  CdRom::DiscInfo disc;
  disc.drive = u'E';
  disc.firstTrack = 1;
  disc.lastTrack = 3;
  disc.leadOut = 45000;
  disc.entries = {{1, 0, false}, {2, 15000, false}, {3, 30000, false}};
  // 15000 sectors at 75 a second are the 200 seconds, and three such tracks end at the lead-out,
  // 45000.
  for (int i = 0; i < 3; ++i) disc.tracks.push_back({i + 1, i * 15000, 15000, 200.0});
  return disc;
}

constexpr char kReply[] =
    R"({"id": "x", "releases": [{"id": "rel-1", "title": "Album", "status": "Official",)"
    R"( "date": "2004-01-01", "artist-credit": [{"name": "Band"}], "media": [{"track-count": 3,)"
    R"( "tracks": [{"number": "1", "title": "One"}, {"number": "2", "title": "Two"},)"
    R"( {"number": "3", "title": "Three"}]}]}]})";

class CdMetadataServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a proxy set in the environment from taking the loopback requests.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    server_.Route("/ws/2/discid/", [this](const ztest::HttpRequestInfo&) {
      // Runs while the service still waits for its reply, so a hook sees the state in the middle
      // of a lookup.
      if (onMusicBrainz_) onMusicBrainz_();
      ztest::HttpResponse r;
      r.stall = stallMusicBrainz_;
      r.status = musicBrainzStatus_;
      r.body = musicBrainzStatus_ == 200 ? musicBrainzBody_ : "{\"error\": \"Not Found\"}";
      return r;
    });
    server_.Route("/~cddb/", [](const ztest::HttpRequestInfo& info) {
      ztest::HttpResponse r;
      // One route serves both CDDB steps: the query gets a category and id, and the read that
      // follows gets the entry.
      r.body = info.query.rfind("cmd=cddb+query", 0) == 0
                   ? "200 rock 1a2b3c4d Cddb Band / Cddb Album\r\n"
                   : "DTITLE=Cddb Band / Cddb Album\r\nTTITLE0=Uno\r\n";
      return r;
    });
    ThreadPool::Options options;
    options.hardwareThreads = 4;
    options.logSink = [](const std::string&) {};
    pool_ = std::make_unique<ThreadPool>(options);
    CdMetadataConfig config;
    config.musicBrainzBase = server_.Url("");
    config.cddbBase = server_.Url("");
    config.contactUrl = "https://z.example/p";
    config.cacheFolder = Utf8ToWide((tmp_ / "cd-meta").string());
    service_ = std::make_unique<CdMetadataService>(config, pool_.get());
    discId_ = CdRom::MusicBrainzDiscId(disc_);
    ASSERT_FALSE(discId_.empty());
    cacheFile_ = tmp_ / "cd-meta" / (discId_ + ".json");
  }

  // Runs one lookup to its end; the messages posted for it.
  std::vector<std::pair<uint32_t, uint64_t>> Lookup(uint64_t generation) {
    service_->Request(window_, WM_APP_CD_METADATA_READY, generation, disc_, "disc-key");
    EXPECT_TRUE(pool_->WaitIdle("test", 10000));
    EXPECT_EQ(service_->InFlight(), 0);
    // The window is never emptied, so this also holds the messages of earlier lookups in the same
    // test.
    return window_->Posts();
  }

  void WriteCache(const std::string& text) {
    std::filesystem::create_directories(cacheFile_.parent_path());
    std::ofstream(cacheFile_, std::ios::binary) << text;
  }

  size_t MusicBrainzRequests() {
    size_t n = 0;
    for (const auto& r : server_.RequestInfos()) n += r.path.rfind("/ws/2/discid/", 0) == 0;
    return n;
  }

  ztest::TempDir tmp_;
  ztest::LoopbackHttpServer server_;
  std::unique_ptr<ThreadPool> pool_;
  // Declared after the pool it works on, so it is destroyed first.
  std::unique_ptr<CdMetadataService> service_;
  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
  CdRom::DiscInfo disc_ = ThreeTrackDisc();
  std::string discId_;
  std::filesystem::path cacheFile_;
  int musicBrainzStatus_ = 200;
  std::string musicBrainzBody_ = kReply;
  std::function<void()> onMusicBrainz_;
  bool stallMusicBrainz_ = false;
};

TEST_F(CdMetadataServiceTest, NetworkReplyIsDeliveredCachedAndReadBackOffline) {
  auto posts = Lookup(7);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], std::make_pair(WM_APP_CD_METADATA_READY, uint64_t{7}));
  const auto requests = server_.RequestInfos();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ws/2/discid/" + discId_);
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Zelvo/1.0.0 ( https://z.example/p )");
  CdMetadataResult r;
  // Asking with another generation fails and leaves the result in place for its own.
  EXPECT_FALSE(service_->TakeResult(6, r));
  ASSERT_TRUE(service_->TakeResult(7, r));
  EXPECT_EQ(r.albumTitle, u"Album");
  EXPECT_EQ(r.date, u"2004");
  EXPECT_EQ(r.discKey, "disc-key");
  EXPECT_EQ(r.tracks.size(), 3u);
  EXPECT_FALSE(service_->TakeResult(7, r));  // once
  EXPECT_EQ(ztest::ReadFile(cacheFile_), kReply);

  // With the network off, only the cache file can answer. The two posts are the first lookup's and
  // this one's, and the request count stays at 1.
  service_->SetNetworkEnabled(false);
  posts = Lookup(8);
  ASSERT_EQ(posts.size(), 2u);
  ASSERT_TRUE(service_->TakeResult(8, r));
  EXPECT_EQ(r.releaseId, "rel-1");
  EXPECT_EQ(MusicBrainzRequests(), 1u);
}

// A reply of tests/data/services with "{DISCID}" replaced by id.
std::string RecordedReply(const std::string& name, const std::string& id) {
  std::string text = ztest::ReadTestData("services/" + name);
  // Moves on past the inserted id, so it isn't searched again; 8 is the length of the mark.
  for (size_t at = 0; (at = text.find("{DISCID}", at)) != std::string::npos; at += id.size()) {
    text.replace(at, 8, id);
  }
  return text;
}

TEST_F(CdMetadataServiceTest, RecordedReplyGivesTheFirstBestReleaseAndTheMediumOfTheDisc) {
  musicBrainzBody_ = RecordedReply("musicbrainz-discid.json", discId_);
  ASSERT_EQ(Lookup(11).size(), 1u);
  CdMetadataResult r;
  ASSERT_TRUE(service_->TakeResult(11, r));
  EXPECT_EQ(r.releaseId, "0b1f6d77-0000-4000-8000-000000000002");
  EXPECT_EQ(r.albumTitle, u"Blue \"Night\"");
  EXPECT_EQ(r.albumArtist, u"Example Quartet & Guest");
  EXPECT_EQ(r.date, u"2003");
  ASSERT_EQ(r.tracks.size(), 3u);
  EXPECT_EQ(r.tracks[0].title, u"Blue Intro");
  EXPECT_EQ(r.tracks[1].title, u"\u4e2d\u6587 Night \U0001F3B5");
  EXPECT_EQ(r.tracks[1].artist, u"Guest");
  EXPECT_EQ(r.tracks[2].title, u"Dawn");
  // Stays empty although the album has an artist, whereas tracks read from CDDB get the album's.
  EXPECT_EQ(r.tracks[2].artist, u"");
}

// Each case puts a file in the cache and lets the server hook look whether it is still there. kept
// is about the file alone: the network is asked in every case. The two empty lists differ by one
// space after the colon, and that decides whether the file is dropped.
TEST_F(CdMetadataServiceTest, CacheFilesThatHoldNoAnswer) {
  struct Case {
    const char* name;
    std::string text;
    bool kept;
  };
  const Case kCases[] = {
      {"39 bytes", std::string(39, ' '), false},
      {"empty release list without title", R"({"release-count": 0, "releases":[], "x": 1})", false},
      {"empty release list with a space", R"({"release-count": 0, "releases": [], "x": 1})", true},
      // Cut short: it still names an album, but no tracks. Kept, it would answer for ever.
      {"reply cut before its tracks",
       std::string(kReply).substr(0, std::string(kReply).find("\"media\"")), false},
  };
  uint64_t generation = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteCache(c.text);
    onMusicBrainz_ = [&] {
      // The network is asked only after the cache was judged.
      EXPECT_EQ(std::filesystem::exists(cacheFile_), c.kept);
    };
    // The server's count runs over the whole test, so each case compares with its own start.
    const size_t before = MusicBrainzRequests();
    Lookup(generation);
    EXPECT_EQ(MusicBrainzRequests(), before + 1);
    CdMetadataResult r;
    EXPECT_TRUE(service_->TakeResult(generation, r));
    ++generation;
    std::filesystem::remove(cacheFile_);
  }
}

TEST_F(CdMetadataServiceTest, NetworkOffWithoutCachePostsNothing) {
  service_->SetNetworkEnabled(false);
  EXPECT_TRUE(Lookup(3).empty());
  EXPECT_TRUE(server_.RequestInfos().empty());
}

TEST_F(CdMetadataServiceTest, CancelBetweenReplyAndStorePreventsTheMessage) {
  // Cancels inside the server's handler, when the request has been sent but not answered. The
  // lookup must then neither post nor keep a result, though the server goes on to reply with 200.
  onMusicBrainz_ = [this] { service_->Cancel(); };
  EXPECT_TRUE(Lookup(5).empty());
  CdMetadataResult r;
  EXPECT_FALSE(service_->TakeResult(5, r));
  EXPECT_FALSE(r.found);
}

// A lookup waiting on a server that never answers ends as soon as it is cancelled, not at the
// server's time-out, so it holds no pool worker.
TEST_F(CdMetadataServiceTest, CancelEndsTheTransferOfARunningLookup) {
  stallMusicBrainz_ = true;
  // Request rather than Lookup, which would wait for the pool before the test could cancel.
  service_->Request(window_, WM_APP_CD_METADATA_READY, 4, disc_, "disc-key");
  // Cancelling sooner could catch the lookup before it sends anything, and the transfer would go
  // untested.
  ASSERT_TRUE(server_.WaitForStalls(1));
  service_->Cancel();
  // An EXPECT, so that a failure still reaches the Stop below.
  EXPECT_TRUE(pool_->WaitIdle("test", 5000)) << "the cancelled lookup still waits on the server";
  server_.Stop();  // ends it in any case before the pool goes
  EXPECT_TRUE(pool_->WaitIdle("test", 30000));
  EXPECT_EQ(service_->InFlight(), 0);
  EXPECT_TRUE(window_->Posts().empty());
  EXPECT_EQ(MusicBrainzRequests(), 1u);  // and no fallback was asked
}

TEST_F(CdMetadataServiceTest, MusicBrainz404FallsBackToCddb) {
  musicBrainzStatus_ = 404;
  ASSERT_EQ(Lookup(9).size(), 1u);
  CdMetadataResult r;
  ASSERT_TRUE(service_->TakeResult(9, r));
  EXPECT_EQ(r.albumTitle, u"Cddb Album");
  EXPECT_EQ(r.albumArtist, u"Cddb Band");
  // The CDDB answer carries no release id and isn't written to the cache, so it can't stand in for
  // a MusicBrainz reply later.
  EXPECT_TRUE(r.releaseId.empty());
  EXPECT_FALSE(std::filesystem::exists(cacheFile_));
  // The lines go to the audio-path log as well as the runtime log.
  const std::string log =
      ztest::ReadFile(std::filesystem::path(WideToUtf8(GetLogsDir(false))) / "dop-diag.log");
  // jsonBytes is 0 although the server sends an error body with the 404.
  for (const char* line :
       {"CdMeta: MusicBrainz HTTP fail status=404 jsonBytes=0", "CdMeta: fallback gnudb",
        "CdMeta: gnudb query cddbId=", "CdMeta: gnudb found album=\"Cddb Album\""}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(CdMetadataServiceTest, NothingStartsWithoutWindowKeyOrTracks) {
  // Each call lacks one thing: the window, the key, then the tracks. Waiting for the pool gives
  // work started by mistake the time to show.
  service_->Request(MessageTargetRef(), WM_APP_CD_METADATA_READY, 1, disc_, "k");
  service_->Request(window_, WM_APP_CD_METADATA_READY, 2, disc_, "");
  service_->Request(window_, WM_APP_CD_METADATA_READY, 3, CdRom::DiscInfo{}, "k");
  EXPECT_TRUE(pool_->WaitIdle("test", 10000));
  EXPECT_TRUE(window_->Posts().empty());
  EXPECT_TRUE(server_.RequestInfos().empty());
}

TEST(CdMetadata, PlaceholderTrackTitles) {
  struct Case {
    std::u16string title;
    int32_t number;
    bool placeholder;
  };
  // The number has to match, with or without a leading zero, and upper or lower case makes no
  // difference. An empty title counts as a placeholder even with number 0, while "Track 0"
  // doesn't.
  const Case kCases[] = {{u"track 07", 7, true}, {u"TRACK 7", 7, true},  {u"Track 8", 7, false},
                         {u"", 0, true},         {u"Track 0", 0, false}, {u"Intro", 7, false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(IsPlaceholderTrackTitle(c.title, c.number), c.placeholder) << WideToUtf8(c.title);
  }
}

TEST(CdMetadata, MovingAResultLeavesTheSourceEmpty) {
  CdMetadataResult a;
  a.found = true;
  a.albumTitle = u"X";
  a.tracks.resize(2);
  CdMetadataResult b(std::move(a));
  EXPECT_TRUE(b.found);
  // A member-wise move would copy the bool and leave it true, so the move has to clear it itself.
  EXPECT_FALSE(a.found);  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_TRUE(a.albumTitle.empty());
  EXPECT_TRUE(a.tracks.empty());
}

}  // namespace
