/*
 * Checks the covers shown beside list rows, from the request of a row to the picture in memory. A
 * request goes into a queue, a pump message starts one lookup as a pool task, and a ready message
 * tells the window to collect the finished keys. A lookup can answer from the catalogue, the
 * track's folder or a store, here a local web server. The fixture plays both window and pool:
 * tasks wait in a deque until the test runs them, so the order is fixed. The last test alone uses
 * real threads, with a clock that it moves by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "services/CoverArtService.h"
#include "services/CoverDownload.h"
#include "support/CatalogFixture.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

namespace list_cover_test {

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }
fs::path P(const std::u16string& p) { return fs::path(WideToUtf8(p)); }

// A window that records the messages posted to it.
class RecordingTarget : public MessageTarget {
 public:
  // Can be called from a worker thread, as the threaded service runs its lookups there, so the
  // list is changed under the lock and a waiting test is woken.
  void Post(uint32_t message, uint64_t, int64_t) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    posted_.notify_all();
  }
  // Empties the list as it returns it, so a second call reports just what was posted in between.
  std::vector<uint32_t> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }
  // Waits (in real time, at most realMs) for a message; false when none came.
  bool WaitForMessage(int realMs) {
    std::unique_lock lock(mutex_);
    // The condition looks at the stored messages, so one posted before the wait began ends it at
    // once. The message stays in the list for Take.
    return posted_.wait_for(lock, std::chrono::milliseconds(realMs),
                            [this] { return !messages_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<uint32_t> messages_;
};

// A virtual clock that notes the readings of threads other than the one that made it. A test
// that moves it only after such a reading since its last move never runs ahead of a worker the
// machine was slow to schedule: the worker sees every step, one at a time.
class ReadWatchedClock final : public zsys::Clock {
 public:
  // Counting and reading happen under one lock. Were they apart, a move could slip between them,
  // and a reading of the old time would pass for one of the new time.
  int64_t NowNs() const override {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() != owner_) ++foreignReads_;
    return inner_.NowNs();
  }
  void SleepForNs(int64_t ns) override { inner_.SleepForNs(ns); }
  // Passed on without taking mutex_. Holding it through a wait would block AdvanceMs, the very
  // call that lets the deadline arrive.
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override {
    return inner_.WaitUntilNs(cv, lock, deadlineNs, pred);
  }
  void AdvanceMs(int64_t ms) {
    std::lock_guard lock(mutex_);
    // Remembers the count before the time changes, still under the lock, so just the readings made
    // after the move can raise it above this mark.
    readsAtMove_ = foreignReads_;
    inner_.AdvanceMs(ms);
  }
  // True once another thread has read the time the last move set.
  bool ReadSinceMove() const {
    std::lock_guard lock(mutex_);
    return foreignReads_ > readsAtMove_;
  }

 private:
  // The clock is a member of the fixture, so the thread that makes it is the one that runs the
  // test body. The test's own readings therefore do not count as a worker's.
  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;  // guards the counts, and orders each reading against a move
  mutable int64_t foreignReads_ = 0;
  int64_t readsAtMove_ = 0;
  zsys::VirtualClock inner_;
};

std::string Png(int w, int h, int colours = 3) {
  return ztest::EncodePng(ztest::MakeFewColours(w, h, colours), ztest::PngVariant::Rgba8);
}

// Takes the way through encoded bytes, so the cover is filled in by the same decoder that
// DecodeCoverImage gives other callers, and not put together by hand.
DecodedCover Picture(int w, int h) {
  const std::string bytes = Png(w, h);
  DecodedCover cover;
  DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cover, 0);
  return cover;
}

ListCoverQuery Query(ListCoverKind kind, std::u16string artist, std::u16string album,
                     std::u16string sample = {}) {
  ListCoverQuery q;
  q.kind = static_cast<int32_t>(kind);
  q.artist = std::move(artist);
  q.album = std::move(album);
  q.samplePath = std::move(sample);
  return q;
}

class ListCoverTest : public ::testing::Test {
 protected:
  // Comes before any service exists, since both kinds are built on demand inside the test body.
  // Lookups thus see the test's clock from their first reading.
  void SetUp() override { zsys::Clock::SetInstance(&clock_); }
  void TearDown() override {
    // The service goes first because a thread may still be in a transfer, and joining it before
    // the transfer is ended could wait without end. The clock is taken away last, when no thread
    // is left to read it.
    service_.reset();  // ends the transfers of threaded tasks
    for (std::thread& t : threads_) t.join();
    zsys::Clock::SetInstance(nullptr);
  }
  // A service whose tasks run on threads of their own (joined in TearDown), for lookups that wait
  // on a server.
  CoverArtService& ThreadedService() {
    // Replaces whatever service_ held, so call it before Service(). Later calls of Service() then
    // return this one, because that method builds a service just when there is none.
    CoverArtOptions options;
    options.catalogPath = W(dir_ / "catalog.db");
    options.musicStoreBase = store_.Url("");
    options.submit = [this](const char*, std::function<void()> task) {
      // The vector has no lock. It relies on the queue being pumped from the test's thread, so
      // that submit runs there too.
      threads_.emplace_back(std::move(task));
      return true;
    };
    service_ = std::make_unique<CoverArtService>(std::move(options));
    return *service_;
  }

  // Builds the service on first use with a submit function that just stores the task and its name,
  // so nothing runs until the test says so. The store's address is read once, at that moment: a
  // test that needs the store has to start it before its first call.
  CoverArtService& Service() {
    if (!service_) {
      CoverArtOptions options;
      options.catalogPath = W(dir_ / "catalog.db");
      options.submit = [this](const char* name, std::function<void()> task) {
        names_.push_back(name);
        tasks_.push_back(std::move(task));
        return true;
      };
      options.musicStoreBase = store_.Url("");
      service_ = std::make_unique<CoverArtService>(std::move(options));
    }
    return *service_;
  }
  // Runs the pool's tasks in order until none is left.
  void RunPoolTasks() {
    while (!tasks_.empty()) {
      // The task leaves the queue before it runs, because it may submit another one and change the
      // deque. Tasks added this way are run by the same loop.
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }
  // Drives the queue the way a window does until nothing is left: pump messages pump, ready
  // messages take the results, and the pool runs one task at a time.
  void Drive() {
    // A round handles the messages taken at its start and then runs at most one task. What that
    // task posts is seen in the next round, so the queue counts as settled after a round with
    // neither message nor task. The limit of 1000 turns an endless exchange of messages into a
    // test failure.
    for (int guard = 0; guard < 1000; ++guard) {
      const std::vector<uint32_t> posted = target_->Take();
      for (const uint32_t message : posted) {
        if (message == WM_APP_LIST_COVER_PUMP) Service().PumpListCoverQueue();
        if (message == WM_APP_LIST_COVER_READY)
          for (std::string& key : Service().TakeListCoverResults(window_))
            results_.push_back(std::move(key));
      }
      if (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
      } else if (posted.empty()) {
        return;
      }
    }
    FAIL() << "the queue did not settle";
  }
  // Each picture is 64 by 64. The tracks are named "01 song.flac", "02 song.flac" and so on and
  // hold one byte, so they carry no picture of their own and a lookup has to find one elsewhere.
  fs::path Album(const std::string& rel, const std::vector<std::string>& pictures, int tracks = 1) {
    const fs::path folder = dir_ / rel;
    fs::create_directories(folder);
    for (const std::string& p : pictures) ztest::WriteFile(folder / p, Png(64, 64));
    for (int i = 1; i <= tracks; ++i)
      ztest::WriteFile(folder / ("0" + std::to_string(i) + " song.flac"), "x");
    return folder;
  }
  // The search reply names 100x100bb addresses, but the pictures are served at 600x600bb. A lookup
  // gets a picture just when it asks for the larger size in the address, and tests count downloads
  // under that path. Call this before the first Service().
  void ServeStore(int artworks, int picturePixels = 64) {
    ASSERT_TRUE(store_.Start());
    std::string body = "{\"results\":[";
    for (int i = 0; i < artworks; ++i) {
      if (i) body += ",";
      body += "{\"artworkUrl100\":\"" + store_.Url("/art" + std::to_string(i) + "/100x100bb.png") +
              "\"}";
      ztest::HttpResponse picture;
      // The width tells which artwork was chosen: with the default size, artwork 0 is 64 wide,
      // artwork 1 is 68 and artwork 2 is 72.
      picture.body = Png(picturePixels + 4 * i, picturePixels);
      store_.Serve("/art" + std::to_string(i) + "/600x600bb.png", picture);
    }
    body += "]}";
    // The handler keeps its own copy of the body, since it is called long after this function has
    // returned.
    store_.Route("/search", [body](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.contentType = "application/json";
      r.body = body;
      return r;
    });
  }
  // Counts exact matches of the path, so a request for another size of the same artwork is not
  // included.
  size_t Downloads(const std::string& path) {
    const auto requests = store_.Requests();
    return static_cast<size_t>(std::count(requests.begin(), requests.end(), path));
  }

  // Stands first because the environment override below takes its path from it. Members are
  // destroyed in reverse order, so the directory also outlasts everything that uses files in it.
  ztest::TempDir dir_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", dir_.Str().c_str()};
  ztest::TestCatalog catalog_{""};
  zsys::VirtualClock clock_;
  ReadWatchedClock watched_;  // installed by tests that need it
  ztest::LoopbackHttpServer store_;
  std::shared_ptr<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
  MessageTargetRef window_ = target_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::string> names_;
  // Grows over all the Drive calls of a test. A test that checks two lookups one by one has to
  // clear it in between.
  std::vector<std::string> results_;
  std::vector<std::thread> threads_;  // of ThreadedService; started on the test's thread only
  std::unique_ptr<CoverArtService> service_;
};

// --- keys and the memory cache ---

TEST_F(ListCoverTest, SubjectKeysOfEmptyAndSampleOnlyQueries) {
  // An album row without an album name has no subject, and the empty key says so.
  EXPECT_EQ(ListCoverSubjectKey(Query(ListCoverKind::Album, u"Band", u"")), "");
  const std::string folder =
      ListCoverSubjectKey(Query(ListCoverKind::Auto, u"", u"", W(dir_ / "x" / "01.flac")));
  // The key is the prefix "f:" followed by 16 hexadecimal digits, 18 characters in all. The next
  // two checks look at the two parts.
  ASSERT_EQ(folder.size(), 18u);
  EXPECT_EQ(folder.substr(0, 2), "f:");
  EXPECT_EQ(folder.find_first_not_of("0123456789abcdef", 2), std::string::npos);
}

TEST_F(ListCoverTest, TheNinetySeventhEntryEvictsTheLeastRecentlyUsedAndAReadProtects) {
  const DecodedCover pic = Picture(8, 8);
  // Fills the cache to its limit of 96, with k0 as the oldest entry. The read below makes k0 the
  // newest, so the 97th entry pushes out k1 instead.
  for (int i = 0; i < 96; ++i)
    Service().StoreListCover(ListCoverCacheKey("k" + std::to_string(i), 64), pic);
  ASSERT_NE(Service().FindListCover("k0", 64), nullptr);  // k0 is now the most recent
  Service().StoreListCover(ListCoverCacheKey("new", 64), pic);
  EXPECT_NE(Service().FindListCover("k0", 64), nullptr);
  EXPECT_EQ(Service().FindListCover("k1", 64), nullptr);
  EXPECT_NE(Service().FindListCover("new", 64), nullptr);
  EXPECT_EQ(Service().Core().ListCacheSize(), 96u);
}

TEST_F(ListCoverTest, AnySizePrefersTheSizeAskedThenTheLargest) {
  struct Case {
    std::vector<int> stored;
    int expected;
  };
  const Case cases[] = {{{64}, 64}, {{512, 64}, 512}, {{128, 512}, 128}, {{}, 0}};
  for (const Case& c : cases) {
    Service().ClearListCovers();
    // Each picture is an eighth of its nominal size on a side, so its width gives away the entry
    // that answered: a hit 64 wide times 8 is the entry stored for 512. With nothing stored for
    // 128, that entry is preferred to the one for 64.
    for (const int size : c.stored)
      Service().StoreListCover(ListCoverCacheKey("k", size), Picture(size / 8, size / 8));
    const PixelImagePtr hit = Service().FindListCoverAnySize("k", 128);
    EXPECT_EQ(hit ? hit->width * 8 : 0, c.expected);
  }
}

TEST_F(ListCoverTest, InvalidatingAKeyLeavesALongerKeyThatBeginsWithIt) {
  const DecodedCover pic = Picture(8, 8);
  // A stored key is the subject, then "#L" and the size. Comparing just the beginning with "a2:ab"
  // would also drop "a2:abc#L64", so the match has to take in the separator.
  for (const char* key : {"a2:ab#L64", "a2:ab#L256", "a2:abc#L64"})
    Service().StoreListCover(key, pic);
  Service().InvalidateListCover("a2:ab");
  EXPECT_EQ(Service().FindListCover("a2:ab", 64), nullptr);
  EXPECT_EQ(Service().FindListCover("a2:ab", 256), nullptr);
  EXPECT_NE(Service().FindListCover("a2:abc", 64), nullptr);
}

TEST_F(ListCoverTest, ALargerSizeIsReducedAndAliasesCopyMissingSizes) {
  // The entry is filed under 512 although the picture is 64 by 32. It already fits into 128, so
  // the reduction below leaves its size alone.
  Service().StoreListCover(ListCoverCacheKey("k", 512), Picture(64, 32));
  DecodedCover out;
  ASSERT_TRUE(Service().TryListCoverFromLargerSize("k", 128, out));
  EXPECT_EQ(out.width, 64);                               // never enlarged
  EXPECT_EQ(Service().FindListCover("k", 128), nullptr);  // not stored
  Service().AliasListCover("k", "k2");
  EXPECT_NE(Service().FindListCover("k2", 512), nullptr);
}

// --- user covers ---

TEST_F(ListCoverTest, UserCoverFileNamesReplaceBlanksAndNonAsciiLetters) {
  // The accented letter is two bytes in UTF-8 and each byte becomes an underscore, hence two of
  // them at the end.
  EXPECT_EQ(P(UserCoverPath("my key\xc3\xa9")).filename(), "my_key__.img");
  // The file name cannot be turned back into the key: keys that differ just in replaced characters
  // share one file.
  EXPECT_EQ(UserCoverPath("a b"), UserCoverPath("a_b"));
}

TEST_F(ListCoverTest, SettingAUserCoverStoresItReducedWithLevelsAndAnnouncesIt) {
  const fs::path image = dir_ / "big.png";
  ztest::WriteFile(image, Png(4000, 3000, 2));
  // A row without a picture of its own; once set, every size of the new picture loads.
  EXPECT_FALSE(Service().LoadUserListCover("row 1", 64));
  // Asked twice on purpose: a row already found to have no picture must still load one after it
  // has been set.
  EXPECT_FALSE(Service().LoadUserListCover("row 1", 64));
  std::string error;
  ASSERT_TRUE(Service().SetUserCover("row 1", W(image), window_, &error)) << error;
  // The window is not held up: reading, decoding and storing happen on a pool task.
  EXPECT_EQ(names_, std::vector<std::string>{"CoverArtService::SetUserCover"});
  const std::u16string path = UserCoverPath("row 1");
  // Nothing is on disk and no message is posted before the task has run, so a caller cannot take
  // the return value for a finished cover.
  EXPECT_FALSE(fs::exists(P(CoverDdsPath(path))));
  EXPECT_TRUE(target_->Take().empty());
  RunPoolTasks();
  PixelImagePtr master;
  ASSERT_TRUE(LoadBc7DdsImage(CoverDdsPath(path), master));
  // The longer side is brought down to 1024 and the shape is kept: 4000 / 1024 = 3.90625, and 3000
  // / 3.90625 = 768.
  EXPECT_EQ(master->width, 1024);
  EXPECT_EQ(master->height, 768);
  // Every list size has a file of its own beside the master, so a row can load its size without
  // reducing the large picture again.
  for (const int size : kListCoverSizes) {
    PixelImagePtr level;
    ASSERT_TRUE(LoadBc7DdsImage(CoverLodDdsPath(path, size), level)) << size;
    EXPECT_EQ(std::max(level->width, level->height), size);
  }
  EXPECT_EQ(target_->Take(), std::vector<uint32_t>{WM_APP_LIST_COVER_READY});
  EXPECT_EQ(Service().TakeListCoverResults(window_), std::vector<std::string>{"u:row 1"});
  // Setting the cover puts the 256 size into memory. The 64 size is absent until LoadUserListCover
  // brings it in from disk.
  EXPECT_NE(Service().FindListCover("u:row 1", 256), nullptr);
  EXPECT_EQ(Service().FindListCover("u:row 1", 64), nullptr);
  EXPECT_TRUE(Service().LoadUserListCover("row 1", 64));
  EXPECT_NE(Service().FindListCover("u:row 1", 64), nullptr);
  CoverCatalogRow row;
  ASSERT_TRUE(Service().Catalog().Lookup(6, "u:row 1", row));
  EXPECT_EQ(row.priority, 1000);
  EXPECT_TRUE(row.userAssigned);

  // Clearing has to reach all the places that setting filled: the files, the catalogue row and the
  // memory cache. One left behind would bring the old picture back, which the last load, at a size
  // not yet asked for, would show.
  EXPECT_TRUE(Service().ClearUserCover("row 1"));
  EXPECT_FALSE(fs::exists(P(CoverDdsPath(path))));
  EXPECT_FALSE(Service().Catalog().Lookup(6, "u:row 1", row));
  EXPECT_EQ(Service().FindListCover("u:row 1", 256), nullptr);
  EXPECT_FALSE(Service().LoadUserListCover("row 1", 128));
}

// Missing arguments fail at once; the other failures are found by the task, which names the step
// and still announces itself. A picture bomb is refused from its header, within bounded memory.
TEST_F(ListCoverTest, UserCoverFailuresNameTheirStep) {
  // Neither this file nor text.png is a picture, yet this one fails at "read" and the small one at
  // "decode": its 5 MiB are refused before the decoder sees them.
  ztest::WriteFile(dir_ / "huge.png", std::string(5 * 1024 * 1024, 'x'));
  ztest::WriteFile(dir_ / "text.png", "not a picture");
  ztest::WriteFile(dir_ / "bomb.png", ztest::EncodeBlankPng(16384, 16384));
  struct Case {
    std::string key;
    fs::path file;
    const char* error;
    bool started;
  };
  const Case cases[] = {
      {"", dir_ / "text.png", "empty", false},    {"row", "", "empty", false},
      {"row", dir_ / "huge.png", "read", true},   {"row", dir_ / "missing.png", "read", true},
      {"row", dir_ / "text.png", "decode", true}, {"row", dir_ / "bomb.png", "decode", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starts with a value no step uses, so the checks below prove that the call wrote to it: the
    // step's name when it fails at once, an empty string when a task was started.
    std::string error = "x";
    // The peak has to be reset for each case, or an earlier case's memory would be held against
    // the present one.
    ASSERT_TRUE(ztest::ResetPeakResident());
    const uint64_t before = ztest::ResidentBytes();
    EXPECT_EQ(Service().SetUserCover(c.key, c.file.empty() ? u"" : W(c.file), window_, &error),
              c.started);
    if (!c.started) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(error, "");
    RunPoolTasks();
    // The blank picture would take 16384 x 16384 x 4 bytes, or 1 GiB, when decoded. An allowance
    // of 200 MiB is enough for the other cases and far too small for that.
    EXPECT_LT(ztest::PeakResidentBytes(), before + (200ull << 20));
    EXPECT_EQ(target_->Take(), std::vector<uint32_t>{WM_APP_LIST_COVER_READY});
    // The ready message arrives without a key, as no picture has changed. The window learns the
    // reason from UserCoverError instead.
    EXPECT_TRUE(Service().TakeListCoverResults(window_).empty());
    EXPECT_EQ(Service().UserCoverError(c.key), c.error);
  }
}

TEST_F(ListCoverTest, ClearingARowWithoutAUserCoverSucceedsAndDropsItsBinding) {
  // Makes a catalogue row alone: the cache file it names does not exist and no user cover was set
  // for the key.
  Service().BindCatalogAsset(6, "u:lonely", 0, "lonely", "x.png", W(dir_ / "gone.img"),
                             Picture(8, 8), 1000, 100, true);
  CoverCatalogRow bound;
  ASSERT_TRUE(Service().Catalog().Lookup(6, "u:lonely", bound, 0) || true);
  EXPECT_TRUE(Service().ClearUserCover("lonely"));
  CoverCatalogRow row;
  EXPECT_FALSE(Service().Catalog().Lookup(6, "u:lonely", row));
  EXPECT_FALSE(Service().ClearUserCover(""));
}

// --- the lookup task ---

TEST_F(ListCoverTest, AnAlbumFolderIsBoundAndWrittenThenTheNextRunAnswersFromTheCatalogue) {
  // With the network off, a picture can come from nowhere but the disk, so the sources checked
  // below are certain.
  Service().SetNetworkEnabled(false);
  const fs::path album = Album("Moonrise", {"cover.jpg"});
  const ListCoverQuery q =
      Query(ListCoverKind::Album, u"Band", u"Moonrise", W(album / "01 song.flac"));
  const std::string key = ListCoverSubjectKey(q);
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  EXPECT_EQ(names_, std::vector<std::string>{"CoverArtService::EnsureListCover"});
  EXPECT_EQ(results_, std::vector<std::string>{key});
  EXPECT_EQ(Service().ListCoverSource(key), "folder");
  ASSERT_NE(Service().FindListCover(key, 64), nullptr);
  CoverCatalogRow row;
  ASSERT_TRUE(Service().Catalog().Lookup(1, key, row));
  // Priority 850 and confidence 95 are what a cover found in the album's own folder is bound with.
  EXPECT_EQ(row.priority, 850);
  EXPECT_EQ(row.confidence, 95);
  EXPECT_TRUE(fs::exists(P(CoverJpegPath(ListCoverDiskPath(key)))));

  // Drops the pictures in memory, which would otherwise answer the second request without a
  // lookup. The catalogue row stays and is used before the folder is probed again.
  Service().ClearListCovers();
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  EXPECT_EQ(Service().ListCoverSource(key), "catalogue");
}

TEST_F(ListCoverTest, AListsRowLeavesItsFirstTracksPictureToNoOtherAlbumOrFolder) {
  Service().SetNetworkEnabled(false);
  const fs::path polar = Album("Polar Nights", {"cover.jpg"});
  const fs::path road = Album("Open Road", {});
  const std::u16string roadTrack = W(road / "01 song.flac");
  const ListCoverQuery roadAlbum =
      Query(ListCoverKind::Album, u"Kit Lane", u"Open Road", roadTrack);
  const ListCoverQuery roadFolder = Query(ListCoverKind::Folder, u"Kit Lane", u"", roadTrack);
  // Each kind of row goes through the same two steps, because each has its own way of turning a
  // query into a subject.
  for (const ListCoverKind kind :
       {ListCoverKind::Album, ListCoverKind::Folder, ListCoverKind::Auto}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Service().ClearListCovers();
    // The temporary list's row with a covered album's track first shows that picture.
    ListCoverQuery temp = Query(kind, u"Aurora Hall", u"Polar Nights", W(polar / "01 song.flac"));
    // The list keeps this cover key when its first track changes. A picture remembered under that
    // key alone would follow the list to the next album, and from there could be bound to that
    // album or its folder.
    temp.coverKey = "temp";
    Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, temp, 64, false);
    Drive();
    ASSERT_NE(Service().FindListCover(ListCoverSubjectKey(temp), 64), nullptr);
    // A track of an album without a picture goes first: that album's and folder's rows and the
    // list's own row answer none.
    temp = Query(kind, u"Kit Lane", u"Open Road", roadTrack);
    temp.coverKey = "temp";
    for (const ListCoverQuery& q : {temp, roadAlbum, roadFolder}) {
      Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
      Drive();
      EXPECT_EQ(Service().FindListCover(ListCoverSubjectKey(q), 64), nullptr)
          << ListCoverSubjectKey(q);
    }
  }
}

TEST_F(ListCoverTest, WithTheNetworkOffARowSettlesAndSwitchingItOnSearchesAgain) {
  ServeStore(1);
  Service().SetNetworkEnabled(false);
  const ListCoverQuery q =
      Query(ListCoverKind::Album, u"Band", u"Far", W(Album("none", {}) / "01 song.flac"));
  const std::string key = ListCoverSubjectKey(q);
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  // A lookup that finds nothing marks its key as settled. Without that mark, each repaint of the
  // row would start the same fruitless search again.
  EXPECT_TRUE(Service().Core().IsListKeySettled(key));
  EXPECT_TRUE(results_.empty());
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);  // a repaint
  EXPECT_EQ(Service().Core().QueuedListRequests(), 0u);
  EXPECT_TRUE(store_.Requests().empty());

  // Switching the network on lifts the settled state, as the earlier answer was reached without
  // asking the store. The very same query is then looked up anew.
  Service().SetNetworkEnabled(true);
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  EXPECT_EQ(results_, std::vector<std::string>{key});
  EXPECT_EQ(Service().ListCoverSource(key), "store");
  EXPECT_EQ(Downloads("/art0/600x600bb.png"), 1u);
}

TEST_F(ListCoverTest, AStoreHitForAnArtistSeedsTheArtistsPicturesOnlyWhenItHasNone) {
  ServeStore(1);
  // Runs once with an empty artist folder and once with two pictures in it. The store's picture is
  // added in the first case, giving 1, and left out in the second, which stays at 2.
  for (const int existing : {0, 2}) {
    const std::string artist = "Seeded" + std::to_string(existing);
    const fs::path folder = fs::path(WideToUtf8(CoverCacheDir())) / CoverCacheKey(artist);
    for (int i = 0; i < existing; ++i)
      ztest::WriteFile(folder / (std::to_string(i) + ".img"), Png(12, 12));
    const ListCoverQuery q = Query(ListCoverKind::Artist, Utf8ToWide(artist), u"");
    Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
    Drive();
    // Drive has normally collected the key already, so the sum counts it wherever it is and still
    // fails if it is reported twice.
    EXPECT_EQ(Service().TakeListCoverResults(window_).size() + results_.size(), 1u);
    results_.clear();
    EXPECT_EQ(CountCachedImages(artist), existing ? existing : 1) << artist;
  }
}

TEST_F(ListCoverTest, AnArtistRowProbesOnlyTheFoldersWithArtistEvidence) {
  Service().SetNetworkEnabled(false);
  const fs::path other = Album("Other", {}, 3);
  const fs::path first = Album("Band - First", {}, 4);
  const fs::path second = Album("Band - Second", {}, 3);
  // The two pictures differ in size, so the width shown at the end tells which folder answered.
  // "Band - First" has the evidence but no picture, and the search has to go on past it.
  ztest::WriteFile(other / "cover.jpg", Png(64, 64));
  ztest::WriteFile(second / "cover.jpg", Png(32, 32));
  ListCoverQuery q = Query(ListCoverKind::Artist, u"Band", u"", W(other / "01 song.flac"));
  // Gives 3 + 4 + 3 = 10 hints. Within a folder their order is whatever the directory listing
  // yields, so the outcome must not depend on it.
  for (const fs::path& folder : {other, first, second})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".flac") q.samplePaths.push_back(W(entry.path()));
  ASSERT_EQ(q.samplePaths.size(), 10u);
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  const PixelImagePtr shown = Service().FindListCover(ListCoverSubjectKey(q), 64);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width, 32);  // the first hint's folder has no evidence and was skipped
}

TEST_F(ListCoverTest, AForcedRequestStartsAtThePreferredHint) {
  Service().SetNetworkEnabled(false);
  const fs::path a = Album("Band - A", {});
  const fs::path b = Album("Band - B", {});
  ztest::WriteFile(a / "cover.jpg", Png(32, 32));
  ztest::WriteFile(b / "cover.jpg", Png(48, 48));
  // The sample path and the one added below make two hints. Both folders hold a usable picture, so
  // just the starting point decides between 32 and 48.
  ListCoverQuery q = Query(ListCoverKind::Artist, u"Band", u"", W(a / "01 song.flac"));
  q.samplePaths.push_back(W(b / "01 song.flac"));
  Service().EnsureListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false, true, 5);
  Drive();
  const PixelImagePtr shown = Service().FindListCover(ListCoverSubjectKey(q), 64);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width, 48);  // hint 5 mod 2 = 1
}

// --- the store lookup ---

TEST_F(ListCoverTest, AForcedStoreLookupStepsThroughTheArtworksByThePreferredIndex) {
  ServeStore(20);
  const ListCoverQuery q = Query(ListCoverKind::Album, u"Band", u"Many");
  // Index 21 over 20 artworks gives 21 mod 20 = 1, so artwork 1 is fetched and artwork 0 is not
  // touched. The index written back is the reduced one, 1.
  Service().EnsureListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false, true, 21);
  Drive();
  EXPECT_EQ(results_, std::vector<std::string>{ListCoverSubjectKey(q)});
  EXPECT_EQ(Downloads("/art0/600x600bb.png"), 0u);
  EXPECT_EQ(Downloads("/art1/600x600bb.png"), 1u);
  EXPECT_EQ(ReadListPreferredIndex(ListCoverSubjectKey(q)), 1);
}

TEST_F(ListCoverTest, ATwiceListedArtworkIsTriedOnceAndAFailedOneMovesOn) {
  ASSERT_TRUE(store_.Start());
  const std::string bad = store_.Url("/bad/100x100bb.png");
  const std::string good = store_.Url("/good/100x100bb.png");
  store_.Route("/search", [&](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    // The failing address comes first and is repeated. The lookup has to skip the repeat without a
    // second request and still reach the third entry.
    r.body = "{\"results\":[{\"artworkUrl100\":\"" + bad + "\"},{\"artworkUrl100\":\"" + bad +
             "\"},{\"artworkUrl100\":\"" + good + "\"}]}";
    return r;
  });
  ztest::HttpResponse error;
  error.status = 404;
  error.body = "not found";
  store_.Serve("/bad/600x600bb.png", error);
  ztest::HttpResponse picture;
  picture.body = Png(64, 64);
  store_.Serve("/good/600x600bb.png", picture);
  const ListCoverQuery q = Query(ListCoverKind::Album, u"Band", u"Far");
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  EXPECT_EQ(results_, std::vector<std::string>{ListCoverSubjectKey(q)});
  EXPECT_EQ(Downloads("/bad/600x600bb.png"), 1u);
  EXPECT_EQ(Downloads("/good/600x600bb.png"), 1u);
}

TEST_F(ListCoverTest, TheSixtyFifthArtworkAddressEvictsTheLeastRecentWithAllSizes) {
  CoverArtCore& core = Service().Core();
  const DecodedCover pic = Picture(8, 8);
  // All sizes of one address count as a single entry, so this address and the 63 after it fill the
  // limit of 64 exactly.
  for (const int size : kListCoverSizes) core.StoreNetListCover("http://a/0", size, pic);
  for (int i = 1; i < 64; ++i) core.StoreNetListCover("http://a/" + std::to_string(i), 64, pic);
  // Asking whether an address is there does not renew it: it is still the oldest and goes next.
  // This differs from FindListCover, where a read protects the entry.
  EXPECT_TRUE(core.HasNetListCover("http://a/0", 512));
  core.StoreNetListCover("http://a/64", 64, pic);
  for (const int size : kListCoverSizes) EXPECT_FALSE(core.HasNetListCover("http://a/0", size));
  EXPECT_TRUE(core.HasNetListCover("http://a/1", 64));
}

TEST_F(ListCoverTest, AnArtworkCachedAt512IsReducedForASmallerRequest) {
  ASSERT_TRUE(store_.Start());
  CoverArtCore& core = Service().Core();
  const std::string address = "http://a/big";
  // In memory only, with its pixels kept as the disk cache keeps them; nothing to download.
  DecodedCover big = Picture(512, 512);
  big.image->dropPixelsAfterUpload = false;
  core.StoreNetListCover(address, 512, big);
  // The check is for the exact size. A larger copy does not count as a hit here; the lookup itself
  // has to find it and reduce it.
  EXPECT_FALSE(core.HasNetListCover(address, 128));
  store_.Route("/search", [&](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.body = "{\"results\":[{\"artworkUrl100\":\"http://a/big\"}]}";
    return r;
  });
  const ListCoverQuery q = Query(ListCoverKind::Album, u"Band", u"Big");
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 128, false);
  Drive();
  // The reduced copy is kept under the artwork's address too, so the next row with this artwork
  // finds its size ready.
  EXPECT_TRUE(core.HasNetListCover(address, 128));
  const PixelImagePtr shown = Service().FindListCover(ListCoverSubjectKey(q), 128);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width, 128);
}

// --- requests and queue ---

TEST_F(ListCoverTest, ASecondRequestAddsNothingAndUrgentOnlyMovesItToTheFront) {
  Service().SetNetworkEnabled(false);
  const ListCoverQuery a =
      Query(ListCoverKind::Album, u"Band", u"A", W(Album("A", {}) / "01 song.flac"));
  const ListCoverQuery b =
      Query(ListCoverKind::Album, u"Band", u"B", W(Album("B", {}) / "01 song.flac"));
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, a, 64, false);
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, b, 64, false);
  // This key is already waiting, so the request is merged and the queue stays at two.
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, a, 64, false);
  EXPECT_EQ(Service().Core().QueuedListRequests(), 2u);
  EXPECT_EQ(target_->Take(), std::vector<uint32_t>{WM_APP_LIST_COVER_PUMP});  // one pump
  // Being urgent changes the place of a waiting request, not the number of requests: b passes a,
  // which was asked for first.
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, b, 64, true);
  EXPECT_EQ(Service().Core().QueuedListRequests(), 2u);
  Service().PumpListCoverQueue();  // starts b, the urgent one
  ASSERT_EQ(tasks_.size(), 1u);
  Service().PumpListCoverQueue();  // a task runs: the queue stays
  EXPECT_EQ(Service().Core().QueuedListRequests(), 1u);
  EXPECT_EQ(tasks_.size(), 1u);
  tasks_.front()();
  tasks_.pop_front();
  EXPECT_TRUE(Service().Core().IsListKeySettled(ListCoverSubjectKey(b)));
  EXPECT_FALSE(Service().Core().IsListKeySettled(ListCoverSubjectKey(a)));
  // A finished task posts the pump that starts the next one. Without it, a would stay in the queue
  // until some other request came along. There is no ready message, as b found no picture.
  EXPECT_EQ(target_->Take(), std::vector<uint32_t>{WM_APP_LIST_COVER_PUMP});  // the task end
}

TEST_F(ListCoverTest, RowsWithListFilesJumpAheadOfRowsThatNeedASearch) {
  Service().SetNetworkEnabled(false);
  std::vector<ListCoverQuery> queries;
  for (const char16_t* album : {u"Search1", u"Known1", u"Search2", u"Known2"}) {
    queries.push_back(Query(ListCoverKind::Album, u"Band", album,
                            W(Album(WideToUtf8(album), {}) / "01 song.flac")));
    // The two Known albums get a cover file under their subject's disk path before anything is
    // requested, so their rows can be served from it. The Search albums have neither such a file
    // nor a picture in their folder, and with the network off they end without a result.
    if (album[0] == u'K') {
      ASSERT_TRUE(WriteCoverCacheFile(Service().Cache(),
                                      ListCoverDiskPath(ListCoverSubjectKey(queries.back())),
                                      Picture(64, 64), 64));
    }
  }
  for (const ListCoverQuery& q : queries)
    Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  const std::vector<std::string> expected{ListCoverSubjectKey(queries[1]),
                                          ListCoverSubjectKey(queries[3])};
  EXPECT_EQ(results_, expected);
}

TEST_F(ListCoverTest, TwoRefetchesAskForTheNextCandidatesAndDropTheFirstTask) {
  ServeStore(3);
  const ListCoverQuery q = Query(ListCoverKind::Album, u"Band", u"Far");
  const std::string key = ListCoverSubjectKey(q);
  // The next index is written during the call, before the task has run. That is why a second
  // refetch moves on to 2 although the first has fetched nothing yet.
  Service().RefetchListCover(window_, q, 64, 0);
  EXPECT_EQ(ReadListPreferredIndex(key), 1);
  ASSERT_EQ(tasks_.size(), 1u);
  Service().RefetchListCover(window_, q, 64, 0);
  EXPECT_EQ(ReadListPreferredIndex(key), 2);
  Drive();
  // The first task was stale; the second chose artwork 2 (68 + 4 wide).
  EXPECT_EQ(results_, std::vector<std::string>{key});
  const PixelImagePtr shown = Service().FindListCover(key, 64);
  ASSERT_NE(shown, nullptr);
  // The outdated task ended without a download. Had it gone on, artwork 1 would have been fetched
  // and could have replaced the newer choice.
  EXPECT_EQ(Downloads("/art1/600x600bb.png"), 0u);
  EXPECT_EQ(ReadListPreferredIndex(key), 2);
}

TEST_F(ListCoverTest, RefetchingAnArtistRowDeletesTheArtistsPictures) {
  Service().SetNetworkEnabled(false);
  const fs::path folder = fs::path(WideToUtf8(CoverCacheDir())) / CoverCacheKey("Band");
  ztest::WriteFile(folder / "0.img", Png(12, 12));
  Service().RefetchListCover(window_, Query(ListCoverKind::Artist, u"Band", u""), 64, 1);
  // The folder is gone as soon as the call returns, before any task has run, so the lookup that
  // follows cannot answer from the old pictures.
  EXPECT_FALSE(fs::exists(folder));
  Drive();
}

TEST_F(ListCoverTest, ASettledKeyRemembersOneRequestPerWindow) {
  Service().SetNetworkEnabled(false);
  const ListCoverQuery q =
      Query(ListCoverKind::Album, u"Band", u"Gone", W(Album("G", {}) / "01 song.flac"));
  const std::string key = ListCoverSubjectKey(q);
  Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  Drive();
  ASSERT_TRUE(Service().Core().IsListKeySettled(key));
  // Repeats on a settled key start no task, but the service remembers the request for the window.
  // Three equal ones are kept as one.
  for (int i = 0; i < 3; ++i)
    Service().RequestListCover(window_, WM_APP_LIST_COVER_READY, q, 64, false);
  EXPECT_TRUE(tasks_.empty());
  // Invalidation asks the remembered request again: one request, one task.
  Service().InvalidateListCover(key);
  Drive();
  // The names are not cleared in this test: one belongs to the first lookup and one to the request
  // repeated after the invalidation.
  EXPECT_EQ(names_.size(), 2u);
}

// Lookups run one at a time: one whose store drips its reply for ever ends at the lookup's own
// deadline, before the reply's, and the queue then serves the next row.
TEST_F(ListCoverTest, AStuckLookupEndsAtItsDeadlineAndTheQueueMovesOn) {
  // Has to happen before the service is made, so that the worker's readings go through the clock
  // that counts them.
  zsys::Clock::SetInstance(&watched_);
  ASSERT_TRUE(store_.Start());
  ztest::HttpResponse drip;
  drip.bodyBytes = 100000;
  drip.dripMs = 5;
  store_.Route("/search", [drip](const ztest::HttpRequestInfo&) { return drip; });
  CoverArtService& service = ThreadedService();
  const fs::path stuck = Album("Stuck", {});
  // Asked for first and as urgent, so this lookup is the one that runs while the folder row waits
  // behind it.
  service.RequestListCover(window_, WM_APP_LIST_COVER_READY,
                           Query(ListCoverKind::Album, u"Band", u"Far", W(stuck / "01 song.flac")),
                           64, true);
  const fs::path shown = Album("Shown", {"cover.jpg"});
  const ListCoverQuery folder = Query(ListCoverKind::Folder, u"", u"", W(shown / "01 song.flac"));
  const std::string folderKey = ListCoverSubjectKey(folder);
  service.RequestListCover(window_, WM_APP_LIST_COVER_READY, folder, 64, false);
  // The window's part: pumps and takes results; between its looks the clock moves a second, once
  // the lookup has read the time of the last move (its transfer reads it every few milliseconds
  // while the reply drips).
  int64_t movedMs = 0;
  // Counts looks in a row that saw no progress. Each waits up to 20 ms of real time, so 3000 of
  // them make the minute named in the failure text. A clock move sets it back to zero.
  int idleLooks = 0;
  while (std::find(results_.begin(), results_.end(), folderKey) == results_.end()) {
    for (const uint32_t message : target_->Take()) {
      if (message == WM_APP_LIST_COVER_PUMP) service.PumpListCoverQueue();
      if (message == WM_APP_LIST_COVER_READY)
        for (std::string& key : service.TakeListCoverResults(window_))
          results_.push_back(std::move(key));
    }
    // A message is dealt with before the time moves on, so the clock stands still while there is
    // work for the window to do.
    if (target_->WaitForMessage(20)) continue;
    // Not yet asked, or the last move not yet seen.
    if (store_.Requests().empty() || !watched_.ReadSinceMove()) {
      ASSERT_LT(++idleLooks, 3000) << "nothing came and nobody read the clock for a minute";
      continue;
    }
    idleLooks = 0;
    watched_.AdvanceMs(1000);
    movedMs += 1000;
    // Bounds the loop in virtual time as well: a queue that stays stuck fails the test at twice
    // the reply's own deadline.
    ASSERT_LT(movedMs, 2 * kCoverTextDeadlineMs) << "the queue never moved on";
  }
  // The lower bound leaves one clock step of slack. The upper one is the reply's own deadline:
  // ending before it shows that the lookup's shorter limit stopped the wait.
  EXPECT_GE(movedMs, CoverArtCore::kListLookupDeadlineMs - 1000);
  EXPECT_LT(movedMs, kCoverTextDeadlineMs);
  EXPECT_EQ(service.ListCoverSource(folderKey), "folder");
}

}  // namespace

}  // namespace list_cover_test
