#pragma once
// Capturing the session record from the live state. The controller gathers the facts (the play
// queue, the Player's state, the list snapshots, the library panes, the window layout, the
// equalizer and crossfeed, each value group read under its own lock) and this turns them into the
// record session.json stores, by the rules for ephemeral lists (CD, ZIP, URL), long library queues
// (category plus order) and the temporary list.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/ListSnapshots.h"  // StripListMark
#include "foundation/LibraryFilter.h"
#include "foundation/SessionState.h"
#include "library/PlayQueue.h"

struct CapturedList {
  bool present = false;
  std::vector<std::u16string> items;
  int32_t index = -1;
  int32_t mode = 0;
  std::u16string name;  // CD snapshot only
  int32_t drive = 0;    // CD snapshot only: drive letter, 0 unknown
};

struct EqCaptureFacts {
  bool enabled = false;
  float preamp = 0;
  std::array<float, kSessionEqBandCount> bands{};
  int32_t preset = -1;
  bool autoHeadroom = true;
  bool limiter = true;
  std::array<bool, kSessionEqSnapshotCount> snapshotValid{};
  std::array<float, kSessionEqSnapshotCount> snapshotPreamp{};
  std::array<std::array<float, kSessionEqBandCount>, kSessionEqSnapshotCount> snapshotBands{};
  bool crossfeedEnabled = false;
  int32_t crossfeedStrength = 1;
};

struct SessionCaptureFacts {
  const PlayQueue* queue = nullptr;

  // The Player (hasPlayer false: the defaults).
  bool hasPlayer = false;
  double position = 0;
  float volume = 1;
  bool playing = false;
  bool exclusive = false;  // already combined with "rememberWasapiExclusive"
  std::string deviceId;
  EqCaptureFacts eq;  // with the bit-perfect bypass's saved values already applied

  CapturedList temporary;
  CapturedList cd;
  std::string cdDiscId;
  std::u16string cdMark;             // the localised CD mark of list names
  std::u16string defaultCdListName;  // used when the CD list has no name
  std::vector<ZipPlaylistState> zipPlaylists;
  CapturedList urls;
  // The remembered title of a stream URL, or "".
  std::function<std::u16string(const std::u16string&)> urlTitle;
  std::u16string temporaryListName;  // localised "name.temp_playlist"

  // Library panes.
  int32_t viewMode = 0;
  bool navigationCollapsed = false;
  int32_t catalogViewMode = 1;
  int32_t viewMode2 = 6;
  int32_t selected2 = 0;
  int32_t scroll2 = 0;
  int32_t categorySort = 0;
  int32_t trackSort = 0;
  bool trackSortReverse = false;
  // The browse key when the track pane shows a category (empty optional: it does not).
  bool browsingCategory = false;
  std::u16string browseCategoryKey;
  // The shown list's key and the view list's now-playing mark (-1: no panes to say).
  std::string browseList;
  int32_t nowPlayingView = -1;
  // The category of the playing track in the browse view's dimension, when the library knows it.
  std::function<bool(const std::u16string& path, std::u16string* category)> playingCategory;

  // Library play source (queue source 2).
  int32_t playViewMode = 0;
  std::u16string playCategoryKey;
  LibraryFilter playFilter;
  std::vector<uint64_t> queueBaseHashes;

  std::u16string skinId;
  SkinWindowLayout layout;
};

// temporaryCopyLeft non-null: a temporary list that plays is not copied a second time into
// temporaryItems (they equal items); the caller completes it, and *temporaryCopyLeft says so.
// queueItemsLeft non-null as well: items stays empty where it would be a copy of the queue's list
// (temporary, saved and short library lists), and *queueItemsLeft says the caller fills it in.
SessionState CaptureSessionRecord(const SessionCaptureFacts& facts,
                                  bool* temporaryCopyLeft = nullptr,
                                  bool* queueItemsLeft = nullptr);

// Appends an archive's list unless the archive or the items are empty or the archive is there.
void AppendZipPlaylistToSession(SessionState& state, const std::u16string& archive,
                                const std::u16string& name,
                                const std::vector<std::u16string>& items, int32_t index,
                                int32_t mode);
