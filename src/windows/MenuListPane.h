#pragma once
// The context menus of the list panes (embedded in the main window or in the playlist window):
// a left-pane row, the track list's add button and a track-list row. Built from a snapshot of
// what they show; the opener runs the chosen command with the row it opened the menu for.

#include <optional>
#include <string>
#include <vector>

#include "platform/window/Menu.h"

// The kinds of list (a left-pane row's source).
enum class ListKind { Temporary = 0, Saved = 1, Category = 2, Cd = 3, Archive = 4, Streams = 5 };

struct LibraryRowMenuInput {
  ListKind kind = ListKind::Temporary;
  bool playlistsView = true;
  bool hasCoverKey = false;
  bool hasCustomCover = false;   // a user cover file exists for the row's key
  bool emptyPlaceholder = false; // the placeholder row of an empty library
  size_t trackCount = 0;
  bool browsedListHasRows = false;
  zwin::MenuItem addToPlaylist;  // the add-to-playlist submenu item the application builds
};

struct AddMenuInput {
  ListKind kind = ListKind::Temporary;
  bool playlistsView = true;
  bool paneRestrictedToCategories = false;  // the pane's library scope is 2
};

struct TrackMenuTarget {
  bool canTag = false;    // tag support level is not 0
  bool isCdTrack = false;
  bool hasPath = true;
  bool favorite = false;
};

struct TrackMenuInput {
  ListKind kind = ListKind::Temporary;
  bool playlistsView = true;
  bool validRow = false;
  // The rows the menu acts on: the clicked row, or the whole selection when the clicked row is in
  // a selection of more than one row (then multi is true).
  bool multi = false;
  std::vector<TrackMenuTarget> targets;
  bool queueHasItems = false;
  int rating = 0;  // of the clicked row when not multi; 0 none
  std::u16string statsLine;
  zwin::MenuItem addToPlaylist;  // likewise
  bool addToPlaylistEnabled = false;  // the targets' paths are not empty
};

// Stars in the rating submenu are this character.
inline constexpr char16_t kRatingStar = u'\u2605';

zwin::Menu BuildLibraryRowMenu(const LibraryRowMenuInput& input);
// nullopt when the list offers no add menu.
std::optional<zwin::Menu> BuildAddMenu(const AddMenuInput& input);
zwin::Menu BuildTrackMenu(const TrackMenuInput& input);
