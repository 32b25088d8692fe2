/*
 * Tests how paths from folders, drops, command lines and list files turn into lists to open, and
 * how such lists are cleared of repeats, searched and reordered. Tests on the fixture write real
 * files into a temporary folder, while the plain tests mostly work on literal paths that need not
 * exist. The repeat-clearing functions are tied together: DedupeImportPaths is checked against
 * literal results, and the marking and appending variants must then agree with it. Cancelling is
 * tested with a flag set before the call, so those results do not depend on timing.
 */
#include "app/intake/PathIntake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "browser/ListSnapshots.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "library/LibraryPaths.h"
#include "media/LocationText.h"
#include "platform/fs/FileSystem.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace path_intake_test {

namespace fs = std::filesystem;

namespace {

// Goes through the raw bytes, so names that are not UTF-8, such as caf\xE9.flac below, can be
// expected values too.
std::u16string W(const fs::path& p) { return PathFromBytes(p.native()); }

class PathIntakeTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so a missing fixture is reported as
  // such and not as a wrong path list.
  void SetUp() override {
    flac_ = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
    ASSERT_FALSE(flac_.empty()) << ztest::FixtureError();
  }
  // Writes the same FLAC bytes under whatever name is asked for. Callers rely on WriteFile making
  // missing parent folders: nothing creates "music/sub" or "drop/album" beforehand.
  fs::path Audio(const std::string& relative) {
    const fs::path p = dir_.Path() / relative;
    ztest::WriteFile(p, flac_);
    return p;
  }
  ztest::TempDir dir_;
  std::string flac_;
};

TEST_F(PathIntakeTest, FolderExpandsToItsPlayableFilesInPathOrderAndTheDeepScanSortsTheTree) {
  const fs::path b = Audio("music/B.flac");
  const fs::path a = Audio("music/a.flac");
  const fs::path c = Audio("music/sub/c.flac");
  ztest::WriteFile(dir_.Path() / "music/notes.txt", "text");
  // The name passes for audio but the content does not; its absence from both lists shows that the
  // extension alone is not enough.
  ztest::WriteFile(dir_.Path() / "music/fake.flac", "not audio at all");

  PathList expanded;
  ExpandOpenPath(W(dir_.Path() / "music"), expanded);
  EXPECT_EQ(expanded, (PathList{W(b), W(a)}));  // upper case first; sub-folders not entered

  std::atomic<bool> cancel{false};
  PathList deep;
  std::vector<size_t> reports;
  CollectAudioFilesDeep({W(dir_.Path() / "music")}, deep, cancel,
                        [&](size_t n) { reports.push_back(n); });
  // Order is by code unit over the whole path: 'B' (0x42), then 'a' (0x61), then the 's' of "sub"
  // (0x73).
  EXPECT_EQ(deep, (PathList{W(b), W(a), W(c)}));
  // Three files never reach the step of 32, so the single report is the closing total.
  EXPECT_EQ(reports, std::vector<size_t>{3});
}

TEST_F(PathIntakeTest, DeepScanEndsOnALinkLoopReportsEvery32FilesAndHonoursCancel) {
  // Makes f100 to f139. 40 is more than one step of 32 but less than two, so a step report and a
  // closing report can be told apart.
  for (int i = 0; i < 40; ++i) Audio("tree/f" + std::to_string(100 + i) + ".flac");
  // The link leads back to the folder that holds it. A scan that followed it blindly would find
  // the same files again under loop/, loop/loop/ and so on, and the count would pass 40.
  fs::create_directory_symlink(dir_.Path() / "tree", dir_.Path() / "tree/loop");
  std::atomic<bool> cancel{false};
  PathList deep;
  std::vector<size_t> reports;
  CollectAudioFilesDeep({W(dir_.Path() / "tree")}, deep, cancel,
                        [&](size_t n) { reports.push_back(n); });
  EXPECT_EQ(deep.size(), 40u);
  EXPECT_EQ(reports, (std::vector<size_t>{32, 40}));

  cancel = true;
  // deep still holds the 40 paths of the first scan, so finding it empty proves that a cancelled
  // scan leaves no old result behind. The report callback may be left out.
  CollectAudioFilesDeep({W(dir_.Path() / "tree")}, deep, cancel);
  EXPECT_TRUE(deep.empty());

  cancel = false;
  CollectAudioFilesDeep({W(dir_.Path() / "missing")}, deep, cancel);  // an unreadable folder
  EXPECT_TRUE(deep.empty());
}

