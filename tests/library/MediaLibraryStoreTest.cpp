// The track store: the bounded hot cache, the flush of pending changes and its failures, the scan
// checkpoint, batch writes, scanned-row clearing, skipped files and rows of older files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/LibraryFixture.h"
#include "library/LibrarySql.h"

namespace {

using libtest::LibraryTest;
using libtest::Record;

// The folder must end in a slash, since the number is put straight behind it: "/m/clean/" and 7
// give "/m/clean/7.mp3". Copying the string char by char into UTF-16 is enough because decimal
// digits are ASCII.
std::u16string Numbered(const char16_t* folder, int i) {
  const std::string n = std::to_string(i);
  return std::u16string(folder) + std::u16string(n.begin(), n.end()) + u".mp3";
}

TEST_F(LibraryTest, HotCacheEvictsOnlyCleanRecords) {
  std::vector<MediaLibrary::TrackRecord> stored;
  // One record more than the 256 the cache is expected to keep, so that loading them all forces an
  // eviction.
  for (int i = 0; i < 257; ++i) stored.push_back(Record(Numbered(u"/m/clean/", i)));
  Store(stored);
  std::lock_guard<std::mutex> lock(Lib().Mutex());
  MediaLibrary::TrackRecord out;
  for (const auto& r : stored) ASSERT_TRUE(Lib().LoadTrackRow(PathKey(r.path), out, true));
  EXPECT_EQ(Lib().Sizes().cached, 256u);

  // Staged records count as dirty and may not be evicted, so the cache grows past 256. The clean
  // records loaded before give way: cached and dirty both end at 300.
  for (int i = 0; i < 300; ++i) Lib().StageTrack(Record(Numbered(u"/m/staged/", i)));
  EXPECT_EQ(Lib().Sizes().cached, 300u);
  EXPECT_EQ(Lib().Sizes().dirty, 300u);

  // Idle compaction keeps what is still to be written and nothing else.
  Lib().CompactIdle();
  EXPECT_EQ(Lib().Sizes().cached, 300u);
  // Once written, the staged records are clean, and the same compaction that kept all 300 now
  // drops them.
  ASSERT_TRUE(Lib().FlushPending(false)) << Lib().LastError();
  Lib().CompactIdle();
  EXPECT_EQ(Lib().Sizes().cached, 0u);
  // 257 stored rows plus the 300 flushed ones: eviction and compaction touch the cache, not the
  // rows.
  EXPECT_EQ(Lib().TrackCount(), 557);
}

TEST_F(LibraryTest, ClosedLibraryNeitherReadsNorCreatesItsFile) {
  std::lock_guard<std::mutex> lock(Lib().Mutex());
  MediaLibrary::TrackRecord out;
  EXPECT_FALSE(Lib().LoadTrackRow(u"/m/a.mp3", out, true));
  // With nothing pending the flush succeeds without opening the database, which is why no file
  // appears below.
  EXPECT_TRUE(Lib().FlushPending(false));
  EXPECT_FALSE(Lib().IsOpen());
  EXPECT_FALSE(std::filesystem::exists(DbPath()));
}

TEST_F(LibraryTest, FailedWriteRollsBackTheWholeFlushAndKeepsItPending) {
  Store({Record(u"/m/c.mp3")});
  ASSERT_TRUE(OpenLibrary());
  // The trigger is part of the schema in the file, so it also fires for the library's own
  // connection. RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so
  // the other changes of the flush disappear only if the library rolls back itself.
  PeerExec(
      "CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN NEW.filename_key='b.mp3' BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END;");
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    Lib().StageTrack(Record(u"/m/a.mp3"));
    Lib().StageTrack(Record(u"/m/b.mp3"));
  }
  // With false the delete is left pending for the next flush; c.mp3 therefore still has its row
  // when that flush fails.
  ASSERT_TRUE(Lib().RemoveTrack(u"/m/c.mp3", false));
  const auto flush = [&] {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    return Lib().FlushPending(false);
  };
  EXPECT_FALSE(flush());
  EXPECT_EQ(Lib().LastError(), "refused");
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    EXPECT_EQ(Lib().Sizes().dirty, 2u);
    EXPECT_EQ(Lib().Sizes().pendingDelete, 1u);
  }
  // Neither the insert of a.mp3 nor the delete of c.mp3 survived the refusal of b.mp3.
  EXPECT_EQ(Query("SELECT group_concat(filename) FROM tracks"), "c.mp3");

  PeerExec("DROP TRIGGER refuse;");
  // Nothing is staged again: the two records and the delete kept from the failed flush are what
  // this one writes.
  EXPECT_TRUE(flush()) << Lib().LastError();
  EXPECT_EQ(Query("SELECT group_concat(filename) FROM (SELECT filename FROM tracks ORDER BY 1)"),
            "a.mp3,b.mp3");
  EXPECT_EQ(Lib().TrackCount(), 2);
}

