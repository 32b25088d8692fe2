// The cover cache, catalogue and folder probe against the plain work under each: reading a cached
// 256 level against reading its bytes (target at most 1.5x), a catalogue lookup among 100,000
// bindings against one bare prepared SELECT (at most 1.3x), and probing a 512-entry folder against
// listing it (at most 3x, the chosen picture's decode excluded by probing with an identity target
// that refuses every picture).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "BenchDataFolder.h"
#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"
#include "support/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBindings = 100'000;
constexpr int kFolderEntries = 512;

fs::path Base() {
  bench::UseTemporaryDataFolder();
  return fs::path(bench::TemporaryDataFolder());
}

DecodedCover Photo(int side) {
  const std::string png =
      ztest::EncodePng(ztest::MakePhotograph(side, side, 3), ztest::PngVariant::Rgba8);
  DecodedCover c;
  DecodeCoverImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), c, 0);
  return c;
}

std::u16string CachedEntry() {
  static const std::u16string entry = [] {
    const std::u16string e = SubjectCachePath("bench album");
    WriteDdsCacheFiles(e, Photo(1000), 256);
    return e;
  }();
  return entry;
}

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
  const std::u16string level = CoverLodDdsPath(CachedEntry(), 256);
  for (auto _ : state) {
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
    catalog.Exec("BEGIN;");
    for (int i = 0; i < kBindings; ++i) {
      const std::string n = std::to_string(i);
      catalog.Exec(("INSERT INTO cover_assets(source_type, source_key, created_at, updated_at) "
                    "VALUES(2, 'k" +
                    n + "', 1, 1);")
                       .c_str());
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
    query.Reset();
    query.BindInt64(1, 1);
    query.BindText(2, "al2:" + std::to_string(i++ % kBindings));
    query.BindInt64(3, 0);
    if (query.Step() != SQLITE_ROW) state.SkipWithError("miss");
    benchmark::DoNotOptimize(query.ColumnInt64(0));
  }
}
BENCHMARK(BM_BarePreparedSelect);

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
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ListFolder512);

}  // namespace
