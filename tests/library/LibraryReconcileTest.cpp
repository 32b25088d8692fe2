// The full reconcile: stubs early, tags read once, nothing read again while unchanged, ratings and
// the user's tags kept, rows of deleted files removed, and folders out of reach left alone.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include "foundation/Localization.h"
#include "foundation/MemPool.h"
#include "lib/text/PathBytes.h"
#include "library/LibrarySql.h"
#include "library/LibraryWorkerFixture.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "support/AudioFixtures.h"
#include "support/FullDiskVfs.h"

namespace library_reconcile_test {

namespace {

namespace fs = std::filesystem;
using libtest::Record;
using libtest::W;
using libtest::WorkerTest;

// Counts the opens of files below a folder while it lives; the scan's readers open from several
// threads.
class OpenCounter {
 public:
  explicit OpenCounter(std::u16string root)
      : root_(std::move(root)), inject_([this](zfs::FsOp op, std::u16string_view path) {
          if (!path.starts_with(root_) || op != zfs::FsOp::Open) return 0;
          std::lock_guard<std::mutex> lock(mutex_);
          ++opens_[std::u16string(path)];
          return 0;
        }) {}
  std::map<std::u16string, int> Opens() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
  }

 private:
  std::u16string root_;
  std::mutex mutex_;
  std::map<std::u16string, int> opens_;
  zfs::ScopedFaultInjector inject_;
};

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
  // The indexes, views and trigger of the library's schema, each with its statement, in the
  // schema's order.
  std::vector<std::string> SchemaEntries() {
    std::vector<std::string> entries;
    zsqlite::Statement s;
    EXPECT_TRUE(s.Prepare(Peer().get(),
                          "SELECT name || ': ' || sql FROM sqlite_schema WHERE type IN ('index', "
                          "'view', 'trigger') AND sql NOT NULL ORDER BY rowid"));
    while (s.Step() == SQLITE_ROW) entries.emplace_back(s.ColumnText(0));
    return entries;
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
  EXPECT_EQ(Lib().Skipped().Count(SkipReason::TooSmall), 200u);
  EXPECT_EQ(Lib().Skipped().Total(), 200u);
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
    EXPECT_EQ(Lib().Skipped().Count(SkipReason::TooSmall), 1u);
    EXPECT_EQ(Lib().Skipped().Count(SkipReason::NoAudio), 1u);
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

// Files and folders whose names are not UTF-8 are scanned like any other: one row each under its
// true name (the path columns hold the name's bytes), kept by the next scan and the one after a
// restart, and a deleted one loses only its own row.
TEST_F(ReconcileTest, NamesThatAreNotUtf8AreRowsWithTheirTrueNames) {
  const std::vector<std::string> names = {"caf\xE9.flac", "\xFF\xFE.flac",   "cut\xE6\xAD.flac",
                                          "d\xE9/x.flac", "d\xE9/\xFF.flac", "caf\xC3\xA9.flac"};
  std::vector<fs::path> paths;
  for (const std::string& name : names) paths.push_back(Flac(name));
  // A library folder whose own path is not UTF-8, beside the music folder.
  const fs::path other = Music().parent_path() / "other\xE9";
  paths.push_back(other / "y.flac");
  ztest::WriteFile(paths.back(), libtest::FlacBytes("y"));
  const std::vector<LibraryFolder> folders = {{W(Music()), true}, {W(other), true}};
  const auto useFolders = [&] { ASSERT_TRUE(Lib().ReplaceFolders(folders)) << Lib().LastError(); };
  useFolders();
  const auto hex = [](std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) out += fmt::format("{:02X}", c);
    return out;
  };
  for (const bool restart : {false, false, true}) {
    SCOPED_TRACE(restart);
    if (restart) {
      Restart();
      Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      // The folder list reads back as it was saved, from the library and from its copy.
      const std::vector<LibraryFolder> stored = Lib().Folders();
      ASSERT_EQ(stored.size(), 2u);
      EXPECT_EQ(stored[1].path, folders[1].path);
      const std::string copy = ztest::ReadFile(DataDir() / "library-folders.json");
      EXPECT_TRUE(IsWellFormedUtf8(copy));
      EXPECT_NE(copy.find("other\\udce9\""), std::string::npos) << copy;
      useFolders();
    }
    Reconcile();
    EXPECT_EQ(Count("tracks"), static_cast<int64_t>(paths.size()));
    EXPECT_TRUE(Lib().SkippedFiles().empty());
    for (const fs::path& path : paths) {
      SCOPED_TRACE(testing::PrintToString(path.native()));
      MediaLibrary::TrackRecord record;
      ASSERT_TRUE(Lib().FindTrack(W(path), record));
      EXPECT_EQ(PathToBytes(record.path), path.native());
      EXPECT_EQ(Count("track_paths WHERE path=CAST(X'" + hex(path.native()) + "' AS TEXT)"), 1);
    }
  }
  fs::remove(paths[0]);
  Reconcile();
  EXPECT_EQ(Count("tracks"), static_cast<int64_t>(paths.size() - 1));
  MediaLibrary::TrackRecord record;
  EXPECT_FALSE(Lib().FindTrack(W(paths[0]), record));
  EXPECT_TRUE(Lib().FindTrack(W(paths[1]), record));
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

// An ID3v2 tag that fills the whole file of size bytes: tags, no audio.
std::string TagOnlyMp3(size_t size) {
  std::string bytes("ID3\x03\x00\x00", 6);
  const size_t body = size - 10;
  for (int shift : {21, 14, 7, 0}) bytes.push_back(static_cast<char>((body >> shift) & 0x7F));
  bytes.append(body, '\0');
  return bytes;
}

// Every audio file the scan leaves out is named with its reason, by the scan that met it and by a
// later one that kept it aside unopened, and the tracks and the skipped files add up to the files
// met.
TEST_F(ReconcileTest, EveryFileTheScanSetsAsideIsNamedWithItsReason) {
  Flac("a.flac");
  Flac("sub/b.flac");
  Flac("small.flac", 1000);
  ztest::WriteFile(Music() / "noise.mp3", std::string(6000, 'x'));
  ztest::WriteFile(Music() / "sub" / "page.flac", "<?xml version='1.0'?>" + std::string(6000, ' '));
  ztest::WriteFile(Music() / "page.mp3", "<!DOCTYPE html><html>" + std::string(6000, ' '));
  ztest::WriteFile(Music() / "tags.mp3", TagOnlyMp3(6000));
  const std::u16string root = W(Music());
  const std::vector<LibrarySkippedFile> expected = {
      {root + u"/noise.mp3", SkipReason::NoAudio},
      {root + u"/page.mp3", SkipReason::OtherFormat},
      {root + u"/small.flac", SkipReason::TooSmall},
      {root + u"/sub/page.flac", SkipReason::OtherFormat},
      {root + u"/tags.mp3", SkipReason::TagsOnly},
  };
  UseMusicFolder();
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again);
    if (again) {
      // A new library given the same folders: what was set aside stays aside, unopened.
      Restart();
      Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      UseMusicFolder();
    }
    Reconcile();
    const std::vector<LibrarySkippedFile> skipped = Lib().SkippedFiles();
    ASSERT_EQ(skipped.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(WideToUtf8(skipped[i].path), WideToUtf8(expected[i].path));
      EXPECT_EQ(skipped[i].reason, expected[i].reason) << WideToUtf8(skipped[i].path);
    }
    const LibrarySkipped counts = Lib().Skipped();
    EXPECT_EQ(counts.Total(), 5u);
    EXPECT_EQ(counts.Count(SkipReason::OtherFormat), 2u);
    EXPECT_EQ(Lib().TrackCount(), 2);
    EXPECT_EQ(counts.found, 7u);
  }
}

