// The menus of the list panes: the view menu (the bar's menu button, the plus menu), the
// category sort menu, the track bar's locate and sort menus, the advanced filter, and the menus a
// right click opens on a left-pane row, a track row or the lists' other parts. Every menu
// returns its choice, which runs here with the row it was opened for.

#include <algorithm>

#include "app/window/PaneHost.h"
#include "app/window/ScopedAppWindowDisable.h"
#include "app/window/SkinApp.h"
#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AdvancedFilterDialog.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "media/CdLocations.h"
#include "metadata/TagService.h"
#include "platform/window/WindowSystem.h"
#include "windows/ListPaneHit.h"
#include "windows/MainSkinWindow.h"
#include "windows/MenuListPane.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

// Builds popup menus from the browser's current state, places them at a chip or the cursor, and
// runs the command that comes back. PaneMenuPoint finds the spot, and TrackPaneMenu shows the menu
// and returns the chosen id, 0 meaning that nothing was chosen; ShowPlaylistAddMenu alone talks to
// the presenter itself. View mode, category sort and filter live in the LibraryBrowser that
// Browser() returns, so a choice changes them there, the rows are rebuilt, and the pane windows
// are repainted last. OnListContextMenu is the entry for right clicks and hands chip clicks to the
// same functions that the chips' own menus use.
constexpr uint32_t kCmdLibraryRescan = 40082;
// The id minus this value is the sort mode, so these ids must stay consecutive and in the order of
// kCategorySortKeys: 40104 gives mode 2, by count ascending.
constexpr uint32_t kCmdCategorySortFirst = 40102;  // name ascending; then 40103..40105
constexpr int32_t kCategorySortModes = 4;

// One table serves both for building the view menu and for turning a chosen id back into its mode,
// so a new view needs only a row here.
struct ViewItem {
  const char* key;  // null: a separator
  uint32_t id;
  int32_t mode;  // -1: the advanced filter
};
// The view menu in its order; the first item and its separator are the playlists view's.
constexpr ViewItem kViewItems[] = {
    {"menu.playlist_switch", 40040, kViewPlaylists},
    {nullptr, 0, 0},
    {"library.view.artists", 40041, kViewArtists},
    {"library.view.albums", 40044, kViewAlbums},
    {"library.view.genres", 40042, kViewGenres},
    {"library.view.years", 40045, kViewYears},
    {"library.view.decades", 40043, kViewDecades},
    {"library.view.folders", 40046, kViewFolders},
    {"library.view.ratings", 40047, kViewRatings},
    {"library.view.filetypes", 40053, kViewFileTypes},
    {"library.view.bitrates", 40054, kViewBitrates},
    {nullptr, 0, 0},
    {"library.view.most_played", 40048, kViewMostPlayed},
    {"library.view.recently_played", 40049, kViewRecentlyPlayed},
    {"library.view.favorites", 40051, kViewFavorites},
    {nullptr, 0, 0},
    {"library.advanced_filter.title", kCmdLibraryAdvancedFilter, -1},
};
// Index of the artists item. Starting here leaves out the playlists item and its separator, so
// this must change if items are added ahead of the artists.
constexpr size_t kCategoryItemsFrom = 2;

// Indexed by the category sort mode, so the order here fixes what each mode number shows in the
// menu.
const char* const kCategorySortKeys[kCategorySortModes] = {
    "library.sort.by_name_asc", "library.sort.by_name_desc", "library.sort.by_count_asc",
    "library.sort.by_count_desc"};

// The view items from `from` on, checked by mode.
void AppendViewItems(zwin::Menu& menu, int32_t mode, size_t from) {
  for (size_t i = from; i < std::size(kViewItems); ++i) {
    const ViewItem& item = kViewItems[i];
    if (!item.key) {
      menu.AddSeparator();
    } else {
      // The test for a mode of at least 0 keeps the advanced filter, whose mode is -1, from being
      // drawn as the checked view.
      menu.Add(item.id, Localize(item.key), item.mode >= 0 && item.mode == mode);
    }
  }
}

