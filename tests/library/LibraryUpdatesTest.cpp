// Updates between full reconciles: one changed file, removed paths and folder rescans.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "library/LibraryWorkerFixture.h"

namespace {

namespace fs = std::filesystem;
using libtest::W;
using libtest::WorkerTest;

class UpdatesTest : public WorkerTest {
 protected:
  // A changed track is only staged by UpdateSinglePath until this writes it out; FlushPending is
  // called with the library's mutex held.
  bool Flush() {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    return Lib().FlushPending(false);
  }
};

TEST_F(UpdatesTest, ASmallFileStaysSkippedUntilItGrowsAndChangesAgain) {
  UseMusicFolder();
  const fs::path small = Flac("small.flac", 4096);
  EXPECT_TRUE(Lib().UpdateSinglePath(W(small), 0));
  EXPECT_EQ(Count("skipped_audio"), 1);
  EXPECT_EQ(Count("tracks"), 0);

  ztest::WriteFile(small, libtest::FlacBytes("Grown", 5120));
  MediaLibrary::TrackRecord staged;
  EXPECT_TRUE(Lib().UpdateSinglePath(W(small), 0, &staged));
  EXPECT_EQ(SharedTextView(staged.tags.title), u"Grown");
  ASSERT_TRUE(Flush()) << Lib().LastError();
  EXPECT_EQ(Count("skipped_audio"), 0);
  // The query joins title and tags_ready into one string, Grown followed by 1.
  EXPECT_EQ(Query("SELECT title || tags_ready FROM tracks"), "Grown1");

  // Unchanged: nothing read, nothing staged.
  reads_ = 0;
  EXPECT_TRUE(Lib().UpdateSinglePath(W(small), 0, &staged));
  // staged still held the record of the earlier call, so an empty path shows that this call
  // cleared it.
  EXPECT_TRUE(staged.path.empty());
  EXPECT_EQ(reads_, 0);
}

TEST_F(UpdatesTest, ArchiveAndCdLocationsAndOtherGenerationsAreLeftAlone) {
  for (const std::u16string& location :
       {u"zip-audio://" + W(Music()) + u"/x.zip|a.flac", std::u16string(u"cd-audio://D/3")}) {
    // Such a location counts as handled: the call returns true but stages and reads nothing.
    EXPECT_TRUE(Lib().UpdateSinglePath(location, 0));
  }
  EXPECT_FALSE(Lib().UpdateSinglePath(W(Flac("a.flac")), 5));  // not the running generation
  EXPECT_EQ(Lib().Sizes().dirty, 0u);
  EXPECT_EQ(reads_, 0);
}

TEST_F(UpdatesTest, AFolderRescanWritesItsRecordsFourHundredAtATime) {
  for (int i = 0; i < 1000; ++i) Flac("big/f" + std::to_string(i) + ".flac", 5120);
  UseMusicFolder();
  std::vector<size_t> rows;
  Lib().SetBatchObserver([&](const char* what, size_t n) {
    if (std::string(what) == "rescan") rows.push_back(n);
  });
  Lib().RescanFolder(W(Music() / "big"), true, 0);
  // 1000 files fill two batches of 400 and leave 200 for the last.
  EXPECT_EQ(rows, (std::vector<size_t>{400, 400, 200}));
  EXPECT_EQ(Count("tracks WHERE tags_ready=1"), 1000);
}

TEST_F(UpdatesTest, ARemovedFolderLosesItsRowsWhateverItsNameLooksLike) {
  // The dot makes the folder look like a file with an extension, and once it is deleted the disk
  // can no longer tell which it was. Its removal still has to take the rows below it, down to
  // deep/2.flac.
  Flac("Live.2019/1.flac");
  Flac("Live.2019/deep/2.flac");
  const fs::path keep = Flac("keep.flac");
  const fs::path gone = Flac("gone.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_EQ(Count("tracks"), 4);
  fs::remove_all(Music() / "Live.2019");
  fs::remove(gone);
  Lib().RemovePaths({W(Music() / "Live.2019"), W(gone)});
  EXPECT_EQ(Count("tracks"), 1);
  EXPECT_EQ(Query("SELECT filename FROM tracks"), "keep.flac");
  EXPECT_EQ(Lib().TrackCount(), 1);
}

// Removals that are due go in one write; one not yet due waits for its time.
TEST_F(UpdatesTest, DueRemovalsAreOneWriteAndALaterOneWaits) {
  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i) files.push_back(Flac("r" + std::to_string(i) + ".flac"));
  Flac("keep.flac");  // a folder left empty would count as out of reach
  UseMusicFolder();
  Reconcile();
  for (const fs::path& f : files) fs::remove(f);
  std::mutex mutex;  // guards writes
  std::vector<size_t> writes;
  Lib().SetBatchObserver([&](const char* what, size_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    if (std::string(what) == "removals") writes.push_back(n);
  });
  // Waits for a recorded write as well as an idle worker, since idle alone could be seen before
  // the removals start. The lock is released before each sleep so that the observer can add its
  // count. After about 20 seconds it returns an empty list, so the comparison fails instead of
  // hanging.
  const auto writesSoFar = [&] {
    for (int i = 0; i < 20000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!writes.empty() && !Lib().IsBusy()) return writes;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::vector<size_t>{};
  };
  const int64_t t0 = clock_.NowNs();
  const int64_t dueMs[] = {400, 410, 420, 900};
  for (int i = 0; i < 4; ++i)
    Lib().EnqueueTask(
        LibraryTask{LibraryTaskKind::PathRemoved, W(files[i]), true, t0 + dueMs[i] * 1'000'000});
  // With the worker asleep until the first due time, one jump to 500 ms brings 400, 410 and 420 ms
  // due together, while 900 ms stays ahead.
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  clock_.AdvanceMs(500);
  EXPECT_EQ(writesSoFar(), (std::vector<size_t>{3}));
  // Five tracks less three leaves keep.flac and the file due last.
  EXPECT_EQ(Count("tracks"), 2);
  ASSERT_EQ(Lib().QueuedTasks().size(), 1u);
  EXPECT_EQ(Lib().QueuedTasks()[0].path, W(files[3]));

  {
    std::lock_guard<std::mutex> lock(mutex);
    // Left in place, the old count of 3 could end the next wait at once.
    writes.clear();
  }
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  // 500 + 400 ms reaches the last due time exactly.
  clock_.AdvanceMs(400);
  EXPECT_EQ(writesSoFar(), (std::vector<size_t>{1}));
  EXPECT_EQ(Count("tracks"), 1);
}

}  // namespace