// A first scan opens each FLAC file once and reads it once: the playability test and the tag
// reader share the read of its head.
TEST_F(ReconcileTest, AFirstScanOpensAndReadsEachFileOnce) {
  Lib().SetTagReader({});  // the library's own reading
  const fs::path a = Flac("a.flac");
  Flac("sub/b.flac", 20000);
  const std::u16string root = W(Music());
  std::mutex mutex;
  std::map<std::u16string, std::pair<int, int>> touched;  // opens, reads by path
  zfs::ScopedFaultInjector count([&](zfs::FsOp op, std::u16string_view path) {
    if (!path.starts_with(root) || (op != zfs::FsOp::Open && op != zfs::FsOp::Read)) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    auto& [opens, reads] = touched[std::u16string(path)];
    ++(op == zfs::FsOp::Open ? opens : reads);
    return 0;
  });
  UseMusicFolder();
  Reconcile();
  EXPECT_EQ(Lib().TagsRead(), 2u);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(touched.size(), 2u);
  for (const auto& [path, counts] : touched) {
    EXPECT_EQ(counts.first, 1) << WideToUtf8(path);
    EXPECT_EQ(counts.second, 1) << WideToUtf8(path);
  }
  MediaLibrary::TrackRecord record;
  ASSERT_TRUE(Lib().FindTrack(W(a), record));
  EXPECT_EQ(SharedTextView(record.tags.title), u"a");
  EXPECT_EQ(SharedTextView(record.tags.album), u"Blue Hours");
}

