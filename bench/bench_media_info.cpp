// The application controller's media-information work:
// - SkinApp::PrefetchVisibleLibraryListCovers for a page of 24 album rows whose covers are all in
//   memory, beside the same 24 CoverArtService::EnsureListCover calls alone (target: at most
//   1.5x);
// - SkinApp::OnCdMetadataReady for the answer of a 99-track disc, beside the 99
//   MediaLibrary::UpdateTrackTags calls that store the same tags alone (target: at most 1.3x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchAppDialogs.h"
#include "BenchDataFolder.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "services/CdMetadataService.h"
#include "services/CoverArtService.h"
#include "support/CdImageFixtures.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "windows/ListCoverSource.h"
#include "windows/ListPaneMetrics.h"
#include "windows/MainSkinWindow.h"

namespace {

namespace fs = std::filesystem;

// Set-up that cannot go on: the benchmark binary stops with the reason.
void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench_media_info: %s\n", what);
  std::abort();
}

constexpr int kAlbums = 40;
constexpr int kPageRows = 24;
constexpr int32_t kRowCoverEdge = 40;
constexpr int kCdTracks = 99;
constexpr int32_t kCdTrackSectors = 15000;
// Real time a lookup served from loopback may take before the benchmark gives up.
constexpr auto kLookupWait = std::chrono::seconds(20);

using bench::SilentDialogs;

fs::path Base() {
  bench::UseTemporaryDataFolder();
  return fs::path(bench::TemporaryDataFolder());
}

// The program as it runs: a main window on the simulator, the panes in it and the library of
// the data folder (written before the program opens it).
struct Program {
  explicit Program(const std::vector<MediaLibrary::TrackRecord>& records)
      : system(clock), scope(system), app(Services()) {
    {
      MediaLibrary library;
      std::lock_guard<std::mutex> lock(library.Mutex());
      Require(library.Open(), "the library did not open");
      Require(records.empty() || library.PersistTracks(records, nullptr),
              "the library did not store the tracks");
    }
    window = std::make_unique<MainSkinWindow>(system, app);
    window->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    Require(window->Create(), "the main window was not made");
    app.SetMainWindow(window.get());
    app.AttachPanes(system, *window);
    app.Panes()->AttachWindow(window->Hwnd(), "main");
    Require(app.Panes()->Library() != nullptr, "the panes have no library");
  }
  ~Program() {
    app.ReleaseContent();
    app.SetMainWindow(nullptr);
    window.reset();
  }
  SkinAppServices Services() {
    SkinAppServices s;
    s.dialogs = &dialogs;
    s.clock = &clock;
    s.mediaOverlay = false;
    s.settingsPath = Utf8ToWide((Base() / "settings.json").string());
    return s;
  }

  zsys::VirtualClock clock;
  zwin::SimWindowSystem system;
  zwin::ScopedWindowSystem scope;
  SilentDialogs dialogs;
  SkinApp app;
  std::unique_ptr<MainSkinWindow> window;
};

// ---- list covers of a page of album rows

std::vector<MediaLibrary::TrackRecord> AlbumRecords() {
  std::vector<MediaLibrary::TrackRecord> records;
  for (int a = 0; a < kAlbums; ++a) {
    for (int t = 1; t <= 2; ++t) {
      MediaLibrary::TrackRecord r;
      // Appended piece by piece: GCC 12 warns wrongly about a literal + string temporary.
      std::string artist = "Artist ", album = "Album ", folder = "d", file = "0", title = "Song ";
      artist += std::to_string(a);
      album += std::to_string(a);
      folder += std::to_string(a);  // no folder named like the album: that reads as no album
      file += std::to_string(t);
      file += ".flac";
      title += std::to_string(t);
      r.path = Utf8ToWide((Base() / "music" / folder / file).string());
      AssignSharedText(r.tags.title, Utf8ToWide(title));
      AssignSharedText(r.tags.artist, Utf8ToWide(artist));
      AssignSharedText(r.tags.album, Utf8ToWide(album));
      r.tagsReady = true;
      records.push_back(std::move(r));
    }
  }
  return records;
}