// Gives the view mode for a menu id, -1 for the advanced filter and -2 for an id that is not in
// the table. Callers test only the sign, so both negative values mean that there is no view to
// switch to.
int32_t ViewModeOfCommand(uint32_t id) {
  for (const ViewItem& item : kViewItems) {
    // Separators have id 0, the same as a dismissed menu. Without the key test, id 0 would match
    // the first separator and come back as mode 0 instead of -2.
    if (item.key && item.id == id) return item.mode;
  }
  return -2;
}

// Maps the browser's list source to the kind the menu builders take. A source without a case here
// is treated as a temporary list.
ListKind KindOf(PlaylistSource source) {
  switch (source) {
    case PlaylistSource::Saved:
      return ListKind::Saved;
    case PlaylistSource::Category:
      return ListKind::Category;
    case PlaylistSource::Cd:
      return ListKind::Cd;
    case PlaylistSource::Zip:
      return ListKind::Archive;
    case PlaylistSource::Url:
      return ListKind::Streams;
    default:
      return ListKind::Temporary;
  }
}

// The rows of a library pane after its sort or filter changed: the second pane's where they
// stand, the first pane's from the top.
void RebuildSortedOrFilteredRows(LibraryBrowser& b, bool second) {
  if (second) {
    b.SetFocusedListPane(LibraryBrowser::kSecondLibraryRole);
    b.RefreshLibraryPaneRows();
  } else {
    // The scroll position is put back before the rows are rebuilt, since an offset from the old
    // order or the old filter has no meaning in the new rows.
    b.Pane().SetLibraryScroll(0);
    b.RebuildLibraryPaneRows(true);
  }
}

}  // namespace

// Asks the anchor for a point in the pane host's client area and turns it into screen coordinates.
// {0, 0} means that no place was found, and TrackPaneMenu then falls back to the cursor, so
// callers need no error path of their own.
zwin::Point SkinApp::PaneMenuPoint(
    const std::function<bool(const RectMapFn&, PanePoint*)>& anchor) {
  zwin::WindowHandle host = 0;
  RectMapFn map;
  PanePoint at;
  // The order of the tests matters: the anchor runs only once panes_ is known to exist and
  // PaneHostWindow has filled the map. That is why the anchors passed in use panes_ without
  // testing it.
  if (!panes_ || !PaneHostWindow(&host, &map) || !anchor(map, &at)) return {0, 0};
  return PaneClientToScreen(host, at.x, at.y);
}

zwin::Point SkinApp::HeaderMenuPoint(bool second) {
  return PaneMenuPoint([this, second](const RectMapFn& map, PanePoint* anchor) {
    const ListPaneState& pane =
        second ? panes_->View().Panes().secondLibrary : panes_->View().Main();
    return pane.HeaderMenuAnchor(skin_.runtime, map, anchor);
  });
}

// Shows the menu and returns the chosen id, or 0 when there is no presenter, no item or no choice.
// It repaints once the menu closes but before the caller runs the command, so a command that
// changes rows has to repaint again.
uint32_t SkinApp::TrackPaneMenu(const zwin::Menu& menu, zwin::Point screen) {
  // A presenter supplied through the services takes precedence over the application's own popup
  // menus.
  zwin::MenuPresenter* presenter = services_.menus ? services_.menus : PopupMenus();
  if (!presenter || menu.items.empty()) return 0;
  if (screen.x == 0 && screen.y == 0 && system_) screen = system_->CursorPos();
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  const uint32_t id = presenter->TrackPopup(owner, menu, screen);
  RepaintPaneWindows();
  return id;
}

