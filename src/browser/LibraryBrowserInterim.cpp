// The steps of browsing that stand in for parts of the program still to come: row covers, the
// track-list sort and its remembered category orders, the track display cache, and activating the
// CD, ZIP and URL lists. Each keeps what the rest relies on (records of the special lists are kept,
// displays come from the media library) and does nothing more; activations report failure.

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "media/CdLocations.h"
#include "media/ZipAudio.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/DisplayTitle.h"

namespace {

bool Listed(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

void LibraryBrowser::UpdateLibraryRowCover(LibraryPaneRow& /*row*/, bool /*playlistView*/) {}

void LibraryBrowser::PrefetchVisibleLibraryListCovers() {}

void LibraryBrowser::ForgetListCoverRequests() {}

void LibraryBrowser::CancelBrowseSort() {}

void LibraryBrowser::RememberCategoryOrder() {}

void LibraryBrowser::ForgetCategoryOrders() {}

const PathList* LibraryBrowser::RememberedCategoryOrder() const { return nullptr; }

MediaTrackDisplay LibraryBrowser::ResolveTrackDisplay(std::u16string_view path) {
  if (displaySource_) return displaySource_(std::u16string(path));
  if (!library_) return {};
  const std::string& language = CurrentUiLanguageCode();
  return library_->BuildTrackDisplay(path, UiScriptKind(language), language);
}

bool LibraryBrowser::ArtistPassesFilter(std::u16string_view artist) const {
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  if (!filter_.gender.empty() && !Listed(filter_.gender, catalog.Gender(artist))) return false;
  if (!filter_.kind.empty() && !Listed(filter_.kind, catalog.Kind(artist))) return false;
  return true;
}

void LibraryBrowser::SnapshotCdOrZipList() {
  if (queue_.sourceKind == PlaylistSource::Cd) {
    CdListSnapshot& cd = lists_.cd;
    cd.items = queue_.items;
    cd.index = queue_.index;
    cd.mode = queue_.mode;
    cd.name = StripListMark(queue_.sourceName, Localize("name.cd_mark"));
    if (cd.name.empty()) cd.name = DefaultCdListName();
    cd.present = true;
    return;
  }
  if (queue_.sourceKind != PlaylistSource::Zip) return;
  const std::u16string archive = PlayingZipArchivePath();
  if (archive.empty() || queue_.items.empty()) return;
  const std::u16string name = StripListMark(queue_.sourceName, Localize("name.zip_mark"));
  const int32_t found = FindZipPlaylist(archive);
  ZipPlaylistState state{archive, name, queue_.items, std::max(0, queue_.index),
                         static_cast<int32_t>(queue_.mode)};
  if (found >= 0) {
    ZipPlaylistState& stored = lists_.zipPlaylists[static_cast<size_t>(found)];
    if (state.name.empty()) state.name = stored.name;
    stored = std::move(state);
  } else {
    lists_.zipPlaylists.push_back(std::move(state));
  }
}

void LibraryBrowser::SnapshotUrlList() {
  if (queue_.sourceKind != PlaylistSource::Url) return;
  UrlListSnapshot& urls = lists_.urls;
  urls.items = queue_.items;
  urls.index = queue_.index;
  urls.mode = queue_.mode;
  urls.titles.resize(urls.items.size());
  urls.present = !urls.items.empty();
}

std::u16string LibraryBrowser::PlayingZipArchivePath() const {
  if (queue_.sourceKind != PlaylistSource::Zip || queue_.items.empty()) return {};
  std::u16string archive;
  std::u16string entry;
  if (!ZipAudio::ParseZipAudioUrl(queue_.items.front(), archive, entry)) return {};
  return archive;
}

int32_t LibraryBrowser::FindZipPlaylist(const std::u16string& archive) const {
  if (archive.empty()) return -1;
  for (size_t i = 0; i < lists_.zipPlaylists.size(); ++i) {
    if (SamePathNoCase(lists_.zipPlaylists[i].archive, archive)) return static_cast<int32_t>(i);
  }
  return -1;
}

std::u16string LibraryBrowser::DefaultCdListName() const {
  char16_t letter = lists_.cd.drive;
  for (const PathList* list : {&queue_.items, &lists_.cd.items}) {
    char16_t drive = 0;
    uint32_t track = 0;
    if (letter == 0 && !list->empty() && CdRom::ParseCdAudioUrl(list->front(), drive, track))
      letter = drive;
  }
  if (letter == 0) return Localize("name.cd_default");
  return std::u16string(1, letter) + u":";
}

std::u16string LibraryBrowser::CdListDisplayName(const std::u16string& name) const {
  const std::u16string mark = Localize("name.cd_mark");
  std::u16string base = StripListMark(name, mark);
  if (base.empty()) base = DefaultCdListName();
  return base + u" (" + mark + u")";
}

std::u16string LibraryBrowser::ZipListDisplayName(const std::u16string& name) {
  const std::u16string mark = Localize("name.zip_mark");
  std::u16string base = StripListMark(StripListMark(StripListMark(name, mark), u"ZIP"), u"Zip");
  if (base.size() >= 4 &&
      SamePathNoCase(std::u16string_view(base).substr(base.size() - 4), u".zip"))
    base.resize(base.size() - 4);
  while (!base.empty() && (base.back() == u' ' || base.back() == u'\t')) base.pop_back();
  if (base.empty()) base = u"zip";
  return base + u" (" + mark + u")";
}

bool LibraryBrowser::ActivateCdPlaylist() { return false; }

bool LibraryBrowser::ActivateZipPlaylist(const std::u16string& /*archive*/) { return false; }

bool LibraryBrowser::ActivateUrlPlaylist() { return false; }
