// The library database: schema, path functions, the track upsert, the dimension backfill, tree
// deletes, locking and the stored folder list, on a real file in a temporary data directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/Localization.h"
#include "library/LibraryFixture.h"
#include "platform/fs/FaultInjector.h"
#include "support/FullDiskVfs.h"
#include "support/SqliteSleepVfs.h"

namespace {

using libtest::LibraryTest;
using libtest::Record;

// The objects of the schema script that carry SQL, in creation order.
std::vector<std::string> SchemaObjects(zsqlite::Database& db) {
  std::vector<std::string> names;
  zsqlite::Statement s;
  EXPECT_TRUE(s.Prepare(db.get(),
                        "SELECT type, name FROM sqlite_master WHERE sql IS NOT NULL "
                        "ORDER BY rowid;"));
  while (s.Step() == SQLITE_ROW)
    names.push_back(std::string(s.ColumnText(0)) + " " + std::string(s.ColumnText(1)));
  return names;
}

TEST_F(LibraryTest, SchemaIsCreatedOnceInScriptOrder) {
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  std::vector<std::string> expected = {"table meta",
                                       "table folders",
                                       "table directories",
                                       "index idx_directories_folder",
                                       "table tracks",
                                       "index idx_tracks_artist",
                                       "index idx_tracks_album"};
  for (const char* dim :
       {"artist", "genre", "decade", "album", "year", "rating", "filetype", "bitrate"})
    expected.push_back(std::string("index idx_tracks_dim_") + dim);
  for (const char* name :
       {"index idx_tracks_tags_ready", "index idx_tracks_user_added", "table artist_aliases",
        "index idx_artist_aliases_canonical", "table track_artists",
        "index idx_track_artists_artist", "table skipped_audio", "view track_paths",
        "view skipped_paths", "trigger tracks_delete_artists"})
    expected.push_back(name);
  EXPECT_EQ(SchemaObjects(Peer()), expected);

  std::vector<std::string> columns;
  zsqlite::Statement info;
  ASSERT_TRUE(info.Prepare(Peer().get(), "PRAGMA table_info(tracks);"));
  while (info.Step() == SQLITE_ROW) columns.emplace_back(info.ColumnText(1));
  const std::vector<std::string> kColumns = {
      "id",           "directory_id", "filename",     "filename_key", "mtime",      "title",
      "artist",       "album_artist", "album",        "genre",        "year",       "rating",
      "dim_artist",   "dim_genre",    "dim_decade",   "dim_album",    "dim_year",   "dim_rating",
      "dim_filetype", "dim_bitrate",  "bitrate_kbps", "tags_ready",   "user_added", "comment",
      "lyrics",       "track_no",     "session_tags", "duration_sec"};
  EXPECT_EQ(columns, kColumns);
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='version'"), "1");
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='dim_media_ver'"), "2");
  const auto schemaVersion = Query("PRAGMA schema_version");

  // A second open of an open library does nothing (not even the backfill check).
  PeerExec("DELETE FROM meta WHERE key='dim_media_ver';");
  ASSERT_TRUE(OpenLibrary());
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='dim_media_ver'"), std::nullopt);

  // The next start changes no schema object; it only finishes the backfill.
  PeerExec("UPDATE meta SET value='7' WHERE key='version';");
  Restart();
  ASSERT_TRUE(OpenLibrary());
  EXPECT_EQ(Query("PRAGMA schema_version"), schemaVersion);
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='version'"), "7");
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='dim_media_ver'"), "2");
}

TEST_F(LibraryTest, PathFunctionsSplitAtTheLastSlash) {
  ASSERT_TRUE(OpenLibrary());
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    // The functions live on the library's connection: their answers are stored for the peer.
    ASSERT_TRUE(Lib().Exec(
        "CREATE TABLE probe AS SELECT ml_dir('a/b\\c.mp3') AS d1, ml_name('a/b\\c.mp3') AS n1, "
        "ml_dir('track.mp3') AS d2, ml_name('track.mp3') AS n2, ml_dir(NULL) IS NULL AS d3, "
        "ml_name(NULL) IS NULL AS n3;"));
    ASSERT_TRUE(
        Lib().Exec("CREATE TABLE functions AS SELECT name, enc, flags FROM "
                   "pragma_function_list WHERE name IN ('ml_dir','ml_name');"));
  }
  EXPECT_EQ(Query("SELECT d1 || '|' || n1 || '|' || d2 || '|' || n2 || '|' || d3 || n3 FROM probe"),
            "a/|b\\c.mp3||track.mp3|11");
  // Flags 2099201: UTF-8 text (the enc column), deterministic and innocuous.
  EXPECT_EQ(Query("SELECT group_concat(name || ' ' || enc || ' ' || (flags | 1), ',') FROM "
                  "(SELECT * FROM functions ORDER BY name)"),
            "ml_dir utf8 2099201,ml_name utf8 2099201");
}

