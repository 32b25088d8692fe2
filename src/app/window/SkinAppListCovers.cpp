// The covers of the library pane rows: the adapter the painters read, the requests for the rows
// in view (never while something is dragged), the service's answers to the panes' window, and
// the row commands that set, clear and search again a row's cover.

#include <algorithm>
#include <cwctype>

#include "app/playback/PlaybackController.h"
#include "app/playback/SkinPlayback.h"
#include "app/window/CoverArtListSource.h"
#include "app/window/PaneHost.h"
#include "app/window/ScopedAppWindowDisable.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "library/MediaLibrary.h"
#include "metadata/ArtistList.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagTextRepair.h"
#include "metadata/TrackArtists.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "services/CoverDiskCache.h"
#include "windows/ListPaneMetrics.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

constexpr int32_t kCoverSizeNone = 5;
constexpr int32_t kRowsWithoutMapping = 24;
constexpr char kUserKeyPrefix[] = "u:";
constexpr char16_t kPlaceholderKey[] = u"\u0001";
// An artist's tracks read for its hints, and the folders they may spread over.
constexpr uint64_t kHintTracks = 64;
constexpr size_t kHintFolders = 24;

std::u16string_view Trim(std::u16string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && std::iswspace(static_cast<wint_t>(text[a]))) ++a;
  while (b > a && std::iswspace(static_cast<wint_t>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

std::u16string_view FirstOfCredit(std::u16string_view credit) {
  std::u16string_view artist = Trim(credit);
  if (const size_t join = artist.find(kArtistJoin); join != std::u16string_view::npos)
    artist = Trim(artist.substr(0, join));
  return artist;
}

// The artists a track file's stem names (no tags), first of them.
std::u16string StemArtist(const std::u16string& path) {
  return std::u16string(FirstOfCredit(
      JoinArtists(ResolveTrackArtists(u"", u"", TrackTitleFromPath(path), u"", u""))));
}

// What a row asks the service for: its subject with garbled names dropped, an artist row's
// tracks in other folders, and the fallbacks for a row without an artist (none for the lists
// whose names are labels). keepFolder: a folder row stays a folder row without an album. The
// query's strings are reused (a page of rows is asked for at every paint).
void FillRowCoverQuery(const LibraryPaneRow& row, bool keepFolder, ListCoverQuery& q) {
  q.kind = row.coverKind;
  q.artist.assign(FirstOfCredit(row.artist));
  q.album.assign(row.album);
  q.samplePath.assign(row.samplePath);
  q.samplePaths.assign(row.coverHintPaths.begin(), row.coverHintPaths.end());
  q.coverKey.assign(row.coverKey);
  if (LooksLikeMojibake(q.artist)) q.artist.clear();
  if (LooksLikeMojibake(q.album)) q.album.clear();
  if (!q.artist.empty() || IsLabelledListRow(row)) return;
  if (!q.album.empty() && !q.samplePath.empty()) {
    q.artist = StemArtist(q.samplePath);
  } else if (!q.samplePath.empty()) {
    q.artist = StemArtist(q.samplePath);
    if (q.artist.empty()) q.artist = TrackTitleFromPath(q.samplePath);
    if (!keepFolder || q.kind != static_cast<int32_t>(ListCoverKind::Folder))
      q.kind = static_cast<int32_t>(ListCoverKind::Auto);
  } else if (!row.displayName.empty()) {
    q.artist = row.displayName;
    q.kind = static_cast<int32_t>(ListCoverKind::Artist);
  }
}

ListCoverQuery RowCoverQuery(const LibraryPaneRow& row, bool keepFolder) {
  ListCoverQuery q;
  FillRowCoverQuery(row, keepFolder, q);
  return q;
}

// The row's names come from its first track when it has no artist (and for the views whose
// categories are no artist or album).
bool RowNeedsNames(const LibraryPaneRow& row, int32_t viewMode) {
  if (row.samplePath.empty()) return false;
  if (row.artist.empty() && row.album.empty()) return true;
  const bool otherView = (viewMode >= 2 && viewMode <= 7) || viewMode == 13 || viewMode == 14;
  return otherView && row.artist.empty();
}

// What a row's cover is looked up under; the painter keeps the keys made of these per cell.
struct RowCoverFields {
  int32_t kind = 0;
  std::u16string artist, album;
  std::string coverKey;
  explicit RowCoverFields(const LibraryPaneRow& row)
      : kind(row.coverKind), artist(row.artist), album(row.album), coverKey(row.coverKey) {}
  bool operator==(const RowCoverFields&) const = default;
};

// Fills in a row's cover subject. When that changes what the row is looked up under, its cell
// is drawn again: the cell asks under the new key, so a picture already in memory shows at once
// and an answer for the new key finds the cell. True when the cell was marked.
bool UpdateRowCover(LibraryBrowser& browser, ListPaneState& pane, int32_t index,
                    bool resolveNames) {
  LibraryPaneRow& row = *browser.MutableRow(index);
  const RowCoverFields before(row);
  browser.UpdateLibraryRowCover(row, resolveNames);
  if (RowCoverFields(row) == before) return false;
  pane.InvalidatePaintCacheCell(true, index, "LIST_COVER_SUBJECT");
  return true;
}

MessageTargetRef TargetOf(zwin::WindowHandle window) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !window) return {};
  return std::static_pointer_cast<MessageTarget>(system->Find(window));
}

}  // namespace

