// The special lists of the playlists view:
// - the URL list of 2,000 stream addresses restored from the session record, beside
//   NormalizeNetworkUrl of the same addresses alone (target: at most 1.5x);
// - the playlists view's rows rebuilt with 200 ZIP lists, beside copying the 200 ZipPlaylistState
//   records alone (target: at most 3x).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "browser/BrowseHost.h"
#include "browser/LibraryBrowser.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "windows/LibraryViewMode.h"

namespace {

constexpr int kUrls = 2'000;
constexpr int kZipLists = 200;
constexpr int kZipMembers = 12;

SessionState UrlSession() {
  SessionState s;
  s.hasUrlPlaylist = true;
  for (int i = 0; i < kUrls; ++i) {
    s.urlItems.push_back(Utf8ToWide("http://Radio" + std::to_string(i % 50) +
                                    ".example.com:8000/stream/" + std::to_string(i) + "?q=1"));
    s.urlTitles.push_back(Utf8ToWide("Station " + std::to_string(i)));
  }
  return s;
}

std::vector<ZipPlaylistState> ZipLists() {
  std::vector<ZipPlaylistState> lists;
  for (int i = 0; i < kZipLists; ++i) {
    ZipPlaylistState z;
    z.archive = Utf8ToWide("/home/user/Downloads/album " + std::to_string(i) + ".zip");
    z.name = Utf8ToWide("album " + std::to_string(i));
    for (int m = 0; m < kZipMembers; ++m)
      z.items.push_back(
          ZipAudio::MakeZipAudioUrl(z.archive, Utf8ToWide(std::to_string(m) + ".flac")));
    z.index = 0;
    lists.push_back(std::move(z));
  }
  return lists;
}

struct Browsing {
  PlayQueue queue;
  ListSnapshots lists;
  BrowseHost host;
  LibraryBrowser browser{queue, lists, host};
};

void BM_RestoreUrlList(benchmark::State& state) {
  const SessionState session = UrlSession();
  Browsing b;
  for (auto _ : state) {
    b.browser.RestoreUrlPlaylistFromSession(session);
    benchmark::DoNotOptimize(b.lists.urls.items.data());
  }
  state.counters["urls"] = static_cast<double>(b.lists.urls.items.size());
}

void BM_NormalizeUrlsAlone(benchmark::State& state) {
  const SessionState session = UrlSession();
  std::vector<std::u16string> out(session.urlItems.size());
  for (auto _ : state) {
    for (size_t i = 0; i < session.urlItems.size(); ++i)
      MediaSource::NormalizeNetworkUrl(session.urlItems[i], out[i]);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PlaylistsViewWithZipLists(benchmark::State& state) {
  Browsing b;
  b.lists.zipPlaylists = ZipLists();
  b.browser.SetLibraryViewMode(kViewPlaylists);
  for (auto _ : state) {
    b.browser.RebuildLibraryPaneRows(true);
    benchmark::DoNotOptimize(b.browser.Rows().data());
  }
  state.counters["rows"] = static_cast<double>(b.browser.Rows().size());
}

void BM_CopyZipStatesAlone(benchmark::State& state) {
  const std::vector<ZipPlaylistState> lists = ZipLists();
  for (auto _ : state) {
    std::vector<ZipPlaylistState> copy = lists;
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(BM_RestoreUrlList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeUrlsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaylistsViewWithZipLists)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyZipStatesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