TEST_F(LibraryTest, CheckpointIsWrittenOnlyWhileAScanRuns) {
  ASSERT_TRUE(Lib().ReplaceFolders({{u"/M", true}}));
  const auto flushWithCheckpoint = [&] {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    return Lib().FlushPending(true);
  };
  // The inner ORDER BY fixes the order of the keys in the joined text. With no scan_ rows
  // group_concat yields NULL, which Query shows as "<null>".
  const auto scanState = [&] {
    return Query(
        "SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM meta WHERE "
        "key LIKE 'scan_%' ORDER BY key)");
  };
  // A checkpoint is asked for, but no scan progress has been set yet, so none is written.
  EXPECT_TRUE(flushWithCheckpoint());
  EXPECT_EQ(scanState(), "<null>");

  Lib().Progress().done = 4;
  Lib().Progress().total = 10;
  EXPECT_TRUE(flushWithCheckpoint());
  // The index and total come from Progress (4 of 10), the signature from the folder list: the
  // path, then 1 for recursive.
  EXPECT_EQ(scanState(), "scan_folder_sig=/M|1 scan_index=4 scan_state=running scan_total=10");
  // The same folders again keep the checkpoint; other folders drop it.
  ASSERT_TRUE(Lib().ReplaceFolders({{u"/M", true}}));
  EXPECT_EQ(scanState(), "scan_folder_sig=/M|1 scan_index=4 scan_state=running scan_total=10");
  ASSERT_TRUE(Lib().ReplaceFolders({{u"/N", true}}));
  EXPECT_EQ(scanState(), "<null>");
  ASSERT_TRUE(Lib().ReplaceFolders({{u"/M", true}}));
  // Progress still says 4 of 10, so this writes a checkpoint again for the completion below to
  // replace.
  EXPECT_TRUE(flushWithCheckpoint());

  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    // The signature is passed in lower case, unlike the folder's own "/M", so the stored value
    // shows that it came from this call. The flush that follows must not turn the state back to
    // running, nor bring back the index and total.
    ASSERT_TRUE(Lib().MarkScanComplete("/m|1"));
  }
  EXPECT_TRUE(flushWithCheckpoint());
  EXPECT_EQ(scanState(), "scan_folder_sig=/m|1 scan_state=complete");
}

TEST_F(LibraryTest, ScanBatchFillsProvisionalTagsAndCheckpoints) {
  MediaLibrary::TrackRecord untagged;
  untagged.path = u"/m/Kit Lane/03 - Morning.mp3";
  ASSERT_TRUE(Lib().PersistScanBatch({untagged}, 1, 5, "/m|1")) << Lib().LastError();
  // The title is taken from the file name without its track number, and tags_ready stays 0 because
  // the file's own tags have not been read.
  EXPECT_EQ(Query("SELECT title || '|' || tags_ready FROM tracks"), "Morning|0");
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='scan_index'"), "1");
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='scan_total'"), "5");
  EXPECT_EQ(Lib().TrackCount(), 1);
}

TEST_F(LibraryTest, ClearingScannedRowsKeepsDiscsArchivesAndUserRows) {
  MediaLibrary::TrackRecord user = Record(u"/m/user.mp3");
  user.userAdded = true;
  Store({Record(u"/m/scanned.mp3"), user, Record(u"cd-disc://abc/3"),
         Record(u"zip-audio:///m/a.zip*b.mp3")});
  std::lock_guard<std::mutex> lock(Lib().Mutex());
  // A staged record has no row yet. It must be dropped with the scanned rows, or the next flush
  // would bring it back.
  Lib().StageTrack(Record(u"/m/staged.mp3"));
  ASSERT_TRUE(Lib().DeleteScannedTracks()) << Lib().LastError();
  EXPECT_EQ(Lib().Sizes().dirty, 0u);
  EXPECT_EQ(Query("SELECT group_concat(path, ',') FROM (SELECT path FROM track_paths ORDER BY "
                  "path)"),
            "/m/user.mp3,cd-disc://abc/3,zip-audio:///m/a.zip*b.mp3");
  EXPECT_EQ(Lib().TrackCount(), 3);
}

