/*
 * Builds the context menus for a left-pane row, the add button and a track row from snapshots
 * passed in by the caller, so the same input and language give the same menu. Each builder
 * branches on the list kind and the view, appends items in display order and returns the finished
 * menu by value; running the chosen command is left to the opener. Items that can't apply are
 * either greyed or left out, depending on the branch. The cover and add-to-playlist helpers are
 * shared, so those items look alike wherever they appear.
 */
#include "windows/MenuListPane.h"

#include <algorithm>

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"

namespace {

// Bounds the rating loop, which uses one command id per star count, so a change here also needs a
// matching run of ids from kCmdRateFirst.
constexpr int kStars = 5;

std::u16string L(const char* key) { return Localize(key); }

// Clearing has its own flag because callers disagree on when it applies; the research and
// previous-cover items stay enabled even for a row without a cover key.
void AddCoverItems(zwin::Menu& m, bool hasCoverKey, bool clearEnabled) {
  m.Add(kCmdLibrarySetCover, L("menu.library_set_cover"), false, !hasCoverKey);
  m.Add(kCmdLibraryClearCover, L("menu.library_clear_cover"), false, !clearEnabled);
  m.Add(kCmdLibraryResearchCover, L("menu.library_research_cover"));
  m.Add(kCmdLibraryPrevCover, L("menu.library_prev_cover"));
}

// The application's add-to-playlist submenu item, greyed unless enabled; none when it gave none.
void AddToPlaylist(zwin::Menu& m, const zwin::MenuItem& sub, bool enabled) {
  if (sub.submenu.empty()) return;
  m.items.push_back(sub);
  // Overwrites whatever state the copied item carried; the caller's item is const and stays as it
  // was.
  m.items.back().disabled = !enabled;
}

}  // namespace

zwin::Menu BuildLibraryRowMenu(const LibraryRowMenuInput& in) {
  zwin::Menu m;
  // Must come before the general playlists branch, which accepts any kind and would give this row
  // the save, rename and cover items too.
  if (in.playlistsView && in.kind == ListKind::Streams) {
    m.Add(kCmdPlaylistClear, L("menu.pl_clear"));
    return m;
  }
  if (in.playlistsView && (in.kind == ListKind::Cd || in.kind == ListKind::Archive)) {
    m.Add(kCmdPlaylistRename, L("msg.rename")).AddSeparator();
    // Here clearing needs both a key and a custom cover; the other two callers pass the custom
    // cover flag alone.
    AddCoverItems(m, in.hasCoverKey, in.hasCoverKey && in.hasCustomCover);
    return m;
  }
  if (in.playlistsView) {
    // Temporary and Category rows reach this branch as well; for them rename and delete are shown
    // but greyed.
    const bool saved = in.kind == ListKind::Saved;
    m.Add(kCmdPlaylistInsert, L("menu.pl_insert"));
    m.Add(kCmdPlaylistAddEnd, L("menu.pl_add_end")).AddSeparator();
    m.Add(kCmdPlaylistSaveAs, L("menu.pl_save_as"));
    m.Add(kCmdPlaylistSaveAsM3u8, L("menu.pl_save_as_m3u8"), false, !in.browsedListHasRows);
    m.Add(kCmdPlaylistRename, L("msg.rename"), false, !saved);
    m.Add(kCmdPlaylistClear, L("menu.pl_clear"), false, !in.browsedListHasRows);
    m.Add(kCmdPlaylistDelete, L("menu.pl_delete"), false, !saved).AddSeparator();
    AddCoverItems(m, in.hasCoverKey, in.hasCustomCover);
    return m;
  }
  AddCoverItems(m, in.hasCoverKey, in.hasCustomCover);
  m.AddSeparator();
  // A Category row with 12 tracks enables the item; with 0 tracks, or as the placeholder, it stays
  // visible but greyed.
  const bool enabled =
      in.kind == ListKind::Category && !in.emptyPlaceholder && in.trackCount > 0;
  AddToPlaylist(m, in.addToPlaylist, enabled);
  return m;
}

std::optional<zwin::Menu> BuildAddMenu(const AddMenuInput& in) {
  zwin::Menu m;
  switch (in.kind) {
    case ListKind::Cd:
      // nullopt tells the opener there is nothing to pop up, which differs from returning a menu
      // with no items.
      return std::nullopt;
    case ListKind::Streams:
      m.Add(kCmdTrackAddUrl, L("menu.track_add_url"));
      // Adding a URL is offered in both views, the M3U import only in the playlists view.
      if (in.playlistsView) m.Add(kCmdPlaylistImportM3u, L("menu.pl_import_m3u"));
      return m;
    case ListKind::Archive:
      if (!in.playlistsView) return std::nullopt;
      m.Add(kCmdPlaylistImportM3u, L("menu.pl_import_m3u"));
      return m;
    // Covers Temporary, Saved and Category. All three need the playlists view and a pane that
    // isn't restricted to categories.
    default:
      if (!in.playlistsView || in.paneRestrictedToCategories) return std::nullopt;
      m.Add(kCmdTrackAdd, L("menu.track_add"));
      m.Add(kCmdTrackAddFolder, L("menu.track_add_folder"));
      m.Add(kCmdPlaylistImportM3u, L("menu.pl_import_m3u"));
      return m;
  }
}

