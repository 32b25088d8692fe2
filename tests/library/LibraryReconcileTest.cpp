// The full reconcile: stubs early, tags read once, nothing read again while unchanged, ratings and
// the user's tags kept, rows of deleted files removed, and folders out of reach left alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "foundation/MemPool.h"
#include "library/LibrarySql.h"
#include "library/LibraryWorkerFixture.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "support/AudioFixtures.h"

namespace library_reconcile_test {

namespace {

namespace fs = std::filesystem;
using libtest::Record;
using libtest::W;
using libtest::WorkerTest;

class ReconcileTest : public WorkerTest {
 protected:
  ReconcileTest() {
    MemPool::Instance().SetLogSinkForTesting([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_ += line + "\n";
    });
  }
  ~ReconcileTest() override { MemPool::Instance().SetLogSinkForTesting(nullptr); }

  std::string TakeLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return std::exchange(log_, {});
  }
  void Touch(const fs::path& p) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(10));
  }

 private:
  std::mutex logMutex_;  // guards log_
  std::string log_;
};

TEST_F(ReconcileTest, AFirstScanWritesStubsEarlyThenReadsEveryTagOnce) {
  for (int i = 0; i < 100; ++i)
    Flac("d" + std::to_string(i / 10) + "/t" + std::to_string(i) + ".flac");
  UseMusicFolder();
  struct Write {
    std::string what;
    size_t rows;
    std::string index, total;
  };
  std::vector<Write> writes;
  Lib().SetBatchObserver([&](const char* what, size_t rows) {
    writes.push_back({what, rows, Meta("scan_index"), Meta("scan_total")});
  });
  Reconcile();
  ASSERT_EQ(writes.size(), 4u);
  const Write expected[] = {
      {"stubs", 8, "8", "8"}, {"stubs", 64, "72", "72"}, {"stubs", 28, "100", "100"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].what, expected[i].what) << i;
    EXPECT_EQ(writes[i].rows, expected[i].rows) << i;
    EXPECT_EQ(writes[i].index, expected[i].index) << i;
    EXPECT_EQ(writes[i].total, expected[i].total) << i;
  }
  EXPECT_EQ(writes[3].what, "tags");
  EXPECT_EQ(writes[3].rows, 100u);
  EXPECT_EQ(reads_, 100);
  EXPECT_EQ(Count("tracks WHERE tags_ready=1 AND title LIKE 't%'"), 100);
  EXPECT_EQ(Meta("scan_state"), "complete");
  EXPECT_EQ(Meta("scan_index"), "<none>");
  const std::string log = TakeLog();
  for (const char* phase :
       {"reconcile_begin", "after_collect", "phase1_stubs_done", "phase2_tags_begin",
        "phase2_tags_end", "reconcile_end", "after_idle_caches"})
    EXPECT_NE(log.find(std::string("[MediaLibScan] phase=") + phase + " "), std::string::npos)
        << phase << "\n"
        << log;
  EXPECT_NE(log.find("phase=after_collect proc_ws="), std::string::npos);
  EXPECT_NE(log.find("collected=100 need_tag=100 pending_batch=0 dir_pool=10 "), std::string::npos)
      << log;

  Lib().SetBatchObserver(nullptr);
  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(Count("tracks"), 100);
  EXPECT_EQ(TakeLog().find("phase2_tags_begin"), std::string::npos);
}

// The tags go on being read while a batch of them is written: the first batch of 400 is written
// while the 401st read is under way, and every file ends up read once and written.
TEST_F(ReconcileTest, TagsAreReadOnWhileABatchIsWritten) {
  constexpr int kFiles = 500;
  for (int i = 0; i < kFiles; ++i)
    Flac("d" + std::to_string(i / 50) + "/t" + std::to_string(i) + ".flac");
  UseMusicFolder();
  HoldReadsFrom(401);
  std::vector<size_t> tagBatches;
  bool readingDuringFirstBatch = false;
  Lib().SetBatchObserver([&](const char* what, size_t rows) {
    if (std::string_view(what) != "tags") return;
    if (tagBatches.empty()) readingDuringFirstBatch = WaitHeld();
    tagBatches.push_back(rows);
    Release();
  });
  Reconcile();
  Lib().SetBatchObserver(nullptr);
  EXPECT_TRUE(readingDuringFirstBatch);
  EXPECT_EQ(tagBatches, (std::vector<size_t>{400, 100}));
  EXPECT_EQ(reads_, kFiles);
  EXPECT_EQ(Count("tracks WHERE tags_ready=1 AND title LIKE 't%'"), kFiles);
  EXPECT_EQ(Meta("scan_state"), "complete");
}

