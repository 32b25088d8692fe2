/*
 * Decides where a key goes, then sends it there. PlanKeyRoute turns the focus facts into a plan
 * without calling any window; RouteKey walks that plan against the target and stops at the first
 * taker. A false result leaves the key to the focused window.
 */
#include "app/window/KeyRouting.h"

#include "platform/window/VirtualKeys.h"

namespace {

bool IsListKey(uint32_t key) {
  return key == zwin::kVkReturn || key == zwin::kVkUp || key == zwin::kVkDown;
}

}  // namespace

KeyRoutePlan PlanKeyRoute(const zwin::KeyEvent& key, const KeyFocusFacts& f) {
  KeyRoutePlan plan;
  if (f.tagEditorOpen && f.tagEditorFocused) {
    plan.dialog = KeyDialog::TagEditor;
    // Only the press counts: releasing Tab or Enter leaves the composition alone.
    plan.cancelIme =
        key.down && (key.virtualKey == zwin::kVkTab || key.virtualKey == zwin::kVkReturn);
    plan.dialogOnly = true;
    return plan;
  }
  if (f.settingsOpen && f.settingsFocused) {
    plan.dialog = KeyDialog::Settings;
    plan.dialogOnly = true;
    return plan;
  }
  if (f.appWindow && !f.inlineEditorFocused && key.down && IsListKey(key.virtualKey)) {
    plan.offerLibraryPane = true;
    // With a modifier held or an empty track list, listAction stays None, so a key the library
    // pane declines goes on to the accelerators.
    const bool modifiers =
        (key.modifiers & (zwin::kModShift | zwin::kModControl | zwin::kModAlt)) != 0;
    if (!modifiers && f.listPanesShown && f.trackRows > 0) {
      if (key.virtualKey == zwin::kVkReturn) {
        plan.listAction = key.repeat ? ListKeyAction::SwallowRepeat : ListKeyAction::PlayFocused;
      } else {
        plan.listAction =
            key.virtualKey == zwin::kVkUp ? ListKeyAction::MoveUp : ListKeyAction::MoveDown;
      }
    }
  }
  plan.accelerators = !f.inlineEditorFocused;
  plan.dialogsAfter = f.tagEditorOpen || f.settingsOpen;
  return plan;
}

bool RouteKey(const zwin::KeyEvent& key, const KeyFocusFacts& facts, KeyRouteTarget& t) {
  const KeyRoutePlan plan = PlanKeyRoute(key, facts);
  if (plan.dialog != KeyDialog::None) {
    if (plan.cancelIme) t.CancelTagEditorIme();
    if (t.DialogKey(plan.dialog, key)) return true;
    // Returning here keeps a key the focused dialog refused from firing an accelerator.
    if (plan.dialogOnly) return false;
  }
  if (plan.offerLibraryPane && t.HandleLibraryArrowKey(key.virtualKey, key.modifiers)) return true;
  if (plan.listAction != ListKeyAction::None) {
    switch (plan.listAction) {
      case ListKeyAction::PlayFocused:
        t.PlayFocusedBrowseTrack();
        break;
      case ListKeyAction::MoveUp:
        t.MoveBrowseSelection(-1);
        break;
      case ListKeyAction::MoveDown:
        t.MoveBrowseSelection(+1);
        break;
      // SwallowRepeat lands here: nothing starts, yet the key still counts as consumed below.
      default:
        break;
    }
    t.InvalidateTrackList();
    return true;
  }
  if (plan.accelerators && t.TranslateAccelerator(key)) return true;
  if (plan.dialogsAfter) {
    // With both dialogs open the tag editor is asked first, and settings only if it refuses.
    if (facts.tagEditorOpen && t.DialogKey(KeyDialog::TagEditor, key)) return true;
    if (facts.settingsOpen && t.DialogKey(KeyDialog::Settings, key)) return true;
  }
  return false;
}
