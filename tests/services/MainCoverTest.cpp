#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/AppMessages.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "services/CoverArtService.h"
#include "support/CatalogFixture.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

namespace main_cover_test {

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// A window that records the ready messages it gets.
class RecordingTarget : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t lParam) override {
    std::lock_guard lock(mutex_);
    generations_.push_back(message == WM_APP_COVER_READY
                               ? (wParam | (static_cast<uint64_t>(lParam) << 32))
                               : UINT64_MAX);
  }
  std::vector<uint64_t> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(generations_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<uint64_t> generations_;
};

class MainCoverTest : public ::testing::Test {
 protected:
  void SetUp() override { zsys::Clock::SetInstance(&clock_); }
  void TearDown() override {
    service_.reset();  // ends the transfers of threaded tasks
    for (std::thread& t : threads_) t.join();
    zsys::Clock::SetInstance(nullptr);
  }

  CoverArtService& Service() {
    if (!service_) {
      CoverArtOptions options;
      options.catalogPath = W(dir_ / "catalog.db");
      options.submit = [this](const char* name, std::function<void()> task) {
        if (refuse_) return false;
        names_.push_back(name);
        tasks_.push_back(std::move(task));
        return true;
      };
      options.musicStoreBase = store_.Url("");
      service_ = std::make_unique<CoverArtService>(std::move(options));
    }
    return *service_;
  }
  void RunTasks() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }
  fs::path Album(const std::string& rel, const std::vector<std::string>& pictures) {
    const fs::path folder = dir_ / rel;
    fs::create_directories(folder);
    for (const std::string& p : pictures) ztest::WriteFile(folder / p, Png(16, 8));
    ztest::WriteFile(folder / "01 song.flac", "x");
    return folder;
  }
  static std::string Png(int w, int h, int colours = 3) {
    return ztest::EncodePng(ztest::MakeFewColours(w, h, colours), ztest::PngVariant::Rgba8);
  }
  // A store whose album search lists one artwork, served as picture.
  void ServeOneArtwork(const std::string& picture) {
    ASSERT_TRUE(store_.Start());
    const std::string art = store_.Url("/art/100x100bb.png");
    store_.Route("/search", [art](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.contentType = "application/json";
      r.body = "{\"results\":[{\"artworkUrl100\":\"" + art + "\"}]}";
      return r;
    });
    ztest::HttpResponse artwork;
    artwork.body = picture;
    store_.Serve("/art/600x600bb.png", artwork);
  }
  size_t ArtworkDownloads() {
    const auto requests = store_.Requests();
    return static_cast<size_t>(std::count(requests.begin(), requests.end(), "/art/600x600bb.png"));
  }
  // The album subject of the store's pictures.
  static std::string AlbumKey(const char16_t* artist, const char16_t* album) {
    ListCoverQuery q;
    q.kind = 1;
    q.artist = artist;
    q.album = album;
    return ListCoverSubjectKey(q);
  }
  // A service whose tasks run on threads of their own (joined in TearDown), for work that waits
  // on a server.
  CoverArtService& ThreadedService() {
    CoverArtOptions options;
    options.catalogPath = W(dir_ / "catalog.db");
    options.musicStoreBase = store_.Url("");
    options.submit = [this](const char*, std::function<void()> task) {
      std::lock_guard lock(threadsMutex_);
      threads_.emplace_back(std::move(task));
      return true;
    };
    service_ = std::make_unique<CoverArtService>(std::move(options));
    return *service_;
  }
  void Request(uint64_t gen, const char16_t* artist, const char16_t* album,
               const fs::path& folder) {
    Service().Request(window_, WM_APP_COVER_READY, gen, artist, album, u"",
                      W(folder / "01 song.flac"));
  }
  // Numbered pictures of the artist stored as encoded files, 12 and 16 pixels wide (multiples of
  // 4, so their DDS forms keep the width).
  void NumberedPictures(const std::string& artist, int count) {
    const fs::path folder = fs::path(WideToUtf8(CoverCacheDir())) / CoverCacheKey(artist);
    for (int i = 0; i < count; ++i)
      ztest::WriteFile(folder / (std::to_string(i) + ".img"), Png(12 + 4 * i, 12, 2 + i));
  }

  ztest::TempDir dir_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", dir_.Str().c_str()};
  ztest::TestCatalog catalog_{""};
  zsys::VirtualClock clock_;
  ztest::LoopbackHttpServer store_;
  std::shared_ptr<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
  MessageTargetRef window_ = target_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::string> names_;
  bool refuse_ = false;
  std::mutex threadsMutex_;
  std::vector<std::thread> threads_;
  std::unique_ptr<CoverArtService> service_;
};

