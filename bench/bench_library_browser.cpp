// Library browsing over a library of 100,000 MP3 tracks by 5,000 artists (one format, so one
// file-type value holds them all):
// - opening the 100,000-track file type in the track list to its first painted page, beside
//   PathsForRange of those rows alone (target: at most 1.5x);
// - rebuilding the artists view's 5,000 rows (names, sort, the shown artist reopened), beside
//   ArtistSummaries of the artists alone (target: at most 1.5x).
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "LibraryBenchRecords.h"
#include "browser/BrowseHost.h"
#include "browser/BrowseWindow.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "metadata/ArtistCatalog.h"

namespace {

constexpr size_t kTracks = 100'000;
constexpr size_t kArtists = 5'000;
constexpr size_t kBatch = 1'000;
constexpr size_t kTracksPerAlbum = 10;

MediaLibrary::TrackRecord Record(size_t i) {
  return bench::ArtistViewRecord(i, kArtists, kTracksPerAlbum);
}

// The library, written once per run.
MediaLibrary& Library() {
  static const std::unique_ptr<MediaLibrary> library = [] {
    bench::UseTemporaryDataFolder();
    ArtistCatalog::Instance().EnsureLoaded();
    auto lib = std::make_unique<MediaLibrary>();
    std::lock_guard<std::mutex> lock(lib->Mutex());
    lib->Open();
    std::vector<MediaLibrary::TrackRecord> batch;
    for (size_t i = 0; i < kTracks; i += kBatch) {
      batch.clear();
      for (size_t j = i; j < i + kBatch; ++j) batch.push_back(Record(j));
      lib->PersistTracks(batch, nullptr);
    }
    return lib;
  }();
  return *library;
}

// A browser over the library with no window around it.
struct Browsing {
  PlayQueue queue;
  ListSnapshots lists;
  BrowseHost host;
  LibraryBrowser browser{queue, lists, host};
  explicit Browsing(int32_t viewMode) {
    browser.SetLibrary(&Library());
    browser.SetLibraryViewMode(viewMode);
  }
};

// The rows a paint of the top of the list loads (the paint's rows and the margin below them).
constexpr uint64_t kFirstPageRows = kBrowsePaintRows + kBrowseWindowMargin;

void BM_OpenLargeCategory(benchmark::State& state) {
  Browsing b(kViewFileTypes);
  for (auto _ : state) {
    b.browser.OpenLibraryRow(0);
    b.browser.EnsureBrowseVisibleForPaint();
    benchmark::DoNotOptimize(b.browser.Browse().rows.data());
  }
  state.counters["tracks"] = static_cast<double>(b.browser.Browse().virtualCount);
  state.counters["loaded"] = static_cast<double>(b.browser.Browse().rows.size());
}

void BM_FirstPageAlone(benchmark::State& state) {
  MediaLibrary& lib = Library();
  for (auto _ : state) {
    std::vector<std::u16string> rows =
        lib.PathsForRange(kDimFileType, u"mp3", 0, kFirstPageRows, true);
    benchmark::DoNotOptimize(rows.data());
  }
}

void BM_RebuildArtistRows(benchmark::State& state) {
  Browsing b(kViewArtists);
  b.browser.SelectLibraryRow(static_cast<int32_t>(b.browser.Rows().size() / 2));
  for (auto _ : state) {
    b.browser.RebuildLibraryPaneRows(true);
    benchmark::DoNotOptimize(b.browser.Rows().data());
  }
  state.counters["rows"] = static_cast<double>(b.browser.Rows().size());
}

void BM_ArtistSummariesAlone(benchmark::State& state) {
  MediaLibrary& lib = Library();
  const std::u16string label = Localize("library.unknown_artist");
  for (auto _ : state) {
    std::vector<CategorySummary> values = lib.ArtistSummaries(kDimArtist, label);
    benchmark::DoNotOptimize(values.data());
  }
}

BENCHMARK(BM_OpenLargeCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildArtistRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtistSummariesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