// Builds the submenu shared by the library row menu and the track menu: the temporary list, the
// saved playlists if there are some, then a new playlist. With no saved playlists just one
// separator remains.
zwin::MenuItem SkinApp::AddToPlaylistMenu() {
  zwin::Menu sub;
  sub.Add(kCmdAddToTempList, Localize("name.temp_playlist"));
  const PlaylistStore* store = Browser().Playlists();
  if (store && !store->Summaries().empty()) {
    sub.AddSeparator();
    // Saved playlists have a fixed block of ids, so those beyond the block get no item rather than
    // an id that belongs to another command.
    const size_t count = std::min<size_t>(store->Summaries().size(), kCmdSavedPlaylistRange.count);
    for (size_t i = 0; i < count; ++i) {
      // The id carries only the playlist's position in Summaries(), not its name: the third
      // playlist gets the first id plus 2.
      sub.Add(kCmdSavedPlaylistRange.first + static_cast<uint32_t>(i), store->Summaries()[i].name);
    }
  }
  sub.AddSeparator();
  sub.Add(kCmdAddToNewPlaylist, Localize("menu.library_add_to_new_playlist"));
  zwin::MenuItem item;
  item.text = Localize("menu.library_add_to_playlist");
  item.submenu = std::move(sub.items);
  return item;
}

// Runs a command of the view menu and returns whether the id was one. Callers try it first and
// pass the id on when it returns false.
bool SkinApp::HandleLibraryViewCommand(uint32_t id) {
  // Tested ahead of the table lookup because the filter's mode in the table is -1, which the check
  // below would turn away as not a view.
  if (id == kCmdLibraryAdvancedFilter) {
    ShowLibraryAdvancedFilter({});
    return true;
  }
  if (id == kCmdLibraryRescan) {
    RescanLibrary();
    return true;
  }
  const int32_t mode = ViewModeOfCommand(id);
  if (mode < 0) return false;
  Browser().SetLibraryViewMode(mode);
  RepaintPaneWindows();
  return true;
}

void SkinApp::ShowLibraryPaneMenu(zwin::Point screen, bool above) {
  LibraryBrowser& b = Browser();
  zwin::Menu menu;
  menu.above = above;
  // The category views get the view items and the rescan; the playlists view gets only the command
  // for a new playlist.
  if (b.ViewMode() != kViewPlaylists) {
    AppendViewItems(menu, b.ViewMode(), 0);
    menu.AddSeparator();
    // A rescan needs folders to scan.
    MediaLibrary* library = LibraryForFolders(false);
    menu.Add(kCmdLibraryRescan, Localize("menu.library_rescan"), false,
             !library || !library->HasFolders());
  } else {
    menu.Add(kCmdPlaylistCreate, Localize("menu.pl_new"));
  }
  const uint32_t id = TrackPaneMenu(menu, screen);
  if (id == 0 || HandleLibraryViewCommand(id)) return;
  // -1 names no row, whereas the insert command of the row menu passes the clicked row. View
  // commands have already repainted in HandleLibraryViewCommand.
  if (id == kCmdPlaylistCreate && b.ViewMode() == kViewPlaylists) b.CreatePlaylist(-1);
}

void SkinApp::ShowPlaylistAddMenu() {
  LibraryBrowser& b = Browser();
  const PlaylistSource kind = b.Browse().kind;
  // Files can be added only in the playlists view, and not to a list that stands for a CD, an
  // archive or streams; in those cases no menu opens at all.
  if (b.ViewMode() != kViewPlaylists || kind == PlaylistSource::Cd || kind == PlaylistSource::Zip ||
      kind == PlaylistSource::Url) {
    return;
  }
  zwin::MenuPresenter* presenter = services_.menus ? services_.menus : PopupMenus();
  if (!presenter || !system_) return;
  zwin::Menu menu;
  menu.Add(kCmdTrackAdd, Localize("menu.track_add"));
  menu.Add(kCmdTrackAddFolder, Localize("menu.track_add_folder"));
  // Owned by the playlist window while it shows, else by the main window.
  zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  if (SatelliteWindows* satellites = Satellites()) {
    const zwin::WindowHandle list = satellites->Playlist().Hwnd();
    // The handle is checked for existence and visibility, so a playlist window that is closed or
    // hidden does not become the menu's owner.
    if (list && system_->IsWindow(list) && system_->IsVisible(list)) owner = list;
  }
  const uint32_t id = presenter->TrackPopup(owner, menu, system_->CursorPos());
  if (id == kCmdTrackAdd) {
    AddFilesCommand(-1);
  } else if (id == kCmdTrackAddFolder) {
    AddFolderCommand(-1);
  }
  // This menu does not pass through TrackPaneMenu, so the repaint is done here, also when nothing
  // was chosen.
  RepaintPaneWindows();
}