TEST_F(MainCoverTest, ARequestWithoutNamesClearsAndPostsWithoutATask) {
  Request(7, u"", u"", dir_.Path());
  EXPECT_EQ(target_->Take(), std::vector<uint64_t>{7});
  EXPECT_TRUE(tasks_.empty());
  EXPECT_EQ(Service().CurrentImage(), nullptr);
}

TEST_F(MainCoverTest, FolderPictureIsShownBoundAndTheSameSubjectNeedsNoSearch) {
  const fs::path album = Album("Moonrise", {"cover.jpg"});
  Request(1, u"Band", u"Moonrise", album);
  RunTasks();
  EXPECT_EQ(target_->Take(), (std::vector<uint64_t>{1, 1}));
  ASSERT_NE(Service().CurrentImage(), nullptr);
  EXPECT_EQ(names_.front(), "CoverArtService::Request");
  CoverCatalogRow row;
  ListCoverQuery q;
  q.artist = u"Band";
  q.album = u"Moonrise";
  q.samplePath = W(album / "01 song.flac");
  ASSERT_TRUE(Service().Catalog().Lookup(1, ListCoverSubjectKey(q), row));
  EXPECT_EQ(row.priority, 850);
  EXPECT_EQ(row.confidence, 95);

  // The next track of the same album: the new generation is posted, nothing is searched.
  Request(2, u"Band", u"Moonrise", album);
  EXPECT_TRUE(tasks_.empty());
  EXPECT_EQ(target_->Take(), std::vector<uint64_t>{2});
  EXPECT_EQ(Service().Generation(), 2u);
}

TEST_F(MainCoverTest, TheOldPictureGoesTwoSecondsAfterTheFirstOfTwoQuickRequests) {
  Request(1, u"Band", u"Moonrise", Album("Moonrise", {"cover.jpg"}));
  RunTasks();
  const uint64_t t0 = static_cast<uint64_t>(clock_.NowMs());
  Request(2, u"Other", u"Nothing", Album("empty1", {}));
  clock_.AdvanceMs(1000);
  Request(3, u"Other", u"Nothing", Album("empty2", {}));
  EXPECT_NE(Service().CurrentImage(t0 + 1999), nullptr);
  EXPECT_EQ(Service().CurrentImage(t0 + 2000), nullptr);
  clock_.AdvanceMs(999);
  EXPECT_NE(Service().CurrentImage(), nullptr);  // 0 reads the clock
  clock_.AdvanceMs(1);
  EXPECT_EQ(Service().CurrentImage(), nullptr);
}

TEST_F(MainCoverTest, StaleResultsPostNothingAndAnExhaustedSearchLeavesThePlaceholder) {
  store_.Start();
  Service().SetNetworkEnabled(false);
  Request(1, u"Band", u"Moonrise", Album("Moonrise", {"cover.jpg"}));
  Request(2, u"Other", u"Nothing", Album("empty", {}));
  target_->Take();
  RunTasks();  // the first task is stale; the second finds nothing
  EXPECT_EQ(target_->Take(), std::vector<uint64_t>{2});
  EXPECT_EQ(Service().CurrentImage(), nullptr);
  EXPECT_TRUE(store_.Requests().empty());  // network off sends nothing
}