ListCoverSource* SkinApp::ListCovers() {
  if (!listCoverSource_) {
    CoverArtService* covers = Covers();
    if (!covers) return nullptr;
    listCoverSource_ = std::make_unique<CoverArtListSource>(*covers);
  }
  return listCoverSource_.get();
}

bool SkinApp::IsAnyListPaneDragging() {
  if (mainWindow_ && mainWindow_->PointerDragActive()) return true;
  if (!panes_) return false;
  ListPanes& panes = panes_->View().Panes();
  for (const ListPaneState* pane : {&panes.main, &panes.secondLibrary, &panes.queue}) {
    if (pane->pressState == 2 || pane->scrollDrag != 0 || pane->splitDrag) return true;
  }
  return false;
}

bool SkinApp::IsPointerInteractionActive() {
  if (IsAnyListPaneDragging()) return true;
  return satellites_ && Satellites() && Satellites()->Dock().AnyDragActive();
}

bool SkinApp::LibraryQuiet() {
  MediaLibrary* library = panes_ ? panes_->Library() : nullptr;
  if (!library) return true;  // nothing to wait for
  if (library->IsBusy()) return false;
  const int64_t settle = library->SettleDeadline();
  return settle == 0 || settle <= zsys::Clock::Instance().NowNs();
}

void SkinApp::CollectArtistCoverHints(LibraryPaneRow& row) {
  if (row.kind != PlaylistSource::Category ||
      row.coverKind != static_cast<int32_t>(ListCoverKind::Artist) || row.categoryKey.empty() ||
      row.categoryKey == kPlaceholderKey)
    return;
  // Asked again only while the library has not listed the artist's tracks (the row's lifetime
  // is its view's: the rows are built anew when the library changes).
  if (row.coverHintsLoaded && (!row.coverHintPaths.empty() || row.coverHintsAnswered)) return;
  if (!panes_ || !panes_->Library() || !LibraryQuiet()) return;
  const std::vector<std::u16string> paths =
      panes_->Library()->PathsForRange(kDimArtist, row.categoryKey, 0, kHintTracks, false);
  if (paths.empty() && row.samplePath.empty()) return;
  // One sample track of each folder other than the first track's.
  std::vector<std::u16string> folders;
  std::vector<std::u16string> alternates;
  const auto addFolder = [&folders](const std::u16string& path) {
    const std::u16string folder = LexicallyNormalPath(zfs::ParentPath(path));
    for (const std::u16string& f : folders)
      if (SamePath(f, folder)) return false;
    folders.push_back(folder);
    return true;
  };
  if (!row.samplePath.empty()) addFolder(row.samplePath);
  for (const std::u16string& path : paths) {
    if (folders.size() >= kHintFolders) break;
    if (addFolder(path)) alternates.push_back(path);
  }
  const size_t before = row.coverHintPaths.size();
  const bool firstLook = !row.coverHintsLoaded;
  row.coverHintPaths = alternates;
  row.coverHintsLoaded = true;
  row.coverHintsAnswered = !paths.empty();
  // Logged when the row learns something, not at every paint that asks again.
  if (firstLook || alternates.size() != before) {
    const std::u16string& name = row.artist.empty() ? row.displayName : row.artist;
    RuntimeLog::Instance().Printf(
        "CoverArt artist hints name=%s tracksSampled=%zu distinctDirs=%zu alternates=%zu",
        WideToUtf8(name).c_str(), paths.size(), folders.size(), alternates.size());
  }
  if (alternates.size() <= before) return;
  // The artist's picture is looked for again with the wider sample.
  ListCoverQuery q;
  q.kind = static_cast<int32_t>(ListCoverKind::Artist);
  q.artist = FirstOfCredit(row.artist);
  if (q.artist.empty()) q.artist = row.displayName;
  q.samplePath = row.samplePath;
  q.samplePaths = std::move(alternates);
  const std::string subject = ListCoverSubjectKey(q);
  CoverArtService* covers = Covers();
  if (subject.empty() || !covers) return;
  covers->UpdateListCoverQuery(subject, q);
  covers->InvalidateListCover(subject);
}

