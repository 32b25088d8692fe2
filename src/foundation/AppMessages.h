#pragma once
// The private window messages that background work posts to the windows (the one catalogue, with
// the timers and commands of AppCommands.h), and the one door they go through. A sender keeps a
// MessageTargetRef, which does not keep the window alive: a message is posted only while the window
// still exists (what IsWindow decides elsewhere), and the sender relies on nothing the receiver
// does. The windows implement MessageTarget.

#include <cstdint>

#include "foundation/AppCommands.h"  // timers, accelerators and command ids
#include "platform/window/MessageTarget.h"

inline constexpr uint32_t kWmApp = 0x8000;

// Received by the main window unless said otherwise; "gen" is the generation of the request (a
// result whose generation is no longer current is dropped).

// Sent synchronously by the skin switch: re-read the design size and repaint. 0, 0.
inline constexpr uint32_t WM_APP_SKIN_RELAYOUT = kWmApp + 40;
// The main cover of a request is ready: gen low 32 bits, gen high 32 bits (both 0: ignored).
inline constexpr uint32_t WM_APP_COVER_READY = kWmApp + 41;
// Tray icon input: icon id, the mouse or notification event in the low word.
inline constexpr uint32_t WM_APP_TRAY_ICON = kWmApp + 42;
// Session restore: select the playing list's row and repaint. 0, 0.
inline constexpr uint32_t WM_APP_SELECT_PLAYING_ROW = kWmApp + 43;
// New lyrics for the current track: gen, 0.
inline constexpr uint32_t WM_APP_LYRICS_READY = kWmApp + 44;
// wParam: the generation of the running library task; lParam 0. At most one per 120 ms.
inline constexpr uint32_t WM_APP_LIBRARY_PROGRESS = kWmApp + 45;
// wParam: the generation of the finished library task whose changes are written; lParam 0.
inline constexpr uint32_t WM_APP_LIBRARY_CHANGED = kWmApp + 46;
// Media overlay transport buttons: 0 play, 1 pause, 2 stop, 3 next, 4 previous; 0.
inline constexpr uint32_t WM_APP_SMTC_BUTTON = kWmApp + 47;
// Media overlay seek: position in ms, 0.
inline constexpr uint32_t WM_APP_SMTC_SEEK = kWmApp + 48;
// Save the session and close the main window. 0, 0.
inline constexpr uint32_t WM_APP_EXIT = kWmApp + 49;
// An asynchronous open of CD tracks or URLs finished: gen, success (non-zero).
inline constexpr uint32_t WM_APP_ASYNC_OPEN_DONE = kWmApp + 50;
// The periodic CD probe: 1 disc present, 0 gone; 0.
inline constexpr uint32_t WM_APP_CD_PROBE_DONE = kWmApp + 51;
// CD titles available: gen, 0.
inline constexpr uint32_t WM_APP_CD_METADATA_READY = kWmApp + 53;
// A sort of the track list finished: sort gen, 0.
inline constexpr uint32_t WM_APP_BROWSE_SORT_DONE = kWmApp + 56;
// Sort progress, only when the percentage grew: sort gen, percent 0..99.
inline constexpr uint32_t WM_APP_BROWSE_SORT_PROGRESS = kWmApp + 57;
// Duration probe failure notice: wParam 2 from a synchronous probe, 1 from a prefetch task, 0 when
// it ends; lParam the probe's milliseconds.
inline constexpr uint32_t WM_APP_DURATION_PROBE_STATE = kWmApp + 58;
// Run the deferred start-up audio. 0, 0.
inline constexpr uint32_t WM_APP_DEFERRED_STARTUP = kWmApp + 59;
// To the requesting window (main or playlist): start the next queued list-cover request. 0, 0.
inline constexpr uint32_t WM_APP_LIST_COVER_PUMP = kWmApp + 60;
// Show the satellite windows remembered as visible. 0, 0.
inline constexpr uint32_t WM_APP_RESTORE_SATELLITES = kWmApp + 61;
// Continue after an asynchronous open. 0, 0.
inline constexpr uint32_t WM_APP_AFTER_ASYNC_OPEN = kWmApp + 62;
// Final UI step after an asynchronous open. 0, 0.
inline constexpr uint32_t WM_APP_FINISH_ASYNC_OPEN_UI = kWmApp + 63;
// To the requesting window (main or playlist): a duration prefetch stored a duration. 0, 0.
inline constexpr uint32_t WM_APP_BROWSE_DURATION_READY = kWmApp + 66;
// Update the media overlay again: OR of the requests' force flags, 0.
inline constexpr uint32_t WM_APP_SMTC_REFRESH = kWmApp + 67;
// To the requesting window (main or playlist): take the finished list covers. 0, 0.
inline constexpr uint32_t WM_APP_LIST_COVER_READY = kWmApp + 68;
// To the requesting window (main or playlist): a batch of track titles was resolved. 0, 0.
inline constexpr uint32_t WM_APP_TRACK_DISPLAYS_READY = kWmApp + 69;
// The main window to itself on a display change: refit the windows to the monitor. 0, 0.
inline constexpr uint32_t WM_APP_DISPLAY_CHANGED = kWmApp + 71;
// Tag editor dialog: focus that edit control and select its text (control handle, 0).
inline constexpr uint32_t WM_APP_TAG_FOCUS_FIELD = kWmApp + 80;
// Tag editor dialog: save the pending batch edit. 0, 0.
inline constexpr uint32_t WM_APP_TAG_SAVE_BATCH = kWmApp + 81;
// Tag editor dialog: save the pending edit, then reload and refocus. 0, 0.
inline constexpr uint32_t WM_APP_TAG_SAVE_SINGLE = kWmApp + 82;
// Tag editor dialog: online tag suggestions arrived (gen, 0).
inline constexpr uint32_t WM_APP_TAG_LOOKUP_DONE = kWmApp + 83;
// Track properties dialog: the folder button found no way to the file's folder. 0, 0.
inline constexpr uint32_t WM_APP_FOLDER_NOT_SHOWN = kWmApp + 84;
// The in-place editor's edit control: commit when the focus really left the editor. 0, 0.
inline constexpr uint32_t WM_APP_INLINE_EDIT_FOCUS_LOST = kWmApp + 90;
// Skin manager dialog: catalogue fetched (0, pointer to the result record the receiver frees).
inline constexpr uint32_t WM_APP_SKIN_CATALOG_DONE = kWmApp + 97;
// --- session
// A second instance handed over paths (or asked to be raised): drain the inbox. 0, 0.
inline constexpr uint32_t WM_APP_INSTANCE_HANDOFF = kWmApp + 95;
// The session is restored: the stores that could not be read at start are named. 0, 0.
inline constexpr uint32_t WM_APP_STARTUP_NOTES = kWmApp + 52;

