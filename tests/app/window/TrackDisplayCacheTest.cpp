// The rows' display texts: painting never resolves (a miss shows the path's name), one background
// task at a time resolves the rows asked for and tells the window, a new list fills what entries
// lack, a language change empties the cache; and what the resolver reads: the file's own tags.

#include "browser/TrackDisplayCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ManualPool.h"
#include "foundation/AppMessages.h"
#include "library/MediaLibrary.h"
#include "support/FullDiskVfs.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace track_display_cache_test {

namespace {

class RecordingTarget final : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t, int64_t) override {
    if (message == WM_APP_TRACK_DISPLAYS_READY) ++ready;
  }
  std::atomic<int> ready{0};
};

class TrackDisplayCacheTest : public ::testing::Test {
 protected:
  TrackDisplayCacheTest()
      : cache_(
            [this](const std::u16string& path, const std::string& language) {
              ++resolves_;
              MediaTrackDisplay d = texts_[path];
              if (!d.title.empty())
                d.title += u"@" + std::u16string(language.begin(), language.end());
              return d;
            },
            [this](const char*, std::function<void()> task, std::function<void()>) {
              ++submits_;
              return pool_.Submit(std::move(task));
            },
            [this] { return language_; }) {}

  // One paint of the rows: every path looked up, then the prefetch.
  std::vector<MediaTrackDisplay> Paint(const std::vector<std::u16string>& rows) {
    std::vector<MediaTrackDisplay> out;
    for (const std::u16string& row : rows) out.push_back(cache_.Lookup(row));
    cache_.PrefetchVisible(window_);
    return out;
  }

  ztest::ManualPool pool_;
  std::map<std::u16string, MediaTrackDisplay> texts_ = {
      {u"/m/a.flac", {u"Song A", u"Singer", u"Album"}},
      {u"/m/b.flac", {u"Song B", u"", u""}},
  };
  std::string language_ = "en";
  std::atomic<int> resolves_{0};
  int submits_ = 0;
  std::shared_ptr<RecordingTarget> window_ = std::make_shared<RecordingTarget>();
  TrackDisplayCache cache_;
};

TEST_F(TrackDisplayCacheTest, PaintingNeverResolvesTheTaskDoesAndTellsTheWindow) {
  const std::vector<std::u16string> rows = {u"/m/a.flac", u"/m/b.flac"};
  EXPECT_TRUE(Paint(rows)[0].title.empty());  // the row shows the file's name meanwhile
  EXPECT_EQ(resolves_, 0);
  ASSERT_EQ(pool_.Pending(), 1u);
  // Painting again while the task waits starts no second one.
  Paint(rows);
  EXPECT_EQ(submits_, 1);
  pool_.RunAll();
  EXPECT_EQ(resolves_, 2);
  EXPECT_EQ(window_->ready, 1);
  const std::vector<MediaTrackDisplay> shown = Paint(rows);
  EXPECT_EQ(shown[0].title, u"Song A@en");
  EXPECT_EQ(shown[0].artist, u"Singer");
  EXPECT_EQ(shown[1].title, u"Song B@en");
  // Everything in view is cached and the list is the same: nothing more to do.
  EXPECT_EQ(pool_.Pending(), 0u);
  EXPECT_EQ(cache_.DoneGeneration(), cache_.WarmGeneration());
  // A row scrolled into view is resolved alone.
  texts_[u"/m/c.flac"] = {u"Song C", u"", u""};
  Paint({u"/m/b.flac", u"/m/c.flac"});
  pool_.RunAll();
  EXPECT_EQ(resolves_, 3);
  EXPECT_EQ(cache_.Lookup(u"/m/c.flac").title, u"Song C@en");
}

TEST_F(TrackDisplayCacheTest, ANewListFillsWhatEntriesLackAndAStaleTaskStillTellsTheWindow) {
  Paint({u"/m/b.flac"});
  pool_.RunAll();
  ASSERT_EQ(cache_.Lookup(u"/m/b.flac").artist, u"");
  texts_[u"/m/b.flac"] = {u"Other title", u"Singer B", u"Album B"};
  cache_.BumpWarmGeneration();  // the new list's first page is resolved once more
  Paint({u"/m/b.flac"});
  ASSERT_EQ(pool_.Pending(), 1u);
  cache_.BumpWarmGeneration();  // another list while the task waits: its result is stale
  pool_.RunAll();
  const MediaTrackDisplay b = cache_.Lookup(u"/m/b.flac");
  EXPECT_EQ(b.title, u"Song B@en");  // a field it had stays
  EXPECT_EQ(b.artist, u"Singer B");
  EXPECT_EQ(b.album, u"Album B");
  EXPECT_NE(cache_.DoneGeneration(), cache_.WarmGeneration());
  EXPECT_EQ(window_->ready, 2);  // the stale task posts, so the window prefetches the new list
}

