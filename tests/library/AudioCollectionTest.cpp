/*
 * Runs the audio collector over real files in a temporary folder and checks the batch it fills:
 * the files found, the small ones skipped, the folders out of reach and the empty roots. A test
 * makes its files, enters keys in stored_ where it needs them, and passes folders and perhaps
 * hooks to the fixture's Collect. One test hands made-up directory entries straight to the
 * collector instead. A file's folder is held by the batch, so names, paths and keys are read back
 * through the batch and not from a file record alone.
 */
#include "library/AudioCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/text/PathBytes.h"
#include "library/LibraryFixture.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using libtest::W;

// Keeps the batch's own order and raw bytes, so a name that is not UTF-8 compares exactly. Tests
// that do not check the order sort the result first.
std::vector<std::string> CollectedNames(const CollectedAudioBatch& batch) {
  std::vector<std::string> names;
  for (const CollectedAudioFile& f : batch.files)
    names.push_back(std::string(batch.DirOf(f)) + "/" + std::string(batch.NameOf(f)));
  return names;
}

// root_ is built from dir_, so dir_ must stay declared before it. The tree lies in m, one level
// down, which leaves room beside it for roots of other kinds.
class AudioCollectionTest : public ::testing::Test {
 protected:
  AudioCollectionTest() : root_(dir_.Path() / "m") {}

  // The content is a run of x, so nothing in it marks the file as audio: name and size decide. The
  // tests count on missing parent folders being made along with the file.
  void File(const std::string& relative, size_t bytes) {
    ztest::WriteFile(root_ / relative, std::string(bytes, 'x'));
  }
  // Each call fills a fresh batch. Whatever a test puts in stored_ must be there before the call.
  CollectedAudioBatch Collect(const std::vector<LibraryFolder>& folders,
                              AudioCollector::Hooks hooks = {}) {
    CollectedAudioBatch batch;
    AudioCollector(batch, stored_, std::move(hooks)).Collect(folders);
    return batch;
  }
  // A key below the test's folder, relative to it.
  std::string Rel(std::u16string_view key) const {
    // Both sides are keys before they are compared, so the result is text such as "m/a.mp3"
    // wherever the temporary folder lies.
    return fs::path(WideToUtf8(key))
        .lexically_relative(WideToUtf8(PathKey(W(dir_.Path()))))
        .string();
  }

  ztest::TempDir dir_;
  fs::path root_;
  PathKeyMap<int64_t> stored_;
};

