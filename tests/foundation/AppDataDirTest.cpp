/*
 * Checks where the data and logs folders are placed, how legacy folders and logs are moved in,
 * which logs pruning deletes, and when wiping the data folder succeeds or refuses. The fixture
 * points LOCALAPPDATA at a temporary folder and resets the process-wide state around each test, so
 * the real user folders stay out of play. Tests then build files under that base, call the
 * functions and look at what is left on disk. Injected file system errors and a virtual clock
 * stand in for busy files and real waiting.
 */
#include "foundation/AppDataDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/DopDiagLog.h"
#include "foundation/MemPool.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPoolLog.h"
#include "foundation/UiStall.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/FileLock.h"
#include "platform/sys/Clock.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

class AppDataDirTest : public ::testing::Test {
 protected:
  // The state is process-wide and holds things done once, such as the migration. Without a reset
  // on both sides, one test's run would decide what the next one sees.
  void SetUp() override { ResetAppDataStateForTesting(); }
  void TearDown() override { ResetAppDataStateForTesting(); }

  fs::path Product() const { return base_ / "Zelvo Music Suite"; }
  static void Touch(const fs::path& p, const std::string& text = "x") { ztest::WriteFile(p, text); }

  // Must stay declared before env_, whose initializer reads its path. Members are destroyed in
  // reverse, so the variable's override also ends before the folder object does.
  ztest::TempDir base_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", base_.Str().c_str()};
};

TEST_F(AppDataDirTest, DataAndLogsFoldersAreMadeInsideTheBase) {
  // Passing false only works out the path, which is why the folder must still be missing on the
  // next line. The default argument creates it.
  EXPECT_EQ(GetAppDataDir(false), Utf8ToWide(Product().string()));
  EXPECT_FALSE(fs::exists(Product()));
  EXPECT_EQ(GetAppDataDir(), Utf8ToWide(Product().string()));
  EXPECT_TRUE(fs::is_directory(Product()));
  EXPECT_EQ(GetLogsDir(), Utf8ToWide((Product() / "logs").string()));
  EXPECT_TRUE(fs::is_directory(Product() / "logs"));
}

TEST_F(AppDataDirTest, BaseFallsBackToXdgThenHome) {
  ztest::TempDir other;
  {
    // A null value means the variable is unset. The fixture has set LOCALAPPDATA, which wins over
    // the others, so it must be hidden before a fallback can show.
    ztest::ScopedEnv noLocal("LOCALAPPDATA", nullptr);
    ztest::ScopedEnv xdg("XDG_DATA_HOME", other.Str().c_str());
    EXPECT_EQ(GetLocalAppDataEnv(), Utf8ToWide(other.Str()));
  }
  {
    ztest::ScopedEnv noLocal("LOCALAPPDATA", nullptr);
    ztest::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ztest::ScopedEnv home("HOME", other.Str().c_str());
    EXPECT_EQ(GetLocalAppDataEnv(), Utf8ToWide(other.Str() + "/.local/share"));
  }
}