DecodedCover SmallCover() {
  const std::string png =
      ztest::EncodePng(ztest::MakePhotograph(64, 64, 5), ztest::PngVariant::Rgb8);
  DecodedCover c;
  DecodeCoverImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), c, 0);
  return c;
}

// The albums view with its first page's covers in the list cache; the page's queries as the
// prefetch builds them (rows with their names) and the size class asked for.
struct CoverPage {
  CoverPage() : program(AlbumRecords()) {
    SkinPackage& package = program.app.Skin()->package;
    package.loaded = true;
    SkinRoleVisual list;
    list.kind = SkinVisualKind::List;
    list.avatarSize = kRowCoverEdge;
    package.visuals["playlist.library"] = list;
    LibraryBrowser& browser = program.app.Browser();
    browser.SetLibraryViewMode(kViewAlbums);
    Require(browser.Rows().size() >= static_cast<size_t>(kPageRows), "too few album rows");
    // The first prefetch gives the rows their names; the cache then holds every row's cover.
    program.app.PrefetchVisibleLibraryListCovers();
    covers = program.app.Covers();
    covers->ClearListCovers();
    size = ListCoverBucket(ListFittedCoverSize(&list));
    const DecodedCover cover = SmallCover();
    for (int i = 0; i < kPageRows; ++i) {
      const LibraryPaneRow& row = browser.Rows()[static_cast<size_t>(i)];
      ListCoverQuery q;
      q.kind = row.coverKind;
      q.artist = row.artist;  // one name: nothing to trim or cut
      q.album = row.album;
      q.samplePath = row.samplePath;
      q.coverKey = row.coverKey;
      const std::string subject = ListCoverSubjectKey(PrimaryListCoverQuery(q));
      Require(!subject.empty(), "a row has no cover subject");
      covers->StoreListCover(ListCoverCacheKey(subject, size), cover);
      queries.push_back(std::move(q));
    }
    target = std::static_pointer_cast<MessageTarget>(program.system.Find(program.window->Hwnd()));
  }

  Program program;
  CoverArtService* covers = nullptr;
  int size = 0;
  std::vector<ListCoverQuery> queries;
  MessageTargetRef target;
};

void BM_EnsureListCoverPageAlone(benchmark::State& state) {
  CoverPage page;
  for (auto _ : state) {
    for (const ListCoverQuery& q : page.queries)
      page.covers->EnsureListCover(page.target, WM_APP_LIST_COVER_READY, q, page.size, true);
  }
  if (page.covers->Core().QueuedListRequests() != 0) state.SkipWithError("a cover was not cached");
}
BENCHMARK(BM_EnsureListCoverPageAlone)->Unit(benchmark::kMicrosecond);

void BM_PrefetchVisibleLibraryListCovers(benchmark::State& state) {
  CoverPage page;
  for (auto _ : state) page.program.app.PrefetchVisibleLibraryListCovers();
  if (page.covers->Core().QueuedListRequests() != 0) state.SkipWithError("a cover was not cached");
}
BENCHMARK(BM_PrefetchVisibleLibraryListCovers)->Unit(benchmark::kMicrosecond);

// ---- the answer for a 99-track disc

std::string CdReply() {
  std::string reply =
      R"({"releases": [{"id": "rel-1", "title": "Bench Album", "status": "Official",)"
      R"( "date": "2001", "artist-credit": [{"name": "Bench Band"}], "media": [{"track-count": )";
  reply += std::to_string(kCdTracks);
  reply += R"(, "tracks": [)";
  for (int n = 1; n <= kCdTracks; ++n) {
    if (n > 1) reply += ", ";
    reply += R"({"number": ")";
    reply += std::to_string(n);
    reply += R"(", "title": "Song )";
    reply += std::to_string(n);
    reply += R"("})";
  }
  reply += "]}]}]}";
  return reply;
}