TEST_F(MainCoverTest, CyclingAlternatesNumberedArtistPicturesAndRemembersThePreferredOne) {
  EXPECT_FALSE(Service().AdvanceNext());  // no request yet
  NumberedPictures("Band", 2);
  Service().SetNetworkEnabled(false);
  Request(1, u"Band", u"", Album("plain", {}));
  RunTasks();
  ASSERT_NE(Service().CurrentImage(), nullptr);
  EXPECT_EQ(Service().CurrentImage()->width, 12);  // picture 0

  ASSERT_TRUE(Service().AdvanceNext());
  EXPECT_FALSE(Service().AdvanceNext());  // a cycle is running
  RunTasks();
  EXPECT_EQ(Service().CurrentImage()->width, 16);  // picture 1
  EXPECT_EQ(ReadPreferredIndex(CoverCacheKey("Band")), 1);
  ASSERT_TRUE(Service().AdvanceNext());
  RunTasks();
  EXPECT_EQ(Service().CurrentImage()->width, 12);

  ASSERT_TRUE(Service().AdvanceNext());
  RunTasks();
  Request(2, u"Band", u"", Album("plain2", {}));  // another folder: a new search
  RunTasks();
  EXPECT_EQ(Service().CurrentImage()->width, 16);  // starts from the preferred picture
}

TEST_F(MainCoverTest, ACycleWithNothingElseKeepsThePicture) {
  Service().SetNetworkEnabled(false);
  Request(1, u"Band", u"Moonrise", Album("Moonrise", {"cover.jpg"}));
  RunTasks();
  const PixelImagePtr shown = Service().CurrentImage();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(Service().AdvanceNext());
  target_->Take();
  RunTasks();
  EXPECT_EQ(Service().CurrentImage(), shown);
  EXPECT_TRUE(target_->Take().empty());
}

TEST_F(MainCoverTest, TheStoreIsAskedOnceAndEachArtworkFetchedOnce) {
  ASSERT_TRUE(store_.Start());
  const std::string art = store_.Url("/art/100x100bb.png");
  store_.Route("/search", [&](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.contentType = "application/json";
    r.body =
        "{\"results\":[{\"artworkUrl100\":\"" + art + "\"},{\"artworkUrl100\":\"" + art + "\"}]}";
    return r;
  });
  ztest::HttpResponse picture;
  picture.body = Png(30, 30);
  store_.Serve("/art/600x600bb.png", picture);
  Request(1, u"Band", u"Far Album", Album("none", {}));
  RunTasks();
  ASSERT_NE(Service().CurrentImage(), nullptr);
  EXPECT_EQ(Service().CurrentImage()->width, 30);
  const auto requests = store_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/art/600x600bb.png"), 1);
  CoverCatalogRow row;
  ListCoverQuery q;
  q.kind = 1;
  q.artist = u"Band";
  q.album = u"Far Album";
  ASSERT_TRUE(Service().Catalog().Lookup(1, ListCoverSubjectKey(q), row));
  EXPECT_EQ(row.priority, 500);
  EXPECT_EQ(row.confidence, 85);
  EXPECT_EQ(row.sourceType, 3);
}

// A store that lists three distinct artworks (the first twice) and serves each as a picture of
// its own width.
void ServeThreeArtworks(ztest::LoopbackHttpServer& store) {
  store.Route("/search", [&store](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.contentType = "application/json";
    r.body = "{\"results\":[";
    for (const char* name : {"a", "a", "b", "c"})
      r.body +=
          std::string("{\"artworkUrl100\":\"") + store.Url("/art/") + name + "/100x100bb.png\"},";
    r.body.back() = ']';
    r.body += "}";
    return r;
  });
  int width = 20;
  for (const char* name : {"a", "b", "c"}) {
    ztest::HttpResponse picture;
    picture.body = ztest::EncodePng(ztest::MakeFewColours(width, 20, 3), ztest::PngVariant::Rgba8);
    store.Serve(std::string("/art/") + name + "/600x600bb.png", picture);
    width += 4;
  }
}

