#pragma once
// The record of session.json: the list being played with its entry, position, volume and mode,
// the output device, the library panes and play queue, the window layout (top level and per skin),
// the equalizer and crossfeed, and the temporary, CD, ZIP and URL lists.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LibraryFilter.h"
#include "foundation/SessionSkinLayout.h"
#include "foundation/ZipPlaylistState.h"

inline constexpr size_t kSessionEqBandCount = 10;
inline constexpr size_t kSessionEqSnapshotCount = 2;
inline constexpr char16_t kTemporaryPlaylistName[] = u"临时列表";

struct SessionState {
  int32_t version = 1;
  std::vector<std::u16string> items;
  int32_t mode = 0;
  int32_t index = -1;
  double position = 0;
  float volume = 1;
  bool wasPlaying = false;
  bool wasapiExclusive = false;
  std::string wasapiDeviceId;
  int32_t playlistSource = 0;
  std::string playlistId;
  std::u16string playlistName = kTemporaryPlaylistName;
  bool hasTemporaryPlaylist = false;
  std::vector<std::u16string> temporaryItems;
  // Set on a record being saved: the temporary list is items (not held twice); temporaryItems
  // stays empty and the file is written as if it held a copy.
  bool temporaryItemsAreItems = false;
  int32_t temporaryIndex = -1;
  int32_t temporaryMode = 0;
  bool hasCdPlaylist = false;
  std::string cdDiscId;
  int32_t cdDrive = 0;
  std::u16string cdName;
  std::vector<std::u16string> cdItems;
  int32_t cdIndex = -1;
  int32_t cdMode = 0;
  std::vector<ZipPlaylistState> zipPlaylists;
  bool zipWasActive = false;
  bool hasZipPlaylist = false;
  std::u16string zipArchive;
  std::u16string zipName;
  std::vector<std::u16string> zipItems;
  int32_t zipIndex = -1;
  int32_t zipMode = 0;
  bool hasUrlPlaylist = false;
  std::vector<std::u16string> urlItems;
  std::vector<std::u16string> urlTitles;
  int32_t urlIndex = -1;
  int32_t urlMode = 0;
  bool urlWasActive = false;
  int32_t libraryViewMode = 0;
  int32_t libraryNavigationCollapsed = 0;
  int32_t libraryCatalogViewMode = 1;
  int32_t libraryViewMode2 = 6;
  int32_t librarySelected2 = 0;
  int32_t libraryScroll2 = 0;
  int32_t libraryPlayViewMode = 0;
  // The keys, the list key and the resume path are bytes, UTF-8 where they can be: a folder's or a
  // track's key keeps the bytes of a name that is not UTF-8 (lib/text/PathBytes.h).
  std::string libraryBrowseCategoryKey;
  // The list the track list showed, by its list key ("temp", "saved:<id>", "cat:<key>", "cd",
  // "zip:<archive>", "url"); empty when not recorded.
  std::string libraryBrowseList;
  // The view list's now-playing entry was checked: 1 or 0; -1 when not recorded.
  int32_t libraryNowPlayingView = -1;
  std::string libraryPlayCategoryKey;
  std::string libraryResumePath;
  LibraryFilter libraryPlayFilter;
  std::string libraryQueueBaseSignature;
  int32_t libraryQueueBaseSize = 0;
  std::vector<int32_t> libraryQueueOrder;
  std::vector<std::u16string> libraryQueueExtraItems;
  int32_t libraryCategorySort = 0;
  int32_t browseTrackSort = 0;
  bool browseTrackSortReverse = false;
  bool hasWindow = false;
  int32_t windowLeft = 0;
  int32_t windowTop = 0;
  int32_t windowRight = 0;
  int32_t windowBottom = 0;
  int32_t showCmd = 1;
  float layoutResolutionScale = 0;
  std::string skinId;
  SkinLayoutMap skinLayouts;
  bool playlistVisible = true;
  bool playlistLayoutEmbedded = false;
  bool playlistDocked = false;
  bool eqVisible = false;
  bool lyricsVisible = false;
  bool lyricsLayoutEmbedded = false;
  int32_t playlistLibraryWidth = 0;
  SeparatorSizeMap separatorBeforeSizes;
  int32_t regionLyricsWidth = 0;
  int32_t regionPlaylistTop = 0;
  bool hasPlaylistWindow = false;
  int32_t playlistLeft = 0;
  int32_t playlistTop = 0;
  int32_t playlistRight = 0;
  int32_t playlistBottom = 0;
  bool hasEqWindow = false;
  int32_t eqLeft = 0;
  int32_t eqTop = 0;
  int32_t eqRight = 0;
  int32_t eqBottom = 0;
  bool hasLyricsWindow = false;
  int32_t lyricsLeft = 0;
  int32_t lyricsTop = 0;
  int32_t lyricsRight = 0;
  int32_t lyricsBottom = 0;
  bool eqEnabled = false;
  float eqPreamp = 0;
  std::array<float, kSessionEqBandCount> eqBands{};
  int32_t eqPreset = -1;
  bool eqAutoHeadroom = true;
  bool eqLimiter = true;
  std::array<bool, kSessionEqSnapshotCount> eqSnapshotValid{};
  std::array<float, kSessionEqSnapshotCount> eqSnapshotPreamp{};
  std::array<std::array<float, kSessionEqBandCount>, kSessionEqSnapshotCount> eqSnapshotBands{};
  bool crossfeedEnabled = false;
  int32_t crossfeedStrength = 1;
};