// Opens the view menu for the pane whose header was used. The second pane is taken only if the
// role names it, the view shows it and it has rows; an empty role or a failed test leads to the
// first pane.
void SkinApp::ShowMediaLibraryMenuFromHeader(std::string_view roleId) {
  LibraryBrowser& b = Browser();
  const bool second = roleId == LibraryBrowser::kSecondLibraryRole && panes_ &&
                      panes_->View().Panes().secondLibrary.libraryVisualId == roleId &&
                      !b.SecondRows().empty();
  const std::string_view role =
      second ? LibraryBrowser::kSecondLibraryRole : LibraryBrowser::kFirstLibraryRole;
  const SkinRoleVisual* visual =
      skin_.package.loaded ? skin_.package.FindVisual(std::string(role)) : nullptr;
  // A pane that the skin limits to playlists has no other view to offer, so it gets no menu.
  if (visual && visual->libraryScope == kScopePlaylistsOnly) return;
  const zwin::Point at = HeaderMenuPoint(second);
  if (!second) {
    ShowLibraryPaneMenu(at, true);
    return;
  }
  // Without a visual to ask, the pane counts as showing both playlists and categories.
  const int32_t scope = visual ? visual->libraryScope : static_cast<int32_t>(kScopeBoth);
  zwin::Menu menu;
  menu.above = true;
  if (scope == kScopeBoth) {
    AppendViewItems(menu, b.ViewMode(), 0);
  } else {
    // A pane that may show only categories gets the items from the artists on, so the playlists
    // view cannot be chosen for it.
    AppendViewItems(menu, b.SecondViewMode(), kCategoryItemsFrom);
  }
  const uint32_t id = TrackPaneMenu(menu, at);
  // The filter is opened with the second pane's role, so that the mode check and the row rebuild
  // are made for that pane. A dismissed menu gives id 0, which ViewModeOfCommand answers with -2,
  // and nothing happens.
  if (id == kCmdLibraryAdvancedFilter) {
    ShowLibraryAdvancedFilter(LibraryBrowser::kSecondLibraryRole);
  } else if (const int32_t mode = ViewModeOfCommand(id); mode >= 0) {
    b.SetLibraryViewModeForRole(LibraryBrowser::kSecondLibraryRole, mode);
    RepaintPaneWindows();
  }
}

void SkinApp::ToggleViewList() {
  skin_.layout.libraryNavigationCollapsed = !skin_.layout.libraryNavigationCollapsed;
  // The fold changes how the main pane is drawn, so what was cached for the view list is dropped
  // before the repaint.
  if (panes_) panes_->View().Main().InvalidatePaintCache("viewList");
  RepaintPaneWindows();
  SaveSession();
}

// There is one category sort mode for both library panes. The role only decides which view is
// tested, where the menu opens and how the rows are rebuilt.
void SkinApp::ShowLibraryCategorySortMenuFromHeader(std::string_view roleId) {
  LibraryBrowser& b = Browser();
  const bool second = roleId == LibraryBrowser::kSecondLibraryRole && !b.SecondRows().empty();
  const int32_t mode = second ? b.SecondViewMode() : b.ViewMode();
  if (mode == kViewPlaylists) return;
  const zwin::Point at = HeaderMenuPoint(second);
  zwin::Menu menu;
  menu.above = true;
  for (int32_t i = 0; i < kCategorySortModes; ++i) {
    menu.Add(kCmdCategorySortFirst + static_cast<uint32_t>(i), Localize(kCategorySortKeys[i]),
             i == b.CategorySortMode());
  }
  // The choice comes back here, so ids equal to the transport's never reach playback.
  const uint32_t id = TrackPaneMenu(menu, at);
  // The lower bound also catches a dismissed menu, whose id is 0. Ids 40102 to 40105 pass and
  // become modes 0 to 3.
  if (id < kCmdCategorySortFirst || id >= kCmdCategorySortFirst + kCategorySortModes) return;
  const auto chosen = static_cast<int32_t>(id - kCmdCategorySortFirst);
  // Choosing the checked order again must not reset the scroll position or save the session for
  // nothing.
  if (chosen == b.CategorySortMode()) return;
  b.SetCategorySortMode(chosen);
  // Letters typed so far were matched against the old row order, so the search starts afresh.
  b.ResetTypeAhead();
  RebuildSortedOrFilteredRows(b, second);
  b.ResetSecondLibraryPane();
  b.NotifyPlaylistChanged();
  SaveSession();
  RepaintPaneWindows();
}