TEST_F(PathIntakeTest, DropsAndBatchesSplitArchivesListsAndFolders) {
  const fs::path song = Audio("drop/one.flac");
  const fs::path folder = dir_.Path() / "drop/album";
  const fs::path inFolder = Audio("drop/album/t1.flac");
  const fs::path list = dir_.Path() / "drop/list.m3u8";
  ztest::WriteFile(list, "#EXTM3U\n");
  const fs::path audioZip = dir_.Path() / "drop/songs.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(audioZip.string(), {{"x.flac", flac_}}));
  const fs::path skinZip = dir_.Path() / "drop/skin.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(
      skinZip.string(), {{"skin.json", R"({"format":"zelvo-skin/1"})"}, {"theme.css", ":root{}"}}));

  bool archive = false;
  // A folder counts twice, once as itself in folders and once through its tracks in files. The
  // skin archive, which holds no audio, and the missing file end up in none of the three lists.
  const DroppedFiles dropped = ReadDroppedFiles(
      {W(song), W(folder), W(list), W(audioZip), W(skinZip), W(dir_.Path() / "gone.flac")},
      &archive);
  // Follows the order of the drop, with the folder's track standing where the folder stood. An
  // archive with audio stays a single path here, unlike in ClassifyOpenPaths below.
  EXPECT_EQ(dropped.files, (PathList{W(song), W(inFolder), W(audioZip)}));
  EXPECT_EQ(dropped.folders, PathList{W(folder)});
  EXPECT_EQ(dropped.m3uLists, PathList{W(list)});
  EXPECT_TRUE(archive);

  // Here an archive leaves the plain files and becomes a group that carries its own tracks, named
  // by its file name without the folder.
  const OpenPathBatch batch = ClassifyOpenPaths({W(song), W(list), W(audioZip), W(audioZip)});
  EXPECT_EQ(batch.files, PathList{W(song)});  // the list is not playable
  ASSERT_EQ(batch.zipGroups.size(), 1u);      // the same archive twice is one group
  EXPECT_EQ(batch.zipGroups[0].name, u"songs.zip");
  EXPECT_EQ(batch.zipGroups[0].tracks.size(), 1u);
  EXPECT_TRUE(batch.zipMet);
}

// ".." after a symbolic link is the parent of where the link leads, as the kernel reads it;
// after a plain folder or a name that is not there it drops that name.
TEST_F(PathIntakeTest, AParentStepAfterALinkIsTakenAsTheKernelTakesIt) {
  Audio("real/A.flac");
  Audio("here/B.flac");
  fs::create_directories(dir_.Path() / "real/sub");
  fs::create_directories(dir_.Path() / "here/plain");
  fs::create_directory_symlink(dir_.Path() / "real/sub", dir_.Path() / "here/lnk");
  // lnk leads to real/sub, so "lnk/.." is real, where A.flac lies. Dropping the name as mere text
  // would give here/A.flac, which does not exist.
  const std::string working = (dir_.Path() / "here").string();
  // Made canonical because following the link yields a resolved path, which could differ from
  // dir_.Path() if the temporary folder is itself reached through a link. The plain cases below
  // keep dir_.Path() as it stands.
  const fs::path song = fs::canonical(dir_.Path() / "real") / "A.flac";  // where the link leads
  struct Case {
    std::string arg;
    fs::path expected;
  };
  const Case kCases[] = {
      {"lnk/../A.flac", song},
      {"./lnk/./../A.flac", song},
      {working + "/lnk/../A.flac", song},
      {"file://" + working + "/lnk/../A.flac", song},
      {"plain/../B.flac", dir_.Path() / "here/B.flac"},
      {"missing/../B.flac", dir_.Path() / "here/B.flac"},
      {"lnk/A.flac", dir_.Path() / "here/lnk/A.flac"},  // no "..": the link stays as named
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(AbsoluteArgumentPath(c.arg, working), W(c.expected)) << c.arg;
  }
}