TEST_F(LibraryTest, UpsertKeepsUserRowsKnownDurationsAndOneRowPerKey) {
  MediaLibrary::TrackRecord first = Record(u"/m/rock/a.MP3", u"Old");
  first.userAdded = true;
  first.duration = 200.5;
  Store({first});
  MediaLibrary::TrackRecord second = Record(u"/m/rock/a.MP3", u"New");
  Store({second});
  EXPECT_EQ(Count("tracks"), 1);
  EXPECT_EQ(Query("SELECT path || '|' || title || '|' || user_added || '|' || duration_sec || '|' "
                  "|| dim_folder FROM track_paths"),
            "/m/rock/a.MP3|New|1|200.5|/m/rock");
  EXPECT_EQ(Lib().TrackCount(), 1);

  // A track without artists still has its one artist row; the trigger removes it with the track.
  MediaLibrary::TrackRecord untitled = Record(u"/m/rock/b.mp3", u"Song", u"");
  ASSERT_TRUE(MediaLibrary::TrackArtistKeys(untitled.path, untitled.tags).empty());
  Store({untitled});
  EXPECT_EQ(
      Query("SELECT group_concat(quote(artist_key)) FROM track_artists WHERE track_id=(SELECT "
            "id FROM track_paths WHERE path_key='/m/rock/b.mp3')"),
      "''");
  EXPECT_EQ(Query("SELECT artist_key FROM track_artists WHERE track_id=(SELECT id FROM "
                  "track_paths WHERE path_key='/m/rock/a.MP3')"),
            "kit lane");
  EXPECT_TRUE(Lib().RemoveTrack(u"/m/rock/b.mp3", true));
  EXPECT_EQ(Count("track_artists"), 1);
  // Another spelling of the name is another file on Linux: a row of its own. It takes the id the
  // removed row had, and only its own artist rows.
  Store({Record(u"/M/Rock/A.mp3", u"Other", u"Ada Vey")});
  EXPECT_EQ(Count("tracks"), 2);
  const auto artistsOf = [this](const std::string& key) {
    return Query(
        "SELECT group_concat(quote(artist_key)) FROM track_artists WHERE track_id=(SELECT "
        "id FROM track_paths WHERE path_key='" +
        key + "')");
  };
  EXPECT_EQ(Query("SELECT id FROM track_paths WHERE path_key='/M/Rock/A.mp3'"), "2");
  EXPECT_EQ(artistsOf("/M/Rock/A.mp3"), "'ada vey'");
  // A row updated with other artists has those alone, through either writer.
  Store({Record(u"/m/rock/a.MP3", u"New", u"Ada Vey")});
  EXPECT_EQ(artistsOf("/m/rock/a.MP3"), "'ada vey'");
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    ASSERT_TRUE(Lib().PersistTrack(Record(u"/m/rock/a.MP3", u"New", u"Kit Lane")));
  }
  EXPECT_EQ(artistsOf("/m/rock/a.MP3"), "'kit lane'");
  EXPECT_EQ(Count("track_artists"), 2);
}