TEST_F(TrackDisplayCacheTest, TheReadySetHoldsOnlyThePathsWhoseTextsChanged) {
  texts_[u"/m/none.flac"] = {};
  Paint({u"/m/a.flac", u"/m/b.flac", u"/m/none.flac"});
  EXPECT_TRUE(cache_.PrefetchDue());
  pool_.RunAll();
  EXPECT_FALSE(cache_.PrefetchDue());
  auto ready = cache_.TakeReady();
  EXPECT_EQ(ready.size(), 2u);
  EXPECT_TRUE(ready.contains(u"/m/a.flac") && ready.contains(u"/m/b.flac"));
  EXPECT_TRUE(cache_.TakeReady().empty());  // taken once
  // A new list resolves its page again: only what gained a field is ready.
  texts_[u"/m/b.flac"].artist = u"Singer B";
  cache_.BumpWarmGeneration();
  EXPECT_TRUE(cache_.PrefetchDue());
  Paint({u"/m/a.flac", u"/m/b.flac"});
  pool_.RunAll();
  ready = cache_.TakeReady();
  EXPECT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready.contains(u"/m/b.flac"));
}

TEST_F(TrackDisplayCacheTest, TheFiltersReadResolvesAMissOnceAndKeepsOnlyTexts) {
  int calls = 0;
  const TrackDisplayCache::ResolveFn resolve = [&](const std::u16string& path, const std::string&) {
    ++calls;
    return path == u"/m/a.flac" ? MediaTrackDisplay{u"A", u"", u""} : MediaTrackDisplay{};
  };
  EXPECT_EQ(cache_.Resolve(u"/m/a.flac", resolve).title, u"A");
  EXPECT_EQ(cache_.Resolve(u"/m/a.flac", resolve).title, u"A");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Paint({u"/m/a.flac"})[0].title, u"A");  // the painters see it too
  cache_.Resolve(u"/m/none.flac", resolve);
  cache_.Resolve(u"/m/none.flac", resolve);
  EXPECT_EQ(calls, 3);  // nothing was kept for a path without texts
  EXPECT_EQ(cache_.Size(), 1u);
  pool_.RunAll();
}

TEST_F(TrackDisplayCacheTest, AnotherLanguageEmptiesTheCacheAndDropsTextsResolvedInTheOld) {
  Paint({u"/m/a.flac"});
  pool_.RunAll();
  ASSERT_EQ(cache_.Size(), 1u);
  language_ = "zh-CN";
  EXPECT_TRUE(Paint({u"/m/a.flac"})[0].title.empty());
  EXPECT_EQ(cache_.Size(), 0u);
  pool_.RunAll();
  EXPECT_EQ(cache_.Lookup(u"/m/a.flac").title, u"Song A@zh-CN");
  // A task that resolved in a language the cache no longer uses stores nothing.
  cache_.Invalidate(u"/m/a.flac");
  Paint({u"/m/a.flac"});
  language_ = "en";
  cache_.Lookup(u"/m/a.flac");
  pool_.RunAll();
  EXPECT_TRUE(cache_.Lookup(u"/m/a.flac").title.empty());
}

TEST_F(TrackDisplayCacheTest, AfterALibraryChangeEveryEntryIsResolvedAgainShowingItsOldTexts) {
  Paint({u"/m/a.flac", u"/m/b.flac"});
  pool_.RunAll();
  ASSERT_EQ(cache_.Lookup(u"/m/a.flac").title, u"Song A@en");
  cache_.TakeReady();
  texts_[u"/m/a.flac"].title = u"Tagged A";  // the scan read a's tags; b's stay as they were
  cache_.InvalidateAll();
  // Painting shows the old texts until the background has the new ones: no row flashes.
  EXPECT_EQ(Paint({u"/m/a.flac", u"/m/b.flac"})[0].title, u"Song A@en");
  ASSERT_EQ(pool_.Pending(), 1u);
  pool_.RunAll();
  EXPECT_EQ(cache_.Lookup(u"/m/a.flac").title, u"Tagged A@en");
  EXPECT_EQ(cache_.Lookup(u"/m/b.flac").title, u"Song B@en");
  // Only the row whose texts changed is drawn again.
  const auto ready = cache_.TakeReady();
  EXPECT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready.contains(u"/m/a.flac"));
  // An entry not shown since keeps its old texts for when it is, and is resolved then.
  cache_.InvalidateAll();
  cache_.InvalidateAll();
  texts_[u"/m/b.flac"].title = u"Tagged B";
  EXPECT_EQ(Paint({u"/m/b.flac"})[0].title, u"Song B@en");
  pool_.RunAll();
  EXPECT_EQ(cache_.Lookup(u"/m/b.flac").title, u"Tagged B@en");
}