TEST_F(PathIntakeTest, CommandLineArgumentsBecomeAbsoluteAndSwitchesOrBadFormsExpandToNothing) {
  const fs::path song = Audio("cli/my song.flac");
  const std::string working = (dir_.Path() / "cli").string();
  EXPECT_EQ(AbsoluteArgumentPath("my song.flac", working), W(song));
  EXPECT_EQ(AbsoluteArgumentPath("./x/../my song.flac", working), W(song));
  // The working folder is "/" to show that a file URL does not depend on it; %20 is decoded to the
  // space in the name.
  EXPECT_EQ(AbsoluteArgumentPath("file://" + (dir_.Path() / "cli/my%20song.flac").string(), "/"),
            W(song));
  EXPECT_EQ(AbsoluteArgumentPath("--verbose", working), u"");
  // A name that is not UTF-8 is carried by its bytes, as a relative name or a file URL.
  const fs::path latin1 = Audio("cli/caf\xE9.flac");
  EXPECT_EQ(AbsoluteArgumentPath("caf\xE9.flac", working), W(latin1));
  EXPECT_EQ(AbsoluteArgumentPath("file://" + working + "/caf%E9.flac", "/"), W(latin1));
  // No such file exists: the path comes from the text alone, and turning it back into bytes must
  // return 0xFF unchanged.
  EXPECT_EQ(PathToBytes(AbsoluteArgumentPath("\xff.flac", working)), working + "/\xFF.flac");
  // And expands to itself; a folder of such names to every one of them.
  EXPECT_EQ(CollectCommandLinePaths({latin1.native()}), PathList{W(latin1)});
  const fs::path inner = Audio("d\xFF/\xFF\xFE.flac");
  // E6 AD is a three-byte UTF-8 character cut after its second byte, as happens when a long name
  // is shortened by bytes.
  const fs::path cut = Audio("d\xFF/cut\xE6\xAD.flac");
  PathList expanded = CollectCommandLinePaths({(dir_.Path() / "d\xFF").native()});
  // Both sides are sorted, so the check covers which names are found and not how undecodable ones
  // are ordered.
  std::sort(expanded.begin(), expanded.end());
  PathList expected = {W(inner), W(cut)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expanded, expected);
  // An escape cut short and an escaped NUL void the whole argument. A NUL cannot be part of a file
  // name, and a system call would read "/a\0b" as "/a".
  EXPECT_EQ(AbsoluteArgumentPath("file:///a%2", working), u"");
  EXPECT_EQ(AbsoluteArgumentPath("file:///a%00b", working), u"");
}

// Names differing in letter case are two files on Linux: only the same path is a repeat.
TEST(PathIntake, DedupeKeepsNamesDifferingInCaseAndReadsCancelAtEvery4096thEntry) {
  // Three of the six entries go: the empty one, "/Music/A.mp3" because the list already has it,
  // and the second "/x.mp3".
  EXPECT_EQ(DedupeImportPaths(PathList{u"/Music/A.mp3"}, {u"/music/a.MP3", u"/x.mp3", u"/X.MP3",
                                                          u"", u"/Music/A.mp3", u"/x.mp3"}),
            (PathList{u"/music/a.MP3", u"/x.mp3", u"/X.MP3"}));
  const bool cancel = true;
  // The flag is set from the start, yet 4095 entries run through because it is first read at the
  // 4096th. One more entry and the result is empty, not a partial list. The names are all
  // different, so no loss can come from repeats.
  PathList batch(4095);
  for (size_t i = 0; i < batch.size(); ++i) batch[i] = u"/p" + Utf8ToWide(std::to_string(i));
  EXPECT_EQ(DedupeImportPaths(PathList(), batch, &cancel).size(), 4095u);
  batch.push_back(u"/last");
  EXPECT_TRUE(DedupeImportPaths(PathList(), batch, &cancel).empty());
}

