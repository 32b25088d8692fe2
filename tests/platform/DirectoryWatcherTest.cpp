/*
 * Checks that directory watchers turn file-system changes into batches of records per root, with a
 * real inotify watcher on a temporary tree and a simulated one fed by hand. In the inotify tests a
 * change is made, Drain() wakes the watcher and collects what is queued, and Describe() flattens
 * the records into a short string to compare. A drain takes what is queued so far, so its place
 * between two changes decides which records appear together. Further tests cover lost roots, queue
 * overflow and the limit on watches.
 */
#include "platform/fs/DirectoryWatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/fs/linux/InotifyWatcher.h"
#include "platform/fs/sim/SimDirectoryWatcher.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using zfs::ChangeAction;
using zfs::ChangeBatch;
using zfs::ChangeRecord;

namespace {

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// Everything the kernel has queued so far: file operations queue their events before they
// return, so a wake-up before the wait collects them without blocking.
std::vector<ChangeBatch> Drain(zfs::DirectoryWatcher& w) {
  std::vector<ChangeBatch> out;
  w.Wake();
  EXPECT_TRUE(w.Wait(&out));
  return out;
}

std::vector<ChangeRecord> RecordsOf(const std::vector<ChangeBatch>& batches, size_t root = 0) {
  std::vector<ChangeRecord> out;
  for (const ChangeBatch& b : batches)
    if (b.root == root) out.insert(out.end(), b.records.begin(), b.records.end());
  return out;
}

// Gives action number, path relative to base, a slash for a folder and a closing space per record,
// so a folder a renamed to c reads "4:a/ 5:c/ ". The expected strings use 1 for added, 2 removed,
// 3 modified, 4 the old name and 5 the new name.
std::string Describe(const std::vector<ChangeRecord>& records, const fs::path& base) {
  std::string s;
  for (const ChangeRecord& r : records) {
    s += std::to_string(static_cast<int>(r.action)) + ":" +
         fs::relative(WideToUtf8(r.path), base).string() + (r.isDirectory ? "/" : "") + " ";
  }
  return s;
}

void Append(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::app);
  f << bytes;
}

class InotifyWatcherTest : public ::testing::Test {
 protected:
  InotifyWatcherTest() : root_(dir_.Path() / "music") {
    fs::create_directories(root_ / "a" / "b");
    ztest::WriteFile(root_ / "old.flac", "x");
  }
  // The limit is static and would carry over into the next test, so it is reset even when an
  // assertion ends a test early.
  ~InotifyWatcherTest() override { zfs::InotifyWatcher::SetWatchLimitForTesting(0); }

  std::string Changes() { return Describe(RecordsOf(Drain(watcher_)), root_); }

  ztest::TempDir dir_;
  fs::path root_;
  zfs::InotifyWatcher watcher_;
};

TEST_F(InotifyWatcherTest, ReportsSavesRenamesAndRemovalsOnePerChange) {
  ASSERT_TRUE(watcher_.Valid());
  zfs::WatchStatus status;
  ASSERT_TRUE(watcher_.AddRoot(W(root_) + u"/", true, &status));
  // One watch per directory: the root itself, a and a/b. The slash at the end of the root adds
  // none.
  EXPECT_EQ(status.directoriesNeeded, 3u);
  EXPECT_EQ(watcher_.WatchCount(), 3u);

  // A new file written in several steps is one addition; a rewrite of it one modification.
  for (int i = 0; i < 5; ++i) Append(root_ / "a" / "b" / "new.flac", std::string(1000, 'x'));
  EXPECT_EQ(Changes(), "1:a/b/new.flac ");
  for (int i = 0; i < 5; ++i) Append(root_ / "a" / "b" / "new.flac", "y");
  EXPECT_EQ(Changes(), "3:a/b/new.flac ");

  fs::rename(root_ / "old.flac", root_ / "renamed.flac");
  EXPECT_EQ(Changes(), "4:old.flac 5:renamed.flac ");
  fs::remove(root_ / "renamed.flac");
  EXPECT_EQ(Changes(), "2:renamed.flac ");
}

