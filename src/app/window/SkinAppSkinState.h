#pragma once
// What the application object keeps about its skin besides the loaded skin itself: the skin id it
// was chosen under, the skins folders, the layout scale the windows' pixel sizes were computed
// with, the docking metrics of the loaded skin and the last skin message. UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Settings.h"
#include "library/PlayQueue.h"
#include "platform/window/WindowTypes.h"
#include "skin/SkinFolders.h"
#include "windows/DockGeometry.h"

// The windows of the docking group, in the order of their frame insets.
inline constexpr int kDockWindowCount = 4;  // main, playlist, equalizer, lyrics

struct SkinDockMetrics {
  std::array<DockInsets, kDockWindowCount> insets{};
  uint8_t dockSide = 1;  // 0 above, 1 below, 2 left, 3 right
  bool snapping = true;  // the "windowSnap" setting as the last successful load found it
};

// A message about the skin for the user: the text, its caption and whether it reports an error.
struct SkinMessage {
  std::u16string text;
  std::u16string caption;
  bool error = false;
};

// What the skin actions reach in other parts of the controller (menus, satellite windows, the list
// panes, favourites, the settings and equalizer dialogs, the output volume). Each is set by the
// part that serves it; an unset hook makes its action do nothing (and its checked state off).
struct SkinActionHooks {
  std::function<void(zwin::Point)> showAudioMenu;  // "menu.audio", at a screen point
  std::function<void()> toggleEq;
  std::function<void()> togglePlaylist;
  std::function<void()> toggleLyrics;
  std::function<void()> showSettings;  // the settings dialog, page 0
  std::function<bool()> eqVisible;
  std::function<bool()> playlistVisible;
  std::function<bool()> lyricsVisible;
  std::function<bool()> settingsOpen;
  std::function<bool(const std::u16string&)> isFavorite;
  std::function<void(const std::u16string&, bool)> setFavorite;
  std::function<void(PlayMode)> setPlayMode;  // the controller's own mode change
  std::function<void(int32_t)> selectTrackRow;
  std::function<void(int32_t)> selectLibraryRow;
  std::function<void(int32_t)> activateLibraryRow;
  std::function<void()> showAddMenu;  // "playlist.add"
  std::function<void()> createPlaylist;
  std::function<void()> deletePlaylist;
  std::function<void()> renamePlaylist;
  std::function<void()> savePlaylistAs;
  std::function<void()> clearPlaylist;
  std::function<void()> locateInLibrary;
  std::function<void()> selectPlayingRow;
  std::function<void()> showLibraryPaneMenu;
  std::function<void()> showEqPresets;
  std::function<void()> syncEqDialog;  // the open equalizer dialog follows
  // The docking group takes the loaded skin's frame insets, dock side and snapping flag.
  std::function<void(const SkinDockMetrics&)> dockMetricsChanged;
  // The satellite windows follow a new skin (sizes, shown or hidden, docking reset or kept).
  std::function<void(bool resetDocking)> relayoutSatellites;
};

struct SkinAppSkinState {
  std::u16string skinId;      // the name the current skin was chosen under; empty for none
  std::u16string loadedPath;  // the folder or archive of the current skin
  bool foldersSet = false;    // folders were given (tests); else the program's own
  SkinFolders folders;
  std::u16string sessionPath;  // empty: the default session file
  bool settingsSet = false;    // settings were given; else read once from settings.json
  AppSettings settings;
  float layoutScale = -1;  // below 0 until first set
  bool groupMove = false;  // set while ApplyLayoutScale moves the windows
  bool startupInProgress = false;
  bool stressTest = false;  // a failed switch is logged instead of shown
  SkinDockMetrics dock;
  SkinMessage lastMessage;
  // Shows a message box; unset, the message goes to stderr as one line.
  std::function<void(const SkinMessage&)> showMessage;
  SkinActionHooks hooks;
};