// The marks of a long batch's new entries agree with the copying clear, and the marked entries
// move out of the batch in order.
TEST(PathIntake, MarkedNewEntriesMoveOutAsTheCopyingClearKeepsThem) {
  struct Case {
    PathList existing;
    PathList batch;
  };
  // In the second case only the empty entry goes: "/music/a.MP3" equals neither held path, since
  // letter case counts, which leaves four of five.
  const Case cases[] = {
      {{}, {}},
      {{u"/Music/A.mp3", u"/music/a.mp3"}, {u"/music/a.MP3", u"/x.mp3", u"", u"/X.MP3", u"/y.mp3"}},
      {{u""}, {u"/same.mp3", u"/same.mp3", u"/SAME.mp3", u"/other.mp3"}},
      {{u"/\u00c4.mp3"}, {u"/\u00e4.mp3", u"/\u00c4.mp3"}},
  };
  for (const Case& c : cases) {
    std::vector<bool> kept;
    ASSERT_TRUE(MarkNewImportPaths(c.existing, c.batch, kept));
    ASSERT_EQ(kept.size(), c.batch.size());
    // Works on a copy, because taking moves the strings out. The marks belong to positions, so the
    // batch must not change between marking and taking.
    PathList batch = c.batch;
    EXPECT_EQ(TakeMarkedPaths(batch, kept), DedupeImportPaths(c.existing, c.batch));
    // A batch cleared of its repeats first is only checked against the list.
    PathList distinct = c.batch;
    ASSERT_TRUE(DropRepeatedPaths(distinct));
    // kept is used again, and marks from the longer batch must not leak into this result: in the
    // third case the batch shrinks from four entries to three.
    ASSERT_TRUE(MarkNewImportPaths(c.existing, distinct, kept, nullptr, true));
    EXPECT_EQ(TakeMarkedPaths(distinct, kept), DedupeImportPaths(c.existing, c.batch));
  }
  const std::atomic<bool> cancel{true};
  std::vector<bool> kept;
  // A cancelled run returns false, so a caller can tell it from a batch with nothing new.
  EXPECT_FALSE(MarkNewImportPaths(PathList(), PathList(4096, u"/same.mp3"), kept, &cancel));
}

