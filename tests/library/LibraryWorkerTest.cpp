// The worker around its tasks: generations and done messages, the progress limit, stopping with
// and without the scan checkpoint, a task that cannot start because the worker has stopped, a
// library made again when a statement meets damaged pages, and the changes a window's thread
// could not write while another process held the library locked.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "foundation/DataFile.h"
#include "library/LibraryWorkerFixture.h"
#include "support/SqliteSleepVfs.h"

namespace {

using libtest::W;
using libtest::WorkerTest;

TEST_F(WorkerTest, AnOvertakenTaskPostsNothingAndQueuedRescansRunOnceUnderTheLatestGeneration) {
  for (int i = 0; i < 3; ++i) Flac("a" + std::to_string(i) + ".flac");
  UseMusicFolder();
  HoldReadsFrom(1);
  Lib().RequestFullRescan();
  const uint64_t first = Lib().Generation();
  ASSERT_TRUE(WaitHeld());
  Lib().RequestFullRescan();
  Lib().RequestFullRescan();
  const uint64_t last = Lib().Generation();
  EXPECT_EQ(last, first + 2);
  const std::vector<LibraryTask> queued = Lib().QueuedTasks();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, LibraryTaskKind::FullReconcile);
  EXPECT_TRUE(Lib().IsBusy());
  EXPECT_GT(Lib().SettleDeadline(), clock_.NowNs());

  Release();
  ASSERT_TRUE(window_->WaitFor(WM_APP_LIBRARY_CHANGED, last));
  WaitIdle();
  EXPECT_EQ(window_->Count(WM_APP_LIBRARY_CHANGED), 1);
  EXPECT_GE(window_->Count(WM_APP_LIBRARY_PROGRESS, first), 1);
  EXPECT_EQ(Count("tracks WHERE tags_ready=1"), 3);
  EXPECT_EQ(Lib().SettleDeadline(), 0);
  EXPECT_EQ(Meta("scan_state"), "complete");
}

TEST_F(WorkerTest, ProgressIsPostedAtMostOncePer120MsAndOnlyToALiveWindow) {
  Lib().PostProgress(7);
  clock_.AdvanceMs(50);
  Lib().PostProgress(8);
  EXPECT_EQ(window_->Count(WM_APP_LIBRARY_PROGRESS), 1);
  clock_.AdvanceMs(70);
  Lib().PostProgress(9);
  EXPECT_EQ(window_->Count(WM_APP_LIBRARY_PROGRESS, 9), 1);

  auto closed = std::make_shared<libtest::RecordingWindow>();
  Lib().SetNotifyWindow(closed, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  closed.reset();
  clock_.AdvanceMs(500);
  Lib().PostProgress(10);
  EXPECT_EQ(window_->Count(WM_APP_LIBRARY_PROGRESS), 2);
}

class StopWorkerTest : public WorkerTest {
 protected:
  // Stops the worker while it reads the fifth of 20 files' tags.
  void StopInPhaseTwo(bool keepScanState) {
    for (int i = 0; i < 20; ++i) Flac("s" + std::to_string(i) + ".flac");
    UseMusicFolder();
    HoldReadsFrom(5);
    Lib().RequestFullRescan();
    ASSERT_TRUE(WaitHeld());
    auto stopped =
        std::async(std::launch::async, [&] { return Lib().StopWorker(keepScanState, 100); });
    ASSERT_TRUE(clock_.WaitForSleepers(1));  // the stop waits for the worker on the clock
    Release();
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(Count("tracks WHERE tags_ready=1"), 5);  // what was read is written
    EXPECT_FALSE(Lib().IsBusy());
    // Stopped for good: later requests are dropped.
    Lib().RequestFullRescan();
    EXPECT_TRUE(Lib().QueuedTasks().empty());
  }
};

TEST_F(StopWorkerTest, KeepingTheScanStateLeavesARunningCheckpoint) {
  StopInPhaseTwo(true);
  EXPECT_EQ(Meta("scan_state"), "running");
  EXPECT_EQ(Meta("scan_index"), "5");
  EXPECT_EQ(Meta("scan_total"), "20");
  EXPECT_EQ(Meta("scan_folder_sig"), WideToUtf8(PathKey(W(Music()))) + "|1");
}

TEST_F(StopWorkerTest, DroppingTheScanStateDeletesItsFourKeys) {
  StopInPhaseTwo(false);
  EXPECT_EQ(Count("meta WHERE key LIKE 'scan_%'"), 0);
}

}  // namespace