TEST_F(LibraryTest, BackfillMarksUntaggedLossyRowsForRereading) {
  MediaLibrary::TrackRecord mp3 = Record(u"/m/x/plain.mp3");
  MediaLibrary::TrackRecord flac = Record(u"/m/x/plain.flac");
  MediaLibrary::TrackRecord edited = Record(u"/m/x/edited.mp3");
  edited.sessionTags = true;
  MediaLibrary::TrackRecord known = Record(u"/m/x/known.mp3");
  known.tags.bitRate = 320;
  Store({mp3, flac, edited, known});
  PeerExec(
      "DELETE FROM meta WHERE key='dim_media_ver'; UPDATE tracks SET dim_filetype=NULL, "
      "dim_bitrate=NULL;");
  Restart();
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_EQ(Query("SELECT group_concat(filename || ' ' || tags_ready || ' ' || dim_filetype || ' "
                  "' || dim_bitrate || ' ' || bitrate_kbps, ', ') FROM (SELECT * FROM tracks "
                  "ORDER BY filename)"),
            "edited.mp3 1 mp3  0, known.mp3 1 mp3 320 320, plain.flac 1 flac lossless 0, "
            "plain.mp3 0 mp3  0");
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='dim_media_ver'"), "2");
}

// Rows an older rule split at a backslash in a name move to the folder the path names, once: the
// Folders view then shows the folder that holds the file.
TEST_F(LibraryTest, RowsSplitAtABackslashMoveToTheirFolderOnOpen) {
  Store({Record(u"/m/AC\\DC.flac"), Record(u"/m/x/a\\..\\b.flac"), Record(u"/m/plain.flac")});
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    ASSERT_TRUE(Lib().AddSkipped(u"/m/\\\\server\\share.flac", 5, SkipReason::TooSmall));
  }
  // The rows as the backslash split them.
  PeerExec(
      "INSERT INTO directories(path, path_key, folder_key) VALUES('/m/AC\\', '/m/AC\\', "
      "'/m/AC'), ('/m/x/a\\..\\', '/m/x/a\\..\\', '/m/x/a\\..'), ('/m/\\\\server\\', "
      "'/m/\\\\server\\', '/m/\\\\server');"
      "UPDATE tracks SET directory_id=(SELECT id FROM directories WHERE path='/m/AC\\'), "
      "filename='DC.flac', filename_key='DC.flac' WHERE filename='AC\\DC.flac';"
      "UPDATE tracks SET directory_id=(SELECT id FROM directories WHERE path='/m/x/a\\..\\'), "
      "filename='b.flac', filename_key='b.flac' WHERE filename='a\\..\\b.flac';"
      "UPDATE skipped_audio SET directory_id=(SELECT id FROM directories WHERE "
      "path='/m/\\\\server\\'), filename_key='share.flac';"
      "DELETE FROM directories WHERE NOT EXISTS (SELECT 1 FROM tracks WHERE "
      "directory_id=directories.id) AND NOT EXISTS (SELECT 1 FROM skipped_audio WHERE "
      "directory_id=directories.id);"
      "DELETE FROM meta WHERE key='path_split';");
  ASSERT_EQ(Query("SELECT group_concat(dim_folder, ',') FROM (SELECT dim_folder FROM track_paths "
                  "ORDER BY path)"),
            "/m/AC,/m,/m/x/a\\..");
  Restart();
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_EQ(Query("SELECT group_concat(path || '|' || path_key || '|' || filename || '|' || "
                  "dim_folder, ',') FROM (SELECT * FROM track_paths ORDER BY path)"),
            "/m/AC\\DC.flac|/m/AC\\DC.flac|AC\\DC.flac|/m,"
            "/m/plain.flac|/m/plain.flac|plain.flac|/m,"
            "/m/x/a\\..\\b.flac|/m/x/a\\..\\b.flac|a\\..\\b.flac|/m/x");
  EXPECT_EQ(Query("SELECT group_concat(path_key, ',') FROM skipped_paths"),
            "/m/\\\\server\\share.flac");
  EXPECT_EQ(Query("SELECT group_concat(path, ',') FROM (SELECT path FROM directories ORDER BY "
                  "path)"),
            "/m/,/m/x/");
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='path_split'"), "slash");
  EXPECT_EQ(Lib().TrackCount(), 3);
}