// --- playback
// The periodic ZIP archive probe finished; the archives found gone wait with the sender. 0, 0.
inline constexpr uint32_t WM_APP_ZIP_PROBE_DONE = kWmApp + 76;
// The next slice of a long skip walk: walk gen, 0.
inline constexpr uint32_t WM_APP_SKIP_WALK_ON = kWmApp + 78;
// --- end playback

// Every private message above, for checks that no number is used twice.
inline constexpr uint32_t kAppMessages[] = {
    WM_APP_SKIN_RELAYOUT,
    WM_APP_COVER_READY,
    WM_APP_TRAY_ICON,
    WM_APP_SELECT_PLAYING_ROW,
    WM_APP_LYRICS_READY,
    WM_APP_LIBRARY_PROGRESS,
    WM_APP_LIBRARY_CHANGED,
    WM_APP_SMTC_BUTTON,
    WM_APP_SMTC_SEEK,
    WM_APP_EXIT,
    WM_APP_ASYNC_OPEN_DONE,
    WM_APP_CD_PROBE_DONE,
    WM_APP_CD_METADATA_READY,
    WM_APP_BROWSE_SORT_DONE,
    WM_APP_BROWSE_SORT_PROGRESS,
    WM_APP_DURATION_PROBE_STATE,
    WM_APP_DEFERRED_STARTUP,
    WM_APP_LIST_COVER_PUMP,
    WM_APP_RESTORE_SATELLITES,
    WM_APP_AFTER_ASYNC_OPEN,
    WM_APP_FINISH_ASYNC_OPEN_UI,
    WM_APP_BROWSE_DURATION_READY,
    WM_APP_SMTC_REFRESH,
    WM_APP_LIST_COVER_READY,
    WM_APP_TRACK_DISPLAYS_READY,
    WM_APP_DISPLAY_CHANGED,
    WM_APP_TAG_FOCUS_FIELD,
    WM_APP_TAG_SAVE_BATCH,
    WM_APP_TAG_SAVE_SINGLE,
    WM_APP_TAG_LOOKUP_DONE,
    WM_APP_INLINE_EDIT_FOCUS_LOST,
    WM_APP_SKIN_CATALOG_DONE,
    WM_APP_ZIP_PROBE_DONE,  // playback
    WM_APP_SKIP_WALK_ON,
    WM_APP_INSTANCE_HANDOFF,  // --- session
    WM_APP_STARTUP_NOTES,
    WM_APP_FOLDER_NOT_SHOWN,
};