zwin::Menu BuildTrackMenu(const TrackMenuInput& in) {
  zwin::Menu m;
  // Adds nothing for a CD, whatever the queue holds. Otherwise the two queue commands appear only
  // when the queue has items, while add-to-playlist is offered either way.
  auto queueItems = [&](bool cd) {
    if (!in.queueHasItems) {
      if (!cd) AddToPlaylist(m, in.addToPlaylist, in.addToPlaylistEnabled);
      return;
    }
    if (cd) return;
    m.Add(kCmdQueueNext, L("menu.queue_insert_next"));
    m.Add(kCmdQueueEnd, L("menu.queue_add_end")).AddSeparator();
    AddToPlaylist(m, in.addToPlaylist, in.addToPlaylistEnabled);
  };

  if (in.kind == ListKind::Streams) {
    m.Add(kCmdTrackRemove, L("menu.pl_delete"));
    m.Add(kCmdTrackAddUrl, L("menu.track_add_url"));
    if (in.validRow) {
      m.AddSeparator();
      queueItems(false);
      m.AddSeparator();
      m.Add(kCmdTrackProperties, L("menu.track_properties"));
    }
    return m;
  }

  const bool cd = in.kind == ListKind::Cd;
  const bool multi = in.multi;
  // Looks at the first target only, so with a single row that must be the clicked one. The empty
  // check comes before front(), which is undefined on an empty vector.
  const bool editOne = in.validRow && !in.targets.empty() && in.targets.front().canTag;
  auto any = [&](auto pred) { return std::any_of(in.targets.begin(), in.targets.end(), pred); };
  const bool editAny = multi && any([](const TrackMenuTarget& t) { return t.canTag; });
  const bool rip = multi ? any([](const TrackMenuTarget& t) { return t.isCdTrack; })
                         : in.validRow && !in.targets.empty() && in.targets.front().isCdTrack;

  bool added = false;
  if (!cd && in.kind != ListKind::Archive && in.playlistsView) {
    m.Add(kCmdTrackInsert, L("menu.track_insert"));
    m.Add(kCmdTrackAdd, L("menu.track_add_end"));
    m.Add(kCmdTrackInsertFolder, L("menu.track_insert_folder"));
    m.Add(kCmdTrackAddFolder, L("menu.track_add_folder_end"));
    added = true;
  }
  if (!cd) m.Add(kCmdTrackRemove, L(multi ? "menu.track_remove_batch" : "menu.track_remove"));
  // A CD list has added nothing so far, so it gets no separator here.
  if (added || !cd) m.AddSeparator();
  queueItems(cd);
  if (rip) {
    m.AddSeparator();
    m.Add(kCmdTrackRip, L(multi ? "menu.track_rip_batch" : "menu.track_rip"));
  }
  if (editOne && !multi) {
    // One taggable row is enough for the batch entry: with three selected and one taggable, the
    // menu still offers it.
    m.AddSeparator();
    m.Add(kCmdEditTags, L("menu.edit_tag"));
  } else if (editAny) {
    m.AddSeparator();
    m.Add(kCmdEditTags, L("menu.edit_tag_batch"));
  }
  // Without a valid row the menu ends with the items added so far; rating, favourite, ReplayGain,
  // info and properties all need a row.
  if (!in.validRow) return m;

  const bool hasPath = multi ? any([](const TrackMenuTarget& t) { return t.hasPath; })
                             : !in.targets.empty() && in.targets.front().hasPath;
  if (hasPath && !cd) {
    m.AddSeparator();
    // -1 matches neither a star count from 5 to 1 nor the 0 of the clear item, so a multiple
    // selection shows no check mark.
    const int rating = multi ? -1 : in.rating;
    zwin::Menu rate;
    for (int n = kStars; n >= 1; --n) {
      // The id is offset by one because n starts at 1: n = 1 gives kCmdRateFirst and n = 5 gives
      // kCmdRateFirst + 4. The label is the star repeated n times.
      rate.Add(kCmdRateFirst - 1 + static_cast<uint32_t>(n),
               std::u16string(static_cast<size_t>(n), kRatingStar), n == rating);
    }
    rate.AddSeparator();
    rate.Add(kCmdRateClear, L("menu.rate_clear"), rating == 0);
    m.AddSubmenu(L("menu.rate"), std::move(rate));
    // Unfavourite is offered only if all targets are favourites; with two of three marked, the
    // menu offers favourite instead. The empty check matters because all_of is true for an empty
    // range.
    const bool favorite =
        multi ? !in.targets.empty() &&
                    std::all_of(in.targets.begin(), in.targets.end(),
                                [](const TrackMenuTarget& t) { return t.favorite; })
              : !in.targets.empty() && in.targets.front().favorite;
    if (favorite) {
      m.Add(kCmdUnfavorite, L("menu.unfavorite"));
    } else {
      m.Add(kCmdFavorite, L("menu.favorite"));
    }
    zwin::Menu rg;
    rg.Add(kCmdReplayGainTracks, L("menu.rg_scan_track"));
    rg.Add(kCmdReplayGainAlbums, L("menu.rg_scan_album"));
    m.AddSubmenu(L("menu.rg"), std::move(rg));
  }
  if (!multi) {
    // The statistics text is a greyed item, so it reads as a line of information above the
    // properties entry.
    m.Add(kCmdInfoLine, in.statsLine, false, true).AddSeparator();
    m.Add(kCmdTrackProperties, L("menu.track_properties"));
  }
  return m;
}