TEST_F(MainCoverTest, AnArtistSearchStoresNumberedPicturesAndTheCycleNeverReshowsTheCurrent) {
  ASSERT_TRUE(store_.Start());
  ServeThreeArtworks(store_);
  WritePreferredIndex(CoverCacheKey("Band"), 2);
  Request(1, u"Band", u"", Album("none", {}));
  RunTasks();
  // Three stored as numbered pictures 0..2; the first shown at once, finally the preferred one.
  EXPECT_EQ(CountCachedImages("Band"), 3);
  ASSERT_NE(Service().CurrentImage(), nullptr);
  EXPECT_EQ(Service().CurrentImage()->width, 28);
  const auto posts = target_->Take();
  EXPECT_GE(posts.size(), 3u);  // the request, picture 0, the preferred picture
  const auto requests = store_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/art/a/600x600bb.png"), 1);

  // The cycle shows another numbered picture, never the current one.
  for (int i = 0; i < 3; ++i) {
    const int before = Service().CurrentImage()->width;
    ASSERT_TRUE(Service().AdvanceNext());
    RunTasks();
    EXPECT_NE(Service().CurrentImage()->width, before);
  }
  CoverCatalogRow row;
  ListCoverQuery q;
  q.kind = 0;
  q.artist = u"Band";
  ASSERT_TRUE(Service().Catalog().Lookup(2, ListCoverSubjectKey(q), row));
  EXPECT_EQ(row.priority, 450);
  EXPECT_EQ(row.confidence, 70);
}

TEST_F(MainCoverTest, TheThumbnailOfAPictureStoredOnlyAsDdsIsAJpeg) {
  // A numbered picture stored only as DDS gives a JPEG made from its 256 level.
  const fs::path numbered = fs::path(WideToUtf8(CoverCacheDir())) / CoverCacheKey("Band") / "0.img";
  const std::string png = Png(64, 64);
  DecodedCover cover;
  ASSERT_TRUE(DecodeCoverImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), cover, 0));
  ASSERT_TRUE(WriteDdsCacheFiles(W(numbered), cover, 256));
  Service().SetNetworkEnabled(false);
  Request(1, u"Band", u"", Album("plain", {}));
  RunTasks();
  std::vector<uint8_t> thumbnail;
  ASSERT_TRUE(Service().GetSmtcThumbnail(thumbnail));
  ASSERT_GE(thumbnail.size(), 3u);
  EXPECT_EQ(thumbnail[0], 0xFF);  // JPEG
  EXPECT_EQ(thumbnail[1], 0xD8);
}

TEST_F(MainCoverTest, ThumbnailsAndReloads) {
  NumberedPictures("Band", 1);
  Service().SetNetworkEnabled(false);
  Request(1, u"Band", u"", Album("plain", {}));
  RunTasks();
  std::vector<uint8_t> thumbnail;
  ASSERT_TRUE(Service().GetSmtcThumbnail(thumbnail));
  const std::string stored =
      ztest::ReadFile(fs::path(WideToUtf8(CoverCacheDir())) / CoverCacheKey("Band") / "0.img");
  EXPECT_EQ(std::string(thumbnail.begin(), thumbnail.end()), stored);  // the bytes as stored

  // A resident picture needs no reload; an evicted one queues one reload for two paints.
  Service().EnsureCurrentImageResident(window_, WM_APP_COVER_READY);
  EXPECT_TRUE(tasks_.empty());
  Service().CurrentImage()->Reset();
  Service().EnsureCurrentImageResident(window_, WM_APP_COVER_READY);
  Service().EnsureCurrentImageResident(window_, WM_APP_COVER_READY);
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(names_.back(), "CoverArtService::ReloadGpuEvicted");
  target_->Take();
  RunTasks();
  EXPECT_TRUE(Service().CurrentImage()->IsDrawable());
  EXPECT_EQ(target_->Take(), std::vector<uint64_t>{1});
}