TEST_F(InotifyWatcherTest, FoldersThatComeInAreWatchedAndRenamedFoldersReportTheirNewPath) {
  ASSERT_TRUE(watcher_.AddRoot(W(root_), true, nullptr));

  fs::create_directories(root_ / "new");
  EXPECT_EQ(Changes(), "1:new/ ");
  // An inotify watch covers one directory and not its subtree, so this file is seen only if the
  // new folder got a watch of its own.
  ztest::WriteFile(root_ / "new" / "x.mp3", "1");
  EXPECT_EQ(Changes(), "1:new/x.mp3 ");

  fs::rename(root_ / "a", root_ / "c");
  EXPECT_EQ(Changes(), "4:a/ 5:c/ ");
  // The folder b was not renamed itself and its watch stays valid, yet its reported path must now
  // begin with c.
  ztest::WriteFile(root_ / "c" / "b" / "y.mp3", "1");
  EXPECT_EQ(Changes(), "1:c/b/y.mp3 ");

  // Moved in from outside: watched from then on. Moved out: silent.
  fs::create_directories(dir_.Path() / "outside" / "deep");
  fs::rename(dir_.Path() / "outside", root_ / "inside");
  // Only the new-name half of the move happens inside the root, so there is no record 4 to pair
  // with it; moving out below gives a 4 alone.
  EXPECT_EQ(Changes(), "5:inside/ ");
  ztest::WriteFile(root_ / "inside" / "deep" / "z.mp3", "1");
  EXPECT_EQ(Changes(), "1:inside/deep/z.mp3 ");
  fs::rename(root_ / "inside", dir_.Path() / "gone");
  EXPECT_EQ(Changes(), "4:inside/ ");
  ztest::WriteFile(dir_.Path() / "gone" / "deep" / "w.mp3", "1");
  EXPECT_EQ(Changes(), "");
}

TEST_F(InotifyWatcherTest, AFolderThatIsNotRecursiveReportsOnlyItsOwnFiles) {
  ASSERT_TRUE(watcher_.AddRoot(W(root_), false, nullptr));
  EXPECT_EQ(watcher_.WatchCount(), 1u);
  fs::create_directories(root_ / "sub");
  ztest::WriteFile(root_ / "top.mp3", "1");
  // The new folder sub lies directly in the root and is still left out: without recursion only
  // files are reported.
  EXPECT_EQ(Changes(), "1:top.mp3 ");
}

TEST_F(InotifyWatcherTest, ARootThatGoesAwayIsLostWithoutRemovals) {
  const fs::path second = dir_.Path() / "second";
  fs::create_directories(second);
  ASSERT_TRUE(watcher_.AddRoot(W(root_), true, nullptr));
  ASSERT_TRUE(watcher_.AddRoot(W(second), true, nullptr));

  // Two ways to lose a root: the first is deleted with its content, the second still exists under
  // another name. Both must end as lost, with no watch left behind.
  fs::remove_all(root_);
  fs::rename(second, dir_.Path() / "moved");
  bool lost[2] = {false, false};
  for (const ChangeBatch& b : Drain(watcher_)) lost[b.root] = b.lost;
  EXPECT_TRUE(lost[0]);
  EXPECT_TRUE(lost[1]);
  EXPECT_EQ(watcher_.WatchCount(), 0u);
}