// Case variants are two files, and a file or folder whose name is not UTF-8 is collected like any
// other, by its bytes.
TEST_F(AudioCollectionTest, CaseVariantsAreTwoFilesAndNamesThatAreNotUtf8AreCollected) {
  // The byte E9 alone and the pair C3 A9 both stand for an é, in Latin-1 and in UTF-8, yet they
  // must stay two files. E6 AD is a three-byte sequence cut short. Two of the names also lie in a
  // folder whose own name is not UTF-8.
  const std::vector<std::string> made = {"Song.mp3",        "song.mp3",         "caf\xE9.mp3",
                                         "\xFF\xFE.flac",   "cut\xE6\xAD.flac", "d\xE9/x.flac",
                                         "d\xE9/\xFF.flac", "caf\xC3\xA9.mp3"};
  for (const std::string& name : made) File(name, 6000);
  const CollectedAudioBatch batch = Collect({{W(root_), true}});
  std::vector<std::string> names = CollectedNames(batch);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (const std::string& name : made) expected.push_back(root_.string() + "/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  PathKeySet keys;
  for (const CollectedAudioFile& f : batch.files) {
    // The path opens the file, and its key is the path's.
    EXPECT_TRUE(fs::exists(fs::path(PathToBytes(batch.PathOf(f)))));
    // The key built from the batch's parts must equal the key of the whole path, or lookups by
    // path would miss the file.
    EXPECT_EQ(batch.KeyOf(f), PathKey(batch.PathOf(f)));
    keys.insert(batch.KeyOf(f));
  }
  // Had two names been folded or replaced into the same key, the set would hold fewer than the
  // eight made.
  EXPECT_EQ(keys.size(), made.size());
  EXPECT_TRUE(batch.newSkipped.empty());
  EXPECT_TRUE(batch.unavailable.empty());
}

// The limit is 5120 bytes: 5119 is skipped and 5120 is collected. A text file of 9000 bytes is
// neither collected nor counted as skipped, so the name is judged as well as the size.
TEST_F(AudioCollectionTest, SmallFilesAreSkippedAndGrownOnesCollectedAgain) {
  File("a.mp3", 5119);
  File("b.mp3", 5120);
  File("notes.txt", 9000);
  File("Grown.flac", 6000);
  File("still.flac", 100);
  // Both keys are known beforehand. Grown.flac now has 6000 bytes, so it is collected and also
  // named in unskipped; still.flac has 100 and is reported as skipped.
  stored_[PathKey(W(root_ / "Grown.flac"))] = 1;
  stored_[PathKey(W(root_ / "still.flac"))] = 1;
  int reports = 0;
  AudioCollector::Hooks hooks;
  hooks.progress = [&](uint64_t) { ++reports; };
  const CollectedAudioBatch batch = Collect({{W(root_), true}}, hooks);
  std::vector<std::string> names = CollectedNames(batch);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{root_.string() + "/Grown.flac", root_.string() + "/b.mp3"}));
  ASSERT_EQ(batch.unskipped.size(), 1u);
  EXPECT_EQ(Rel(batch.unskipped[0]), "m/Grown.flac");
  std::vector<std::string> skipped;
  for (const auto& s : batch.newSkipped) skipped.push_back(Rel(s.key));
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"m/a.mp3", "m/still.flac"}));
  EXPECT_EQ(batch.seenSkipped.size(), 2u);
  EXPECT_EQ(reports, 1);  // once per folder; the record counter never reached 50
  EXPECT_TRUE(batch.unavailable.empty());
}

TEST_F(AudioCollectionTest, OverlappingFoldersCollectANameOncePerDirectoryInCollectedOrder) {
  File("sub/x.flac", 6000);
  File("a/x.flac", 6000);
  File("B.flac", 6000);
  File("a.flac", 6000);
  // The first root covers only sub itself, the second the whole tree including sub, so sub/x.flac
  // is met twice and must be taken once. The second root's trailing slash must not show up as a
  // doubled slash in the names.
  CollectedAudioBatch batch = Collect({{W(root_ / "sub"), false}, {W(root_) + u"/", true}});
  ASSERT_EQ(batch.files.size(), 4u);
  // The inner folder was met first and keeps its index.
  EXPECT_EQ(batch.dirs[0], (root_ / "sub").string());
  EXPECT_EQ(batch.dirs.size(), 3u);
  batch.SortFiles();
  const std::string m = root_.string();
  // A folder's own files come before those of its subfolders, and letter case does not count:
  // a.flac, then B.flac, though B is the smaller byte.
  EXPECT_EQ(CollectedNames(batch), (std::vector<std::string>{m + "/a.flac", m + "/B.flac",
                                                             m + "/a/x.flac", m + "/sub/x.flac"}));
  // Sorting moves the file records, and each must still lead to its own folder and name
  // afterwards.
  EXPECT_EQ(Rel(batch.KeyOf(batch.files[1])), "m/B.flac");
  EXPECT_EQ(batch.PathOf(batch.files[1]), W(root_ / "B.flac"));
}

TEST_F(AudioCollectionTest, TheWalkMeetsFilesInCollectedOrderWhateverTheListingOrder) {
  // Made in reverse, so that no listing order of the file system gives the sorted one by chance.
  const std::vector<std::string> made = {"b/Z.flac", "b/a.flac", "a/c/x.flac", "a/b.flac",
                                         "a/A.flac", "C.flac",   "b.flac"};
  for (const std::string& relative : made) File(relative, 6000);
  const CollectedAudioBatch walked = Collect({{W(root_), true}});
  CollectedAudioBatch sorted = Collect({{W(root_), true}});
  sorted.SortFiles();
  const std::string m = root_.string();
  // Byte order would put C.flac before b.flac and Z.flac before a.flac. Here b comes before C and
  // a before Z, and a/c/x.flac follows the files that lie directly in a.
  const std::vector<std::string> expected = {m + "/b.flac",   m + "/C.flac",     m + "/a/A.flac",
                                             m + "/a/b.flac", m + "/a/c/x.flac", m + "/b/a.flac",
                                             m + "/b/Z.flac"};
  EXPECT_EQ(CollectedNames(walked), expected);
  EXPECT_EQ(CollectedNames(sorted), expected);
}