namespace {

// Damaged pages that a statement meets after the library opened (the page check never asked for):
// the worker keeps the file aside whole, starts a new library with the same folders and scans
// them into it, and the file is noted for the start-up message.
TEST_F(WorkerTest, AStatementThatMeetsDamagedPagesStartsTheLibraryOverWithItsFolders) {
  constexpr int kTracks = 40;
  ASSERT_NO_FATAL_FAILURE(ScanTracksAndRestart(kTracks));
  DataFile::TakeUnreadable(W(DataDir()));
  const std::string bytes = libtest::DamageTrackIndexPages(DbPath());

  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  Lib().ArtistSummaries(0, u"");
  ASSERT_TRUE(window_->WaitFor(WM_APP_LIBRARY_CHANGED, Lib().Generation()));
  WaitIdle();
  EXPECT_EQ(ztest::ReadFile(DbPath().string() + ".bad"), bytes);
  EXPECT_EQ(Lib().TrackCount(), kTracks);
  EXPECT_EQ(Lib().Folders().size(), 1u);
  EXPECT_EQ(DataFile::TakeUnreadable(W(DataDir())), std::vector<std::u16string>{W(DbPath())});
}

}  // namespace

namespace {

// A library damaged in any part, met as the window's start meets it (opened, then its pages
// checked off the calling thread): the file is kept aside byte for byte, written to by nothing,
// and after that one start the new library holds the user's folders and every track, the file
// noted once.
TEST_F(WorkerTest, ADamagedLibraryComesBackWithItsFoldersAndEveryTrackAfterOneStart) {
  constexpr int kTracks = 40;
  ASSERT_NO_FATAL_FAILURE(ScanTracksAndRestart(kTracks));
  const std::string whole = ztest::ReadFile(DbPath());
  const std::vector<LibraryFolder> folders = {{W(Music()), true}};
  for (const libtest::LibraryDamage& damage : libtest::kLibraryDamages) {
    SCOPED_TRACE(damage.name);
    for (const auto& entry : std::filesystem::directory_iterator(DataDir()))
      if (entry.path().filename().string().starts_with("media-library.db"))
        std::filesystem::remove(entry.path());
    ztest::WriteFile(DbPath(), whole);
    DataFile::TakeUnreadable(W(DataDir()));
    const std::string bytes = damage.apply(DbPath());

    Restart();
    Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
    ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
    Lib().CheckPagesInBackground();
    WaitIdle();
    EXPECT_EQ(ztest::ReadFile(DbPath().string() + ".bad"), bytes);
    const std::filesystem::path log = DbPath().string() + ".bad-wal";
    EXPECT_EQ(std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0, 0u);
    EXPECT_FALSE(std::filesystem::exists(DbPath().string() + ".bad.1"));
    EXPECT_EQ(FolderSignature(Lib().Folders()), FolderSignature(folders));
    EXPECT_EQ(Lib().TrackCount(), kTracks);
    EXPECT_EQ(DataFile::TakeUnreadable(W(DataDir())), std::vector<std::u16string>{W(DbPath())});
  }
}

}  // namespace

