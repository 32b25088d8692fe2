#pragma once
// The UI loop's key routing: where one key press goes before the focused window sees it. In order:
// the focused modeless dialog (the tag editor, else the settings dialog), the list keys (Enter, Up
// and Down offered to the left library pane, then the track list), the accelerator table, the
// dialogs' own keyboard handling, and last the focused window. The in-place editor (find box,
// rename) keeps every key it has the focus for. PlanKeyRoute decides from the facts alone;
// RouteKey carries the plan out against a target. UI thread.

#include <cstdint>

#include "platform/window/WindowTypes.h"

// What the routing reads of the windows when a key arrives.
struct KeyFocusFacts {
  bool tagEditorOpen = false;     // the tag editor dialog exists with a live window
  bool tagEditorFocused = false;  // the focus is the tag editor or inside it
  bool settingsOpen = false;
  bool settingsFocused = false;
  bool appWindow = false;  // the key's window is the main, playlist, equalizer or lyrics window
  bool inlineEditorFocused = false;  // the in-place editor is open and has the focus
  bool listPanesShown = false;
  int64_t trackRows = 0;  // rows of the track list (virtual count of a paged list)
};

enum class KeyDialog { None, TagEditor, Settings };

// What the track list does with a list key once the left pane declined it.
enum class ListKeyAction {
  None,           // not a list key here: go on to the accelerators
  PlayFocused,    // Enter: start the focused row
  SwallowRepeat,  // a held Enter: consumed, nothing started again
  MoveUp,
  MoveDown,
};

struct KeyRoutePlan {
  KeyDialog dialog = KeyDialog::None;  // offered to this dialog first
  bool cancelIme = false;              // the tag editor's composition ends before it sees the key
  bool dialogOnly = false;             // a key the dialog refuses goes straight to the window
  bool offerLibraryPane = false;       // the left library pane gets the key first
  ListKeyAction listAction = ListKeyAction::None;
  bool accelerators = false;  // the accelerator table is tried
  bool dialogsAfter = false;  // the open dialogs' keyboard handling is tried
};

KeyRoutePlan PlanKeyRoute(const zwin::KeyEvent& key, const KeyFocusFacts& facts);

// What RouteKey works on; the application implements it over its windows and browsing.
class KeyRouteTarget {
 public:
  virtual ~KeyRouteTarget() = default;
  virtual void CancelTagEditorIme() = 0;
  virtual bool DialogKey(KeyDialog dialog, const zwin::KeyEvent& key) = 0;
  // modifiers: the key event's own (kMod*), not the state when the key is handled.
  virtual bool HandleLibraryArrowKey(uint32_t virtualKey, uint32_t modifiers) = 0;
  virtual void PlayFocusedBrowseTrack() = 0;
  virtual void MoveBrowseSelection(int32_t delta) = 0;
  virtual void InvalidateTrackList() = 0;
  virtual bool TranslateAccelerator(const zwin::KeyEvent& key) = 0;
};

// Runs the plan; true when the key was consumed, false when the focused window gets it.
bool RouteKey(const zwin::KeyEvent& key, const KeyFocusFacts& facts, KeyRouteTarget& target);
