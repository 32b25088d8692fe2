// The cover cache, catalogue and folder probe against the plain work under each: reading a cached
// 256 level against reading its bytes (target at most 1.5x), a catalogue lookup among 100,000
// bindings against one bare prepared SELECT (at most 1.3x), and probing a 512-entry folder against
// listing it (at most 3x, the chosen picture's decode excluded by probing with an identity target
// that refuses every picture); a list-cover memory hit against a bare map find under a mutex (at
// most 2x, no allocation), and 500 album rows answered from their DDS list files through the
// request path against loading the same 500 files directly (at most 1.5x); the decode of a
// 3000 x 3000 JPEG reduced while decoding to the 600-pixel size of store artwork against its full
// decode (at most 0.4x).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

#include "AllocationCount.h"
#include "BenchDataFolder.h"
#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"
#include "support/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;

// Both catalogue benchmarks take their key number modulo this count, so every key they ask for was
// inserted by CatalogFile; a larger modulus than the table would turn lookups into misses.
constexpr int kBindings = 100'000;
constexpr int kFolderEntries = 512;

// The data folder is switched before its path is handed out. ListRows calls this for that switch
// alone and drops the path, since the cache paths it asks for next depend on it.
fs::path Base() {
  bench::UseTemporaryDataFolder();
  return fs::path(bench::TemporaryDataFolder());
}

// Encodes a generated picture to PNG and decodes it again, so the benchmarks store what the real
// decoder produces rather than a hand-filled cover.
DecodedCover Photo(int side) {
  const std::string png =
      ztest::EncodePng(ztest::MakePhotograph(side, side, 3), ztest::PngVariant::Rgba8);
  DecodedCover c;
  DecodeCoverImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), c, 0);
  return c;
}

std::u16string CachedEntry() {
  // The static's initializer runs once, on the first call. The library may call a benchmark
  // function several times while it settles the iteration count, and the files are not written
  // again for that.
  static const std::u16string entry = [] {
    const std::u16string e = SubjectCachePath("bench album");
    WriteDdsCacheFiles(e, Photo(1000), 256);
    return e;
  }();
  return entry;
}

// Both decode benchmarks share this one encoded picture, so their ratio compares the same bytes.
const std::string& Jpeg3000() {
  static const std::string jpeg =
      ztest::EncodeJpeg(ztest::MakePhotograph(3000, 3000, 7), ztest::JpegVariant::Rgb);
  return jpeg;
}

// longestSide 0: the whole picture; 600: reduced while decoding (1/4), then averaged to 600.
void DecodeJpeg3000(benchmark::State& state, int32_t longestSide) {
  // Fetched before the loop: the first call generates and encodes the picture, which must not be
  // timed.
  const std::string& jpeg = Jpeg3000();
  for (auto _ : state) {
    // A new cover for each pass, so none starts with the picture or memory of the pass before.
    DecodedCover out;
    if (!DecodeCoverImage(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), out,
                          longestSide))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.image);
  }
}
void BM_CoverDecodeJpeg3000Full(benchmark::State& state) { DecodeJpeg3000(state, 0); }
BENCHMARK(BM_CoverDecodeJpeg3000Full)->Unit(benchmark::kMillisecond);
// A quarter of 3000 is 750, which still covers 600; an eighth would be 375, and the picture would
// have to be enlarged.
void BM_CoverDecodeJpeg3000To600(benchmark::State& state) { DecodeJpeg3000(state, 600); }
BENCHMARK(BM_CoverDecodeJpeg3000To600)->Unit(benchmark::kMillisecond);