// Counts the runs of one statement on the connections opened while it lives.
class StatementTally {
 public:
  explicit StatementTally(const char* sql) {
    text_ = sql;
    count_ = 0;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install));
  }
  ~StatementTally() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install));
    text_ = nullptr;
  }
  StatementTally(const StatementTally&) = delete;
  StatementTally& operator=(const StatementTally&) = delete;
  int Count() const { return count_; }

 private:
  static int Install(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &OnStatement, nullptr);
    return SQLITE_OK;
  }
  static int OnStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    const char* text = text_;
    if (text && sql && std::strcmp(sql, text) == 0) ++count_;
    return 0;
  }
  static inline std::atomic<const char*> text_{nullptr};
  static inline std::atomic<int> count_{0};
};

// A first scan keeps the track count as its batches are written, without counting the whole
// table again after each batch.
TEST_F(ReconcileTest, AFirstScanKeepsItsTrackCountWithoutCountingTheTableAfterEachBatch) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    Flac("d" + std::to_string(i / 50) + "/t" + std::to_string(i) + ".flac");
  const StatementTally counts(libsql::kCountTracks);
  UseMusicFolder();
  struct Seen {
    int64_t trackCount;
    size_t written;
  };
  std::vector<Seen> seen;
  size_t stubs = 0;
  Lib().SetBatchObserver([&](const char* what, size_t rows) {
    if (std::string_view(what) == "stubs") stubs += rows;
    seen.push_back({Lib().TrackCount(), stubs});
  });
  Reconcile();
  Lib().SetBatchObserver(nullptr);
  ASSERT_GE(seen.size(), 5u);
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].trackCount, static_cast<int64_t>(seen[i].written)) << i;
  EXPECT_EQ(Lib().TrackCount(), kFiles);
  EXPECT_EQ(Count("tracks"), kFiles);
  // The open counts the stored rows once, and the end of the reconcile once.
  EXPECT_GE(counts.Count(), 1);
  EXPECT_LE(counts.Count(), 2);
}

// Past the spacing of the library's progress messages.
constexpr int64_t kProgressSpacingMs = 1000;

// What each progress message reports, read as it is posted (as a window would show it); the
// clock moves on past the messages' spacing, so none is held back.
class ProgressTap final : public MessageTarget {
 public:
  ProgressTap(MediaLibrary& lib, std::shared_ptr<MessageTarget> next, zsys::VirtualClock& clock)
      : lib_(lib), next_(std::move(next)), clock_(clock) {}
  void Post(uint32_t message, uint64_t wParam, int64_t lParam) override {
    if (message == WM_APP_LIBRARY_PROGRESS) {
      const LibraryProgress& p = lib_.Progress();
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back({p.indeterminate.load(), p.done.load(), p.total.load()});
      clock_.AdvanceMs(kProgressSpacingMs);
    }
    next_->Post(message, wParam, lParam);
  }
  struct Seen {
    bool walking;
    uint64_t done, total;
  };
  std::mutex mutex;  // guards seen
  std::vector<Seen> seen;

 private:
  MediaLibrary& lib_;
  std::shared_ptr<MessageTarget> next_;
  zsys::VirtualClock& clock_;
};