// The kernel's event queue is one for every root: when it overflows, every root may have lost
// events and must be rescanned.
TEST_F(InotifyWatcherTest, AQueueOverflowAsksForARescanOfEveryRoot) {
  const fs::path second = dir_.Path() / "second";
  fs::create_directories(second);
  ASSERT_TRUE(watcher_.AddRoot(W(root_), true, nullptr));
  ASSERT_TRUE(watcher_.AddRoot(W(second), true, nullptr));
  long limit = 0;
  std::ifstream(fs::path("/proc/sys/fs/inotify/max_queued_events")) >> limit;
  // The limit stays 0 if the file cannot be read. Above 1048576 the test would need too many
  // writes to be worth running.
  if (limit <= 0 || limit > (1 << 20)) GTEST_SKIP() << "event queue limit " << limit;

  // Writes to two files in turn: events that differ, so the kernel merges none of them.
  const int fds[2] = {::open((root_ / "x.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644),
                      ::open((root_ / "y.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  // Makes limit + 1 writes while nobody reads the queue, so it must overflow whatever the limit
  // is.
  for (long i = 0; i <= limit; ++i) ASSERT_EQ(::write(fds[i % 2], "x", 1), 1);
  ::close(fds[0]);
  ::close(fds[1]);
  bool overflow[2] = {false, false};
  // A root may have several batches, so the flag is gathered over all of them and not taken from
  // the last.
  for (const ChangeBatch& b : Drain(watcher_)) overflow[b.root] = overflow[b.root] || b.overflow;
  EXPECT_TRUE(overflow[0]);
  EXPECT_TRUE(overflow[1]);
}

TEST_F(InotifyWatcherTest, TheWatchLimitLeavesTheRestUnwatchedAndCountsWhatWasNeeded) {
  fs::create_directories(root_ / "c" / "d");
  zfs::InotifyWatcher::SetWatchLimitForTesting(3);
  zfs::WatchStatus status;
  // The tree holds five directories (the root, a, a/b, c, c/d) and three may be watched. The call
  // returns false, but the three watches stay, and winError 0 tells this case from a root that
  // could not be opened.
  EXPECT_FALSE(watcher_.AddRoot(W(root_), true, &status));
  EXPECT_EQ(status.winError, 0u);
  EXPECT_TRUE(status.limitReached);
  EXPECT_EQ(status.limit, 3u);
  EXPECT_EQ(status.directoriesNeeded, 5u);
  EXPECT_EQ(watcher_.WatchCount(), 3u);

  zfs::InotifyWatcher other;
  EXPECT_FALSE(other.AddRoot(W(dir_.Path() / "missing"), true, &status));
  EXPECT_EQ(status.winError, 2u);
}

// The kernel's own limit, lowered for a child in a user namespace of its own.
TEST_F(InotifyWatcherTest, AWatchLimitLoweredInAUserNamespaceIsReached) {
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  // A process with several threads may not enter a new user namespace; a forked child has one
  // thread, and the lowered limit stays with it. Its exit code is the result: 77 to skip, 0 for
  // success, 1 for failure.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto write = [](const char* file, const std::string& text) {
      std::ofstream f(file);
      f << text;
      // The stream buffers the text, so a refusal by the kernel shows only after the flush.
      f.flush();
      return static_cast<bool>(f);
    };
    if (unshare(CLONE_NEWUSER) != 0) _exit(77);
    // An unprivileged process must deny setgroups before it may write gid_map. The ids were read
    // before unshare, since until they are mapped the child sees only the overflow ids.
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write("/proc/self/gid_map", "0 " + gid + " 1") ||
        !write("/proc/sys/user/max_inotify_watches", "2"))
      _exit(77);
    zfs::InotifyWatcher w;
    zfs::WatchStatus s;
    const bool added = w.AddRoot(W(root_), true, &s);
    // _exit leaves without running destructors or exit handlers, so the child does not tear down
    // the fixture it shares with the parent.
    _exit(!added && s.limitReached && s.limit == 2 && s.directoriesNeeded == 3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SimDirectoryWatcher, ReportsWhatIsPushedToTheRootsThatHoldIt) {
  zfs::SimWatchHub hub;
  std::unique_ptr<zfs::DirectoryWatcher> w = zfs::DirectoryWatcher::Create();
  ASSERT_TRUE(w);
  // The failure is set for /net and also hits /net/share below it.
  hub.FailRoots(u"/net", zfs::WatchStatus{53, false, 0, 1});
  EXPECT_TRUE(w->AddRoot(u"/m/", true, nullptr));
  EXPECT_TRUE(w->AddRoot(u"/flat", false, nullptr));
  zfs::WatchStatus status;
  EXPECT_FALSE(w->AddRoot(u"/net/share", true, &status));
  EXPECT_EQ(status.winError, 53u);
  EXPECT_EQ(hub.WatchedRoots(), (std::vector<std::u16string>{u"/m", u"/flat"}));

  EXPECT_TRUE(hub.PushChange(ChangeAction::Modified, u"/m/a/b.mp3"));
  EXPECT_TRUE(hub.PushChange(ChangeAction::Added, u"/flat/c.mp3"));
  // The result tells whether a watched root took the change: /flat is not recursive, and
  // /net/share was never added.
  EXPECT_FALSE(hub.PushChange(ChangeAction::Added, u"/flat/sub/c.mp3"));
  EXPECT_FALSE(hub.PushChange(ChangeAction::Added, u"/net/share/x.mp3"));
  EXPECT_TRUE(hub.PushOverflow(u"/m"));
  std::vector<ChangeBatch> batches;
  ASSERT_TRUE(w->Wait(&batches));
  // Three accepted pushes give two batches, one per root: the overflow of /m joins the batch that
  // holds its record, and the record is kept.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].root, 0u);
  EXPECT_TRUE(batches[0].overflow);
  ASSERT_EQ(batches[0].records.size(), 1u);
  EXPECT_EQ(batches[0].records[0].path, u"/m/a/b.mp3");
  EXPECT_EQ(batches[1].root, 1u);

  EXPECT_TRUE(hub.PushLost(u"/flat"));
  EXPECT_EQ(hub.WatchedRoots().size(), 1u);
  batches.clear();
  ASSERT_TRUE(w->Wait(&batches));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].lost);
}

}  // namespace