// Names a Linux folder may hold, through every function that splits or compares local paths:
// each splits at its last '/' into the folder and its whole name, stays as it is when made
// normal, and is the same file only as itself, so every repeat clearing keeps each once.
TEST(PathIntake, LinuxNamesSplitAtTheLastSlashAndRepeatOnlyAsThemselves) {
  // Under Windows rules the backslashes would split these names, fold "a\..\b.flac" to "b.flac"
  // and make the last one a network share. Here they are ordinary characters.
  const std::u16string names[] = {u"A.flac", u"a.flac", u"AC\\DC.flac", u"a\\..\\b.flac",
                                  u"\\\\server\\share.flac"};
  PathList paths;
  for (const std::u16string& name : names) {
    const std::u16string path = u"/m/" + name;
    paths.push_back(path);
    SCOPED_TRACE(WideToUtf8(path));
    EXPECT_EQ(zfs::ParentPath(path), u"/m");
    EXPECT_EQ(zfs::LastComponent(path), name);
    EXPECT_EQ(PathDirPart(std::u16string_view(path)), u"/m/");
    // The view points into a temporary string that lives only to the end of this statement, so it
    // must not be stored.
    EXPECT_EQ(Utf8ToWide(PathNamePart(std::string_view(WideToUtf8(path)))), name);
    EXPECT_EQ(MediaSource::FileNamePart(path), name);
    EXPECT_EQ(LexicallyNormalPath(std::u16string_view(path)), path);
  }
  for (const std::u16string& a : paths) {
    for (const std::u16string& b : paths) {
      // The five paths all differ, so two are equal only when they are the same element; comparing
      // addresses says that without using the functions under test.
      const bool same = &a == &b;
      EXPECT_EQ(SamePath(a, b), same) << WideToUtf8(a) << " | " << WideToUtf8(b);
      EXPECT_EQ(PathKey(a) == PathKey(b), same);
      // Different paths may share a hash in general; this only asks that these five do not.
      EXPECT_EQ(HashPathKey(a) == HashPathKey(b), same);
    }
    EXPECT_EQ(IndexOfPath(paths, a), static_cast<int32_t>(&a - paths.data()));
  }
  PathList twice = paths;
  // The second half runs backwards, so keeping the last of each repeat instead of the first would
  // show as a reversed list.
  twice.insert(twice.end(), paths.rbegin(), paths.rend());
  EXPECT_EQ(DedupeImportPaths(PathList(), twice), paths);
  EXPECT_EQ(DedupeImportPaths(PathList{paths[1]}, twice),
            (PathList{paths[0], paths[2], paths[3], paths[4]}));
  PathList dropped = twice;
  ASSERT_TRUE(DropRepeatedPaths(dropped));
  EXPECT_EQ(dropped, paths);
  PathList appended;
  // The appender writes straight into the list it is given, so that list must outlive it.
  DistinctPathAppender appender(appended);
  for (const std::u16string& path : twice) appender.Append(std::u16string(path));
  EXPECT_EQ(appended, paths);
}

TEST(PathIntake, RepeatsAreDroppedInPlaceKeepingTheFirstAndTheOrder) {
  struct Case {
    PathList in;
    PathList out;
  };
  const Case cases[] = {
      {{}, {}},
      {{u"/b.mp3", u"", u"/a.mp3", u"/B.MP3", u"/a.mp3", u"/c.mp3"},
       {u"/b.mp3", u"/a.mp3", u"/B.MP3", u"/c.mp3"}},
      {{u"/\u00c4.mp3", u"/\u00e4.mp3"}, {u"/\u00c4.mp3", u"/\u00e4.mp3"}},
  };
  for (const Case& c : cases) {
    PathList paths = c.in;
    // True means the run finished, not that something was dropped: the empty list gives it too.
    EXPECT_TRUE(DropRepeatedPaths(paths));
    EXPECT_EQ(paths, c.out);
  }
  const std::atomic<bool> cancel{true};
  PathList batch(4096, u"/same.mp3");
  EXPECT_FALSE(DropRepeatedPaths(batch, &cancel));
  // A cancelled clearing leaves the batch whole, although 4095 of its entries are repeats.
  EXPECT_EQ(batch.size(), 4096u);
}