TEST_F(LibraryTest, DeletingAFolderTreeKeepsNamesakeSiblings) {
  Store({Record(u"/m/Rock/a.mp3"), Record(u"/m/Rock/Live/b.mp3"), Record(u"/m/Rockabilly/c.mp3"),
         Record(u"/m/a_b/d.mp3"), Record(u"/m/axb/e.mp3")});
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    ASSERT_TRUE(Lib().AddSkipped(u"/m/rock/skipped.mp3", 5, SkipReason::TooSmall));
    ASSERT_TRUE(Lib().AddSkipped(u"/m/empty/skipped.mp3", 5, SkipReason::TooSmall));
    // No track there: only the skipped rows go.
    EXPECT_EQ(Lib().DeletePathTree(u"/m/empty"), 0);
    // Letter case tells two folders apart: rock/ holds only its skipped row.
    EXPECT_EQ(Lib().DeletePathTree(u"/m/rock"), 0);
    EXPECT_EQ(Lib().DeletePathTree(u"/m/Rock"), 2);
    EXPECT_EQ(Lib().DeletePathTree(u"/m/a_b"), 1);
  }
  EXPECT_EQ(Query("SELECT group_concat(path, ',') FROM (SELECT path FROM track_paths ORDER BY "
                  "path)"),
            "/m/Rockabilly/c.mp3,/m/axb/e.mp3");
  EXPECT_EQ(Count("skipped_audio"), 0);
  EXPECT_EQ(Count("directories"), 2);
  EXPECT_EQ(Count("track_artists"), 2);
  EXPECT_EQ(Lib().TrackCount(), 2);
}

// A lock another process holds longer than the library waits for it fails the flush.
TEST_F(LibraryTest, LockedDatabaseFailsTheFlushAndLeavesNoTransactionOpen) {
  const ztest::ScopedSqliteSleepVfs clock;
  ASSERT_TRUE(OpenLibrary());
  {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    Lib().StageTrack(Record(u"/m/a.mp3"));
  }
  PeerExec("BEGIN IMMEDIATE;");
  bool flushed = [&] {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    return Lib().FlushPending(false);
  }();
  EXPECT_FALSE(flushed);
  EXPECT_EQ(Lib().LastError(), "database is locked");
  EXPECT_EQ(clock.SleptMs(), zsqlite::kBusyTimeoutMs);
  PeerExec("ROLLBACK;");
  flushed = [&] {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    return Lib().FlushPending(false);
  }();
  EXPECT_TRUE(flushed) << Lib().LastError();
  EXPECT_EQ(Count("tracks"), 1);
}

TEST_F(LibraryTest, DataDirectoryThatIsAFileFailsEveryWrite) {
  ztest::WriteFile(DataDir(), "not a folder");
  EXPECT_FALSE(OpenLibrary());
  EXPECT_NE(Lib().LastError(), "");
  EXPECT_FALSE(Lib().IsOpen());
  EXPECT_FALSE(Lib().Persist());
  EXPECT_FALSE(Lib().SetRating(u"/m/a.mp3", 3));
  MediaLibrary::TrackRecord found;
  EXPECT_FALSE(Lib().FindTrack(u"/m/a.mp3", found));
}

TEST_F(LibraryTest, TracksStoredByAnEarlierRunCountFromTheOpen) {
  Store({Record(u"/m/a.mp3"), Record(u"/m/b.mp3"), Record(u"/m/c.mp3")});
  Restart();
  EXPECT_EQ(Lib().TrackCount(), 0);  // nothing is read before the open
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_EQ(Lib().TrackCount(), 3);
}

TEST_F(LibraryTest, FolderListOutlivesTheProgram) {
  const std::vector<LibraryFolder> folders = {{u"/m/B", true}, {u"/m/a", false}};
  ASSERT_TRUE(Lib().ReplaceFolders(folders)) << Lib().LastError();
  Restart();
  EXPECT_TRUE(Lib().HasFolders());
  const std::vector<LibraryFolder> loaded = Lib().Folders();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].path, u"/m/B");
  EXPECT_TRUE(loaded[0].recursive);
  EXPECT_EQ(loaded[1].path, u"/m/a");
  EXPECT_FALSE(loaded[1].recursive);
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='sqlite_primary'"), "1");

  // A list given before the first open is not overwritten by the stored one.
  Restart();
  ASSERT_TRUE(Lib().ReplaceFolders({}));
  EXPECT_FALSE(Lib().HasFolders());
  Restart();
  EXPECT_TRUE(Lib().Folders().empty());
}

}  // namespace