// The import item is offered only in the playlists view. The view is read once, before the menu
// opens, so the item and the test of the choice rest on the same answer.
void SkinApp::ShowTrackListLocateMenuFromFooter() {
  LibraryBrowser& b = Browser();
  const zwin::Point at = PaneMenuPoint([this](const RectMapFn& map, PanePoint* anchor) {
    const ListPaneState& pane = panes_->View().Main();
    ListArea area;
    // Returning false makes PaneMenuPoint give {0, 0}, so without a visible bar the menu opens at
    // the cursor.
    if (!pane.ListAreaOf(false, skin_.runtime, map, 0, &area) || area.bar.IsEmpty()) return false;
    const RenderRect chip = pane.FooterLocateChipRect(area.bar);
    *anchor = {chip.left, chip.top};
    return true;
  });
  const bool playlists = b.ViewMode() == kViewPlaylists;
  zwin::Menu menu;
  menu.above = true;
  menu.Add(kCmdLocatePlaying, Localize("menu.library_locate_playing"));
  if (playlists) menu.Add(kCmdPlaylistImportM3u, Localize("menu.pl_import_m3u"));
  const uint32_t id = TrackPaneMenu(menu, at);
  if (id == kCmdLocatePlaying) {
    b.LocateNowPlaying();
  } else if (id == kCmdPlaylistImportM3u && playlists) {
    ImportM3uCommand();
  }
  RepaintPaneWindows();
}

void SkinApp::ShowBrowseSortMenuFromFooter() {
  LibraryBrowser& b = Browser();
  const zwin::Point at = PaneMenuPoint([this](const RectMapFn& map, PanePoint* anchor) {
    return panes_->View().Main().SortChipAnchor(skin_.runtime, map, anchor);
  });
  zwin::Menu menu;
  menu.above = true;
  // The browser fills in the sort items and reports whether there are some to show; its
  // RunBrowseSortCommand later decodes the same ids.
  if (!b.AppendBrowseSortMenuItems(menu)) return;
  const uint32_t id = TrackPaneMenu(menu, at);
  if (id != 0 && b.RunBrowseSortCommand(id)) RepaintPaneWindows();
}

// Lets the user edit the library filter and applies it if it was accepted and differs. Playlists
// and the smart views are turned away, as the filter applies to the category views.
void SkinApp::ShowLibraryAdvancedFilter(std::string_view roleId) {
  LibraryBrowser& b = Browser();
  const bool second = roleId == LibraryBrowser::kSecondLibraryRole && !b.SecondRows().empty();
  const int32_t mode = second ? b.SecondViewMode() : b.ViewMode();
  if (mode == kViewPlaylists || IsSmartView(mode)) return;
  // The dialog works on a copy, so cancelling leaves the browser's filter as it was.
  LibraryFilter filter = b.Filter();
  int result = 0;
  {
    // The inner block ends the guard's life before the rows are rebuilt, so the windows are
    // released as soon as the dialog is done.
    const auto modal = ChooserGuard();
    result = RunAdvancedFilterDialog(mainWindow_ ? mainWindow_->Hwnd() : 0, &filter);
  }
  if (result != 1 || LibraryFiltersEqual(filter, b.Filter())) return;
  b.Filter() = filter;
  RebuildSortedOrFilteredRows(b, second);
  // The filtered list may be shorter than the old scroll position, so the track list goes back to
  // its first row.
  b.Pane().topTrackRow = 0;
  b.ResetSecondLibraryPane();
  b.NotifyPlaylistChanged();
  RepaintPaneWindows();
}