void BM_LoadCachedCover256(benchmark::State& state) {
  CoverCacheContext service;
  const std::u16string entry = CachedEntry();
  for (auto _ : state) {
    DecodedCover out;
    if (!LoadCachedCover(service, entry, 256, out)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(out.image);
  }
}
BENCHMARK(BM_LoadCachedCover256);

void BM_ReadCachedLevelBytes(benchmark::State& state) {
  // The path is worked out before the loop, so the baseline times only the read of the same 256
  // level.
  const std::u16string level = CoverLodDdsPath(CachedEntry(), 256);
  for (auto _ : state) {
    // Starts empty each pass, so growing the buffer is part of the measured read.
    std::string bytes;
    zfs::ReadWholeFile(level, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadCachedLevelBytes);

std::u16string CatalogFile() {
  static const std::u16string path = [] {
    const std::u16string p = Utf8ToWide((Base() / "bench_catalog.db").string());
    CoverCatalog catalog(p);
    catalog.Open();
    std::lock_guard lock(catalog.Mutex());
    // One transaction around all 200,000 inserts; without it SQLite would commit each statement on
    // its own, and the setup would take far longer.
    catalog.Exec("BEGIN;");
    for (int i = 0; i < kBindings; ++i) {
      const std::string n = std::to_string(i);
      catalog.Exec(("INSERT INTO cover_assets(source_type, source_key, created_at, updated_at) "
                    "VALUES(2, 'k" +
                    n + "', 1, 1);")
                       .c_str());
      // last_insert_rowid() is the asset inserted just above, so the two statements must stay in
      // this order with no other insert between them. For i = 42, the subject 'al2:42' is bound to
      // the asset 'k42'.
      catalog.Exec(("INSERT INTO cover_bindings(subject_type, subject_key, asset_id, created_at, "
                    "updated_at) VALUES(1, 'al2:" +
                    n + "', last_insert_rowid(), 1, 1);")
                       .c_str());
    }
    catalog.Exec("COMMIT;");
    return p;
  }();
  return path;
}

void BM_CatalogLookup(benchmark::State& state) {
  CoverCatalog catalog(CatalogFile());
  int i = 0;
  for (auto _ : state) {
    CoverCatalogRow row;
    // The keys run from al2:0 to al2:99999 and start over, so the lookups walk the whole table
    // instead of repeating one row. The baseline builds its keys the same way, which puts the
    // string's cost on both sides.
    if (!catalog.Lookup(1, "al2:" + std::to_string(i++ % kBindings), row))
      state.SkipWithError("miss");
    benchmark::DoNotOptimize(row.assetId);
  }
}
BENCHMARK(BM_CatalogLookup);

void BM_BarePreparedSelect(benchmark::State& state) {
  zsqlite::Database db;
  std::string error;
  db.Open(WideToUtf8(CatalogFile()), &error);
  zsqlite::Statement query;
  // The catalogue's own lookup statement, prepared once, stepped once per call.
  query.Prepare(db.get(),
                "SELECT a.id, a.source_type, a.source_key, a.source_uri, a.cache_anchor, "
                "a.content_hash, a.width, a.height, a.source_mtime, a.etag, a.last_modified, "
                "b.priority, b.confidence, b.user_assigned FROM cover_bindings b JOIN cover_assets "
                "a ON a.id=b.asset_id WHERE b.subject_type=? AND b.subject_key=? ORDER BY "
                "b.user_assigned DESC, b.priority DESC, b.confidence DESC, b.updated_at DESC, "
                "a.id DESC LIMIT 1 OFFSET ?;");
  int i = 0;
  for (auto _ : state) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the binds. On the first pass it changes nothing.
    query.Reset();
    query.BindInt64(1, 1);
    query.BindText(2, "al2:" + std::to_string(i++ % kBindings));
    // Offset 0 with LIMIT 1 takes the first row of the ordering, the best binding.
    query.BindInt64(3, 0);
    if (query.Step() != SQLITE_ROW) state.SkipWithError("miss");
    benchmark::DoNotOptimize(query.ColumnInt64(0));
  }
}
BENCHMARK(BM_BarePreparedSelect);

// Makes the files "pic 0.jpg" to "pic 511.jpg" once, each holding a single byte. Their contents
// are no pictures; only the names and the number of entries matter to the two folder benchmarks.
fs::path ProbeFolder() {
  static const fs::path folder = [] {
    const fs::path f = Base() / "probe";
    fs::create_directories(f);
    for (int i = 0; i < kFolderEntries; ++i) {
      std::FILE* file = std::fopen((f / ("pic " + std::to_string(i) + ".jpg")).c_str(), "wb");
      if (file) {
        std::fputs("x", file);
        std::fclose(file);
      }
    }
    return f;
  }();
  return folder;
}

void BM_ProbeFolderCover512(benchmark::State& state) {
  CoverArtService service(Utf8ToWide((Base() / "probe_catalog.db").string()));
  // The track named here is not created in the folder; the path serves to point the probe at it.
  const std::u16string hint = Utf8ToWide((ProbeFolder() / "01 track.flac").string());
  for (auto _ : state) {
    DecodedCover out;
    // Plain names only: no unambiguous candidate, so nothing is decoded.
    benchmark::DoNotOptimize(
        service.ProbeFolderCover(hint, 256, out, nullptr, nullptr, 1, nullptr, nullptr, u""));
  }
}
BENCHMARK(BM_ProbeFolderCover512);

void BM_ListFolder512(benchmark::State& state) {
  const fs::path folder = ProbeFolder();
  for (auto _ : state) {
    size_t n = 0;
    // Adds 1 for each regular file, so the type of every entry is looked at and not just its name.
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ListFolder512);

constexpr int kListRows = 500;
// Cannot collide with the filler keys al2:0 to al2:94, so both hit benchmarks hold 95 + 1 = 96
// covers.
const std::string kHitKey = "al2:0123456789abcdef";

void BM_FindListCoverHit(benchmark::State& state) {
  // The function given here drops any job passed to it and returns false, so no work runs through
  // it during the measurement.
  CoverArtService service(
      CoverArtOptions{u"", [](const char*, std::function<void()>) { return false; }, ""});
  const DecodedCover picture = Photo(64);
  for (int i = 0; i < 95; ++i)
    service.StoreListCover(ListCoverCacheKey("al2:" + std::to_string(i), 256), picture);
  service.StoreListCover(ListCoverCacheKey(kHitKey, 256), picture);
  // Read after the covers are stored, so the counter covers the lookups and not the filling.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(service.FindListCover(kHitKey, 256));
  state.counters["allocs/iter"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindListCoverHit);

void BM_BareMapFindUnderMutex(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_map<std::string, DecodedCover> map;
  const DecodedCover picture = Photo(64);
  for (int i = 0; i < 95; ++i) map[ListCoverCacheKey("al2:" + std::to_string(i), 256)] = picture;
  // Built before the loop, so the baseline times the lock, the hash and the find, without making a
  // string.
  const std::string key = ListCoverCacheKey(kHitKey, 256);
  map[key] = picture;
  for (auto _ : state) {
    std::lock_guard lock(mutex);
    // Needs no check against end(): the key was inserted above and nothing is erased.
    const auto it = map.find(key);
    benchmark::DoNotOptimize(it->second.image);
  }
}
BENCHMARK(BM_BareMapFindUnderMutex);

// A window that counts ready messages.
class CountingWindow : public MessageTarget {
 public:
  // The count is a plain int without a lock, which suits posts made on the thread that reads it.
  void Post(uint32_t message, uint64_t, int64_t) override {
    if (message == WM_APP_LIST_COVER_READY) ++ready;
  }
  int ready = 0;
};

// Writes one 64-pixel list cover per row, once. The rows share a picture but differ in album, from
// "Album 0" to "Album 499", so each has its own subject key to derive a file from.
std::vector<ListCoverQuery> ListRows() {
  static const std::vector<ListCoverQuery> rows = [] {
    Base();
    std::vector<ListCoverQuery> out;
    CoverCacheContext cache;
    const DecodedCover picture = Photo(300);
    for (int i = 0; i < kListRows; ++i) {
      ListCoverQuery q;
      q.kind = 1;
      q.artist = u"Bench Band";
      q.album = Utf8ToWide("Album " + std::to_string(i));
      const std::u16string path = ListCoverDiskPath(ListCoverSubjectKey(q));
      // The parent folder has to exist before the cover's files can be written into it.
      zfs::CreateDirectories(zfs::ParentPath(path));
      WriteDdsCacheFiles(path, picture, 64);
      out.push_back(q);
    }
    return out;
  }();
  return rows;
}

void BM_ListCover500DdsRows(benchmark::State& state) {
  const std::vector<ListCoverQuery> rows = ListRows();
  CoverArtService service(
      CoverArtOptions{u"", [](const char*, std::function<void()>) { return false; }, ""});
  auto window = std::make_shared<CountingWindow>();
  const MessageTargetRef ref = window;
  for (auto _ : state) {
    window->ready = 0;
    for (const ListCoverQuery& q : rows)
      service.RequestListCover(ref, WM_APP_LIST_COVER_READY, q, 64, false);
    // Checked straight after the last request, without waiting: an answer that came later would
    // count as missing. With the job function refusing all work, the rows have to be answered
    // inside the calls.
    if (window->ready != kListRows) state.SkipWithError("not every row was answered");
    state.PauseTiming();
    // Without clearing, the next pass could be answered from the covers kept in memory instead of
    // the DDS files. The waiting results are taken too, so they don't pile up from pass to pass.
    // Timing is paused because neither belongs to a request.
    service.ClearListCovers();
    service.TakeListCoverResults(ref);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListCover500DdsRows)->Unit(benchmark::kMillisecond);

void BM_Load500DdsFiles(benchmark::State& state) {
  const std::vector<ListCoverQuery> rows = ListRows();
  std::vector<std::u16string> files;
  // Resolves the same 64 level that the request benchmark asks for, ahead of the loop, so only the
  // loads are timed.
  for (const ListCoverQuery& q : rows)
    files.push_back(CoverLodDdsPath(ListCoverDiskPath(ListCoverSubjectKey(q)), 64));
  for (auto _ : state) {
    for (const std::u16string& file : files) {
      PixelImagePtr image;
      if (!LoadBc7DdsImage(file, image)) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(image);
    }
  }
}
BENCHMARK(BM_Load500DdsFiles)->Unit(benchmark::kMillisecond);

}  // namespace
