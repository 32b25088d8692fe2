// Writing 100,000 track records into the media library in batches of 400 through PersistTracks
// (dimension values, artist keys, directory rows and artist rows computed by the library), against
// a bare loop that binds the same upsert, directory and artist statements with values computed
// beforehand, one transaction per 400 rows, on the same schema (target: at most 2x its time).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "LibraryBenchRecords.h"
#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "lib/sqlite/Transaction.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/MediaLibrary.h"
#include "metadata/ArtistCatalog.h"
#include "platform/fs/FileSystem.h"

namespace {

// Times the same bulk write twice, through PersistTracks and through hand-bound statements, so the
// library's own overhead shows as the ratio. Both benchmarks draw on one shared set of generated
// records, and each iteration deletes the database and has MediaLibrary recreate the schema while
// timing is paused. The bare side converts its records to bindable values once, before its loop,
// so it pays only for SQLite calls.
constexpr size_t kRecords = 100'000;
constexpr size_t kBatch = 400;
// 5,000 album folders of 20 tracks, MP3 and FLAC, some with two artists.
const std::vector<MediaLibrary::TrackRecord>& Records() {
  // Built on the first call and reused, so both benchmarks see identical input; each calls this
  // before its timed loop.
  static const std::vector<MediaLibrary::TrackRecord> records = [] {
    std::vector<MediaLibrary::TrackRecord> out;
    out.reserve(kRecords);
    for (size_t i = 0; i < kRecords; ++i) out.push_back(bench::LibraryRecord(i));
    return out;
  }();
  return records;
}

// The data folder is switched before the library is asked for its path, so RemoveDatabase acts on
// the path inside that folder.
std::u16string DatabasePath() {
  bench::UseTemporaryDataFolder();
  return MediaLibrary().DatabasePath();
}

void RemoveDatabase() {
  const std::string path = WideToUtf8(DatabasePath());
  std::error_code ec;
  // The write-ahead log and shared-memory files go too, since a log left behind does not belong to
  // the new database. With the error_code overload, a file that does not exist raises no
  // exception.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
}

void BM_PersistTracks(benchmark::State& state) {
  const auto& records = Records();
  ArtistCatalog::Instance().EnsureLoaded();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveDatabase();
    auto library = std::make_unique<MediaLibrary>();
    {
      // The inner block releases the mutex before the write loop locks it again on this thread;
      // std::mutex is not recursive.
      std::lock_guard<std::mutex> lock(library->Mutex());
      if (!library->Open()) state.SkipWithError("open failed");
    }
    std::vector<MediaLibrary::TrackRecord> batch;
    state.ResumeTiming();
    for (size_t i = 0; i < records.size(); i += kBatch) {
      // Copying the records into the batch is part of the measured time. The last batch starts at
      // 99,600 and ends at 100,000; std::min would shorten it if the count were not a multiple of
      // 400.
      batch.assign(records.begin() + static_cast<ptrdiff_t>(i),
                   records.begin() + static_cast<ptrdiff_t>(std::min(i + kBatch, records.size())));
      std::lock_guard<std::mutex> lock(library->Mutex());
      if (!library->PersistTracks(batch, nullptr)) state.SkipWithError("batch failed");
    }
    state.PauseTiming();
    // Destroyed while timing is paused, so teardown is not measured and the library is gone before
    // the next iteration deletes its files.
    library.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

// What the bare loop binds: every value computed before timing starts.
struct BareRow {
  std::string key, path, dirPath, dirKey, folderKey;
  std::vector<std::string> texts;  // title, artist, album artist, album, genre, year
  std::vector<std::string> dims;   // artist, genre, decade, album, year, rating, type, bucket
  std::vector<std::string> artistKeys;
  int64_t mtime = 0, rating = 0, trackNo = 0, kbps = 0;
  double duration = -1;
};

std::vector<BareRow> BareRows() {
  std::vector<BareRow> rows;
  rows.reserve(kRecords);
  for (const MediaLibrary::TrackRecord& r : Records()) {
    BareRow b;
    const std::u16string key = PathKey(r.path);
    b.key = WideToUtf8(key);
    b.path = WideToUtf8(r.path);
    b.dirPath = std::string(PathDirPart(b.path));
    b.dirKey = std::string(PathDirPart(b.key));
    b.folderKey = WideToUtf8(PathKey(zfs::ParentPath(r.path)));
    // This order is fixed by the bind loop, which puts title at parameter 4 and year at 9.
    for (const SharedText* t : {&r.tags.title, &r.tags.artist, &r.tags.albumArtist, &r.tags.album,
                                &r.tags.genre, &r.tags.year})
      b.texts.push_back(WideToUtf8(SharedTextView(*t)));
    for (const std::u16string& k : MediaLibrary::TrackArtistKeys(r.path, r.tags))
      b.artistKeys.push_back(WideToUtf8(k));
    // The artist dimension is the track's first artist key, or an empty string without one, so
    // dims has eight entries in either case.
    b.dims.push_back(b.artistKeys.empty() ? "" : b.artistKeys.front());
    for (int32_t dim :
         {kDimGenre, kDimDecade, kDimAlbum, kDimYear, kDimRating, kDimFileType, kDimBitrate})
      b.dims.push_back(WideToUtf8(MediaLibrary::DimensionKey(dim, r)));
    b.mtime = r.mtime;
    b.rating = r.tags.rating;
    b.trackNo = r.tags.trackNumber;
    b.kbps = r.tags.bitRate;
    b.duration = r.duration;
    rows.push_back(std::move(b));
  }
  return rows;
}

// SQL function over PathNamePart; a NULL argument is treated as empty text. SQLITE_TRANSIENT makes
// SQLite copy the result, which points into the argument's own buffer.
void BareNamePart(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view name = PathNamePart(std::string_view(text ? text : ""));
  sqlite3_result_text64(context, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void BareDirPart(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view dir = PathDirPart(std::string_view(text ? text : ""));
  // A null pointer would make the result SQL NULL, so an empty view without data is returned as
  // empty text.
  sqlite3_result_text64(context, dir.data() ? dir.data() : "", dir.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void BM_BareUpsertLoop(benchmark::State& state) {
  const std::vector<BareRow> rows = BareRows();
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveDatabase();
    {
      // The library creates the schema; the loop then runs on a connection of its own.
      MediaLibrary library;
      std::lock_guard<std::mutex> lock(library.Mutex());
      if (!library.Open()) state.SkipWithError("open failed");
    }
    zsqlite::Database db;
    db.Open(WideToUtf8(DatabasePath()), nullptr);
    // These settings belong to this connection, apart from the persistent WAL mode. A negative
    // cache_size counts KiB, so the page cache is 1 MiB; the memory map is up to 256 MiB.
    db.Exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
        "PRAGMA cache_size=-1024; PRAGMA mmap_size=268435456;",
        nullptr);
    // Registered before the statements are prepared, because SQLite resolves function names while
    // preparing.
    db.CreateScalarFunction("ml_dir", 1, kFlags, nullptr, BareDirPart);
    db.CreateScalarFunction("ml_name", 1, kFlags, nullptr, BareNamePart);
    zsqlite::Statement lookup, dirUpsert, upsert, trackId, clearArtists, addArtist;
    lookup.Prepare(db.get(), libsql::kSelectDirectory);
    dirUpsert.Prepare(db.get(), libsql::kUpsertDirectory);
    upsert.Prepare(db.get(), libsql::kUpsertTrack);
    trackId.Prepare(db.get(), libsql::kSelectTrackId);
    clearArtists.Prepare(db.get(), libsql::kDeleteTrackArtists);
    addArtist.Prepare(db.get(), libsql::kInsertTrackArtist);
    state.ResumeTiming();
    for (size_t start = 0; start < rows.size(); start += kBatch) {
      // One transaction covers 400 rows, which makes 250 commits per iteration.
      zsqlite::Transaction tx(db);
      tx.Begin(nullptr);
      for (size_t i = start; i < std::min(start + kBatch, rows.size()); ++i) {
        const BareRow& r = rows[i];
        lookup.Reset();
        lookup.BindText(1, r.dirKey);
        // Zero means the directory has no row yet; the insert below then supplies the id.
        int64_t dir = lookup.Step() == SQLITE_ROW ? lookup.ColumnInt64(0) : 0;
        lookup.Reset();
        if (dir == 0) {
          dirUpsert.Reset();
          dirUpsert.BindText(1, r.dirPath);
          dirUpsert.BindText(2, r.dirKey);
          dirUpsert.BindText(3, r.folderKey);
          dirUpsert.Step();
          dirUpsert.Reset();
          // Must be read before the track upsert, whose own insert would change the connection's
          // last row id.
          dir = db.LastInsertRowId();
        }
        upsert.Reset();
        // Reset keeps old bindings, so they are cleared separately. Of parameters 1 to 28, only 16
        // is not bound below and therefore stays NULL.
        upsert.ClearBindings();
        upsert.BindText(1, r.key);
        upsert.BindText(2, r.path);
        upsert.BindInt64(28, dir);
        upsert.BindInt64(3, r.mtime);
        for (int t = 0; t < 6; ++t) upsert.BindText(4 + t, r.texts[static_cast<size_t>(t)]);
        upsert.BindInt64(10, r.rating);
        // Maps the order of dims to parameter numbers, which are not contiguous: the rating at
        // index 5 goes to 17, the file type at index 6 to 24.
        const int dimParams[] = {11, 12, 13, 14, 15, 17, 24, 25};
        for (int d = 0; d < 8; ++d) upsert.BindText(dimParams[d], r.dims[static_cast<size_t>(d)]);
        upsert.BindInt64(18, 1);
        upsert.BindInt64(19, 0);
        upsert.BindText(20, "");
        upsert.BindText(21, "");
        upsert.BindInt64(22, r.trackNo);
        upsert.BindInt64(23, 0);
        upsert.BindInt64(26, r.kbps);
        upsert.BindDouble(27, r.duration);
        if (upsert.Step() != SQLITE_DONE) state.SkipWithError("upsert failed");
        // The id is looked up by key because an upsert that updates an existing row does not set
        // the last insert row id.
        trackId.Reset();
        trackId.BindText(1, r.key);
        const int64_t id = trackId.Step() == SQLITE_ROW ? trackId.ColumnInt64(0) : 0;
        trackId.Reset();
        // Old artist links are deleted before the current keys are inserted, so a rewritten track
        // keeps no stale ones.
        clearArtists.Reset();
        clearArtists.BindInt64(1, id);
        clearArtists.Step();
        for (const std::string& k : r.artistKeys) {
          addArtist.Reset();
          addArtist.BindInt64(1, id);
          addArtist.BindText(2, k);
          addArtist.Step();
        }
      }
      tx.Commit(nullptr);
    }
    state.PauseTiming();
    // Statements are finalized before the close, as SQLite cannot fully close a connection that
    // still has prepared statements.
    lookup.Finalize();
    dirUpsert.Finalize();
    upsert.Finalize();
    trackId.Finalize();
    clearArtists.Finalize();
    addArtist.Finalize();
    db.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}

// The iteration count is fixed because each iteration writes the whole library: three make 300,000
// rows per benchmark.
BENCHMARK(BM_BareUpsertLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PersistTracks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