// ---- Right clicks on the lists ----

bool SkinApp::OnListContextMenu(bool library, int32_t hit, int32_t row, zwin::Point client) {
  // Returns false only when there are no panes or no host window. Otherwise the click counts as
  // handled, even if the menu was dismissed or there was none to show.
  if (!panes_) return false;
  LibraryBrowser& b = Browser();
  zwin::WindowHandle host = 0;
  RectMapFn map;
  if (!PaneHostWindow(&host, &map)) return false;
  const zwin::Point screen = PaneClientToScreen(host, client.x, client.y);
  const bool playlists = b.ViewMode() == kViewPlaylists;
  const auto kind = static_cast<ListPaneHit>(hit);
  if (library) {
    switch (kind) {
      case ListPaneHit::LibraryMenu:
        ShowMediaLibraryMenuFromHeader({});
        return true;
      case ListPaneHit::CategorySortChip:
        ShowLibraryCategorySortMenuFromHeader({});
        return true;
      case ListPaneHit::Row:
        break;
      case ListPaneHit::ViewListChip:
        ToggleViewList();
        return true;
      default:
        ShowLibraryPaneMenu(screen);
        return true;
    }
    // The row is selected and painted before its menu opens, so the user sees which row the menu
    // belongs to.
    b.SelectLibraryRow(row);
    RepaintPaneWindows();
    // The bounds are tested after the selection, against the rows as they are now; a click that
    // matches no row ends here without a menu.
    if (row < 0 || static_cast<size_t>(row) >= b.Rows().size()) return true;
    const LibraryPaneRow& r = b.Rows()[static_cast<size_t>(row)];
    // The menu's input is filled with values taken from the row. The reference r is not used once
    // the menu has been shown, so a command may rebuild the rows.
    LibraryRowMenuInput in;
    in.kind = KindOf(r.kind);
    in.playlistsView = playlists;
    in.hasCoverKey = !r.coverKey.empty();
    in.hasCustomCover = LibraryRowHasCustomCover(row);  // --- covers
    in.emptyPlaceholder = IsPlaceholderRow(r);
    in.trackCount = r.trackCount;
    in.browsedListHasRows = b.Browse().RowCount() > 0;
    in.addToPlaylist = AddToPlaylistMenu();
    const uint32_t id = TrackPaneMenu(BuildLibraryRowMenu(in), screen);
    // The choice is offered to one handler after another, and the first that knows the id ends the
    // chain. What remains falls through to the playlist commands and last to the application's
    // own.
    if (id == 0 || HandleLibraryViewCommand(id) || b.HandleAddRowToPlaylistCommand(id, row))
      return true;
    if (id == kCmdPlaylistInsert) {
      b.CreatePlaylist(row);
    } else if (!RunPlaylistCommand(id, row)) {
      HandleAppCommand(id);  // the cover items
    }
    RepaintPaneWindows();
    return true;
  }

  if (kind == ListPaneHit::LocateChip) {
    ShowTrackListLocateMenuFromFooter();
    return true;
  }
  if (kind == ListPaneHit::SortChip) {
    ShowBrowseSortMenuFromFooter();
    return true;
  }
  const BrowseState& browse = b.Browse();
  if (kind != ListPaneHit::Row || row < 0 || row >= browse.RowCount()) {
    // The empty part of the track list: the add menu of the shown list.
    AddMenuInput in;
    in.kind = KindOf(browse.kind);
    in.playlistsView = playlists;
    const SkinRoleVisual* visual =
        skin_.package.loaded
            ? skin_.package.FindVisual(std::string(LibraryBrowser::kFirstLibraryRole))
            : nullptr;
    // Lets the menu builder take into account that the skin allows only categories in the first
    // library pane.
    in.paneRestrictedToCategories = visual && visual->libraryScope == kScopeCategoriesOnly;
    const std::optional<zwin::Menu> menu = BuildAddMenu(in);
    // No menu for this kind of list still counts as a handled click.
    if (!menu) return true;
    const uint32_t id = TrackPaneMenu(*menu, screen);
    if (id == kCmdTrackAdd) {
      AddFilesCommand(-1);
    } else if (id == kCmdTrackAddFolder) {
      AddFolderCommand(-1);
    } else if (id == kCmdPlaylistImportM3u) {
      ImportM3uCommand();
    } else if (id == kCmdTrackAddUrl) {
      PromptOpenUrl(false);
    }
    RepaintPaneWindows();
    return true;
  }

  // A track row: a row outside the selection is acted on alone.
  if (!b.IsBrowseRowSelected(row)) b.OnTrackRowClick(row, 0);
  // Collected after the selection was settled, so a click inside a selection yields the selected
  // rows and a click outside it just the clicked one.
  const std::vector<int32_t> targets = b.CollectTargetTrackIndices(row);
  TrackMenuInput in;
  in.kind = KindOf(browse.kind);
  in.playlistsView = playlists;
  in.validRow = true;
  in.multi = targets.size() > 1;
  in.queueHasItems = !queue_.items.empty();
  bool anyPath = false;
  for (const int32_t t : targets) {
    const std::u16string path = b.BrowsePathAt(t);
    TrackMenuTarget target;
    target.hasPath = !path.empty();
    target.canTag = target.hasPath && TagSupportLevel(path) != 0;
    target.isCdTrack = CdRom::IsCdAudioUrl(path);
    target.favorite = target.hasPath && IsFavoriteTrack(path);
    // One target with a path is enough to enable adding to a playlist: with three rows of which
    // two have no path, the item stays enabled.
    anyPath = anyPath || target.hasPath;
    in.targets.push_back(target);
  }
  const std::u16string path = b.BrowsePathAt(row);
  // The rating and the statistics line describe a single track, so they are left unset for several
  // targets.
  if (!in.multi) {
    in.rating = path.empty() ? 0 : GetTrackRating(path);
    in.statsLine = path.empty() ? std::u16string() : FormatTrackStatsLine(path);
  }
  in.addToPlaylist = AddToPlaylistMenu();
  in.addToPlaylistEnabled = anyPath;
  const uint32_t id = TrackPaneMenu(BuildTrackMenu(in), screen);
  if (id == 0) return true;
  // The two branches with empty bodies do their work in the condition: the handler runs the
  // command and returns true, or returns false and lets the chain go on to the next test. Insert
  // commands pass the clicked row, add commands pass -1.
  if (id == kCmdTrackInsert) {
    AddFilesCommand(row);
  } else if (id == kCmdTrackAdd) {
    AddFilesCommand(-1);
  } else if (id == kCmdTrackInsertFolder) {
    AddFolderCommand(row);
  } else if (id == kCmdTrackAddFolder) {
    AddFolderCommand(-1);
  } else if ((id == kCmdQueueNext || id == kCmdQueueEnd) &&
             panes_->Queue().HandleQueueInsertCommand(id, row)) {
  } else if (b.HandleAddTracksToPlaylistCommand(id, row)) {
  } else if (id == kCmdTrackRemove) {
    // Uses the number of targets counted when the menu was built, so removal matches what the menu
    // offered.
    if (in.multi) {
      b.RemoveSelectedBrowseTracks();
    } else {
      b.RemoveBrowseTrackAt(row);
    }
  } else if (id == kCmdTrackRip) {
    RipCdTracksToFlac(row);
  } else if (id == kCmdTrackAddUrl) {
    PromptOpenUrl(false);
  } else {
    // Ratings, favourites, tags, properties and the rest act on the selection.
    HandleAppCommand(id);
  }
  RepaintPaneWindows();
  return true;
}