// A first scan of more files than one tag reader takes at a time (the readers share them out, and
// two tasks prepare the stub batches): every file is opened once, every row holds its own tags and
// one artist row, and the rows keep the walk's order.
TEST_F(ReconcileTest, AFirstScanSharedOutAmongReadersStoresEveryFileOnceInWalkOrder) {
  Lib().SetTagReader({});  // the library's own reading, on as many readers as it takes
  constexpr int kFolders = 30, kFilesPerFolder = 30;
  std::string walkOrder;
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string folder = fmt::format("f{:02}", f), name = fmt::format("t{:03}", i);
      Flac(folder + "/" + name + ".flac");
      walkOrder += (walkOrder.empty() ? "" : ",") + folder + "/" + name;
    }
  }
  const std::u16string root = W(Music());
  OpenCounter counter(root);
  UseMusicFolder();
  Reconcile();
  constexpr int kFiles = kFolders * kFilesPerFolder;
  EXPECT_EQ(Lib().TagsRead(), static_cast<uint64_t>(kFiles));
  const auto opens = counter.Opens();
  EXPECT_EQ(opens.size(), static_cast<size_t>(kFiles));
  for (const auto& [path, n] : opens) EXPECT_EQ(n, 1) << WideToUtf8(path);
  EXPECT_EQ(Count("tracks WHERE tags_ready=1 AND album='Blue Hours' AND artist='Kit Lane' AND "
                  "filename=title || '.flac'"),
            kFiles);
  EXPECT_EQ(Count("track_artists"), kFiles);
  EXPECT_EQ(
      Query("SELECT group_concat(substr(path, " + std::to_string(WideToUtf8(root).size() + 2) +
            ", 8), ',') FROM (SELECT path FROM track_paths ORDER BY id)"),
      walkOrder);
}