// The progress has one counter per phase (the files found while walking, then the tags read of
// those to read), and the files set aside are counted by reason.
TEST_F(ReconcileTest, ProgressCountsOneThingPerPhaseAndSkippedFilesAreCounted) {
  // Each folder holds twice as many files too small to be tracks beside its tracks.
  for (int i = 0; i < 100; ++i) {
    const std::string folder = "d" + std::to_string(i / 10) + "/";
    Flac(folder + "t" + std::to_string(i) + ".flac");
    for (int j = 0; j < 2; ++j)
      Flac(folder + "small" + std::to_string(i) + "-" + std::to_string(j) + ".flac", 3000);
  }
  UseMusicFolder();
  auto tap = std::make_shared<ProgressTap>(Lib(), window_, clock_);
  Lib().SetNotifyWindow(tap, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  Reconcile();
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  std::lock_guard<std::mutex> lock(tap->mutex);
  const std::vector<ProgressTap::Seen>& seen = tap->seen;
  ASSERT_GE(seen.size(), 3u);
  uint64_t found = 0;
  for (const ProgressTap::Seen& s : seen) {
    if (!s.walking) {
      if (s.total == 0) {
        EXPECT_EQ(s.done, 0u);  // before the walk
      } else {
        EXPECT_EQ(s.total, 100u);  // the tags to read
        EXPECT_LE(s.done, s.total);
      }
      continue;
    }
    EXPECT_EQ(s.total, 0u);
    EXPECT_GE(s.done, found) << "the files-found counter went back";
    found = s.done;
  }
  EXPECT_EQ(Lib().TrackCount(), 100);
  EXPECT_EQ(Lib().Skipped().tooSmall, 200u);
  EXPECT_EQ(Lib().Skipped().unnamable, 0u);
}

// A second run of the program given the same folders: nothing unchanged is read again, whatever
// the tags hold (no album, an album named like its folder, no bit rate).
TEST_F(ReconcileTest, ASecondRunWithTheSameFoldersReadsNoTag) {
  Flac("a.flac");
  ztest::WriteFile(Music() / "music" / "b.flac", libtest::FlacBytes("b", 6000, "music"));
  ztest::WriteFile(Music() / "c.flac", libtest::FlacBytes("c", 6000, ""));
  // An untagged FLAC file: its read finds nothing.
  ztest::WriteFile(Music() / "untagged.flac",
                   tagtest::FlacFile({{0, tagtest::StreamInfoBody()}, {1, std::string(6000, '\0')}},
                                     tagtest::FlacAudio()));
  // Real Vorbis and Opus files: FFmpeg's probe gives them no bit rate.
  for (auto [fixture, name] : {std::pair{ztest::AudioFixture::Opus, "d.opus"},
                               std::pair{ztest::AudioFixture::Vorbis, "e.ogg"}}) {
    const fs::path real = ztest::FixturePath(fixture);
    ASSERT_FALSE(real.empty()) << ztest::FixtureError();
    fs::copy_file(real, Music() / name);
  }
  UseMusicFolder();
  Reconcile();
  const int64_t rows = Count("tracks");
  ASSERT_EQ(rows, 6) << *Query("SELECT group_concat(path) FROM track_paths");
  Restart();
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  Lib().SetTagReader([this](std::u16string_view path, TrackTags& tags) {
    ++reads_;
    return ReadFileTags(path, tags, nullptr, false);
  });
  reads_ = 0;
  UseMusicFolder();
  Reconcile();
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(Count("tracks"), rows);
}

// An unchanged library is rescanned from its folder listings alone: no file below it is opened or
// read, whatever the files hold (tags, none, an album named like its folder, no audio at all, too
// few bytes), by the library that scanned it and by a new one given the same folders.
TEST_F(ReconcileTest, AnUnchangedRescanOpensNoFile) {
  Flac("a.flac");
  Flac("sub/b.flac");
  ztest::WriteFile(Music() / "music" / "c.flac", libtest::FlacBytes("c", 6000, "music"));
  ztest::WriteFile(Music() / "untagged.flac",
                   tagtest::FlacFile({{0, tagtest::StreamInfoBody()}, {1, std::string(6000, '\0')}},
                                     tagtest::FlacAudio()));
  ztest::WriteFile(Music() / "noise.mp3", std::string(6000, 'x'));
  Flac("small.flac", 1000);
  UseMusicFolder();
  Reconcile();
  ASSERT_EQ(Count("tracks"), 4);
  ASSERT_EQ(Count("skipped_audio"), 2);

  const std::u16string root = W(Music());
  std::atomic<int> touched{0};
  zfs::ScopedFaultInjector count([&](zfs::FsOp op, std::u16string_view path) {
    if ((op == zfs::FsOp::Open || op == zfs::FsOp::Read) && path.starts_with(root)) ++touched;
    return 0;
  });
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted);
    if (restarted) {
      Restart();
      Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      Lib().SetTagReader([this](std::u16string_view path, TrackTags& tags) {
        ++reads_;
        return ReadFileTags(path, tags, nullptr, false);
      });
      UseMusicFolder();
    }
    reads_ = 0;
    touched = 0;
    Reconcile();
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(reads_, 0);
    EXPECT_EQ(Count("tracks"), 4);
    EXPECT_EQ(Count("skipped_audio"), 2);
    EXPECT_EQ(Lib().Skipped().tooSmall, 1u);
  }
}

