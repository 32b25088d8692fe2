// The UI loop's key routing: list keys go to the library pane, then the track list; the
// accelerators come next; the focused dialog and the in-place editor keep their keys.

#include "app/window/KeyRouting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/VirtualKeys.h"

namespace key_routing_test {

namespace {

using zwin::KeyEvent;

// Records every call; the library pane and the dialogs take a key when told to.
class RecordingTarget : public KeyRouteTarget {
 public:
  bool libraryTakes = false;
  bool dialogTakes = false;
  // With these two keys, an unmodified Space is taken by the table, while 'A' or Ctrl+Up is looked
  // up, refused and passed on.
  std::vector<uint32_t> accelerators = {zwin::kVkSpace, zwin::kVkF5};  // keys the table has
  std::vector<std::string> calls;

  void CancelTagEditorIme() override { calls.push_back("ime"); }
  // The call is logged before the answer is returned, so a refused offer still shows in the log.
  // Whatever is not the tag editor is logged as "settings".
  bool DialogKey(KeyDialog d, const KeyEvent&) override {
    calls.push_back(d == KeyDialog::TagEditor ? "tag-editor" : "settings");
    return dialogTakes;
  }
  bool HandleLibraryArrowKey(uint32_t, uint32_t) override {
    calls.push_back("library");
    return libraryTakes;
  }
  void PlayFocusedBrowseTrack() override { calls.push_back("play-row"); }
  // Only the sign of delta reaches the log: -1 gives "move-up", 1 gives "move-down".
  void MoveBrowseSelection(int32_t delta) override {
    calls.push_back(delta < 0 ? "move-up" : "move-down");
  }
  void InvalidateTrackList() override { calls.push_back("invalidate"); }
  // A match needs the key and no modifiers at all. Both outcomes log "accelerators", so the return
  // value alone tells whether the key was used.
  bool TranslateAccelerator(const KeyEvent& key) override {
    calls.push_back("accelerators");
    for (uint32_t k : accelerators) {
      if (k == key.virtualKey && key.modifiers == 0) return true;
    }
    return false;
  }
};

// The down flag keeps KeyEvent's own default; the release test clears it itself.
KeyEvent Key(uint32_t vk, uint32_t modifiers = 0, bool repeat = false) {
  KeyEvent e;
  e.virtualKey = vk;
  e.modifiers = modifiers;
  e.repeat = repeat;
  return e;
}

// Facts under which the list keys apply. Passing 0 rows gives the empty track list, where Enter
// and Down are still offered to the library pane but then go on to the accelerators.
KeyFocusFacts MainWithRows(int64_t rows = 10) {
  KeyFocusFacts f;
  f.appWindow = true;
  f.listPanesShown = true;
  f.trackRows = rows;
  return f;
}

TEST(KeyRouting, KeysGoWhereTheLoopSends) {
  using Calls = std::vector<std::string>;
  // Each variant starts from the same ten-row main window, so a different route can only come from
  // the flags set here.
  KeyFocusFacts findBox = MainWithRows();
  findBox.inlineEditorFocused = true;
  KeyFocusFacts tagEditor = MainWithRows();
  tagEditor.tagEditorOpen = tagEditor.tagEditorFocused = true;
  KeyFocusFacts settingsOpen = MainWithRows();
  settingsOpen.settingsOpen = true;  // open but the focus is in the main window
  // consumed is the result expected from RouteKey, and calls is the full log expected, in order.
  struct Case {
    const char* name;
    KeyEvent key;
    KeyFocusFacts facts;
    bool libraryTakes;
    bool consumed;
    Calls calls;
  };
  // A held Enter shows how to read a row: the library pane refuses it, "play-row" is absent
  // because of the repeat, yet the list is invalidated and the key counts as consumed.
  const Case cases[] = {
      {"Ctrl+Up offered to the library pane first, then dispatched",
       Key(zwin::kVkUp, zwin::kModControl),
       MainWithRows(),
       false,
       false,
       {"library", "accelerators"}},
      {"Ctrl+Up used by the library pane",
       Key(zwin::kVkUp, zwin::kModControl),
       MainWithRows(),
       true,
       true,
       {"library"}},
      {"Enter starts the focused row",
       Key(zwin::kVkReturn),
       MainWithRows(),
       false,
       true,
       {"library", "play-row", "invalidate"}},
      {"a held Enter starts nothing again",
       Key(zwin::kVkReturn, 0, true),
       MainWithRows(),
       false,
       true,
       {"library", "invalidate"}},
      {"a held Down moves once per repeat",
       Key(zwin::kVkDown, 0, true),
       MainWithRows(),
       false,
       true,
       {"library", "move-down", "invalidate"}},
      {"Up moves up",
       Key(zwin::kVkUp),
       MainWithRows(),
       false,
       true,
       {"library", "move-up", "invalidate"}},
      {"an empty track list lets Down through",
       Key(zwin::kVkDown),
       MainWithRows(0),
       false,
       false,
       {"library", "accelerators"}},
      {"an empty track list lets Enter through",
       Key(zwin::kVkReturn),
       MainWithRows(0),
       false,
       false,
       {"library", "accelerators"}},
      {"Space toggles playback through the table",
       Key(zwin::kVkSpace),
       MainWithRows(),
       false,
       true,
       {"accelerators"}},
      {"the find box keeps Space", Key(zwin::kVkSpace), findBox, false, false, {}},
      {"the find box keeps Enter and the arrows", Key(zwin::kVkDown), findBox, false, false, {}},
      {"the tag editor: Enter ends the composition, then the dialog",
       Key(zwin::kVkReturn),
       tagEditor,
       false,
       false,
       {"ime", "tag-editor"}},
      {"the tag editor's refused key skips the accelerators",
       Key(zwin::kVkSpace),
       tagEditor,
       false,
       false,
       {"tag-editor"}},
      {"an open dialog without the focus comes after the table",
       Key('A'),
       settingsOpen,
       false,
       false,
       {"accelerators", "settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new target for each case keeps one case's calls out of the next one's log.
    RecordingTarget t;
    t.libraryTakes = c.libraryTakes;
    EXPECT_EQ(RouteKey(c.key, c.facts, t), c.consumed);
    // Comparing whole vectors makes an extra, missing or reordered call fail; the find box's empty
    // list demands that no handler is asked.
    EXPECT_EQ(t.calls, c.calls);
  }
}

TEST(KeyRouting, KeyReleasesAndOtherWindowsSkipTheListKeys) {
  // As a press, this key with these facts would be offered to the library pane, so the down flag
  // alone makes the difference.
  KeyEvent up = Key(zwin::kVkDown);
  up.down = false;
  KeyRoutePlan plan = PlanKeyRoute(up, MainWithRows());
  EXPECT_FALSE(plan.offerLibraryPane);
  // A release loses the list keys but still goes to the accelerator table.
  EXPECT_TRUE(plan.accelerators);
  KeyFocusFacts other = MainWithRows();
  // Rows and panes stay as they were, which pins the result on appWindow alone.
  other.appWindow = false;
  plan = PlanKeyRoute(Key(zwin::kVkDown), other);
  EXPECT_FALSE(plan.offerLibraryPane);
  EXPECT_EQ(plan.listAction, ListKeyAction::None);
}

}  // namespace

}  // namespace key_routing_test