// A file is typed by what its bytes hold, as the tag writer sees it: an MP3 named .flac is an MP3
// track, typed from the scan's open of the file, with the bit-rate class of its frames, and keeps
// that type when its stored row is written again.
TEST_F(ReconcileTest, AnMp3NamedFlacIsStoredAsAnMp3) {
  Lib().SetTagReader({});  // the library's own reading
  Flac("a.flac");
  const fs::path real = ztest::FixturePath(ztest::AudioFixture::Mp3);
  ASSERT_FALSE(real.empty()) << ztest::FixtureError();
  const fs::path named = Music() / "b.flac";
  fs::copy_file(real, named);
  OpenCounter counter(W(Music()));
  UseMusicFolder();
  Reconcile();
  {
    // The type comes with the scan's one open; the tags of a file that is not what its name says
    // come through the general reader, which opens it once more.
    auto opens = counter.Opens();
    EXPECT_EQ(opens[W(Music() / "a.flac")], 1);
    EXPECT_LE(opens[W(named)], 2);
  }
  const auto typeOf = [this](const std::string& name) {
    return Query("SELECT dim_filetype || '|' || dim_bitrate FROM tracks WHERE filename='" + name +
                 "'")
        .value_or("(none)");
  };
  EXPECT_EQ(typeOf("a.flac"), "flac|lossless");
  EXPECT_EQ(typeOf("b.flac").substr(0, 4), "mp3|");
  EXPECT_NE(typeOf("b.flac"), "mp3|lossless");
  // Its bit-rate class comes from its frames, as an MP3's does.
  EXPECT_NE(typeOf("b.flac"), "mp3|");
  // A tag change kept in the library writes the row again from what is stored.
  MediaLibrary::TrackRecord record;
  ASSERT_TRUE(Lib().FindTrack(W(named), record));
  EXPECT_EQ(WideToUtf8(SharedTextView(record.tags.title)), ztest::kFixtureTitle);
  AssignSharedText(record.tags.title, u"Renamed");
  ASSERT_TRUE(Lib().UpdateTrackTags(W(named), record.tags, true, false, true));
  EXPECT_EQ(typeOf("b.flac").substr(0, 4), "mp3|");
  EXPECT_EQ(*Query("SELECT title FROM tracks WHERE filename='b.flac'"), "Renamed");
  // So does a row read again from the file.
  Lib().RefreshTrack(W(named));
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    ASSERT_TRUE(Lib().FlushPending(false));
  }
  EXPECT_EQ(typeOf("b.flac").substr(0, 4), "mp3|");
  EXPECT_EQ(*Query("SELECT title FROM tracks WHERE filename='b.flac'"), ztest::kFixtureTitle);
}

// A scan whose writes the disk refused is kept with the library: a new library object (the next
// run of the program) still says so, tells it once, and forgets it when a scan completes.
TEST_F(ReconcileTest, AScanThatCouldNotBeSavedIsKeptUntilAScanCompletes) {
  constexpr int kFiles = 300;
  constexpr int64_t kFileLimit = 600 * 1024;
  for (int i = 0; i < kFiles; ++i)
    Flac("disc" + std::to_string(i % 10) + "/track" + std::to_string(i) + ".flac");
  std::string failure;
  {
    ztest::ScopedFullDiskVfs full(kFileLimit);
    Restart();  // a connection opened on the disk that fills
    Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
    UseMusicFolder();
    Reconcile();
    ASSERT_GT(full.Refused(), 0);
    failure = Lib().ScanFailure();
    EXPECT_EQ(failure, LocalizeUtf8("error.library.disk_full"));
    EXPECT_EQ(Lib().TakeUntoldScanFailure(), failure);
    Lib().StopWorker(true, MediaLibrary::kNoTimeLimit);
    Restart();
  }
  EXPECT_EQ(Lib().ScanFailure(), failure);
  EXPECT_EQ(Lib().TakeUntoldScanFailure(), failure);
  EXPECT_EQ(Lib().TakeUntoldScanFailure(), "");
  EXPECT_EQ(Lib().ScanFailure(), failure);  // shown until a scan completes
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  UseMusicFolder();
  Reconcile();
  EXPECT_EQ(Lib().ScanFailure(), "");
  EXPECT_EQ(Count("tracks"), kFiles);
  Lib().StopWorker(true, MediaLibrary::kNoTimeLimit);
  Restart();
  EXPECT_EQ(Lib().ScanFailure(), "");
  EXPECT_EQ(Lib().TakeUntoldScanFailure(), "");
}