namespace {

// A change written after the library opened but before its damage was found (a disc's name) goes
// to the write-ahead log; the damaged file is kept aside as it was found, never with that change
// copied into it, and the new library gets the folders' tracks.
TEST_F(WorkerTest, WritesMadeBeforeTheDamageWasFoundAreNotCopiedIntoTheKeptFile) {
  for (int i = 0; i < 40; ++i) Flac("t" + std::to_string(i) + ".flac");
  UseMusicFolder();
  Reconcile();
  Restart();
  const std::string bytes = libtest::DamageTrackIndexPages(DbPath());

  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  ASSERT_TRUE(Lib().SetCdDiscName("disc-1", u"Blue Hours")) << Lib().LastError();
  Lib().CheckPagesInBackground();
  WaitIdle();
  EXPECT_TRUE(ztest::ReadFile(DbPath().string() + ".bad") == bytes);
  EXPECT_EQ(Lib().TrackCount(), 40);
}

// A write on a window's thread (one that never waits) while another process holds the library
// locked neither waits nor is lost: the library shows it at once and keeps it, and the worker
// writes it once the lock is free. Every road a window writes by.
TEST_F(WorkerTest, AWriteALockedLibraryRefusesTheWindowIsKeptAndWrittenByTheWorker) {
  const ztest::ScopedSqliteSleepVfs sleeps;  // before the library opens: its waits count here
  const std::u16string track = u"/m/a.mp3";
  const std::string folder = Music().string();
  TrackTags edited;
  AssignSharedText(edited.title, u"Edited");
  struct Case {
    const char* name;
    std::function<bool()> write;
    std::function<bool()> shown;  // the library shows the change while it is locked
    std::string query;            // what the file holds once it is written
    std::string written;
  };
  const Case cases[] = {
      {"rating", [&] { return Lib().SetRating(track, 4); },
       [&] { return Lib().GetRating(track) == 4; }, "SELECT rating FROM tracks", "4"},
      {"tag edit", [&] { return Lib().UpdateTrackTags(track, edited, true, true, false); },
       [&] {
         MediaLibrary::TrackRecord found;
         return Lib().FindTrack(track, found) && SharedTextView(found.tags.title) == u"Edited";
       },
       "SELECT title FROM tracks", "Edited"},
      {"removal", [&] { return Lib().RemoveTrack(track, true); },
       [&] {
         MediaLibrary::TrackRecord found;
         return !Lib().FindTrack(track, found);
       },
       "SELECT COUNT(*) FROM tracks", "0"},
      {"CD disc name", [&] { return Lib().SetCdDiscName("disc-1", u"Live"); },
       [&] {
         std::u16string name;
         return Lib().GetCdDiscName("disc-1", name) && name == u"Live";
       },
       "SELECT value FROM meta WHERE key='cd_disc_name:disc-1'", "Live"},
      {"folder list", [&] { return Lib().ReplaceFolders({{W(Music()), true}}); },
       [&] { return Lib().Folders().size() == 1; }, "SELECT path FROM folders", folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store({libtest::Record(track)});
    const int done = window_->Count(WM_APP_LIBRARY_CHANGED);
    PeerExec("BEGIN IMMEDIATE;");
    {
      const zsqlite::NeverWaitOnThisThread windowThread;
      EXPECT_TRUE(c.write()) << Lib().LastError();
      EXPECT_TRUE(c.shown());
    }
    EXPECT_EQ(sleeps.SleptMs(), 0);
    EXPECT_NE(Query(c.query), c.written);
    PeerExec("COMMIT;");
    // A try that met the lock comes again a second later.
    clock_.AdvanceMs(1000);
    ASSERT_TRUE(window_->WaitForCount(WM_APP_LIBRARY_CHANGED, done + 1));
    EXPECT_EQ(Query(c.query), c.written);
    EXPECT_EQ(sleeps.SleptMs(), 0);  // nor did the worker wait
    EXPECT_TRUE(c.shown());
  }
}

// Changes a lock refused until the window closed (a rating, a tag kept only in the library and a
// folder added in the settings) are not lost: the close keeps them beside the library and the next
// start writes them, once, and the file goes.
TEST_F(WorkerTest, ChangesALockRefusedUntilTheCloseAreWrittenAtTheNextStart) {
  const ztest::ScopedSqliteSleepVfs sleeps;
  ScanTracksAndRestart(2);
  const std::u16string rated = W(Music() / "t0.flac");
  const std::u16string tagged = W(Music() / "t1.flac");
  const std::filesystem::path added = Base().Path() / "more";
  std::filesystem::create_directories(added);
  ASSERT_TRUE(OpenLibrary());
  TrackTags libraryOnly;
  AssignSharedText(libraryOnly.title, u"Library only");
  AssignSharedText(libraryOnly.artist, u"Kit Lane");
  const std::filesystem::path kept = DataDir() / MediaLibrary::kKeptChangesFileName;

  PeerExec("BEGIN IMMEDIATE;");
  {
    const zsqlite::NeverWaitOnThisThread windowThread;
    EXPECT_TRUE(Lib().SetRating(rated, 4));
    EXPECT_TRUE(Lib().UpdateTrackTags(tagged, libraryOnly, true, false, true));
    EXPECT_TRUE(Lib().ReplaceFolders({{W(Music()), true}, {W(added), false}}));
    Lib().StopWorker(true, 2000);  // the window's close, the lock still held
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
  Restart();
  EXPECT_EQ(Query("SELECT rating FROM tracks WHERE filename='t0.flac'"), "0");
  PeerExec("COMMIT;");

  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_EQ(Query("SELECT rating FROM tracks WHERE filename='t0.flac'"), "4");
  EXPECT_EQ(Query("SELECT title || '|' || artist || '|' || session_tags FROM tracks WHERE "
                  "filename='t1.flac'"),
            "Library only|Kit Lane|1");
  EXPECT_EQ(Query("SELECT group_concat(path || ':' || recursive, ',') FROM folders"),
            Music().string() + ":1," + added.string() + ":0");
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_EQ(Lib().GetRating(rated), 4);
  Restart();
  ASSERT_TRUE(OpenLibrary());
  EXPECT_EQ(Count("tracks"), 2);
  EXPECT_EQ(Query("SELECT rating FROM tracks WHERE filename='t0.flac'"), "4");
}

// A library another process holds locked when the program starts is read as it is, with its rows
// and the reason, and keeps a change made meanwhile; the window's look opens it for writing once
// the lock goes, and the change is written.
TEST_F(WorkerTest, ALibraryLockedAtTheStartIsReadAsItIsAndOpenedForWritingOnceTheLockGoes) {
  const ztest::ScopedSqliteSleepVfs sleeps;
  ScanTracksAndRestart(2);
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  const std::u16string rated = W(Music() / "t0.flac");
  PeerExec("BEGIN IMMEDIATE;");
  {
    const zsqlite::NeverWaitOnThisThread windowThread;
    ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
    EXPECT_TRUE(Lib().IsReadOnly());
    EXPECT_STREQ(Lib().ReadOnlyReason(), "error.library.written_elsewhere");
    EXPECT_EQ(Lib().TrackCount(), 2);
    EXPECT_EQ(Lib().Folders().size(), 1u);
    EXPECT_TRUE(Lib().SetRating(rated, 5));
    EXPECT_EQ(Lib().GetRating(rated), 5);
  }
  WaitIdle();  // its try to open for writing met the lock
  EXPECT_TRUE(Lib().IsReadOnly());
  EXPECT_EQ(sleeps.SleptMs(), 0);
  PeerExec("COMMIT;");

  const int done = window_->Count(WM_APP_LIBRARY_CHANGED);
  Lib().TryWritableInBackground();  // the window's look, a second later
  ASSERT_TRUE(window_->WaitForCount(WM_APP_LIBRARY_CHANGED, done + 1));
  WaitIdle();
  EXPECT_FALSE(Lib().IsReadOnly());
  EXPECT_EQ(Lib().ReadOnlyReason(), nullptr);
  EXPECT_EQ(Query("SELECT rating FROM tracks WHERE filename='t0.flac'"), "5");
  EXPECT_EQ(Count("tracks"), 2);
}

}  // namespace
