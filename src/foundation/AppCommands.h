#pragma once
// The window timers of the skin windows, the keyboard accelerator table and the command ids of the
// main window's menus: one numbering, included by AppMessages.h. Timer ids are per window; the two
// four-letter ids keep the framework's timers apart from the windows' small ones.

#include <cstdint>

#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowTypes.h"

// ---- timers
// Main window: the tick, 33 ms or 200 ms while nothing animates.
inline constexpr uint64_t kTimerMainTick = 1;
inline constexpr uint32_t kMainTickFastMs = 33;
inline constexpr uint32_t kMainTickSlowMs = 200;
// Main window: open the handed-over paths, one shot.
inline constexpr uint64_t kTimerOpenHandedPaths = 2;
inline constexpr uint32_t kOpenHandedPathsMs = 350;
// Main and playlist windows: deferred repaint after cover arrivals, one shot.
inline constexpr uint64_t kTimerDeferredRepaint = 4;
inline constexpr uint32_t kDeferredRepaintMs = 50;
// Main window: the play-mode tip, one shot.
inline constexpr uint64_t kTimerPlayModeTip = 5;
inline constexpr uint32_t kPlayModeTipMs = 2000;
// Main window: the lyrics offset tip, one shot.
inline constexpr uint64_t kTimerLyricsOffsetTip = 6;
inline constexpr uint32_t kLyricsOffsetTipMs = 400;
// Main and playlist windows: the pending list header tip.
inline constexpr uint64_t kTimerHeaderTip = 7;
inline constexpr uint32_t kHeaderTipMs = 1000;
// Main and playlist windows: a still-pressed track row becomes draggable.
inline constexpr uint64_t kTimerRowDrag = 8;
inline constexpr uint32_t kRowDragMs = 1000;
// Main window: re-embed shifted lyrics into the file's tags, one shot.
inline constexpr uint64_t kTimerLyricsEmbed = 9;
inline constexpr uint32_t kLyricsEmbedMs = 800;
// Main and playlist windows: the type-ahead text and its badge expire, one shot after the last
// typed key (LibraryBrowser::kTypeAheadWindowMs).
inline constexpr uint64_t kTimerTypeAhead = 10;
// Main window: the longest wait for its map before the start goes on as if it had mapped (a
// desktop that keeps it off the screen), one shot. Beyond the window layer's own wait for the
// first frame (kFirstFrameMapWaitMs).
inline constexpr uint64_t kTimerMainMapWait = 11;
inline constexpr uint32_t kMainMapWaitMs = 5000;
// Playlist, equalizer and lyrics windows: the frame pacer ('F' 'W' 'D' 'G').
inline constexpr uint64_t TIMER_FRAME_PACER = 0x46574447;
inline constexpr uint32_t kFramePacerPeriodMs = 33;
// Playlist, equalizer and lyrics windows: the dock detach tip ('D' 'T' 'I' 'P'), one shot.
inline constexpr uint64_t TIMER_DOCK_DETACH_TIP = 0x44544950;
inline constexpr uint32_t kDockDetachTipMs = 2000;