// Paths appended as they come keep what clearing the whole batch keeps, in its order, also for
// what the list held before and past the table's growth.
TEST(PathIntake, PathsAppendedAsTheyComeKeepWhatTheWholeBatchClearKeeps) {
  // 3000 entries cycle through 700 names, and the next loop adds 234 that differ from them only in
  // letter case. With "/m/5.mp3" already held, 699 + 234 = 933 are new.
  PathList many;
  for (int i = 0; i < 3000; ++i)
    many.push_back(u"/m/" + Utf8ToWide(std::to_string(i % 700)) + u".mp3");
  for (int i = 0; i < 700; i += 3) many.push_back(u"/M/" + Utf8ToWide(std::to_string(i)) + u".MP3");
  struct Case {
    PathList held;
    PathList batch;
  };
  const Case cases[] = {
      {{}, {u"/b.mp3", u"", u"/a.mp3", u"/B.MP3", u"/a.mp3", u"/c.mp3"}},
      {{u"/a.mp3", u"/z.mp3"}, {u"/A.mp3", u"/y.mp3", u"/Z.mp3", u"/y.mp3"}},
      {{}, {u"/\u00c4.mp3", u"/\u00e4.mp3", u"/\u00c4.mp3"}},
      {{u"/m/5.mp3"}, many},
  };
  for (const Case& c : cases) {
    // The list starts with the held paths, so the appender has to know them before its first
    // Append.
    PathList list = c.held;
    DistinctPathAppender appender(list);
    size_t appended = 0;
    // Append tells whether it took the path, and the sum must match the number of new entries.
    for (const std::u16string& path : c.batch) appended += appender.Append(std::u16string(path));
    PathList expected = c.held;
    const PathList fresh = DedupeImportPaths(c.held, c.batch);
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    EXPECT_EQ(list, expected);
    EXPECT_EQ(appended, fresh.size());
  }
}

TEST(PathIntake, ListEntriesAreTakenByNameOnlyAsLocalAudioFiles) {
  EXPECT_TRUE(TakesListEntryByName(u"/music/a.FLAC"));
  // Refused in turn: nothing, a relative name, a type that is not audio, an archive, a stream, a
  // track inside an archive, and a name without an extension.
  for (const char16_t* no : {u"", u"a.mp3", u"/music/a.txt", u"/music/set.zip",
                             u"http://radio.example/a.mp3", u"zip-audio:///a.zip/b.mp3", u"/music"})
    EXPECT_FALSE(TakesListEntryByName(no)) << WideToUtf8(no);
}

TEST(PathIntake, SmallHelpers) {
  EXPECT_EQ(JoinPathsWithNul({}), std::u16string(1, u'\0'));
  // Each path ends with a NUL and one more closes the list: a, NUL, b, NUL, NUL makes 5 units. The
  // length must be given, or the expected string would stop at its first NUL.
  EXPECT_EQ(JoinPathsWithNul({u"a", u"b"}), std::u16string(u"a\0b\0\0", 5));
  EXPECT_EQ(LastDotIndex(u"a.b.c"), 3);
  EXPECT_EQ(LastDotIndex(u""), -1);
  // The first two entries differ only in letter case and are passed over, so the answer is 2.
  EXPECT_EQ(IndexOfPath(PathList{u"/A/b.mp3", u"/a/B.MP3", u"/a/b.mp3"}, u"/a/b.mp3"), 2);
  EXPECT_EQ(IndexOfPath(PathList{u"/A/b.mp3"}, u"/a/b.mp3"), -1);
  EXPECT_EQ(IndexOfPath(PathList{u"/a"}, u""), -1);
  EXPECT_EQ(NormalizedPathKey(u"/music/a.flac"), u"");
  EXPECT_FALSE(IsPlainLocalFilePath(u"http://host/x.mp3"));
  EXPECT_FALSE(IsPlainLocalFilePath(u"cd-audio://1"));
  // The file does not exist: the form of the path decides, not the disk.
  EXPECT_TRUE(IsPlainLocalFilePath(u"/surely/gone.mp3"));
}

// Only the path itself goes: a name differing in letter case or a backslash for a slash names
// another file on Linux.
TEST(PathIntake, RemovePathTakesOnlyThatFile) {
  PathList list{u"/Music/a.mp3", u"/other.mp3", u"/Music/a.mp3"};
  // Both copies go in one call, and the result tells whether anything was removed.
  EXPECT_TRUE(RemovePathFromList(list, u"/Music/a.mp3"));
  EXPECT_EQ(list, PathList{u"/other.mp3"});
  list = {u"/music/A.mp3", u"/Music/a.mp3x", u"\\Music\\a.mp3"};
  EXPECT_FALSE(RemovePathFromList(list, u"/Music/a.mp3"));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_FALSE(RemovePathFromList(list, u"/nothing"));
}