// The common layout Artist/Album/NN Title.flac, whose album tag is its folder's name: a rescan
// reads no tag again, while a row stored by the older rule (album kept out of its category) is
// read once more to take its category, and then no more.
TEST_F(ReconcileTest, AlbumsNamedLikeTheirFoldersAreReadOnceAndNotAgainAtEachRescan) {
  for (const char* name : {"01 Intro.flac", "02 Tide.flac"})
    ztest::WriteFile(Music() / "Sea Band" / "Blue Note" / name,
                     libtest::FlacBytes(name, 6000, "Blue Note"));
  UseMusicFolder();
  Reconcile();
  ASSERT_EQ(Count("tracks"), 2);
  EXPECT_EQ(*Query("SELECT group_concat(DISTINCT dim_album) FROM tracks"), "blue note");

  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 0);

  PeerExec("UPDATE tracks SET dim_album='';");
  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(*Query("SELECT group_concat(DISTINCT dim_album) FROM tracks"), "blue note");
  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 0);
}

// A rescan lists each folder once: the rows of the files its walk met are not looked for again,
// while a user's row outside the folders whose file is gone still goes. A name holding a
// backslash keeps its stored state like any other.
TEST_F(ReconcileTest, ARescanListsEachFolderOnceAndStillDropsGoneRowsOutsideIt) {
  Flac("a.flac");
  Flac("sub/b.flac");
  Flac("back\\slash.flac");
  const fs::path outside = Base().Path() / "elsewhere" / "o.flac";
  ztest::WriteFile(outside, libtest::FlacBytes("o"));
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(Lib().SetRating(W(outside), 3));  // a user-added row
  ASSERT_EQ(Count("tracks"), 4);
  fs::remove(outside);

  std::mutex mutex;
  std::map<std::u16string, int> listed;
  zfs::ScopedFaultInjector count([&](zfs::FsOp op, std::u16string_view path) {
    if (op == zfs::FsOp::List) {
      std::lock_guard<std::mutex> lock(mutex);
      ++listed[std::u16string(path)];
    }
    return 0;
  });
  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(Count("tracks"), 3);
  EXPECT_EQ(Count("tracks WHERE filename='o.flac'"), 0);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(listed.count(W(Music())), 1u);
  for (const auto& [path, times] : listed) EXPECT_EQ(times, 1) << WideToUtf8(path);
}

TEST_F(ReconcileTest, TouchedFilesAreReadAgainKeepingRatingsAndTheUsersTagsStay) {
  const fs::path rated = Flac("rated.flac");
  const fs::path edited = Flac("edited.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_TRUE(Lib().SetRating(W(rated), 4));
  TrackTags tags;
  AssignSharedText(tags.title, u"My Title");
  ASSERT_TRUE(Lib().UpdateTrackTags(W(edited), tags, true, false, true));
  Touch(rated);
  Touch(edited);
  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(Query("SELECT rating || tags_ready FROM tracks WHERE filename='rated.flac'"), "41");
  EXPECT_EQ(Query("SELECT title FROM tracks WHERE filename='edited.flac'"), "My Title");
}

// The stored states the tag reader reads ahead, many directories at once, stay with their own
// directory: files of the same names in thirty folders each keep their folder's rating.
TEST_F(ReconcileTest, RatingsStayWithTheirFolderWhenManyFoldersAreReadAgain) {
  constexpr int kFolders = 30;
  std::vector<fs::path> files;
  for (int i = 0; i < kFolders; ++i)
    for (const char* name : {"a.flac", "b.flac"})
      files.push_back(Flac("d" + std::to_string(i) + "/" + name));
  UseMusicFolder();
  Reconcile();
  for (int i = 0; i < kFolders; ++i) ASSERT_TRUE(Lib().SetRating(W(files[2 * i]), i % 5 + 1));
  for (const fs::path& file : files) Touch(file);
  reads_ = 0;
  Reconcile();
  EXPECT_EQ(reads_, 2 * kFolders);
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "d" + std::to_string(i);
    EXPECT_EQ(Lib().GetRating(W(files[2 * i])), i % 5 + 1) << folder;
    EXPECT_EQ(Lib().GetRating(W(files[2 * i + 1])), 0) << folder;
  }
}

TEST_F(ReconcileTest, RowsOfDeletedFilesGoAndOtherRowsStay) {
  const fs::path a = Flac("a.flac");
  const fs::path b = Flac("sub/b.flac");
  Flac("c.flac");
  const fs::path outside = Base().Path() / "elsewhere" / "o.flac";
  ztest::WriteFile(outside, libtest::FlacBytes("o"));
  UseMusicFolder();
  Reconcile();
  Store({Record(u"zip-audio://" + W(Base().Path()) + u"/x.zip|a.flac"),
         Record(u"cd-disc://0123abcd/1")});
  ASSERT_TRUE(Lib().SetRating(W(outside), 3));  // a user-added row
  fs::remove(a);
  fs::remove(b);
  Reconcile();
  EXPECT_EQ(Count("tracks"), 4);
  EXPECT_EQ(Count("tracks WHERE filename IN ('a.flac','b.flac')"), 0);
  EXPECT_EQ(Meta("scan_state"), "complete");

  // Without folders the scanned rows go; user rows and archive and CD rows stay.
  ASSERT_TRUE(Lib().ReplaceFolders({}));
  Reconcile();
  EXPECT_EQ(Count("tracks"), 3);
  EXPECT_EQ(Count("tracks WHERE filename='c.flac'"), 0);
  EXPECT_EQ(Meta("scan_state"), "complete");
}

