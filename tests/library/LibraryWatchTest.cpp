// Folder watching: changes become delayed, merged tasks (also while the worker is busy), an
// overflow rescans the folder, a folder that is gone queues nothing, and every folder is watched
// or the failure is flagged. On the simulator and on inotify.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "library/LibraryPaths.h"
#include "library/LibraryWorkerFixture.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/linux/InotifyWatcher.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "support/FullDiskVfs.h"

namespace {

namespace fs = std::filesystem;
using libtest::W;
using libtest::WorkerTest;
using zfs::ChangeAction;

std::string Describe(const std::vector<LibraryTask>& tasks, const fs::path& base) {
  std::string s;
  for (const LibraryTask& t : tasks)
    s += std::to_string(static_cast<int>(t.kind)) + ":" +
         fs::path(WideToUtf8(t.path)).lexically_relative(base).string() + " ";
  return s;
}

class WatchTest : public WorkerTest {
 protected:
  // Polls (in real time, bounded) until the queue holds this many tasks.
  std::string QueueOnce(size_t n) {
    for (int i = 0; i < 20000 && Lib().QueuedTasks().size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Describe(Lib().QueuedTasks(), Music());
  }
};

TEST_F(WatchTest, ChangesBecomeDelayedTasksOnePerPathAndAnOverflowRescans) {
  const fs::path a = Flac("a.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
  const int64_t pushed = clock_.NowNs();
  for (int i = 0; i < 5; ++i) hub_->PushChange(ChangeAction::Modified, W(a));
  EXPECT_EQ(QueueOnce(1), "1:a.flac ");
  EXPECT_EQ(Lib().QueuedTasks()[0].due, pushed + 400'000'000);

  fs::rename(a, Music() / "b.flac");
  hub_->PushChange(ChangeAction::RenamedOld, W(a));
  hub_->PushChange(ChangeAction::RenamedNew, W(Music() / "b.flac"));
  // The removal of a.flac cancels its queued change.
  EXPECT_EQ(QueueOnce(2), "2:a.flac 1:b.flac ");
  hub_->PushOverflow(W(Music()));
  EXPECT_EQ(QueueOnce(3), "2:a.flac 1:b.flac 3:. ");
  RunDueTasks(3);
  EXPECT_EQ(Query("SELECT filename FROM tracks"), "b.flac");
}

// A scan that a full disk stopped keeps its reason in memory while the disk refuses even the
// reason's file, writes it there once a write succeeds (a change's scan, failing again, is not
// told again), and is run again whole by the next change in the folders once there is room.
TEST_F(WatchTest, AChangeAfterAScanAFullDiskStoppedRunsTheWholeScanAgain) {
  constexpr int kFiles = 300;
  constexpr int64_t kFileLimit = 600 * 1024;
  const fs::path kept = DataDir() / "media-library.scan-failure";
  for (int i = 0; i < kFiles; ++i)
    Flac("disc" + std::to_string(i % 10) + "/track" + std::to_string(i) + ".flac");
  const fs::path changed = Music() / "disc0" / "track0.flac";
  std::optional<ztest::ScopedFullDiskVfs> full;
  full.emplace(kFileLimit);
  Restart();  // a connection opened on the disk that fills
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  {
    const zfs::ScopedFaultInjector noRoom([](zfs::FsOp op, std::u16string_view path) {
      const bool write = op == zfs::FsOp::Write || op == zfs::FsOp::Flush;
      return write && path.ends_with(u".scan-failure") ? ENOSPC : 0;
    });
    UseMusicFolder();
    Reconcile();
    ASSERT_GT(full->Refused(), 0);
    const std::string words = LocalizeUtf8("error.library.disk_full");
    EXPECT_EQ(Lib().ScanFailure(), words);
    EXPECT_EQ(Lib().TakeUntoldScanFailure(), words);
    EXPECT_EQ(ztest::ReadFile(kept), "");
  }
  // Still no room for the library (its files take not a byte more), but for the reason.
  full.reset();
  full.emplace(0);
  ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
  hub_->PushChange(ChangeAction::Modified, W(changed));
  RunDueTasks(1);
  EXPECT_GT(full->Refused(), 0);
  EXPECT_EQ(ztest::ReadFile(kept), "error.library.disk_full");
  EXPECT_EQ(Lib().TakeUntoldScanFailure(), "");
  full.reset();
  hub_->PushChange(ChangeAction::Modified, W(changed));
  RunDueTasks(1);
  EXPECT_EQ(Lib().ScanFailure(), "");
  EXPECT_EQ(Count("tracks"), kFiles);
  EXPECT_FALSE(fs::exists(kept));
}

// A failed scan is told once a start: the failure an earlier run left, told when the window
// showed, is not told again when this run's scan fails in other words before one completes.
TEST_F(WatchTest, AFailedScanIsToldOnceAStartWhateverWordsItFailsInAgain) {
  for (int i = 0; i < 300; ++i)
    Flac("disc" + std::to_string(i % 10) + "/track" + std::to_string(i) + ".flac");
  fs::create_directories(DataDir());
  ztest::WriteFile(DataDir() / "media-library.scan-failure", "error.library.disk_io");
  std::optional<ztest::ScopedFullDiskVfs> full(std::in_place, 600 * 1024);
  Restart();
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  EXPECT_EQ(Lib().TakeUntoldScanFailure(), LocalizeUtf8("error.library.disk_io"));
  UseMusicFolder();
  Reconcile();
  ASSERT_GT(full->Refused(), 0);
  EXPECT_EQ(Lib().ScanFailure(), LocalizeUtf8("error.library.disk_full"));
  EXPECT_EQ(Lib().TakeUntoldScanFailure(), "");
  full.reset();
  Reconcile();
  EXPECT_EQ(Lib().ScanFailure(), "");
  EXPECT_EQ(Count("tracks"), 300);
}

// A scan run once and left (the console's without watching) sets no watch; by default a scan
// watches every folder.
TEST_F(WatchTest, AScanToldNotToWatchSetsNoWatch) {
  Flac("a.flac");
  UseMusicFolder();
  Lib().SetWatchFolders(false);
  Reconcile();
  EXPECT_EQ(hub_->WatchersCreated(), 0);
  EXPECT_TRUE(hub_->WatchedRoots().empty());
  EXPECT_EQ(Count("tracks"), 1);
  Lib().SetWatchFolders(true);
  Reconcile();
  EXPECT_TRUE(hub_->WaitForWatchedRoots(1));
}

TEST_F(WatchTest, AFolderRenameRemovesTheOldTreeAndRescansTheNewOne) {
  Flac("Album/1.flac");
  Flac("Album/2.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
  fs::rename(Music() / "Album", Music() / "Album 2");
  hub_->PushChange(ChangeAction::RenamedOld, W(Music() / "Album"), true);
  hub_->PushChange(ChangeAction::RenamedNew, W(Music() / "Album 2"), true);
  RunDueTasks(2);
  EXPECT_EQ(Count("tracks"), 2);
  EXPECT_EQ(Count("track_paths WHERE path LIKE '%/Album 2/%'"), 2);
}

// Two folders whose names differ only in letter case or in a byte that is not UTF-8 are two
// trees: whatever the watch, a rescan or the row check does to one leaves the other's rows and
// the tags kept only in the library as they were.
TEST_F(WatchTest, AFolderLeavesTheRowsOfItsLetterCaseAndByteTwinAlone) {
  enum class Road { Removed, Renamed, MovedIn, Rescanned, RowsBelow };
  struct Pair {
    const char* touched;
    const char* twin;
  };
  const Pair kPairs[] = {
      {"Live", "live"}, {"ROCK", "Rock"}, {"caf\xE9", "caf\xE8"}, {"caf\xE8", "caf\xE9"}};
  const Road kRoads[] = {Road::Removed, Road::Renamed, Road::MovedIn, Road::Rescanned,
                         Road::RowsBelow};
  struct Case {
    Road road;
    fs::path touched, twin;
  };
  std::vector<Case> cases;
  for (const Road road : kRoads) {
    for (const Pair& pair : kPairs) {
      const fs::path parent = fs::path("r" + std::to_string(cases.size()));
      Case c{road, Music() / parent / pair.touched, Music() / parent / pair.twin};
      Flac((parent / pair.twin / "s1.flac").string());
      Flac((parent / pair.twin / "s2.flac").string());
      if (road == Road::MovedIn) {
        ztest::WriteFile(Base().Path() / "in" / parent / "t1.flac", libtest::FlacBytes("t1"));
      } else if (road != Road::RowsBelow) {
        Flac((parent / pair.touched / "t1.flac").string());
      }
      cases.push_back(std::move(c));
    }
  }
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
  TrackTags kept;
  AssignSharedText(kept.title, std::u16string(u"Kept"));
  AssignSharedText(kept.artist, std::u16string(u"Library Only"));
  for (const Case& c : cases) {
    for (const char* name : {"s1.flac", "s2.flac"})
      ASSERT_TRUE(Lib().UpdateTrackTags(W(c.twin / name), kept, true, false, true));
  }

  size_t queued = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    switch (c.road) {
      case Road::Removed:
        fs::remove_all(c.touched);
        hub_->PushChange(ChangeAction::Removed, W(c.touched), true);
        queued += 1;
        break;
      case Road::Renamed:
        fs::rename(c.touched, c.touched.parent_path() / "other");
        hub_->PushChange(ChangeAction::RenamedOld, W(c.touched), true);
        hub_->PushChange(ChangeAction::RenamedNew, W(c.touched.parent_path() / "other"), true);
        queued += 2;
        break;
      case Road::MovedIn:
        fs::rename(Base().Path() / "in" / c.touched.parent_path().filename(), c.touched);
        hub_->PushChange(ChangeAction::Added, W(c.touched), true);
        queued += 1;
        break;
      case Road::Rescanned:
      case Road::RowsBelow:
        break;
    }
  }
  RunDueTasks(queued);
  for (const Case& c : cases) {
    if (c.road == Road::Rescanned) Lib().RescanFolder(W(c.touched), true, Lib().Generation());
  }

  const auto rows = [&](const fs::path& folder, const char* title) {
    zsqlite::Statement query;
    EXPECT_TRUE(query.Prepare(Peer().get(),
                              "SELECT COUNT(*) FROM track_paths WHERE path>=?1 AND path<?2 AND "
                              "IFNULL(title,'')=?3 AND (?3<>'Kept' OR (artist='Library Only' AND "
                              "session_tags=1));"));
    const KeyRange tree = FolderKeyRange(folder.native());
    query.BindText(1, tree.low);
    query.BindText(2, tree.high);
    query.BindText(3, title);
    return query.Step() == SQLITE_ROW ? query.ColumnInt64(0) : -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.road) << " " << c.touched.native());
    EXPECT_EQ(rows(c.twin, "Kept"), 2);
    const int64_t touchedRows = rows(c.touched, "t1");
    switch (c.road) {
      case Road::Removed:
      case Road::RowsBelow:
        EXPECT_EQ(touchedRows, 0);
        break;
      case Road::Renamed:
        EXPECT_EQ(touchedRows, 0);
        EXPECT_EQ(rows(c.touched.parent_path() / "other", "t1"), 1);
        break;
      case Road::MovedIn:
      case Road::Rescanned:
        EXPECT_EQ(touchedRows, 1);
        break;
    }
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    EXPECT_TRUE(Lib().HasRowsBelow(PathKey(W(c.twin))));
    EXPECT_EQ(Lib().HasRowsBelow(PathKey(W(c.touched))), touchedRows > 0);
  }
  EXPECT_EQ(Count("tracks"), 2 * static_cast<int64_t>(cases.size()) + 3 * 4);
}

TEST_F(WatchTest, AChangeMadeDuringATaskIsAppliedAfterIt) {
  const fs::path a = Flac("a.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
  ztest::WriteFile(a, libtest::FlacBytes("a2"));
  HoldReadsFrom(1);
  hub_->PushChange(ChangeAction::Modified, W(a));
  QueueOnce(1);
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  clock_.AdvanceMs(400);
  ASSERT_TRUE(WaitHeld());
  const fs::path b = Flac("b.flac");
  hub_->PushChange(ChangeAction::Added, W(b));
  EXPECT_EQ(QueueOnce(1), "1:b.flac ");
  Release();
  RunDueTasks(1);
  EXPECT_EQ(Count("tracks"), 2);
  EXPECT_EQ(Query("SELECT title FROM tracks WHERE filename='a.flac'"), "a2");
}

TEST_F(WatchTest, ARootThatGoesAwayQueuesNothingAndFlagsTheFailure) {
  Flac("a.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
  EXPECT_FALSE(Lib().WatchFailed());
  hub_->PushLost(W(Music()));
  for (int i = 0; i < 20000 && !Lib().WatchFailed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(Lib().WatchFailed());
  EXPECT_TRUE(Lib().QueuedTasks().empty());
}

// A share that does not answer costs the volume time limit; the other folders are watched.
TEST_F(WatchTest, AVolumeThatDoesNotAnswerCostsTheTimeLimitAndOthersStayWatched) {
  zfs::FakeVolumes volumes;
  zfs::Volumes::SetInstance(&volumes);
  const fs::path share = Base().Path() / "share";
  fs::create_directories(share);
  Flac("a.flac");
  volumes.AddRule({.prefix = W(Base().Path()), .exists = true, .isDirectory = true});
  volumes.AddRule({.prefix = W(share), .remote = true, .hang = true, .isDirectory = true});
  ASSERT_TRUE(Lib().ReplaceFolders({{W(Music()), true}, {W(share), true}}));
  Lib().RequestFullRescan();
  const uint64_t g = Lib().Generation();
  // Watching asks first, the walk then; each waits out the limit on the clock.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(clock_.WaitForSleepers(1)) << i;
    const int64_t before = clock_.NowNs();
    clock_.AdvanceMs(500);
    EXPECT_EQ(clock_.NowNs() - before, 500'000'000);
    ASSERT_TRUE(clock_.WaitForDueSleepers());
  }
  ASSERT_TRUE(window_->WaitFor(WM_APP_LIBRARY_CHANGED, g));
  WaitIdle();
  EXPECT_EQ(hub_->WatchedRoots(), (std::vector<std::u16string>{W(Music())}));
  EXPECT_TRUE(Lib().WatchFailed());
  EXPECT_EQ(Count("tracks"), 1);
  Lib().StopWorker(true, MediaLibrary::kNoTimeLimit);
  volumes.ReleaseHung();
  zfs::Volumes::SetInstance(nullptr);
}

class InotifyWatchTest : public WatchTest {
 protected:
  InotifyWatchTest() { hub_.reset(); }
  ~InotifyWatchTest() override { zfs::InotifyWatcher::SetWatchLimitForTesting(0); }
};

TEST_F(InotifyWatchTest, SavesRenamesAndTheSeventiethFolderAreReported) {
  std::vector<LibraryFolder> folders;
  for (int i = 1; i <= 70; ++i) {
    fs::create_directories(Music() / std::to_string(i));
    folders.push_back({W(Music() / std::to_string(i)), true});
  }
  ASSERT_TRUE(Lib().ReplaceFolders(folders));
  Reconcile();
  EXPECT_FALSE(Lib().WatchFailed());

  const fs::path file = Music() / "70" / "new.flac";
  {
    const std::string bytes = libtest::FlacBytes("new");
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < bytes.size(); i += 1000) {
      out.write(bytes.data() + i,
                static_cast<std::streamsize>(std::min<size_t>(1000, bytes.size() - i)));
      out.flush();
    }
  }
  EXPECT_EQ(QueueOnce(1), "1:70/new.flac ");
  fs::rename(file, Music() / "70" / "renamed.flac");
  EXPECT_EQ(QueueOnce(2), "2:70/new.flac 1:70/renamed.flac ");
  RunDueTasks(2);
  EXPECT_EQ(Query("SELECT filename FROM tracks"), "renamed.flac");
}

TEST_F(InotifyWatchTest, TheWatchLimitFlagsTheFailureAndLogsWhatWasNeeded) {
  ztest::ScopedEnv logs("LOCALAPPDATA", Base().Str().c_str());
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  fs::create_directories(Music() / "a" / "b");
  fs::create_directories(Music() / "c");
  Flac("a/b/x.flac");
  zfs::InotifyWatcher::SetWatchLimitForTesting(2);
  UseMusicFolder();
  Reconcile();
  EXPECT_TRUE(Lib().WatchFailed());
  const std::u16string logPath = RuntimeLog::Instance().LogPath();
  RuntimeLog::Instance().Stop();
  const std::string log = ztest::ReadFile(WideToUtf8(logPath));
  EXPECT_NE(log.find("[MediaLibWatch] watch limit 2 reached: 4 directories need a watch"),
            std::string::npos)
      << log;
  // Watched as far as the limit allowed.
  Flac("new.flac");
  EXPECT_EQ(QueueOnce(1), "1:new.flac ");
}

// A library a full disk keeps from being written (its log index cannot grow either), after a
// whole scan or after a first scan the disk stopped: it is read as it is while there is no room,
// and once there is, the try to open it for writing runs the scan to its end, finds what was
// added meanwhile and watches the folders, in the same run.
TEST_F(WatchTest, ALibraryOpenedForWritingAfterAFullDiskScansToTheEndAndWatches) {
  constexpr int kFiles = 200;
  struct Case {
    const char* name;
    int64_t firstScanLimit;  // room for the first scan's files; 0: room for all
  };
  const Case cases[] = {{"whole library", 0}, {"first scan stopped", 400 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lib().StopWorker(true, MediaLibrary::kNoTimeLimit);
    Restart();
    fs::remove_all(DataDir());
    fs::remove_all(Music());
    fs::create_directories(Music());
    hub_.reset();
    hub_.emplace();
    window_ = std::make_shared<libtest::RecordingWindow>();
    for (int i = 0; i < kFiles; ++i)
      Flac("disc" + std::to_string(i % 10) + "/track" + std::to_string(i) + ".flac");
    {
      std::optional<ztest::ScopedFullDiskVfs> full;
      if (c.firstScanLimit != 0) full.emplace(c.firstScanLimit);
      Restart();
      Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      UseMusicFolder();
      Reconcile();
      EXPECT_EQ(Lib().ScanFailure().empty(), c.firstScanLimit == 0);
      Lib().StopWorker(true, MediaLibrary::kNoTimeLimit);
      Restart();
    }
    const int64_t saved = [&] {
      std::optional<ztest::ScopedFullDiskVfs> full(std::in_place, 0, true);
      Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      EXPECT_TRUE(OpenLibrary()) << Lib().LastError();
      EXPECT_TRUE(Lib().IsReadOnly());
      EXPECT_STREQ(Lib().ReadOnlyReason(), "error.library.disk_full");
      // Tried while there is still no room: nothing changes, nothing is told.
      Lib().TryWritableInBackground();
      WaitIdle();
      EXPECT_TRUE(Lib().IsReadOnly());
      EXPECT_EQ(window_->Count(WM_APP_LIBRARY_CHANGED, Lib().Generation()), 0);
      return Lib().TrackCount();
    }();
    EXPECT_EQ(saved == kFiles, c.firstScanLimit == 0) << saved;
    EXPECT_GT(saved, 0);
    // Room again; a file added meanwhile.
    Flac("added/new.flac");
    Lib().TryWritableInBackground();
    ASSERT_TRUE(window_->WaitFor(WM_APP_LIBRARY_CHANGED, Lib().Generation()));
    WaitIdle();
    EXPECT_FALSE(Lib().IsReadOnly());
    EXPECT_EQ(Lib().TrackCount(), kFiles + 1);
    EXPECT_EQ(Lib().ScanFailure(), "");
    // The folders are watched from now on.
    ASSERT_TRUE(hub_->WaitForWatchedRoots(1));
    hub_->PushChange(ChangeAction::Added, W(Flac("later.flac")));
    RunDueTasks(1);
    EXPECT_EQ(Lib().TrackCount(), kFiles + 2);
  }
}

}  // namespace