TEST_F(MainCoverTest, DestroyingTheServiceEndsATaskWaitingOnAStalledServer) {
  ASSERT_TRUE(store_.Start());
  ztest::HttpResponse stall;
  stall.stall = true;
  store_.Route("/search", [stall](const ztest::HttpRequestInfo&) { return stall; });
  std::vector<std::thread> threads;
  CoverArtOptions options;
  options.catalogPath = W(dir_ / "catalog.db");
  options.musicStoreBase = store_.Url("");
  options.submit = [&](const char*, std::function<void()> task) {
    threads.emplace_back(std::move(task));
    return true;
  };
  zsys::Clock::SetInstance(nullptr);  // the transfer's time-outs run on the real clock here
  auto service = std::make_unique<CoverArtService>(std::move(options));
  service->Request(window_, WM_APP_COVER_READY, 1, u"Band", u"Far Album", u"",
                   W(Album("none", {}) / "01 song.flac"));
  ASSERT_TRUE(store_.WaitForStalls(1));
  target_->Take();
  service.reset();
  auto joined = std::async(std::launch::async, [&] {
    for (auto& t : threads) t.join();
  });
  // Without the cancel the task would wait for the 15 s receive time-out.
  EXPECT_EQ(joined.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  joined.wait();
  EXPECT_TRUE(target_->Take().empty());
  zsys::Clock::SetInstance(&clock_);
}

// A picture found in the store is remembered with its cache entry: the next start shows it from
// the catalogue, also offline, and the catalogue keeps the entry (for both cache formats).
TEST_F(MainCoverTest, AStorePictureIsShownAtTheNextStartOfflineFromTheCatalogue) {
  ServeOneArtwork(Png(32, 32));  // DDS keeps sides that are multiples of 4
  for (const int format : {0, 1}) {
    SCOPED_TRACE(format);
    const char16_t* album = format == 0 ? u"Far Album" : u"Other Album";
    const std::string key = AlbumKey(u"Band", album);
    Service().SetDiskCacheFormat(format);
    Request(1, u"Band", album, Album("none", {}));
    RunTasks();
    ASSERT_NE(Service().CurrentImage(), nullptr);
    const size_t downloads = ArtworkDownloads();

    service_.reset();  // the next start: a new service, with the catalogue's maintenance
    Service().SetDiskCacheFormat(format);
    Service().SetNetworkEnabled(false);
    Request(2, u"Band", album, Album("none", {}));
    RunTasks();
    ASSERT_NE(Service().CurrentImage(), nullptr);
    EXPECT_EQ(Service().CurrentImage()->width, 32);
    EXPECT_EQ(ArtworkDownloads(), downloads);
    CoverCatalogRow row;
    ASSERT_TRUE(Service().Catalog().Lookup(1, key, row));
    EXPECT_FALSE(row.cacheAnchor.empty());
    service_.reset();
    target_->Take();
  }
}

// A cached artwork file cut short would stand for the artwork for ever (with its header whole it
// even decodes, the rest grey): it is deleted and the artwork fetched again; offline the folder's
// picture or the placeholder shows meanwhile.
TEST_F(MainCoverTest, ACachedArtworkCutShortIsDroppedAndFetchedAgain) {
  ServeOneArtwork(ztest::EncodePng(ztest::MakePhotograph(64, 64, 7), ztest::PngVariant::Rgba8));
  struct Case {
    const char* name;
    bool halfKept;  // else only 100 bytes: the header is cut too
    bool online;
    const char* folderPicture;  // beside the track, or none
  };
  const Case cases[] = {
      {"header cut", false, true, nullptr},
      {"scan cut", true, true, nullptr},
      {"scan cut, offline", true, false, nullptr},
      {"scan cut, offline, folder picture", true, false, "folder.png"},
  };
  const fs::path jpeg =
      fs::path(WideToUtf8(CoverJpegPath(UrlCachePath(store_.Url("/art/600x600bb.png")))));
  int album = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string name = u"Album " + Utf8ToWide(std::to_string(++album));
    const fs::path folder = Album(
        "a" + std::to_string(album),
        c.folderPicture ? std::vector<std::string>{c.folderPicture} : std::vector<std::string>{});
    service_.reset();
    Service().SetDiskCacheFormat(1);
    Request(1, u"Band", name.c_str(), Album("none", {}));
    RunTasks();
    ASSERT_NE(Service().CurrentImage(), nullptr);
    ASSERT_TRUE(fs::exists(jpeg));
    const uintmax_t whole = fs::file_size(jpeg);
    fs::resize_file(jpeg, c.halfKept ? whole / 2 : 100);
    const size_t downloads = ArtworkDownloads();

    service_.reset();  // the next start
    Service().SetDiskCacheFormat(1);
    Service().SetNetworkEnabled(c.online);
    Request(2, u"Band", name.c_str(), folder);
    RunTasks();
    const auto shown = Service().CurrentImage();
    if (c.online) {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->width, 64);
      EXPECT_EQ(ArtworkDownloads(), downloads + 1);
      EXPECT_EQ(fs::file_size(jpeg), whole);  // written anew
    } else {
      EXPECT_EQ(ArtworkDownloads(), downloads);
      EXPECT_FALSE(fs::exists(jpeg));  // dropped, so the next online search fetches it
      if (c.folderPicture) {
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->width, 16);  // the folder's picture
      } else {
        EXPECT_EQ(shown, nullptr);  // the placeholder
      }
    }
  }
}