// An unplugged disk, a folder that refuses to be listed and a mount point left empty look like
// deleted files; none of them may cost rows, ratings or skipped rows.
TEST_F(ReconcileTest, FoldersOutOfReachKeepEveryRowThroughReconcilesAndRescans) {
  enum class Fault { Removed, Unlistable, LeftEmpty };
  for (const Fault fault : {Fault::Removed, Fault::Unlistable, Fault::LeftEmpty}) {
    SCOPED_TRACE(static_cast<int>(fault));
    fs::remove_all(Music());
    const fs::path a = Flac("a.flac");
    Flac("sub/b.flac");
    Flac("small.flac", 1000);
    UseMusicFolder();
    {
      // The root is a mount point while this scan runs (the disk is in).
      zfs::FakeVolumes volumes;
      volumes.AddRule({.prefix = W(Music()), .exists = true, .isDirectory = true});
      zfs::Volumes::SetInstance(&volumes);
      Reconcile();
      zfs::Volumes::SetInstance(nullptr);
    }
    ASSERT_EQ(Count("tracks"), 2);
    ASSERT_TRUE(Lib().SetRating(W(a), 5));
    ASSERT_TRUE(Lib().Persist());

    const std::u16string root = W(Music());
    std::optional<zfs::ScopedFaultInjector> unlistable;
    switch (fault) {
      case Fault::Removed:
        fs::remove_all(Music());
        break;
      case Fault::Unlistable:
        unlistable.emplace([root](zfs::FsOp op, std::u16string_view path) {
          return op == zfs::FsOp::List && path.starts_with(root) ? EACCES : 0;
        });
        break;
      case Fault::LeftEmpty:
        for (const auto& entry : fs::directory_iterator(Music())) fs::remove_all(entry.path());
        break;
    }
    Reconcile();
    Lib().EnqueueTask(LibraryTask{LibraryTaskKind::FolderRescan, root, true, clock_.NowNs()});
    WaitIdle();
    Lib().RemovePaths({W(a)});
    EXPECT_EQ(Count("tracks"), 2);
    EXPECT_EQ(Query("SELECT rating FROM tracks WHERE filename='a.flac'"), "5");
    EXPECT_EQ(Count("skipped_audio"), 1);
    EXPECT_EQ(Meta("scan_state"), "complete");
    EXPECT_TRUE(Lib().WatchFailed());
  }
}

// On Linux names that differ only in letter case are two files: two rows, and either one's
// deletion leaves the other's row.
TEST_F(ReconcileTest, CaseVariantNamesAreTwoRowsThatSurviveEachOthersDeletion) {
  const fs::path upper = Flac("Song.flac");
  const fs::path lower = Flac("song.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_EQ(Count("tracks"), 2);
  fs::remove(lower);
  Lib().RemovePaths({W(lower)});
  ASSERT_TRUE(Lib().Persist());
  EXPECT_EQ(Count("tracks"), 1);
  Reconcile();
  EXPECT_EQ(Count("tracks WHERE filename='Song.flac'"), 1);
  EXPECT_EQ(Count("tracks"), 1);
  MediaLibrary::TrackRecord r;
  EXPECT_TRUE(Lib().FindTrack(W(upper), r));
  EXPECT_FALSE(Lib().FindTrack(W(lower), r));
}

// A plain folder the user emptied is no unplugged disk: its rows go.
TEST_F(ReconcileTest, EmptiedPlainFolderLosesItsRows) {
  Flac("a.flac");
  Flac("sub/b.flac");
  UseMusicFolder();
  Reconcile();
  ASSERT_EQ(Count("tracks"), 2);
  for (const auto& entry : fs::directory_iterator(Music())) fs::remove_all(entry.path());
  Reconcile();
  EXPECT_EQ(Count("tracks"), 0);
  EXPECT_FALSE(Lib().WatchFailed());
}

}  // namespace

}  // namespace library_reconcile_test