// A first scan writes its rows without the lookup indexes and ends with every one made again as a
// new library has it, in the same order; a second scan keeps them throughout.
TEST_F(ReconcileTest, AFirstScanBuildsItsLookupIndexesAtItsEnd) {
  ASSERT_TRUE(OpenLibrary());
  const std::vector<std::string> fresh = SchemaEntries();
  ASSERT_EQ(Count("sqlite_schema WHERE type='index' AND name LIKE 'idx_tracks_%'"), 12);
  for (int i = 0; i < 100; ++i)
    Flac("d" + std::to_string(i / 10) + "/t" + std::to_string(i) + ".flac");
  UseMusicFolder();
  std::vector<int64_t> indexesWhileWriting;
  Lib().SetBatchObserver([&](const char*, size_t) {
    indexesWhileWriting.push_back(
        Count("sqlite_schema WHERE type='index' AND name LIKE 'idx_tracks_%'"));
  });
  Reconcile();
  EXPECT_EQ(indexesWhileWriting, (std::vector<int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(SchemaEntries(), fresh);
  EXPECT_EQ(Count("tracks WHERE tags_ready=1"), 100);

  indexesWhileWriting.clear();
  for (int i = 0; i < 10; ++i) Touch(Music() / "d0" / ("t" + std::to_string(i) + ".flac"));
  Reconcile();
  Lib().SetBatchObserver(nullptr);
  ASSERT_FALSE(indexesWhileWriting.empty());
  for (const int64_t n : indexesWhileWriting) EXPECT_EQ(n, 12);
  EXPECT_EQ(SchemaEntries(), fresh);
}

// A first scan stopped midway makes its indexes again as it ends; and when a scan could not (the
// program was killed), the next open makes every missing one.
TEST_F(ReconcileTest, AFirstScanStoppedMidwayLeavesNoIndexMissing) {
  ASSERT_TRUE(OpenLibrary());
  const std::vector<std::string> fresh = SchemaEntries();
  for (int i = 0; i < 20; ++i) Flac("s" + std::to_string(i) + ".flac");
  UseMusicFolder();
  HoldReadsFrom(5);
  Lib().RequestFullRescan();
  ASSERT_TRUE(WaitHeld());
  EXPECT_EQ(Count("sqlite_schema WHERE type='index' AND name LIKE 'idx_tracks_%'"), 0);
  auto stopped = std::async(std::launch::async, [&] { return Lib().StopWorker(true, 100); });
  ASSERT_TRUE(clock_.WaitForSleepers(1));  // the stop waits for the worker on the clock
  Release();
  EXPECT_TRUE(stopped.get());
  EXPECT_EQ(Meta("scan_state"), "running");
  EXPECT_EQ(SchemaEntries(), fresh);

  Restart();
  PeerExec(
      "DROP INDEX idx_tracks_artist; DROP INDEX idx_tracks_user_added; DROP INDEX "
      "idx_track_artists_artist;");
  ASSERT_TRUE(OpenLibrary());
  std::vector<std::string> reopened = SchemaEntries(), expected = fresh;
  std::sort(reopened.begin(), reopened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reopened, expected);
}

// The copy of the folder list beside the library that a full disk refused is written after the
// worker's next task.
TEST_F(ReconcileTest, AFolderListCopyThatCouldNotBeWrittenIsWrittenAfterTheNextTask) {
  const fs::path copy = DataDir() / "library-folders.json";
  Flac("a.flac");
  {
    const zfs::ScopedFaultInjector full([](zfs::FsOp op, std::u16string_view path) {
      const bool write = op == zfs::FsOp::Write || op == zfs::FsOp::Flush;
      return write && path.find(u"library-folders") != std::u16string_view::npos ? ENOSPC : 0;
    });
    UseMusicFolder();
  }
  EXPECT_FALSE(fs::exists(copy));
  Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  Reconcile();
  EXPECT_NE(ztest::ReadFile(copy).find("\"path\": \"" + Music().string() + "\""),
            std::string::npos);
}

}  // namespace

}  // namespace library_reconcile_test
