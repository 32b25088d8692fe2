// Names the file system gives, UTF-8 or not, through the file layer and back to the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/PathBytes.h"
#include "platform/fs/DirectoryWatcher.h"
#include "platform/fs/File.h"
#include "platform/fs/FileIdentity.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/linux/InotifyWatcher.h"
#include "platform/fs/linux/VolumesLinux.h"
#include "platform/sys/System.h"
#include "support/TempDir.h"

namespace name_bytes_test {

namespace fs = std::filesystem;

namespace {

// Latin-1, two bytes that start no UTF-8, a three-byte sequence cut after two, and UTF-8 ones.
const std::string kNames[] = {"caf\xE9.flac",     "\xFF\xFE.flac",     "cut\xE6\xAD.flac",
                              "caf\xC3\xA9.flac", "\xE6\x9B\xB2.flac", "plain.flac"};

std::u16string W(const fs::path& p) { return PathFromBytes(p.native()); }
std::string B(std::u16string_view p) { return PathToBytes(p); }

TEST(NameBytes, EveryNameIsListedOpenedStatedAndRenamedByItsOwnBytes) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(testing::PrintToString(name));
    ztest::TempDir dir;
    // The folder holding the file has the same kind of name.
    const fs::path folder = dir.Path() / ("d" + name);
    const std::u16string wideFolder = W(folder);
    ASSERT_TRUE(zfs::CreateDirectories(wideFolder));
    EXPECT_TRUE(fs::is_directory(folder));
    const std::u16string file = zfs::JoinPath(wideFolder, PathFromBytes(name));
    ASSERT_TRUE(zfs::WriteFileAtomic(file, "tone"));
    EXPECT_EQ(ztest::ReadFile(folder / name), "tone");

    std::vector<zfs::DirEntry> entries;
    ASSERT_TRUE(zfs::ListDirectory(wideFolder, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(B(entries[0].name), name);
    EXPECT_TRUE(entries[0].isRegular);
    std::vector<std::u16string> names;
    ASSERT_TRUE(zfs::ListRegularFileNames(wideFolder, &names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(B(names[0]), name);
    // Shown to a user, a byte that is not UTF-8 reads U+FFFD.
    EXPECT_EQ(PathForDisplay(names[0]).find(u'\xDCE9'), std::u16string::npos);

    zfs::FileStatus status;
    ASSERT_TRUE(zfs::GetStatus(file, &status));
    EXPECT_TRUE(status.exists && status.isRegular);
    EXPECT_EQ(status.size, 4u);
    zfs::FileIdentity identity;
    EXPECT_TRUE(zfs::GetFileIdentity(file, &identity));
    std::string bytes;
    ASSERT_TRUE(zfs::ReadWholeFile(file, &bytes));
    EXPECT_EQ(bytes, "tone");
    std::u16string canonical;
    ASSERT_TRUE(zfs::Canonical(file, &canonical));
    EXPECT_EQ(B(zfs::LastComponent(canonical)), name);

    const std::u16string renamed = zfs::JoinPath(wideFolder, PathFromBytes("r" + name));
    ASSERT_TRUE(zfs::Rename(file, renamed));
    EXPECT_TRUE(fs::exists(folder / ("r" + name)));
    ASSERT_TRUE(zfs::CopyFile(renamed, file, true));
    EXPECT_EQ(ztest::ReadFile(folder / name), "tone");
    ASSERT_TRUE(zfs::DeleteFile(renamed));
    EXPECT_FALSE(fs::exists(folder / ("r" + name)));

    zfs::File unique;
    std::u16string created;
    ASSERT_TRUE(unique.CreateUnique(zfs::JoinPath(wideFolder, PathFromBytes(name)), u".tmp", 0600,
                                    &created));
    EXPECT_TRUE(fs::exists(fs::path(B(created))));
    EXPECT_EQ(B(created).find(B(wideFolder) + "/" + name), 0u);

    zfs::AccessProbe probe;
    zfs::VolumesLinux volumes;
    ASSERT_TRUE(volumes.Probe(file, probe));
    EXPECT_TRUE(probe.exists);
    EXPECT_TRUE(volumes.Classify(file).known);
    ASSERT_TRUE(zfs::RemoveAll(wideFolder));
    EXPECT_FALSE(fs::exists(folder));
  }
}

// The watcher reports each name, in a folder whose name is of the same kind, by its own bytes.
TEST(NameBytes, TheWatcherReportsEveryNameByItsOwnBytes) {
  ztest::TempDir dir;
  const fs::path root = dir.Path() / "music\xE9";
  fs::create_directories(root / "sub\xFF");
  zfs::InotifyWatcher watcher;
  ASSERT_TRUE(watcher.AddRoot(W(root), true, nullptr));
  EXPECT_EQ(watcher.WatchCount(), 2u);
  for (const std::string& name : kNames) {
    SCOPED_TRACE(testing::PrintToString(name));
    ztest::WriteFile(root / "sub\xFF" / name, "1");
    std::vector<zfs::ChangeBatch> batches;
    watcher.Wake();
    ASSERT_TRUE(watcher.Wait(&batches));
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_FALSE(batches[0].records.empty());
    EXPECT_EQ(B(batches[0].records[0].path), (root / "sub\xFF" / name).native());
    EXPECT_EQ(batches[0].records[0].action, zfs::ChangeAction::Added);
  }
}

// A temporary folder whose path is not UTF-8 is used as it is.
TEST(NameBytes, TheTemporaryFolderKeepsItsBytes) {
  ztest::TempDir dir;
  const fs::path tmp = dir.Path() / "t\xE9";
  ztest::ScopedEnv env("TMPDIR", tmp.c_str());
  EXPECT_EQ(B(zfs::TempDirectory()), tmp.native());
}

}  // namespace

}  // namespace name_bytes_test
