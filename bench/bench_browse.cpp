// Browse queries over a library of 100,000 MP3 tracks (one format, so one file-type value holds
// them all; 100 genres of 1,000 tracks each):
// - a warm page of 256 rows (paths, full rows into the hot cache) of the 1,000-track genre and of
//   the 100,000-track file type, paging forward and at random offsets after the value's first
//   page (target: 5 ms at most), beside the plain page statement run bare through SQLite on a
//   second connection at the first, a middle and the last offset;
// - the first page of the large value right after a library write (target: at most 3x the bare
//   statement at offset 0);
// - the value list of each dimension with display names and sorting, beside its bare GROUP BY
//   statement (target: at most 2x);
// - the peak resident set while paging warm through all 100,000 tracks (target: 120 MB at most).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "LibraryBenchRecords.h"
#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "library/LibraryBrowseSql.h"
#include "library/LibraryDimensions.h"
#include "library/MediaLibrary.h"
#include "metadata/ArtistCatalog.h"
#include "platform/sys/System.h"

namespace {

constexpr size_t kTracks = 100'000;
constexpr size_t kGenres = 100;
constexpr size_t kBatch = 1'000;
constexpr uint64_t kPage = 256;

struct Value {
  int32_t dimension;
  const char16_t* value;
  const char* bound;
  uint64_t tracks;
};
constexpr Value kValues[] = {
    {kDimGenre, u"Genre 7", "genre 7", kTracks / kGenres},
    {kDimFileType, u"mp3", "mp3", kTracks},
};

// The library, written once per run.
MediaLibrary& Library() {
  static const std::unique_ptr<MediaLibrary> library = [] {
    bench::UseTemporaryDataFolder();
    ArtistCatalog::Instance().EnsureLoaded();
    auto lib = std::make_unique<MediaLibrary>();
    std::lock_guard<std::mutex> lock(lib->Mutex());
    lib->Open();
    const bench::LibraryShape shape{true, kGenres};
    std::vector<MediaLibrary::TrackRecord> batch;
    for (size_t i = 0; i < kTracks; i += kBatch) {
      batch.clear();
      for (size_t j = i; j < i + kBatch; ++j) batch.push_back(bench::LibraryRecord(j, shape));
      lib->PersistTracks(batch, nullptr);
    }
    return lib;
  }();
  return *library;
}

// A second connection to the library's file for the bare statements.
zsqlite::Database& Bare() {
  static zsqlite::Database db;
  if (!db) db.Open(WideToUtf8(Library().DatabasePath()), nullptr);
  return db;
}

// The plain page statement: paths and the first 16 columns of the track row, by path.
std::string PlainPageStatement(int32_t dimension) {
  return std::string(
             "SELECT path, mtime, title, artist, album_artist, album, genre, year, rating, "
             "IFNULL(tags_ready, 1), IFNULL(user_added, 0), comment, lyrics, "
             "IFNULL(track_no, 0), IFNULL(session_tags, 0), IFNULL(bitrate_kbps, 0) FROM "
             "track_paths WHERE ") +
         browsesql::DimensionColumn(dimension) + "=?1 AND " +
         browsesql::CategoryCondition(dimension, false) +
         " ORDER BY path COLLATE NOCASE LIMIT ?2 OFFSET ?3;";
}

// Steps a statement through, reading every column as the library would.
size_t StepAll(zsqlite::Statement& s) {
  size_t rows = 0;
  while (s.Step() == SQLITE_ROW) {
    for (int c = 0; c < s.ColumnCount(); ++c) benchmark::DoNotOptimize(s.ColumnText(c).size());
    ++rows;
  }
  return rows;
}

void BM_WarmPage(benchmark::State& state) {
  const Value& v = kValues[state.range(0)];
  const bool random = state.range(1) != 0;
  MediaLibrary& lib = Library();
  lib.PathsForRange(v.dimension, v.value, 0, kPage, true);  // the first page takes the order
  const uint64_t pages = (v.tracks + kPage - 1) / kPage;
  std::mt19937_64 rng(42);
  uint64_t next = 1;
  for (auto _ : state) {
    uint64_t page = next;
    if (random) {
      page = 1 + rng() % (pages - 1);
    } else {
      next = next + 1 < pages ? next + 1 : 1;
    }
    const std::vector<std::u16string> paths =
        lib.PathsForRange(v.dimension, v.value, page * kPage, kPage, true);
    if (paths.empty()) state.SkipWithError("empty page");
    benchmark::DoNotOptimize(paths.data());
  }
}

void BM_BarePage(benchmark::State& state) {
  const Value& v = kValues[state.range(0)];
  const uint64_t pages = (v.tracks + kPage - 1) / kPage;
  const uint64_t offsets[] = {0, pages / 2 * kPage, (pages - 1) * kPage};
  const uint64_t offset = offsets[state.range(1)];
  zsqlite::Statement s;
  if (!s.Prepare(Bare().get(), PlainPageStatement(v.dimension))) state.SkipWithError("prepare");
  for (auto _ : state) {
    s.Reset();
    s.BindText(1, v.bound);
    s.BindInt64(2, static_cast<int64_t>(kPage));
    s.BindInt64(3, static_cast<int64_t>(offset));
    if (StepAll(s) == 0) state.SkipWithError("empty page");
  }
}

// The first page of the large value after a write, which drops the kept order.
void BM_FirstPageAfterWrite(benchmark::State& state) {
  const Value& v = kValues[1];
  MediaLibrary& lib = Library();
  const std::u16string track = lib.PathsForRange(v.dimension, v.value, 0, 1, false).front();
  int32_t rating = 1;
  for (auto _ : state) {
    state.PauseTiming();
    lib.SetRating(track, rating = 3 - rating);
    state.ResumeTiming();
    const std::vector<std::u16string> paths =
        lib.PathsForRange(v.dimension, v.value, 0, kPage, true);
    if (paths.size() != kPage) state.SkipWithError("short page");
  }
}

void BM_ArtistSummaries(benchmark::State& state) {
  const auto dimension = static_cast<int32_t>(state.range(0));
  MediaLibrary& lib = Library();
  size_t values = 0;
  for (auto _ : state) values = lib.ArtistSummaries(dimension, u"?").size();
  state.counters["values"] = static_cast<double>(values);
}

void BM_BareGroupBy(benchmark::State& state) {
  const auto dimension = static_cast<int32_t>(state.range(0));
  zsqlite::Statement s;
  if (!s.Prepare(Bare().get(), browsesql::SummariesStatement(dimension)))
    state.SkipWithError("prepare");
  for (auto _ : state) {
    s.Reset();
    benchmark::DoNotOptimize(StepAll(s));
  }
}

uint64_t PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// Pages warm through every track of the large value; reports the peak resident set of the
// process over the walk (reset before it).
void BM_WarmPagingPeakRss(benchmark::State& state) {
  const Value& v = kValues[1];
  MediaLibrary& lib = Library();
  uint64_t peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zsys::ReleaseFreeHeap();
    std::ofstream("/proc/self/clear_refs") << "5";
    state.ResumeTiming();
    uint64_t rows = 0;
    for (uint64_t offset = 0; offset < v.tracks; offset += kPage)
      rows += lib.PathsForRange(v.dimension, v.value, offset, kPage, true).size();
    if (rows != v.tracks) state.SkipWithError("rows missing");
    peakKb = std::max(peakKb, PeakResidentKb());
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}

BENCHMARK(BM_WarmPage)
    ->ArgNames({"large", "random"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePage)
    ->ArgNames({"large", "offset"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPageAfterWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtistSummaries)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGroupBy)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmPagingPeakRss)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