// ---- command ids of the main window
inline constexpr uint32_t kCmdOpenFiles = 40001;
inline constexpr uint32_t kCmdOpenFolder = 40002;
inline constexpr uint32_t kCmdExit = 40004;
inline constexpr uint32_t kCmdPlayCd = 40005;
inline constexpr uint32_t kCmdOpenUrl = 40006;
inline constexpr uint32_t kCmdPlaylistRename = 40022;
inline constexpr uint32_t kCmdPlaylistDelete = 40023;
inline constexpr uint32_t kCmdPlaylistCreate = 40024;
inline constexpr uint32_t kCmdPlaylistInsert = 40025;
inline constexpr uint32_t kCmdPlaylistAddEnd = 40026;
inline constexpr uint32_t kCmdPlaylistSaveAs = 40027;
inline constexpr uint32_t kCmdPlaylistClear = 40028;
inline constexpr uint32_t kCmdPlaylistImportM3u = 40029;
inline constexpr uint32_t kCmdTrackAdd = 40030;
inline constexpr uint32_t kCmdTrackInsert = 40031;
inline constexpr uint32_t kCmdTrackRemove = 40032;
inline constexpr uint32_t kCmdTrackRip = 40033;
inline constexpr uint32_t kCmdTrackAddUrl = 40034;
inline constexpr uint32_t kCmdTrackProperties = 40035;
inline constexpr uint32_t kCmdPlaylistSaveAsM3u8 = 40037;
inline constexpr uint32_t kCmdLibraryViewFirst = 40040;  // library view commands 40040..40054
inline constexpr uint32_t kCmdLibraryViewLast = 40054;
inline constexpr uint32_t kCmdLibraryAdvancedFilter = 40052;
inline constexpr uint32_t kCmdRateFirst = 40060;  // rate 1..5: 40060..40064
inline constexpr uint32_t kCmdRateLast = 40064;
inline constexpr uint32_t kCmdRateClear = 40065;
inline constexpr uint32_t kCmdInfoLine = 40066;
inline constexpr uint32_t kCmdFavorite = 40067;
inline constexpr uint32_t kCmdUnfavorite = 40068;
inline constexpr uint32_t kCmdLibraryFind = 40080;
inline constexpr uint32_t kCmdLibraryFindClear = 40081;
inline constexpr uint32_t kCmdLibrarySetCover = 40083;
inline constexpr uint32_t kCmdLibraryClearCover = 40084;
inline constexpr uint32_t kCmdLibraryResearchCover = 40089;
inline constexpr uint32_t kCmdLibraryPrevCover = 40090;
inline constexpr uint32_t kCmdPlay = 40101;
inline constexpr uint32_t kCmdPause = 40102;
inline constexpr uint32_t kCmdStop = 40103;
inline constexpr uint32_t kCmdPrev = 40104;
inline constexpr uint32_t kCmdNext = 40105;
inline constexpr uint32_t kCmdPlayPause = 40106;
inline constexpr uint32_t kCmdLocatePlaying = 40107;
inline constexpr uint32_t kCmdFindNext = 40109;
inline constexpr uint32_t kCmdModeSequential = 40110;
inline constexpr uint32_t kCmdModeRepeatOne = 40111;
inline constexpr uint32_t kCmdModeShuffle = 40112;
inline constexpr uint32_t kCmdModeRepeatAll = 40113;
inline constexpr uint32_t kCmdChannelFirst = 40120;  // channel mode 0..3: 40120..40123
inline constexpr uint32_t kCmdChannelLast = 40123;
inline constexpr uint32_t kCmdOutputShared = 40130;
inline constexpr uint32_t kCmdOutputExclusive = 40131;
inline constexpr uint32_t kCmdOutputDop = 40135;
inline constexpr uint32_t kCmdOutputKs = 40136;
inline constexpr uint32_t kCmdAudioDeviceInfo = 40137;
inline constexpr uint32_t kCmdEqualizer = 40150;
inline constexpr uint32_t kCmdPlaylistWindow = 40151;
inline constexpr uint32_t kCmdEditTags = 40152;
inline constexpr uint32_t kCmdUnloadDspScript = 40154;
inline constexpr uint32_t kCmdLyricsWindow = 40155;
inline constexpr uint32_t kCmdLyricsOffsetMinus = 40156;
inline constexpr uint32_t kCmdLyricsOffsetPlus = 40157;
inline constexpr uint32_t kCmdLyricsOffsetReset = 40158;
inline constexpr uint32_t kCmdLyricsFindNew = 40159;
inline constexpr uint32_t kCmdLyricsDismiss = 40160;
inline constexpr uint32_t kCmdUnloadUiScript = 40161;
inline constexpr uint32_t kCmdReloadSkinUiScript = 40162;
inline constexpr uint32_t kCmdLyricsEmbed = 40163;
inline constexpr uint32_t kCmdAbout = 40201;
inline constexpr uint32_t kCmdSettings = 40202;
inline constexpr uint32_t kCmdSkinManager = 40204;
inline constexpr uint32_t kCmdReloadSkin = 40210;
inline constexpr uint32_t kCmdReplayGainTracks = 40250;
inline constexpr uint32_t kCmdReplayGainAlbums = 40251;
inline constexpr uint32_t kCmdQueueNext = 40260;
inline constexpr uint32_t kCmdQueueEnd = 40261;
inline constexpr uint32_t kCmdTrackAddFolder = 40262;
inline constexpr uint32_t kCmdTrackInsertFolder = 40263;
inline constexpr uint32_t kCmdTrayShow = 40401;
inline constexpr uint32_t kCmdEqAutoHeadroom = 40540;
inline constexpr uint32_t kCmdEqLimiter = 40541;
inline constexpr uint32_t kCmdEqSnapshotSaveA = 40542;
inline constexpr uint32_t kCmdEqSnapshotApplyA = 40543;
inline constexpr uint32_t kCmdEqSnapshotSaveB = 40544;
inline constexpr uint32_t kCmdEqSnapshotApplyB = 40545;
inline constexpr uint32_t kCmdAddToTempList = 40900;
inline constexpr uint32_t kCmdAddToNewPlaylist = 40901;

// Ranges of ids: first + i for i < count.
struct CommandRange {
  uint32_t first;
  uint32_t count;
  constexpr bool Contains(uint32_t id) const { return id >= first && id - first < count; }
  constexpr uint32_t Index(uint32_t id) const { return id - first; }
};
inline constexpr CommandRange kCmdSkinRange{40300, 100};           // switch to skin i
inline constexpr CommandRange kCmdEqPresetRange{40500, 21};        // equalizer preset i
inline constexpr CommandRange kCmdEqPresetAcceptRange{40500, 32};  // what the equalizer accepts
inline constexpr CommandRange kCmdDspScriptRange{40600, 64};       // load Lua DSP script i
inline constexpr CommandRange kCmdUiScriptRange{40700, 32};        // load Lua UI script i
inline constexpr CommandRange kCmdKsDeviceRange{40800, 64};        // native DSD device i
inline constexpr CommandRange kCmdSavedPlaylistRange{40910, 256};  // add to saved playlist i
// The drive choice of the play-CD command: 1 + drive index in its own popup.
inline constexpr uint32_t kCdDriveChoiceFirst = 1;

// ---- keyboard accelerators (one table, made at start-up)
inline constexpr zwin::Accelerator kAppAccelerators[] = {
    {zwin::kVkF3, 0, kCmdFindNext},
    {zwin::VkLetter('O'), zwin::kModControl, kCmdOpenFiles},
    {zwin::VkLetter('U'), zwin::kModControl, kCmdOpenUrl},
    {zwin::VkLetter('E'), zwin::kModControl, kCmdEqualizer},
    {zwin::VkLetter('L'), zwin::kModControl, kCmdPlaylistWindow},
    {zwin::kVkF7, 0, kCmdLocatePlaying},
    {zwin::kVkSpace, 0, kCmdPlayPause},
    {zwin::kVkLeft, zwin::kModControl, kCmdPrev},
    {zwin::kVkRight, zwin::kModControl, kCmdNext},
    {zwin::VkLetter('C'), zwin::kModControl, kCmdStop},
    {zwin::kVkF5, 0, kCmdReloadSkin},
};
