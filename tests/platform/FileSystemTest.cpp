/*
 * Checks the file layer against real files in temporary folders: atomic writes, open modes,
 * listings, copies, renames, times and the splitting of paths. Paths go in as UTF-16 through W(),
 * and failures come back as Windows error codes, which the first test maps from errno. Most tests
 * prepare and inspect files with the standard library or the test helpers, so the code under test
 * is not its own witness. Where a failure cannot be had from a real disk at will, a scoped fault
 * injector makes one kind of operation fail for as long as it lives.
 */
#include "platform/fs/FileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/File.h"
#include "platform/fs/WinError.h"
#include "support/TempDir.h"

namespace file_system_test {

namespace fs = std::filesystem;

namespace {

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// Counts every entry, whatever its name, so a temporary file left beside the target shows up as a
// second one.
size_t EntriesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WinError, ErrnoTable) {
  struct Case {
    int err;
    uint32_t win;
  };
  // Several errno values may share one code: EACCES, EPERM and EROFS all become 5, so the way back
  // is not unique.
  const Case cases[] = {{0, 0},        {ENOENT, 2},       {ENOTDIR, 3},
                        {EACCES, 5},   {EPERM, 5},        {EROFS, 5},
                        {EBUSY, 32},   {EEXIST, 183},     {ENOTEMPTY, 145},
                        {ENOSPC, 112}, {ENOMEDIUM, 1112}, {ENAMETOOLONG, 206},
                        {EXDEV, 17},   {ENOMEM, 8},       {EINVAL, 87},
                        {EIO, 1117},   {ETIMEDOUT, 1460}, {EPIPE, 31}};
  for (const Case& c : cases) EXPECT_EQ(zfs::WinErrorFromErrno(c.err), c.win) << c.err;
  EXPECT_EQ(zfs::WinErrorMessage(5), "Access is denied.");
  EXPECT_EQ(zfs::WinErrorMessage(0), "");
}

TEST(FileSystem, AtomicWriteReplacesAndLeavesNoTemporary) {
  ztest::TempDir dir;
  const fs::path target = dir / "settings.json";
  // Starts at a value that is no result here, so the check for 0 proves that success writes the
  // error too.
  uint32_t err = 99;
  ASSERT_TRUE(zfs::WriteFileAtomic(W(target), "first", &err));
  EXPECT_EQ(err, 0u);
  ASSERT_TRUE(zfs::WriteFileAtomic(W(target), "second", &err));
  EXPECT_EQ(ztest::ReadFile(target), "second");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(FileSystem, FailedAtomicWriteKeepsTheTarget) {
  struct Case {
    zfs::FsOp op;
    int err;
    uint32_t win;
  };
  // One failure for each stage of the write: opening, writing, flushing and the final rename. None
  // may touch the old content.
  const Case cases[] = {{zfs::FsOp::Write, ENOSPC, 112},
                        {zfs::FsOp::Flush, EIO, 1117},
                        {zfs::FsOp::Rename, EACCES, 5},
                        {zfs::FsOp::Open, EROFS, 5}};
  for (const Case& c : cases) {
    ztest::TempDir dir;
    const fs::path target = dir / "session.json";
    ztest::WriteFile(target, "old");
    // The callback returns the errno to fail with, or 0 to let the operation through. The injector
    // ends with each round, so the next case starts without faults.
    zfs::ScopedFaultInjector faults(
        [&](zfs::FsOp op, std::u16string_view) { return op == c.op ? c.err : 0; });
    uint32_t err = 0;
    EXPECT_FALSE(zfs::WriteFileAtomic(W(target), "new", &err));
    EXPECT_EQ(err, c.win);
    EXPECT_EQ(ztest::ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // the temporary is gone
  }
}

TEST(FileSystem, AtomicWriteThroughANamedTemporary) {
  ztest::TempDir dir;
  const fs::path target = dir / "session.json";
  const fs::path temp = dir / "session.json.tmp";
  // The leftover is longer than the new text: if the temporary were not emptied first, the target
  // would read "one" followed by the old tail.
  ztest::WriteFile(temp, "stale leftover that is longer");
  ASSERT_TRUE(zfs::WriteFileAtomicVia(W(target), W(temp), "one"));
  EXPECT_EQ(ztest::ReadFile(target), "one");
  EXPECT_FALSE(fs::exists(temp));
  {
    zfs::ScopedFaultInjector faults(
        [](zfs::FsOp op, std::u16string_view) { return op == zfs::FsOp::Rename ? EACCES : 0; });
    EXPECT_FALSE(zfs::WriteFileAtomicVia(W(target), W(temp), "two"));
  }
  EXPECT_EQ(ztest::ReadFile(target), "one");
  EXPECT_EQ(ztest::ReadFile(temp), "two");  // complete, for a reader to fall back to
  {
    // Unlike a failed rename, a failed write leaves no whole content behind, so the temporary must
    // go: a reader falling back to it would get a cut file.
    zfs::ScopedFaultInjector faults(
        [](zfs::FsOp op, std::u16string_view) { return op == zfs::FsOp::Write ? ENOSPC : 0; });
    EXPECT_FALSE(zfs::WriteFileAtomicVia(W(target), W(temp), "three"));
  }
  EXPECT_FALSE(fs::exists(temp));
  // The target cannot be its own temporary: it would be overwritten in place, and a failure could
  // no longer leave the old content.
  EXPECT_FALSE(zfs::WriteFileAtomicVia(W(target), W(target), "x"));
}

TEST(FileSystem, FileModesAppendAndReads) {
  ztest::TempDir dir;
  const std::u16string p = W(dir / "a.bin");
  zfs::File f;
  uint32_t err = 0;
  EXPECT_FALSE(f.Open(p, zfs::OpenMode::Read, &err));
  EXPECT_EQ(err, zfs::kErrorFileNotFound);
  ASSERT_TRUE(f.Open(p, zfs::OpenMode::CreateNew));
  ASSERT_TRUE(f.Write("hello"));
  ASSERT_TRUE(f.Flush());
  f.Close();
  // CreateNew never opens what is there already; the five bytes written above survive, as the size
  // of 11 after the append shows.
  EXPECT_FALSE(f.Open(p, zfs::OpenMode::CreateNew, &err));
  EXPECT_EQ(err, zfs::kErrorAlreadyExists);
  ASSERT_TRUE(zfs::AppendToFile(p, " world"));
  ASSERT_TRUE(f.Open(p, zfs::OpenMode::Read));
  EXPECT_EQ(f.Size(), 11);
  char buf[5];
  // "hello world" has 11 bytes, so offset 6 and length 5 reach exactly to its end.
  EXPECT_EQ(f.ReadAt(6, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  f.Close();
  ASSERT_TRUE(f.Open(p, zfs::OpenMode::CreateTruncate));
  EXPECT_EQ(f.Size(), 0);
  std::string all;
  // An empty file is a successful read of nothing, not a failure.
  EXPECT_TRUE(zfs::ReadWholeFile(p, &all));
  EXPECT_EQ(all, "");
  EXPECT_FALSE(f.Open(W(dir.Path()), zfs::OpenMode::Read, &err));  // a folder is not a file
}

// A FIFO under a file's name is refused at once, never waited on for a writer.
TEST(FileSystem, AFifoIsRefusedWithoutWaiting) {
  ztest::TempDir dir;
  const fs::path fifo = dir / "x.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  zfs::File f;
  uint32_t err = 0;
  EXPECT_FALSE(f.Open(W(fifo), zfs::OpenMode::Read, &err));
  EXPECT_NE(err, 0u);
  std::string all;
  EXPECT_FALSE(zfs::ReadWholeFile(W(fifo), &all));
}

TEST(FileSystem, AccessHintsLeaveReadsIntact) {
  ztest::TempDir dir;
  const std::u16string p = W(dir / "a.bin");
  ASSERT_TRUE(zfs::AppendToFile(p, "hello world"));
  zfs::File f;
  f.AdviseAccess(zfs::AccessPattern::Sequential);  // no file: nothing to advise
  ASSERT_TRUE(f.Open(p, zfs::OpenMode::Read));
  for (zfs::AccessPattern pattern : {zfs::AccessPattern::Sequential, zfs::AccessPattern::Random}) {
    f.AdviseAccess(pattern);
    char buf[5];
    EXPECT_EQ(f.ReadAt(6, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
  }
}

// A vector that held another folder's listing ends up with exactly what a fresh one gets: no
// entry, name or state of the earlier listing is left over.
TEST(FileSystem, AListingIntoAUsedVectorHoldsOnlyTheNewFolder) {
  ztest::TempDir dir;
  fs::create_directories(dir / "many" / "sub");
  ztest::WriteFile(dir / "many" / "a-long-file-name.flac", "12345");
  fs::create_symlink(dir / "many" / "a-long-file-name.flac", dir / "many" / "link");
  fs::create_symlink(dir / "nowhere", dir / "many" / "broken");
  fs::create_directories(dir / "folder-only" / "d");
  ztest::WriteFile(dir / "file-only" / "f", "123");
  fs::create_directories(dir / "link-only");
  fs::create_symlink(dir / "nowhere", dir / "link-only" / "x");
  fs::create_directories(dir / "empty");

  // Compares the fields one by one, so a value left in a reused entry is found, such as the size 5
  // of the long-named file in a slot that now holds a folder.
  auto same = [](const zfs::DirEntry& a, const zfs::DirEntry& b) {
    return a.name == b.name && a.isDirectory == b.isDirectory && a.isRegular == b.isRegular &&
           a.isSymlink == b.isSymlink && a.statOk == b.statOk && a.size == b.size &&
           a.writeTicks == b.writeTicks;
  };
  std::vector<zfs::DirEntry> used;
  // The order makes the used vector shrink, grow again and change the kind of entry in its first
  // slot. It ends with an empty folder and a missing one, and both must leave it empty.
  for (const char* folder :
       {"many", "folder-only", "many", "file-only", "link-only", "many", "empty", "missing"}) {
    SCOPED_TRACE(folder);
    std::vector<zfs::DirEntry> fresh;
    const bool listed = zfs::ListDirectory(W(dir / folder), &fresh);
    EXPECT_EQ(zfs::ListDirectory(W(dir / folder), &used), listed);
    ASSERT_EQ(used.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_TRUE(same(used[i], fresh[i])) << i;
  }
  EXPECT_TRUE(used.empty());
}

TEST(FileSystem, ListingCreateRemoveCopyRename) {
  ztest::TempDir dir;
  const fs::path deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(zfs::CreateDirectories(W(deep)));
  EXPECT_TRUE(zfs::CreateDirectories(W(deep)));  // exists already
  ztest::WriteFile(dir / "a" / "f.txt", "12345");
  fs::last_write_time(dir / "a" / "f.txt", fs::file_time_type::clock::now());

  std::vector<zfs::DirEntry> entries;
  ASSERT_TRUE(zfs::ListDirectory(W(dir / "a"), &entries));
  // The folder b and the file f.txt; "." and ".." are not listed.
  ASSERT_EQ(entries.size(), 2u);
  for (const zfs::DirEntry& e : entries) {
    EXPECT_TRUE(e.statOk);
    if (e.name == u"f.txt") {
      EXPECT_TRUE(e.isRegular);
      EXPECT_EQ(e.size, 5u);
      // A write time of now, in 100 ns ticks since 1601, lies after 2020 (132223104000000000).
      EXPECT_GT(e.writeTicks, 132223104000000000ULL);
    } else {
      EXPECT_EQ(e.name, u"b");
      EXPECT_TRUE(e.isDirectory);
    }
  }
  uint32_t err = 0;
  // Only an empty folder can be removed this way, and a still holds two entries. RemoveAll below
  // is the call that takes the content along.
  EXPECT_FALSE(zfs::RemoveDirectory(W(dir / "a"), &err));
  EXPECT_EQ(err, zfs::kErrorDirNotEmpty);

  // A file copied onto itself could be emptied before it is read, so the call is refused. The copy
  // to g.txt afterwards still finds all five bytes.
  EXPECT_FALSE(zfs::CopyFile(W(dir / "a" / "f.txt"), W(dir / "a" / "f.txt"), true, &err));
  EXPECT_EQ(err, zfs::kErrorAlreadyExists);
  ASSERT_TRUE(zfs::CopyFile(W(dir / "a" / "f.txt"), W(dir / "g.txt"), true));
  EXPECT_EQ(ztest::ReadFile(dir / "g.txt"), "12345");
  ASSERT_TRUE(zfs::Rename(W(dir / "g.txt"), W(dir / "h.txt")));
  EXPECT_TRUE(zfs::IsRegularFile(W(dir / "h.txt")));

  // RemoveAll does not follow a symlink out of the tree.
  ztest::TempDir outside;
  ztest::WriteFile(outside / "keep.txt", "k");
  fs::create_directory_symlink(outside.Path(), dir / "a" / "link");
  // Only regular files are named; a link counts as what it points to.
  fs::create_symlink(outside / "keep.txt", dir / "a" / "file-link");
  std::vector<std::u16string> names;
  ASSERT_TRUE(zfs::ListRegularFileNames(W(dir / "a"), &names));
  std::sort(names.begin(), names.end());
  // The folder b and the link to a folder are left out. The names are sorted first because a
  // directory is read in no fixed order.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"f.txt", u"file-link"}));
  EXPECT_FALSE(zfs::ListRegularFileNames(W(dir / "missing"), &names, &err));
  EXPECT_EQ(err, zfs::kErrorFileNotFound);
  ASSERT_TRUE(zfs::RemoveAll(W(dir / "a")));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  EXPECT_FALSE(zfs::ListDirectory(W(dir / "missing"), &entries, &err));
  EXPECT_EQ(err, zfs::kErrorFileNotFound);
  zfs::FileStatus st;
  // A missing path is an answer and not an error: the call succeeds, and the caller must look at
  // exists.
  EXPECT_TRUE(zfs::GetStatus(W(dir / "missing"), &st));
  EXPECT_FALSE(st.exists);
}

TEST(FileSystem, LastWriteTimeFollowsLinksAndIsZeroWhenUnreadable) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", "x");
  // 2001-09-09 01:46:40.5 UTC: 10^9 seconds and half a second after 1970.
  const timespec times[2] = {{1'000'000'000, 500'000'000}, {1'000'000'000, 500'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.mp3").c_str(), times, 0), 0);
  fs::create_symlink(dir / "a.mp3", dir / "link.mp3");
  // Ticks of 100 ns since 1601: the first term is the span from 1601 to 1970, the second 10^9
  // seconds times 10^7 ticks, the third half a second.
  const int64_t expected = 116'444'736'000'000'000LL + 10'000'000'000'000'000LL + 5'000'000;
  EXPECT_EQ(zfs::FileLastWriteTime(W(dir / "a.mp3")), expected);
  // The link was made just now, so its own time would differ; the time of its target is wanted.
  EXPECT_EQ(zfs::FileLastWriteTime(W(dir / "link.mp3")), expected);
  EXPECT_EQ(zfs::FileLastWriteTime(W(dir / "missing.mp3")), 0);
  // A path that goes on below a regular file fails in another way than a missing name, yet also
  // gives 0.
  EXPECT_EQ(zfs::FileLastWriteTime(W(dir / "a.mp3/inside")), 0);
  EXPECT_EQ(zfs::FileLastWriteTime(u""), 0);
}

// '/' alone separates a path: a backslash is a letter of a name, wherever it stands.
TEST(FileSystem, PathsSplitAtSlashesOnly) {
  struct Case {
    const char16_t* path;
    const char16_t* last;
    const char16_t* parent;
  };
  // The last component is what follows the last slash, so "/a/b/" has an empty one and the parent
  // "/a/b". The parent of "/top" keeps its slash, as "/" is the root, while a bare name has an
  // empty parent.
  const Case cases[] = {{u"/a/b/c.txt", u"c.txt", u"/a/b"},
                        {u"/a/b/", u"", u"/a/b"},
                        {u"/top", u"top", u"/"},
                        {u"name", u"name", u""},
                        {u"/music/AC\\DC.flac", u"AC\\DC.flac", u"/music"},
                        {u"/music/a\\..\\b.flac", u"a\\..\\b.flac", u"/music"},
                        {u"/music/\\\\server\\share.flac", u"\\\\server\\share.flac", u"/music"},
                        {u"/music/AC\\DC/x.flac", u"x.flac", u"/music/AC\\DC"},
                        {u"/music/AC\\", u"AC\\", u"/music"},
                        {u"C:\\Music\\x.mp3", u"C:\\Music\\x.mp3", u""}};
  for (const Case& c : cases) {
    EXPECT_EQ(zfs::LastComponent(c.path), c.last);
    EXPECT_EQ(zfs::ParentPath(c.path), c.parent);
  }
  // A slash is put between the parts unless the left one is empty or ends in a slash. A backslash
  // at the end does not count as one, so "/a/AC\" still gets its slash.
  EXPECT_EQ(zfs::JoinPath(u"/a", u"b"), u"/a/b");
  EXPECT_EQ(zfs::JoinPath(u"/a/", u"b"), u"/a/b");
  EXPECT_EQ(zfs::JoinPath(u"", u"b"), u"b");
  EXPECT_EQ(zfs::JoinPath(u"/a/AC\\", u"b"), u"/a/AC\\/b");
}

}  // namespace

TEST(FileSystem, ARenameWithoutReplaceLeavesAnExistingTargetAlone) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a", "mine");
  ztest::WriteFile(dir / "b", "theirs");
  const std::u16string a = Utf8ToWide((dir / "a").string());
  uint32_t error = 0;
  EXPECT_FALSE(zfs::RenameNoReplace(a, Utf8ToWide((dir / "b").string()), &error));
  EXPECT_EQ(error, zfs::kErrorAlreadyExists);
  EXPECT_EQ(ztest::ReadFile(dir / "b"), "theirs");
  // The refused rename left the source under its old name, so the same source can now move to a
  // free one.
  EXPECT_TRUE(zfs::RenameNoReplace(a, Utf8ToWide((dir / "c").string()), &error));
  EXPECT_EQ(ztest::ReadFile(dir / "c"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

}  // namespace file_system_test