TEST(PathIntake, MovingRowsAndMappingIndices) {
  struct Case {
    std::vector<int32_t> indices;
    int32_t target;
    PathList expected;
    int32_t position;
  };
  const PathList five{u"A", u"B", u"C", u"D", u"E"};
  // A target is a gap in the list before the move, 0 in front and 5 at the end, and is clamped, so
  // -3 acts as 0. The position is the target less the moved rows before it: {1, 3} to 5 gives 5 -
  // 2 = 3. Rows land in the order given, so {3, 1} puts D before B. Six times 0 counts once: 5 - 1
  // = 4, not 5 - 6.
  const Case cases[] = {
      {{1, 3}, 5, {u"A", u"C", u"E", u"B", u"D"}, 3},
      {{3, 1}, 0, {u"D", u"B", u"A", u"C", u"E"}, 0},
      {{9}, 2, five, 3},  // nothing valid: unchanged
      {{4}, -3, {u"E", u"A", u"B", u"C", u"D"}, 0},
      // Repeated and outside indices count once or not at all.
      {{1, 1, 3, 3, 7, -1}, 5, {u"A", u"C", u"E", u"B", u"D"}, 3},
      {{0, 0, 0, 0, 0, 0}, 5, {u"B", u"C", u"D", u"E", u"A"}, 4},
      {{4, 4, 4, 4, 4, 4}, 0, {u"E", u"A", u"B", u"C", u"D"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MoveListItems(five, c.indices, c.target), c.expected);
    if (c.expected != five) {
      EXPECT_EQ(MoveInsertionPosition(5, c.indices, c.target), c.position);
    }
  }
  // The last argument is the insertion position, not the target. After {1, 3} moves to 3 the list
  // is A C E B D, so E goes from 4 to 2 and D from 3 to 4. An index of -1, no row, stays -1.
  EXPECT_EQ(MapIndexAfterMove(4, {1, 3}, 3), 2);
  EXPECT_EQ(MapIndexAfterMove(3, {1, 3}, 3), 4);
  EXPECT_EQ(MapIndexAfterMove(-1, {1, 3}, 3), -1);
  EXPECT_EQ(MapIndexAfterMove(4, {1, 1, -2, 3, 3}, 3), 2);
  EXPECT_EQ(MapIndexAfterMove(3, {1, 1, 3}, 3), 4);
  EXPECT_EQ(MapIndexAfterMove(0, {3, 3, 3}, 0), 1);

  PathList ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Utf8ToWide(std::to_string(i)));
  // Rows 6 to 9 keep their places, since both moved rows came from in front of them.
  EXPECT_EQ(MoveListItems(ten, {2, 5}, 0),
            (PathList{u"2", u"5", u"0", u"1", u"3", u"4", u"6", u"7", u"8", u"9"}));
}

}  // namespace

// A FIFO under a track's name is skipped unread (opening it would wait for a writer for ever);
// the files beside it still open, whichever road they take.
TEST_F(PathIntakeTest, AFifoNamedLikeATrackIsSkippedUnread) {
  const fs::path song = Audio("fifo/song.flac");
  const fs::path fifo = dir_.Path() / "fifo/x.mp3";
  // Comes after Audio, which creates the folder. It must succeed, because a missing x.mp3 would
  // also be left out and the checks would prove nothing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ClassifyOpenPaths({W(fifo), W(song)}).files, PathList{W(song)});
  PathList expanded;
  ExpandOpenPath(W(fifo), expanded);
  ExpandOpenPath(W(dir_.Path() / "fifo"), expanded);
  EXPECT_EQ(expanded, PathList{W(song)});
  EXPECT_EQ(ReadDroppedFiles({W(fifo), W(song)}).files, PathList{W(song)});
}

}  // namespace path_intake_test