// A newer request makes a running search stale: its transfer ends at once instead of holding a
// pool worker until the server gives up (the clock stands still here, so no time-out helps).
TEST_F(MainCoverTest, ANewerRequestEndsTheTransferOfTheStaleSearch) {
  ASSERT_TRUE(store_.Start());
  ztest::HttpResponse stall;
  stall.stall = true;
  store_.Route("/search", [stall](const ztest::HttpRequestInfo&) { return stall; });
  CoverArtService& service = ThreadedService();
  service.Request(window_, WM_APP_COVER_READY, 1, u"Band", u"Far Album", u"",
                  W(Album("none", {}) / "01 song.flac"));
  ASSERT_TRUE(store_.WaitForStalls(1));
  ASSERT_EQ(service.TasksInFlight(), 1);
  service.Request(window_, WM_APP_COVER_READY, 2, u"", u"", u"", u"");  // the next track: no names
  std::unique_lock lock(threadsMutex_);
  std::thread stale = std::move(threads_.front());
  threads_.erase(threads_.begin());
  lock.unlock();
  auto joined = std::async(std::launch::async, [&] { stale.join(); });
  const bool ended = joined.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the stale search still waits on the server";
  if (!ended) service_.reset();  // ends it for the join below
  joined.wait();
  EXPECT_EQ(service_ ? service_->TasksInFlight() : 0, 0);
}

// Pictures that decode to far more than the budget, from the store and beside the track, are
// refused from their headers by name: no picture is shown and memory stays low.
TEST_F(MainCoverTest, PictureBombsFromTheStoreAndTheFolderAreRefusedByName) {
  const std::string bomb = ztest::EncodeBlankPng(16384, 16384);
  ASSERT_LT(bomb.size(), 1u << 20);
  ServeOneArtwork(bomb);
  const fs::path pngFolder = dir_ / "png";
  fs::create_directories(pngFolder);
  ztest::WriteFile(pngFolder / "cover.png", bomb);
  ztest::WriteFile(pngFolder / "01 song.flac", "x");
  const fs::path webpFolder = dir_ / "webp";
  fs::create_directories(webpFolder);
  ztest::WriteFile(webpFolder / "cover.jpg", ztest::WebpHeaderOnly(16384, 16384));
  ztest::WriteFile(webpFolder / "01 song.flac", "x");
  struct Case {
    const char* name;
    fs::path folder;
    bool network;
    std::string origin;  // named in the refusal
  };
  const Case kCases[] = {
      {"store artwork", Album("none", {}), true, store_.Url("/art/600x600bb.png")},
      {"folder PNG", pngFolder, false, (pngFolder / "cover.png").string()},
      {"36-byte WebP named cover.jpg", webpFolder, false, (webpFolder / "cover.jpg").string()},
  };
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  uint64_t gen = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Service().SetNetworkEnabled(c.network);
    ASSERT_TRUE(ztest::ResetPeakResident());
    const uint64_t before = ztest::ResidentBytes();
    Request(++gen, u"Band", u"Far Album", c.folder);
    RunTasks();
    EXPECT_LT(ztest::PeakResidentBytes(), before + (200ull << 20));
    EXPECT_EQ(Service().CurrentImage(), nullptr);
    service_.reset();
  }
  const std::string log = ztest::ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath()));
  RuntimeLog::Instance().Stop();
  for (const Case& c : kCases)
    EXPECT_NE(log.find("CoverArt picture refused origin=" + c.origin + " "), std::string::npos)
        << c.name;
}

}  // namespace

}  // namespace main_cover_test