// A base whose path is not UTF-8 (each variable in turn) is used as it is, never a sibling whose
// name a decoder made.
TEST_F(AppDataDirTest, ABaseThatIsNotUtf8IsUsedAsItIs) {
  // The byte E9 would open a three-byte UTF-8 sequence, but a plain letter follows, so the name is
  // not valid UTF-8. The literal is split because "e" is a hex digit and would otherwise be read
  // as part of the escape.
  const fs::path raw = base_.Path() /
                       "donn\xE9"
                       "es";
  struct Case {
    const char* local;
    const char* xdg;
    const char* home;
    fs::path base;
  };
  const Case kCases[] = {
      {raw.c_str(), nullptr, nullptr, raw},
      {nullptr, raw.c_str(), nullptr, raw},
      {nullptr, nullptr, raw.c_str(), raw / ".local" / "share"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.base.string());
    // Every case starts from fresh state, so a result kept from the case before cannot answer for
    // this one.
    ResetAppDataStateForTesting();
    ztest::ScopedEnv local("LOCALAPPDATA", c.local);
    ztest::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ztest::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(PathToBytes(GetLocalAppDataEnv()), c.base.native());
    EXPECT_EQ(PathToBytes(GetAppDataDir()), (c.base / "Zelvo Music Suite").native());
    EXPECT_TRUE(fs::is_directory(c.base / "Zelvo Music Suite"));
    EXPECT_EQ(PathToBytes(GetLogsDir()), (c.base / "Zelvo Music Suite" / "logs").native());
  }
  // Nothing else was made beside it.
  size_t entries = 0;
  // All three cases share the same raw folder, so one entry is right. A folder made under a
  // decoded spelling of the name would be a second one.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(base_.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A second caller (about to prune the logs folder) returns only once the first has moved every
// legacy log.
TEST_F(AppDataDirTest, LaterCallersWaitUntilTheLegacyLogsHaveMoved) {
  zsys::VirtualClock clock;
  zsys::ScopedClock useClock(clock);
  const fs::path legacy = base_ / "program" / "logs";
  Touch(legacy / "a.log", "first");
  Touch(legacy / "b.log", "second");
  SetLegacyLogsFolderForTesting(Utf8ToWide(legacy.string()));

  std::mutex m;
  std::condition_variable cv;
  bool moving = false, release = false;
  // Stops the first caller in the middle of its work, at the rename of a.log. Returning 0 lets the
  // operation go on. The wait gives up the mutex, so the test thread can set release, and the
  // ten-second limit keeps a failed test from hanging here.
  zfs::ScopedFaultInjector hold([&](zfs::FsOp op, std::u16string_view path) {
    if (op == zfs::FsOp::Rename && path.ends_with(u"a.log")) {
      std::unique_lock lock(m);
      moving = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    }
    return 0;
  });
  std::thread first([] { MigrateLegacyLogsOnce(); });
  {
    std::unique_lock lock(m);
    // The second thread may start only once the first is known to be inside the move; otherwise
    // the second could become the one that migrates.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return moving; }));
  }
  std::atomic<bool> secondReturned{false};
  std::thread second([&] {
    MigrateLegacyLogsOnce();
    secondReturned = true;
  });
  // Seeing a sleeper on the virtual clock proves that the second thread has reached its wait.
  // Without this, the flag below could be false merely because the thread had not run yet.
  EXPECT_TRUE(clock.WaitForSleepers(1));  // the second caller waits for the move
  EXPECT_FALSE(secondReturned.load());
  {
    // Set under the mutex so that the change cannot fall between the waiter's check of the flag
    // and its going to sleep, where the notification would be lost.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  second.join();
  EXPECT_EQ(ztest::ReadFile(Product() / "logs" / "a.log"), "first");
  EXPECT_EQ(ztest::ReadFile(Product() / "logs" / "b.log"), "second");
  EXPECT_FALSE(fs::exists(legacy / "a.log"));
}

TEST_F(AppDataDirTest, LegacyFolderMigration) {
  struct Case {
    const char* name;
    bool productExists;
    bool productHasContent;
    const char* expectMovedFrom;  // nullptr: nothing moves
  };
  const Case cases[] = {
      {"both legacy, no product", false, false, "Zelvo Audio Player"},
      {"empty product", true, false, "Zelvo Audio Player"},
      {"product with content", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own base, which overrides the fixture's variable. The reset comes after
    // that, so the once-only migration can run again for the new base.
    ztest::TempDir base;
    ztest::ScopedEnv env("LOCALAPPDATA", base.Str().c_str());
    ResetAppDataStateForTesting();
    // Both legacy folders hold a file of the same name with different text, so the text found in
    // the product folder tells which one was moved.
    Touch(base / "Zelvo Audio Player" / "settings.json", "new-legacy");
    Touch(base / "zlvPlayer" / "settings.json", "old-legacy");
    const fs::path product = base / "Zelvo Music Suite";
    if (c.productExists) fs::create_directories(product);
    if (c.productHasContent) Touch(product / "keep.txt");

    GetAppDataDir();
    GetAppDataDir();  // the migration runs once
    // The older folder stays put in every case: when both exist, at most the newer one is moved,
    // and the second call does not fetch the other.
    EXPECT_TRUE(fs::exists(base / "zlvPlayer"));
    if (c.expectMovedFrom) {
      EXPECT_FALSE(fs::exists(base / c.expectMovedFrom));
      EXPECT_EQ(ztest::ReadFile(product / "settings.json"), "new-legacy");
    } else {
      EXPECT_TRUE(fs::exists(base / "Zelvo Audio Player"));
      EXPECT_TRUE(fs::exists(product / "keep.txt"));
      EXPECT_FALSE(fs::exists(product / "settings.json"));
    }
  }
}

TEST_F(AppDataDirTest, OnlyTheOlderLegacyFolderMovesWhenItIsTheOnlyOne) {
  Touch(base_ / "zlvPlayer" / "a.txt");
  GetAppDataDir();
  EXPECT_TRUE(fs::exists(Product() / "a.txt"));
  EXPECT_FALSE(fs::exists(base_ / "zlvPlayer"));
}

// Asking for the data folder also clears away what an earlier wipe renamed aside. A leftover is a
// folder named after the product or a legacy folder plus the ".wipe-" suffix, and it goes with all
// its contents.
TEST_F(AppDataDirTest, WipeLeftoversAreRemovedOthersStay) {
  Touch(base_ / "Zelvo Music Suite.wipe-4242" / "deep" / "f.bin");
  fs::create_directories(base_ / "zlvPlayer.wipe-7");
  fs::create_directories(base_ / "OtherApp.wipe-1");
  Touch(base_ / "Zelvo.wipe-file");  // a file, not a folder
  GetAppDataDir();
  EXPECT_FALSE(fs::exists(base_ / "Zelvo Music Suite.wipe-4242"));
  EXPECT_FALSE(fs::exists(base_ / "zlvPlayer.wipe-7"));
  EXPECT_TRUE(fs::exists(base_ / "OtherApp.wipe-1"));
  EXPECT_TRUE(fs::exists(base_ / "Zelvo.wipe-file"));
}

// Creates a sparse log file of the given size, written secondsAgo seconds ago.
void MakeLog(const fs::path& p, uint64_t size, int secondsAgo) {
  ztest::WriteFile(p, "");
  fs::resize_file(p, size);
  // The time is set last because creating and resizing the file both update it.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST_F(AppDataDirTest, PruneLogsCases) {
  struct File {
    const char* name;
    uint64_t size;
    int secondsAgo;
    bool kept;
    bool survives;
    bool written = false;  // another process holds it open for writing
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    bool keptThroughLink = false;  // the kept path is spelled through a link to the folder
  };
  // Logs are taken from newest to oldest. One over 16 MiB goes, and so does one that would lift
  // the running total over 64 MiB, without ending the walk: four of 15 make 60, a fifth would make
  // 75 and is deleted, then 3 makes 63 and stays. Kept and open logs escape both limits but count
  // when reached: 20 + 15 + 15 = 50, so another 15 is too much. Counting old-live.log up front
  // would wrongly cost q.log its place.
  const Case cases[] = {
      {"over 16 MiB deleted",
       {{"a.log", 10 * kMiB, 30, false, true},
        {"b.log", 20 * kMiB, 20, false, false},
        {"c.log", 40 * kMiB, 10, false, false}}},
      {"64 MiB total, older small file still fits",
       {{"1.log", 15 * kMiB, 10, false, true},
        {"2.log", 15 * kMiB, 20, false, true},
        {"3.log", 15 * kMiB, 30, false, true},
        {"4.log", 15 * kMiB, 40, false, true},
        {"5.log", 15 * kMiB, 50, false, false},
        {"6.log", 3 * kMiB, 60, false, true}}},
      {"exactly 16 MiB kept", {{"x.log", 16 * kMiB, 10, false, true}}},
      {"kept file survives and counts",
       {{"kept.log", 20 * kMiB, 5, true, true},
        {"p.log", 15 * kMiB, 10, false, true},
        {"q.log", 15 * kMiB, 20, false, true},
        {"r.log", 15 * kMiB, 30, false, false}}},
      {"kept file named through a link to the folder",
       {{"kept.log", 20 * kMiB, 5, true, true},
        {"p.log", 15 * kMiB, 10, false, true},
        {"q.log", 15 * kMiB, 20, false, true},
        {"r.log", 15 * kMiB, 30, false, false}},
       true},
      {"logs other processes still write survive and count",
       {{"live.log", 20 * kMiB, 5, false, true, true},
        {"p.log", 15 * kMiB, 10, false, true},
        {"q.log", 15 * kMiB, 20, false, true},
        {"r.log", 15 * kMiB, 30, false, false},
        {"old-live.log", 20 * kMiB, 40, false, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path logs = Product() / "logs";
    fs::remove_all(logs);
    fs::create_directories(logs);
    const fs::path link = base_ / "logs-link";
    // Removes the link itself, not the folder it points to. In the first case there is no link
    // yet, and remove then just returns false.
    fs::remove(link);
    fs::create_directory_symlink(logs, link);
    std::vector<std::u16string> keep;
    for (const File& f : c.files) {
      MakeLog(logs / f.name, f.size, f.secondsAgo);
      // Through the link the path's text differs from the one found in the folder. A plain text
      // comparison would miss it, and the 20 MiB file would be deleted as too big.
      if (f.kept) keep.push_back(Utf8ToWide(((c.keptThroughLink ? link : logs) / f.name).string()));
    }
    keep.push_back(u"");  // empty entries are skipped
    // A held lock plays the part of another writer. The vector keeps the locks alive through the
    // pruning and the checks, and drops them before the next case clears the folder.
    std::vector<std::unique_ptr<zfs::FileLock>> writers;
    for (const File& f : c.files) {
      if (!f.written) continue;
      writers.push_back(std::make_unique<zfs::FileLock>());
      ASSERT_TRUE(writers.back()->TryLock(Utf8ToWide((logs / f.name).string())));
    }
    PruneLogs(keep, keep.size());
    for (const File& f : c.files) EXPECT_EQ(fs::exists(logs / f.name), f.survives) << f.name;
  }
}

TEST_F(AppDataDirTest, DisabledFileLoggingLeavesNoFileOrFolder) {
  // The loggers are singletons that earlier tests may have used, so they are reset or stopped
  // before logging is turned off.
  DopDiagLog::Instance().ResetForTesting();
  ThreadPoolLog::Instance().ResetForTesting();
  RuntimeLog::Instance().Stop();
  DisableFileLogging();
  EXPECT_TRUE(IsFileLoggingDisabled());
  EXPECT_FALSE(RuntimeLog::Instance().Start());
  DopDiagLog::Instance().Printf("x=%d", 1);
  ThreadPoolLog::Instance().WriteLine("line");
  UiStallLog::Write("SLOW 1ms tag=x thr=1ms tid=1");
  MemPool pool;
  pool.WriteLog("[MemPool] line");
  // The base itself must be empty: even the product folder, which the logs folder would need, may
  // not appear.
  EXPECT_TRUE(fs::is_empty(base_.Path()));
}

TEST_F(AppDataDirTest, WipeRemovesDataAndLegacyFolders) {
  GetAppDataDir();
  for (const char* f : {"media-library.db", "media-library.db-wal", "cover_catalog.db", "x.json"})
    Touch(Product() / f);
  Touch(Product() / "logs" / "runtime-1.log");
  Touch(Product() / "covers" / "a" / "b.jpg");
  Touch(base_ / "zlvPlayer" / "old.json");
  fs::create_directories(base_ / "Zelvo Music Suite.wipe-99");
  // A marker text, to show that success leaves the caller's string alone.
  std::string error = "untouched";
  EXPECT_TRUE(WipeDataDirectory(&error));
  EXPECT_EQ(error, "untouched");
  EXPECT_FALSE(fs::exists(Product()));
  EXPECT_FALSE(fs::exists(base_ / "zlvPlayer"));
  EXPECT_FALSE(fs::exists(base_ / "Zelvo Music Suite.wipe-99"));
  EXPECT_TRUE(WipeDataDirectory(&error));  // already gone counts as wiped
}

// With the first two variables hidden, the base depends on HOME alone. Unset, the root and a
// relative path must each be refused with the same message.
TEST_F(AppDataDirTest, WipeRefusesWithoutAUsableBase) {
  struct Case {
    const char* home;
  };
  const Case cases[] = {{nullptr}, {"/"}, {"relative/home"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    ztest::ScopedEnv noLocal("LOCALAPPDATA", nullptr);
    ztest::ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ztest::ScopedEnv home("HOME", c.home);
    std::string error;
    EXPECT_FALSE(WipeDataDirectory(&error));
    EXPECT_EQ(error, "refusing to wipe unexpected data directory");
  }
}

TEST_F(AppDataDirTest, WipeRefusesTheHomeFolder) {
  GetAppDataDir();
  Touch(Product() / "precious.txt");
  // LOCALAPPDATA still leads to the same product folder, so the folder to wipe is now the home
  // folder itself. HOME changes only after the folder and its file are made.
  ztest::ScopedEnv home("HOME", Product().string().c_str());
  std::string error;
  EXPECT_FALSE(WipeDataDirectory(&error));
  EXPECT_EQ(error, "refusing to wipe unexpected data directory");
  EXPECT_TRUE(fs::exists(Product() / "precious.txt"));
}

TEST_F(AppDataDirTest, WipeRetriesThenRenamesAside) {
  GetAppDataDir();
  Touch(Product() / "settings.json");
  const std::u16string product = Utf8ToWide(Product().string());
  int refusals = 0;
  // Only the removal of the product folder itself is refused; its contents can be deleted. Once
  // the folder is renamed aside its path no longer matches, so the removal then goes through and
  // the base ends up empty.
  zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view path) {
    if (op == zfs::FsOp::Remove && path == product) {
      ++refusals;
      return EBUSY;
    }
    return 0;
  });
  zsys::VirtualClock clock;
  // Sleeps move the virtual time forward at once, so the retries take no real time and their total
  // can be checked exactly.
  clock.SetAutoAdvance(true);
  zsys::ScopedClock useClock(clock);
  const int64_t start = clock.NowMs();
  std::string error;
  EXPECT_TRUE(WipeDataDirectory(&error));
  // The pause grows by 80 ms each time and does not double: eight pauses make 80 * (1 + 2 + ... +
  // 8) = 80 * 36 = 2880.
  EXPECT_EQ(clock.NowMs() - start, 2880);  // 80 + 160 + ... + 640 ms
  EXPECT_GE(refusals, 8);
  EXPECT_FALSE(fs::exists(Product()));
  EXPECT_TRUE(fs::is_empty(base_.Path()));
}

TEST_F(AppDataDirTest, WipeReportsFailureWhenRenameFailsToo) {
  GetAppDataDir();
  Touch(Product() / "settings.json");
  const std::u16string product = Utf8ToWide(Product().string());
  zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view path) {
    if (op == zfs::FsOp::Remove && path == product) return EBUSY;
    // Takes away the last way out, moving the folder aside. The reported text is still the one for
    // a file in use, which fits the refused removal and not this denied rename.
    if (op == zfs::FsOp::Rename) return EACCES;
    return 0;
  });
  zsys::VirtualClock clock;
  clock.SetAutoAdvance(true);
  zsys::ScopedClock useClock(clock);
  std::string error;
  EXPECT_FALSE(WipeDataDirectory(&error));
  EXPECT_EQ(error,
            "failed to wipe data directory: The process cannot access the file because it is "
            "being used by another process.");
  EXPECT_TRUE(fs::exists(Product()));
}

}  // namespace