TEST_F(LibraryTest, SkippedFilesAreAddedLoadedAndPruned) {
  std::lock_guard<std::mutex> lock(Lib().Mutex());
  // The entry with the empty path is ignored, so two rows result. Adding x.mp3 again replaces its
  // time (11 becomes 13) and its reason instead of making a second row.
  ASSERT_TRUE(Lib().UpdateSkipped({{u"/m/a/x.mp3", 11, SkipReason::NoAudio},
                                   {u"/m/b/y.mp3", 12, SkipReason::TooSmall},
                                   {u"", 0, SkipReason::TooSmall}},
                                  {}));
  ASSERT_TRUE(Lib().AddSkipped(u"/m/a/x.mp3", 13, SkipReason::TagsOnly));
  PathKeyMap<int64_t> skipped;
  ASSERT_TRUE(Lib().LoadSkipped(skipped));
  EXPECT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[u"/m/a/x.mp3"], 13);
  // Each with the reason it was set aside for, the last one given.
  PathKeyMap<uint8_t> reasons;
  ASSERT_TRUE(Lib().LoadSkipReasons(reasons));
  EXPECT_EQ(reasons[u"/m/a/x.mp3"], static_cast<uint8_t>(SkipReason::TagsOnly));
  EXPECT_EQ(reasons[u"/m/b/y.mp3"], static_cast<uint8_t>(SkipReason::TooSmall));
  // The list names the paths to keep, not those to remove: y.mp3 stays and x.mp3 goes. Removing a
  // path that has no row still succeeds.
  ASSERT_TRUE(Lib().PruneSkipped({u"/m/b/y.mp3"}));
  ASSERT_TRUE(Lib().RemoveSkipped(u"/m/none.mp3"));
  // The map still holds both entries from the first load, so a size of 1 also shows that loading
  // empties it first.
  ASSERT_TRUE(Lib().LoadSkipped(skipped));
  EXPECT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped.contains(u"/m/b/y.mp3"));
}

TEST_F(LibraryTest, RowsOfOlderFilesReadWithSafeDefaults) {
  // A file whose tracks table still lets tags_ready be NULL, with values out of range.
  std::filesystem::create_directories(DataDir());
  PeerExec("BEGIN;");
  for (const char* statement : libsql::kSchema) {
    std::string sql = statement;
    const std::string strict = "tags_ready INTEGER NOT NULL DEFAULT 0";
    // The text must match the schema script exactly. If it is not found, the column stays NOT NULL
    // and the insert of a NULL tags_ready below is refused.
    if (const size_t at = sql.find(strict); at != std::string::npos)
      sql.replace(at, strict.size(), "tags_ready INTEGER");
    PeerExec(sql);
  }
  // No path_keys entry is stored, so the open still has the lower-cased key a.flac to convert. The
  // COMMIT at the end closes the transaction begun before the schema.
  PeerExec(
      "INSERT INTO meta VALUES('dim_media_ver','2');"
      "INSERT INTO directories(id, path, path_key, folder_key) VALUES(1, '/m/', '/m/', '/m');"
      "INSERT INTO tracks(directory_id, filename, filename_key, title, rating, tags_ready, "
      "track_no, dim_filetype, dim_bitrate, bitrate_kbps) VALUES(1, 'A.flac', 'a.flac', "
      "'Old', 9, NULL, -3, 'flac', 'lossless', 900);"
      "COMMIT;");
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  MediaLibrary::TrackRecord found;
  // The lower-cased keys of older files become the names' own spelling.
  EXPECT_FALSE(Lib().FindTrack(u"/m/a.flac", found));
  ASSERT_TRUE(Lib().FindTrack(u"/m/A.flac", found));
  EXPECT_EQ(found.path, u"/m/A.flac");
  EXPECT_EQ(Query("SELECT filename_key FROM tracks"), "A.flac");
  // A NULL tags_ready reads as ready, the track number -3 as 0, the rating 9 as the highest, 5,
  // and the duration that was never stored as -1.
  EXPECT_TRUE(found.tagsReady);
  EXPECT_EQ(found.tags.trackNumber, 0);
  EXPECT_EQ(found.tags.rating, 5);
  EXPECT_EQ(found.duration, -1.0);
  EXPECT_EQ(SharedTextView(found.tags.title), u"Old");
}

// A file whose skipped files were stored before their reasons were kept: its rows stay and read
// without a reason, and new rows keep theirs.
TEST_F(LibraryTest, SkippedRowsOfOlderFilesReadWithoutAReason) {
  std::filesystem::create_directories(DataDir());
  PeerExec("BEGIN;");
  for (const char* statement : libsql::kSchema) PeerExec(statement);
  // The skipped row is inserted without naming a reason, as an older file would hold it.
  PeerExec(
      "INSERT INTO meta VALUES('dim_media_ver','2');"
      "INSERT INTO meta VALUES('path_keys','exact');"
      "INSERT INTO directories(id, path, path_key, folder_key) VALUES(1, '/m/', '/m/', '/m');"
      "INSERT INTO skipped_audio(directory_id, filename_key, mtime) VALUES(1, 'x.mp3', 7);"
      "COMMIT;");
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  std::lock_guard<std::mutex> lock(Lib().Mutex());
  ASSERT_TRUE(Lib().AddSkipped(u"/m/y.mp3", 8, SkipReason::OtherFormat));
  PathKeyMap<uint8_t> reasons;
  ASSERT_TRUE(Lib().LoadSkipReasons(reasons));
  // 0 stands for no reason. Comparing whole maps also rules out extra rows.
  EXPECT_EQ(reasons,
            (PathKeyMap<uint8_t>{{u"/m/x.mp3", 0},
                                 {u"/m/y.mp3", static_cast<uint8_t>(SkipReason::OtherFormat)}}));
}

}  // namespace