// A library that cannot be opened for writing (a full disk, whose log index cannot grow either; a
// folder that takes no files), its last rows still in its log and the log's index lost or not: it
// is read whole, says why, writes nothing, and opens for writing in place of the reading once it
// can.
TEST_F(LibraryTest, ALibraryThatCannotBeWrittenIsReadWholeAndOpensForWritingWhenItCan) {
  constexpr int kTracks = 200;
  const std::filesystem::path log = DbPath().string() + "-wal";
  const std::filesystem::path index = DbPath().string() + "-shm";
  struct Case {
    const char* name;
    bool fullDisk;    // else a folder that takes no files
    bool rowsInLog;   // the second half of the rows never left the log
    bool indexLost;   // and the log's index is gone
    const char* reason;
  };
  const Case cases[] = {
      {"full disk", true, false, false, "error.library.disk_full"},
      {"full disk, rows in the log", true, true, false, "error.library.disk_full"},
      {"full disk, log index lost", true, true, true, "error.library.disk_full"},
      {"read-only folder, log index lost", false, true, true, "error.library.read_only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    std::filesystem::remove_all(DataDir());
    const auto records = [](int from, int to) {
      std::vector<MediaLibrary::TrackRecord> out;
      for (int i = from; i < to; ++i)
        out.push_back(Record(u"/m/t" + Utf8ToWide(std::to_string(i)) + u".flac"));
      return out;
    };
    Store(records(0, kTracks / 2));
    ASSERT_TRUE(Lib().Exec("PRAGMA wal_checkpoint(TRUNCATE);")) << Lib().LastError();
    Store(records(kTracks / 2, kTracks));
    std::optional<std::pair<std::string, std::string>> logged;
    if (c.rowsInLog) logged.emplace(ztest::ReadFile(DbPath()), ztest::ReadFile(log));
    Restart();
    if (logged) {
      ztest::WriteFile(DbPath(), logged->first);
      ztest::WriteFile(log, logged->second);
      ASSERT_EQ(ztest::ReadFile(DbPath()), logged->first);
      if (!c.indexLost) ztest::WriteFile(index, std::string(32768, '\0'));
    }
    const std::string bytes = ztest::ReadFile(DbPath());
    {
      std::optional<ztest::ScopedFullDiskVfs> full;
      if (c.fullDisk) full.emplace(0, true);
      const std::u16string dataDir = libtest::W(DataDir());
      std::optional<zfs::ScopedFaultInjector> readOnly;
      if (!c.fullDisk)
        readOnly.emplace([dataDir](zfs::FsOp op, std::u16string_view path) {
          const bool write = op == zfs::FsOp::OpenForWrite || op == zfs::FsOp::Write ||
                             op == zfs::FsOp::CreateDirectory;
          return write && path.starts_with(dataDir) ? EROFS : 0;
        });
      ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
      EXPECT_TRUE(Lib().IsReadOnly());
      EXPECT_STREQ(Lib().ReadOnlyReason(), c.reason);
      EXPECT_EQ(Lib().TrackCount(), kTracks);
      MediaLibrary::TrackRecord found;
      EXPECT_TRUE(Lib().FindTrack(u"/m/t199.flac", found));
      EXPECT_FALSE(Lib().SetRating(u"/m/t199.flac", 4));
      // Still no room: the reading stays as it was.
      EXPECT_FALSE(Lib().TryWritable());
      EXPECT_TRUE(Lib().IsReadOnly());
      EXPECT_EQ(Lib().TrackCount(), kTracks);
      EXPECT_EQ(ztest::ReadFile(DbPath()), bytes);
      // Nothing is made beside a library in a folder that takes no files.
      if (!c.fullDisk) {
        EXPECT_FALSE(std::filesystem::exists(index));
      }
    }
    // Room again: the library opens for writing in place of its reading.
    ASSERT_TRUE(Lib().TryWritable()) << Lib().LastError();
    EXPECT_FALSE(Lib().IsReadOnly());
    EXPECT_EQ(Lib().ReadOnlyReason(), nullptr);
    EXPECT_EQ(Lib().TrackCount(), kTracks);
    EXPECT_TRUE(Lib().SetRating(u"/m/t199.flac", 4)) << Lib().LastError();
    EXPECT_EQ(Lib().GetRating(u"/m/t199.flac"), 4);
  }
}

namespace {

uint32_t LogWord(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void PutLogWord(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The library's log with its last commit claiming this many pages, its checksum made to hold (as
// a log written by a faulty program or damaged in a way the checksum misses would).
void ClaimPagesInLastCommit(const std::filesystem::path& log, uint32_t pages) {
  std::string bytes = ztest::ReadFile(log);
  ASSERT_GE(bytes.size(), 32u);
  auto* b = reinterpret_cast<unsigned char*>(bytes.data());
  const bool bigEndian = (LogWord(b) & 1u) != 0;
  const size_t pageSize = LogWord(b + 8);
  size_t commit = 0, sumBefore = 0, previous = 24;
  for (size_t at = 32; at + 24 + pageSize <= bytes.size(); at += 24 + pageSize) {
    if (LogWord(b + at + 8) != LogWord(b + 16) || LogWord(b + at + 12) != LogWord(b + 20)) break;
    if (LogWord(b + at + 4) != 0) {
      commit = at;
      sumBefore = previous;
    }
    previous = at + 16;
  }
  ASSERT_NE(commit, 0u) << "no commit in the log";
  PutLogWord(b + commit + 4, pages);
  uint32_t sum[2] = {LogWord(b + sumBefore), LogWord(b + sumBefore + 4)};
  const auto add = [&](const unsigned char* from, size_t size) {
    for (size_t i = 0; i + 8 <= size; i += 8) {
      uint32_t x, y;
      if (bigEndian) {
        x = LogWord(from + i);
        y = LogWord(from + i + 4);
      } else {
        std::memcpy(&x, from + i, 4);
        std::memcpy(&y, from + i + 4, 4);
      }
      sum[0] += x + sum[1];
      sum[1] += y + sum[0];
    }
  };
  add(b + commit, 8);
  add(b + commit + 24, pageSize);
  PutLogWord(b + commit + 16, sum[0]);
  PutLogWord(b + commit + 20, sum[1]);
  ztest::WriteFile(log, bytes);
}

// SQLite opens the library's file read-only, as the file system does a file its user may not
// write (these tests may run as a user no file mode refuses). The VFS outlives the object:
// connections opened through it keep using it.
sqlite3_vfs* g_realVfs = nullptr;
sqlite3_vfs g_readOnlyVfs{};

int OpenLibraryFileReadOnly(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
                            int* outFlags) {
  if (flags & SQLITE_OPEN_MAIN_DB)
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return g_realVfs->xOpen(g_realVfs, name, file, flags, outFlags);
}

class ScopedReadOnlyLibraryFile {
 public:
  ScopedReadOnlyLibraryFile() {
    sqlite3_initialize();
    if (!g_realVfs) {
      g_realVfs = sqlite3_vfs_find(nullptr);
      g_readOnlyVfs = *g_realVfs;
      g_readOnlyVfs.pNext = nullptr;
      g_readOnlyVfs.zName = "zelvo-test-read-only-file";
      g_readOnlyVfs.xOpen = OpenLibraryFileReadOnly;
    }
    sqlite3_vfs_register(&g_readOnlyVfs, 1);
  }
  ~ScopedReadOnlyLibraryFile() {
    sqlite3_vfs_register(g_realVfs, 1);
    sqlite3_vfs_unregister(&g_readOnlyVfs);
  }
  ScopedReadOnlyLibraryFile(const ScopedReadOnlyLibraryFile&) = delete;
  ScopedReadOnlyLibraryFile& operator=(const ScopedReadOnlyLibraryFile&) = delete;
};

}  // namespace

// A log whose last commit claims more pages than the file and the log hold (2,147,483,647) on a
// full disk whose log index is lost: the reading through the log fails cleanly and the file is
// read as it is.
TEST_F(LibraryTest, ALogClaimingMorePagesThanTheFilesHoldFailsItsReadingCleanly) {
  const std::filesystem::path log = DbPath().string() + "-wal";
  std::vector<MediaLibrary::TrackRecord> records;
  for (int i = 0; i < 40; ++i) records.push_back(Record(u"/m/t" + Utf8ToWide(std::to_string(i))));
  Store({records.begin(), records.begin() + 20});
  ASSERT_TRUE(Lib().Exec("PRAGMA wal_checkpoint(TRUNCATE);")) << Lib().LastError();
  Store({records.begin() + 20, records.end()});
  const std::string file = ztest::ReadFile(DbPath());
  const std::string logged = ztest::ReadFile(log);
  Restart();
  ztest::WriteFile(DbPath(), file);
  ztest::WriteFile(log, logged);
  std::filesystem::remove(DbPath().string() + "-shm");
  ClaimPagesInLastCommit(log, 2147483647u);
  const ztest::ScopedFullDiskVfs full(0, true);
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_TRUE(Lib().IsReadOnly());
  EXPECT_STREQ(Lib().ReadOnlyReason(), "error.library.disk_full");
  EXPECT_EQ(Lib().TrackCount(), 20);
}

// A library file that refuses writes in a folder that takes files is blamed on the file.
TEST_F(LibraryTest, ALibraryFileThatRefusesWritesIsBlamedOnTheFile) {
  Store({Record(u"/m/a.flac"), Record(u"/m/b.flac")});
  Restart();
  {
    const ScopedReadOnlyLibraryFile readOnly;
    ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
    EXPECT_TRUE(Lib().IsReadOnly());
    EXPECT_STREQ(Lib().ReadOnlyReason(), "error.library.file_read_only");
    EXPECT_EQ(Lib().TrackCount(), 2);
    EXPECT_FALSE(Lib().TryWritable());
  }
  ASSERT_TRUE(Lib().TryWritable()) << Lib().LastError();
  EXPECT_TRUE(Lib().SetRating(u"/m/a.flac", 3)) << Lib().LastError();
}

// A damaged library whose folder list's copy is damaged too (a NUL in one folder's name) starts
// over with the folders the copy still gives, and its note does not say the folders came over.
TEST_F(LibraryTest, ALibraryRemadeFromPartOfADamagedCopyDoesNotSayTheFoldersCameOver) {
  ASSERT_TRUE(Lib().ReplaceFolders({{u"/m/a", true}, {u"/m/b", true}})) << Lib().LastError();
  Restart();
  DataFile::TakeNotes(libtest::W(DataDir()));
  libtest::DamageBytes(DbPath(), 0, 100);
  ztest::WriteFile(DataDir() / "library-folders.json",
                   "{\"version\": 1, \"folders\": [\n  {\"path\": \"/m/a\", \"recursive\": true},\n"
                   "  {\"path\": \"/m/\\u0000b\", \"recursive\": true}\n]}\n");
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  const std::vector<LibraryFolder> folders = Lib().Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, u"/m/a");
  std::optional<DataFile::NoteKind> library;
  for (const DataFile::Note& note : DataFile::TakeNotes(libtest::W(DataDir())))
    if (note.path == libtest::W(DbPath())) library = note.kind;
  ASSERT_TRUE(library.has_value());
  EXPECT_EQ(*library, DataFile::NoteKind::Remade);
}

// A thread that may wait (the console's scan) meets a library another process writes: its scan is
// refused at once with the reason, not kept for an opening for writing it would wait for.
TEST_F(LibraryTest, AScanOnAThreadThatMayWaitIsRefusedWhileAnotherProcessWritesTheLibrary) {
  const ztest::ScopedSqliteSleepVfs sleeps;
  Store({Record(u"/m/a.flac")});
  Restart();
  PeerExec("BEGIN IMMEDIATE;");
  EXPECT_FALSE(Lib().ReplaceFolders({{u"/m", true}}));
  Lib().NoteScanNotStarted();
  EXPECT_EQ(Lib().ScanFailure(), LocalizeUtf8("error.library.written_elsewhere"));
  PeerExec("ROLLBACK;");
  EXPECT_EQ(Count("folders"), 0);
}