std::string SkinApp::LibraryRowCoverKey(const LibraryPaneRow& row) {
  return Browser().LibraryRowCoverKey(row);
}

const SkinRoleVisual* SkinApp::MeasuredListVisual() {
  if (!skin_.package.loaded) return nullptr;
  const SkinRoleVisual* library = skin_.package.FindVisual("playlist.library");
  if (library && ListCoverSize(library) > 0) return library;
  return skin_.package.FindVisual("playlist.list");
}

void SkinApp::PrefetchVisibleLibraryListCovers() {
  if (!panes_ || contentReleased_) return;
  CoverArtService* covers = Covers();
  if (!covers) return;
  if (!ListCoversEnabled()) {
    covers->ClearListCovers();
    return;
  }
  if (settings_.playlistLibraryCoverSize == kCoverSizeNone || IsPointerInteractionActive()) return;
  // While an open is in flight only the disk cache answers.
  SkinPlayback* side = PlaybackSide();
  const bool diskOnly = side && side->Controller().OpenPending();
  const MessageTargetRef target = TargetOf(panes_->View().Window());
  if (target.expired()) return;
  LibraryBrowser& browser = panes_->Browser();
  ListPaneState& pane = panes_->View().Main();
  const bool quiet = LibraryQuiet();
  bool renamed = false;  // a row's cell was marked for its new cover key
  const auto repaintRenamed = [&] {
    if (renamed) panes_->View().RequestRepaint();
  };

  // The track list's backdrop: the selected row's picture.
  const SkinRoleVisual* list =
      skin_.package.loaded ? skin_.package.FindVisual("playlist.list") : nullptr;
  const int32_t selected = browser.SelectedRow();
  if (list && list->listBackdropCover && selected >= 0 &&
      !browser.IsPlaceholderLibraryRow(selected) &&
      static_cast<size_t>(selected) < browser.Rows().size()) {
    LibraryPaneRow& row = *browser.MutableRow(selected);
    if (!diskOnly) {
      CollectArtistCoverHints(row);
      renamed = UpdateRowCover(browser, pane, selected, true) || renamed;
    }
    ListCoverQuery q = RowCoverQuery(row, true);
    const int size = ListCoverBucket(std::max(list->width, list->height));
    if (!q.coverKey.empty()) covers->LoadUserListCover(q.coverKey, size);
    if (!ListCoverSubjectKey(q).empty() || !q.coverKey.empty()) {
      if (diskOnly) {
        covers->TryListCoverFromDiskCache(target, q, size);
      } else {
        covers->EnsureListCover(target, WM_APP_LIST_COVER_READY, q, size, false);
      }
    }
  }

  const int32_t edge = SkinUsesListAvatar() ? ListFittedCoverSize(MeasuredListVisual()) : 0;
  if (edge <= 0) {
    repaintRenamed();
    return;
  }
  const int size = ListCoverBucket(edge);
  const auto count = static_cast<int32_t>(browser.Rows().size());
  const int32_t top = std::max(0, panes_->View().Main().topLibraryRow);
  int32_t end = std::min(top + kRowsWithoutMapping, count);
  ListArea area;
  if (panes_->LibraryArea(&area)) {
    const int32_t perPage = area.rowHeight > 0 ? area.rows.Height() / area.rowHeight : 0;
    // A pane shorter than one row asks for every row from the top.
    end = area.rowHeight > 0 && perPage >= 1 ? std::min(top + perPage + 1, count) : count;
  }
  ListCoverQuery q;
  for (int32_t i = top; i < end; ++i) {
    if (browser.IsPlaceholderLibraryRow(i)) continue;
    LibraryPaneRow& row = *browser.MutableRow(i);
    if (!diskOnly) {
      CollectArtistCoverHints(row);
      if (RowNeedsNames(row, browser.ViewMode()))
        renamed = UpdateRowCover(browser, pane, i, quiet) || renamed;
    }
    FillRowCoverQuery(row, false, q);
    if (!q.coverKey.empty()) covers->LoadUserListCover(q.coverKey, size);
    if (diskOnly) {
      covers->TryListCoverFromDiskCache(target, q, size);
    } else {
      covers->EnsureListCover(target, WM_APP_LIST_COVER_READY, q, size, true);
    }
  }
  repaintRenamed();
}