// The entries are made by hand because a Linux file system does not hold names this long. With the
// extension, the first has 69995 + 5 = 70000 units and is dropped; the second has 65530 + 5 =
// 65535, the most a 16-bit length can hold, and is kept.
TEST_F(AudioCollectionTest, ANameTooLongForTheRecordIsNotCollected) {
  CollectedAudioBatch batch;
  AudioCollector collector(batch, stored_, {});
  zfs::DirEntry entry;
  entry.isRegular = entry.statOk = true;
  entry.size = 6000;
  entry.name = std::u16string(69995, u'a') + u".flac";
  collector.CollectAudioFile("/m", u"/m", entry);
  entry.name = std::u16string(65530, u'b') + u".flac";
  collector.CollectAudioFile("/m", u"/m", entry);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].nameLength, 65535u);
}

TEST_F(AudioCollectionTest, ACancelReturnsWhatWasCollected) {
  for (int i = 0; i < 10; ++i) File("f" + std::to_string(i) + ".flac", 6000);
  size_t seen = 0;
  AudioCollector::Hooks hooks;
  // Turns true once the third file is reported, so the walk must ask again before it takes a
  // fourth. The three files already in the batch stay there.
  hooks.shouldStop = [&] { return seen >= 3; };
  hooks.onFile = [&](CollectedAudioBatch&, uint64_t) { ++seen; };
  const CollectedAudioBatch batch = Collect({{W(root_), true}}, hooks);
  EXPECT_EQ(batch.files.size(), 3u);
}

TEST_F(AudioCollectionTest, FoldersOutOfReachAreNamed) {
  File("ok/a.flac", 6000);
  File("locked/b.flac", 6000);
  fs::create_directories(dir_.Path() / "empty");
  ztest::WriteFile(dir_.Path() / "plain.flac", std::string(6000, 'x'));
  const std::u16string locked = W(root_ / "locked");
  // Only listing this one folder fails, with EACCES; a result of 0 lets an operation go ahead. The
  // injector works until the end of the test.
  zfs::ScopedFaultInjector fault([&](zfs::FsOp op, std::u16string_view path) {
    return op == zfs::FsOp::List && path == locked ? EACCES : 0;
  });
  AudioCollector::Hooks hooks;
  hooks.rootAnswers = [&](std::u16string_view root) { return root != W(dir_.Path() / "silent"); };
  const CollectedAudioBatch batch = Collect({{W(root_), true},
                                             {W(dir_.Path() / "gone"), true},
                                             {W(dir_.Path() / "plain.flac"), true},
                                             {W(dir_.Path() / "empty"), true},
                                             {W(dir_.Path() / "silent"), true}},
                                            hooks);
  EXPECT_EQ(CollectedNames(batch), (std::vector<std::string>{(root_ / "ok/a.flac").string()}));
  std::vector<std::string> out;
  for (const auto& k : batch.unavailable) out.push_back(Rel(k));
  // One folder that cannot be listed is named by itself, while its root's other files are still
  // collected. A root that is missing, is a plain file or does not answer is named whole. The
  // names come in the order of the roots.
  EXPECT_EQ(out, (std::vector<std::string>{"m/locked", "gone", "plain.flac", "silent"}));
  // An empty root was reached and read, so it is kept apart from the unavailable ones.
  ASSERT_EQ(batch.emptyRoots.size(), 1u);
  EXPECT_EQ(Rel(batch.emptyRoots[0]), "empty");
  EXPECT_TRUE(IsKeyBelowAny(PathKey(W(root_ / "locked/b.flac")), batch.unavailable));
  // Sharing the first letters is not enough: lockedx is a sibling of locked, not a part of it.
  EXPECT_FALSE(IsKeyBelowAny(PathKey(W(root_ / "lockedx/b.flac")), batch.unavailable));
}

}  // namespace