TEST_F(TrackDisplayCacheTest, APathThatResolvesToNothingIsNotAskedForAgainInItsGeneration) {
  Paint({u"/m/none.flac"});
  pool_.RunAll();
  Paint({u"/m/none.flac"});
  EXPECT_EQ(pool_.Pending(), 0u);
  EXPECT_EQ(cache_.Size(), 0u);  // never cached
  cache_.BumpWarmGeneration();
  Paint({u"/m/none.flac"});
  EXPECT_EQ(pool_.Pending(), 1u);
  pool_.RunAll();
}

// A record whose tags the library holds as read.
MediaLibrary::TrackRecord ReadRecord(const std::u16string& path) {
  MediaLibrary::TrackRecord r;
  r.path = path;
  AssignSharedText(r.tags.title, std::u16string(u"Library Title"));
  AssignSharedText(r.tags.artist, std::u16string(u"Kit Lane"));
  r.tagsReady = true;
  return r;
}

TEST(TrackDisplayResolve, RowsReadTheFilesOwnTagsAndStreamsTheirAddress) {
  ztest::TempDir dir;
  const auto write = [&](const char* name, const std::vector<std::string>& comments) {
    const std::filesystem::path file = dir / name;
    std::ofstream(file, std::ios::binary) << tagtest::FlacFile(
        {{0, tagtest::StreamInfoBody()}, {4, tagtest::VorbisCommentBody("zelvo", comments)}},
        tagtest::FlacAudio());
    return tagtest::W(file);
  };
  const MediaTrackDisplay tagged = ResolveTrackDisplay(
      nullptr, write("01 t1.flac", {"TITLE=Blue Hour", "ARTIST=Mira Vale", "ALBUM=Night Roads"}),
      "en");
  EXPECT_EQ(tagged.title, u"Blue Hour");
  EXPECT_EQ(tagged.artist, u"Mira Vale");
  EXPECT_EQ(tagged.album, u"Night Roads");
  const MediaTrackDisplay bare = ResolveTrackDisplay(nullptr, write("t2.flac", {}), "en");
  EXPECT_EQ(bare.title, u"t2");
  EXPECT_TRUE(bare.artist.empty());
  EXPECT_FALSE(ResolveTrackDisplay(nullptr, u"http://radio.invalid/live", "en").title.empty());
}

}  // namespace

// A row a scan stored before it read the file's tags, in a library read as it is (a first scan a
// full disk stopped), shows the file's own tags; a row whose tags were read shows the library's.
TEST(TrackDisplayResolve, ARowWhoseTagsWereNeverReadInALibraryReadAsItIsShowsTheFilesTags) {
  ztest::TempDir dir;
  const ztest::ScopedEnv env("LOCALAPPDATA", dir.Str().c_str());
  const auto write = [&](const char* name) {
    const std::filesystem::path file = dir / name;
    std::ofstream(file, std::ios::binary) << tagtest::FlacFile(
        {{0, tagtest::StreamInfoBody()},
         {4, tagtest::VorbisCommentBody("zelvo", {"TITLE=Blue Hour", "ARTIST=Mira Vale"})}},
        tagtest::FlacAudio());
    return tagtest::W(file);
  };
  const std::u16string stubbed = write("t1.flac");
  const std::u16string read = write("t2.flac");
  {
    MediaLibrary library;
    MediaLibrary::TrackRecord stub;
    stub.path = stubbed;
    std::lock_guard<std::mutex> lock(library.Mutex());
    ASSERT_TRUE(library.PersistTracks({stub, ReadRecord(read)}, nullptr)) << library.LastError();
  }
  const ztest::ScopedFullDiskVfs full(0, true);
  MediaLibrary library;
  {
    std::lock_guard<std::mutex> lock(library.Mutex());
    ASSERT_TRUE(library.Open());
  }
  ASSERT_TRUE(library.IsReadOnly());
  EXPECT_EQ(ResolveTrackDisplay(&library, stubbed, "en").artist, u"Mira Vale");
  EXPECT_EQ(ResolveTrackDisplay(&library, read, "en").artist, u"Kit Lane");
}

}  // namespace track_display_cache_test