bool SkinApp::OnListCoverMessage(zwin::WindowHandle window, uint32_t message) {
  if (message != WM_APP_LIST_COVER_PUMP && message != WM_APP_LIST_COVER_READY) return false;
  if (!covers_) return true;
  if (message == WM_APP_LIST_COVER_PUMP) {
    covers_->PumpListCoverQueue();
    return true;
  }
  const std::vector<std::string> keys = covers_->TakeListCoverResults(TargetOf(window));
  if (!pendingUserCoverKey_.empty()) {
    const std::string key = std::move(pendingUserCoverKey_);
    pendingUserCoverKey_.clear();
    const bool set = std::find(keys.begin(), keys.end(), kUserKeyPrefix + key) != keys.end();
    if (!set && !covers_->UserCoverError(key).empty()) {
      dialogs_->ShowMessage(Localize("msg.library_set_cover_fail"),
                            Localize("menu.library_set_cover"), MessageBoxIcon::Warning);
    } else if (set && panes_) {
      panes_->NotifyPlaylistChanged();
    }
  }
  if (panes_ && !keys.empty() && panes_->View().Panes().OnListCoversReady(keys))
    panes_->View().RequestRepaint();
  return true;
}

// ---- row commands

bool SkinApp::LibraryRowHasCustomCover(int32_t row) {
  if (!panes_ || row < 0 || static_cast<size_t>(row) >= Browser().Rows().size()) return false;
  const std::string& key = Browser().Rows()[static_cast<size_t>(row)].coverKey;
  return !key.empty() && HasUserCover(key);
}

bool SkinApp::SetLibraryRowCoverFromFile(int32_t row) {
  if (!panes_ || row < 0 || static_cast<size_t>(row) >= Browser().Rows().size()) return false;
  const std::string key = Browser().Rows()[static_cast<size_t>(row)].coverKey;
  CoverArtService* covers = Covers();
  if (key.empty() || !covers) return false;
  const zwin::WindowHandle owner = panes_->View().Window();
  std::u16string path;
  {
    const auto modal = ChooserGuard();
    if (!PromptImageFile(owner, &path)) return false;  // cancelled: nothing changes
  }
  std::string error;
  if (!covers->SetUserCover(key, path, TargetOf(owner), &error)) {
    RuntimeLog::Instance().Printf("ListCover user cover not set key=%s error=%s", key.c_str(),
                                  error.c_str());
    dialogs_->ShowMessage(Localize("msg.library_set_cover_fail"),
                          Localize("menu.library_set_cover"), MessageBoxIcon::Warning);
    return false;
  }
  // The picture is read on a pool task; its ready message tells how it went.
  pendingUserCoverKey_ = key;
  return true;
}

bool SkinApp::ClearLibraryRowCover(int32_t row) {
  if (!panes_ || row < 0 || static_cast<size_t>(row) >= Browser().Rows().size()) return false;
  const std::string key = Browser().Rows()[static_cast<size_t>(row)].coverKey;
  CoverArtService* covers = Covers();
  if (key.empty() || !covers) return false;
  if (!covers->ClearUserCover(key)) {
    dialogs_->ShowMessage(Localize("dlg.settings.clear_cover_fail"),
                          Localize("menu.library_clear_cover"), MessageBoxIcon::Warning);
    return false;
  }
  panes_->NotifyPlaylistChanged();
  return true;
}

bool SkinApp::RefetchLibraryRowCover(int32_t row, int step) {
  if (!panes_ || row < 0 || static_cast<size_t>(row) >= Browser().Rows().size()) return false;
  CoverArtService* covers = Covers();
  if (!covers) return false;
  LibraryBrowser& browser = Browser();
  LibraryPaneRow& r = *browser.MutableRow(row);
  CollectArtistCoverHints(r);
  if (RowNeedsNames(r, browser.ViewMode())) browser.UpdateLibraryRowCover(r, true);
  const ListCoverQuery q = RowCoverQuery(r, true);
  if (ListCoverSubjectKey(q).empty()) return false;
  // The user's own picture goes first, so the search shows what it finds.
  if (!r.coverKey.empty() && HasUserCover(r.coverKey) && !covers->ClearUserCover(r.coverKey)) {
    dialogs_->ShowMessage(Localize("dlg.settings.clear_cover_fail"),
                          Localize("menu.library_clear_cover"), MessageBoxIcon::Warning);
    return false;
  }
  const int32_t edge = ListFittedCoverSize(MeasuredListVisual());
  const int size = edge < 1 ? kDefaultListCoverSize : ListCoverBucket(edge);
  covers->RefetchListCover(TargetOf(panes_->View().Window()), q, size, step);
  panes_->NotifyPlaylistChanged();
  return true;
}

bool SkinApp::RunLibraryCoverCommand(uint32_t command, int32_t row) {
  switch (command) {
    case kCmdLibrarySetCover:
      SetLibraryRowCoverFromFile(row);
      return true;
    case kCmdLibraryClearCover:
      ClearLibraryRowCover(row);
      return true;
    case kCmdLibraryResearchCover:
      RefetchLibraryRowCover(row, 1);
      return true;
    case kCmdLibraryPrevCover:
      RefetchLibraryRowCover(row, -1);
      return true;
    default:
      return false;
  }
}