struct CdDisc {
  CdDisc() : program({}) {
    setenv("no_proxy", "127.0.0.1", 1);
    Require(server.Start(), "the loopback server did not start");
    const std::string reply = CdReply();
    server.Route("/ws/2/discid/", [reply](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.body = reply;
      return r;
    });
    SkinApp& app = program.app;
    AppSettings s = app.Settings();
    s.webServices.musicBrainz = server.Url("");
    s.webServices.cddb.clear();
    s.networkCdMeta = true;
    s.networkCdMetaConsentAsked = true;
    app.ApplySettings(s);
    drives.Drives().Insert(u'E',
                           ztest::MakeAudioCd(std::vector<int32_t>(kCdTracks, kCdTrackSectors)));
    CdRom::DropTocCache();
    CdRom::DiscInfo disc;
    Require(CdRom::ReadToc(u'E', disc, nullptr), "the disc image has no TOC");
    CdListSnapshot& cd = app.Lists().cd;
    cd.index = 0;
    cd.drive = u'E';
    cd.discId = CdRom::DiscKey(disc);
    cd.present = true;
    for (int n = 1; n <= kCdTracks; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "cd-audio://E/Track %02d", n);
      cd.items.push_back(Utf8ToWide(name));
      keys.push_back(app.StableTrackKey(cd.items.back()));
      Require(!keys.back().empty(), "a CD track has no library key");
    }
    for (int n = 1; n <= kCdTracks; ++n) {
      TrackTags t;
      char title[16];
      std::snprintf(title, sizeof title, "Track %02d", n);
      AssignSharedText(t.title, Utf8ToWide(title));
      t.trackNumber = n;
      placeholders.push_back(t);
      std::string song = "Song ";
      song += std::to_string(n);
      AssignSharedText(t.title, Utf8ToWide(song));
      AssignSharedText(t.artist, std::u16string(u"Bench Band"));
      AssignSharedText(t.album, std::u16string(u"Bench Album"));
      AssignSharedText(t.albumArtist, std::u16string(u"Bench Band"));
      AssignSharedText(t.year, std::u16string(u"2001"));
      filled.push_back(t);
    }
  }

  MediaLibrary& Library() { return *program.app.Panes()->Library(); }
  // The disc's tracks as before any answer: placeholder titles, the list named by its drive.
  void Reset() {
    for (int i = 0; i < kCdTracks; ++i)
      Library().UpdateTrackTags(keys[static_cast<size_t>(i)], placeholders[static_cast<size_t>(i)],
                                true, false, true);
    program.app.Lists().cd.name = u"E:";
  }
  // Starts a lookup and waits until its answer is ready to be taken; its generation.
  uint64_t LookUp() {
    SkinApp& app = program.app;
    app.LookupCdMetadata();
    const uint64_t generation = app.CdMetadataGeneration();
    const auto until = std::chrono::steady_clock::now() + kLookupWait;
    while (app.CdMetadata()->InFlight() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The window's copy of the ready message finds the answer taken; drop it unseen.
    return generation;
  }

  ztest::ScopedImageDrives drives;
  ztest::LoopbackHttpServer server;
  Program program;
  std::vector<std::u16string> keys;
  std::vector<TrackTags> placeholders, filled;
};

void BM_UpdateTrackTags99Alone(benchmark::State& state) {
  CdDisc disc;
  for (auto _ : state) {
    state.PauseTiming();
    disc.Reset();
    state.ResumeTiming();
    for (int i = 0; i < kCdTracks; ++i)
      disc.Library().UpdateTrackTags(disc.keys[static_cast<size_t>(i)],
                                     disc.filled[static_cast<size_t>(i)], true, false, true);
  }
}
BENCHMARK(BM_UpdateTrackTags99Alone)->Unit(benchmark::kMillisecond);

void BM_OnCdMetadataReady99(benchmark::State& state) {
  CdDisc disc;
  for (auto _ : state) {
    state.PauseTiming();
    disc.Reset();
    const uint64_t generation = disc.LookUp();
    state.ResumeTiming();
    disc.program.app.OnCdMetadataReady(generation);
  }
  if (disc.program.app.Lists().cd.name != u"Bench Album") state.SkipWithError("nothing applied");
}
BENCHMARK(BM_OnCdMetadataReady99)->Unit(benchmark::kMillisecond);

}  // namespace
