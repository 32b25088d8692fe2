/*
 * Turns a command id into calls on the target object. Ids that belong to a range carry a list
 * index and are tried first; the other ids go through one switch. Many cases pass the id on to
 * RunOperation with an argument worked out here, while output, lyrics and some window commands
 * call their own target methods in a set order. The helpers above the router hold the
 * output-switch sequences and choose the failure text.
 */
#include "windows/MainWindowCommands.h"

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"

namespace {

// Compared with OutputBackend(); SystemOutput treats any other number, 0 included, as system
// output.
constexpr int kBackendAsio = 1;
constexpr int kBackendNativeDsd = 2;
constexpr int kOutputModeDop = 1;
// The row an inserted playlist gets when SelectedLeftRow() reports -1.
constexpr int kFirstNewPlaylistRow = 1;

std::u16string L(const char* key) { return Localize(key); }

bool SystemOutput(MainCommandTarget& t) {
  const int backend = t.OutputBackend();
  return backend != kBackendAsio && backend != kBackendNativeDsd;
}

// The player's own error comes first; the general text fills in when it is empty, so the box has
// something to say. DeviceSwitchFailed does the same with the application's wording.
void SwitchFailed(MainCommandTarget& t) {
  std::u16string text = t.PlayerLastError();
  if (text.empty()) text = L("msg.switch_fail");
  t.ShowMessage(text, L("msg.output_mode"), MessageIcon::Warning);
}

// Shared (exclusive == false) or exclusive output.
void SwitchSharing(MainCommandTarget& t, bool exclusive) {
  // Read before SetOutputMode(0), because the test below asks about the choice in force when the
  // command arrived.
  const int previous = t.OutputChoice();
  t.SetOutputMode(0);
  bool ok;
  // A full switch is needed when another backend is active, the sharing differs or the earlier
  // choice was 0. Asking for exclusive with a system backend already exclusive and an earlier
  // choice of 2 fails all three tests, so the output is just reopened.
  if (!SystemOutput(t) || t.OutputExclusive() != exclusive || previous == 0) {
    ok = t.SetExclusive(exclusive);
    if (ok) t.AfterOutputSwitch();
  } else {
    ok = t.ReopenOutputAtPosition();
    t.RefreshPlaybackUi();
  }
  if (ok) return;
  if (!exclusive) {
    SwitchFailed(t);
    return;
  }
  // Exclusive mode has its own texts: a hint when the player gives no reason, otherwise the reason
  // set into a sentence.
  const std::u16string error = t.PlayerLastError();
  t.ShowMessage(error.empty() ? L("msg.exclusive_hint")
                              : LocalizeFormat1("msg.exclusive_fail", error),
                L("msg.audio_format"), MessageIcon::Warning);
}

void SwitchNativeDsd(MainCommandTarget& t) {
  if (t.HasPlayer()) t.SetPlayerOutputModeValue(0);
  const bool ok = t.OutputBackend() == kBackendNativeDsd ? t.ReopenOutputAtPosition()
                                                         : t.SwitchToDsdNativeBackend();
  // Refreshed before the result is looked at, so the controls are also brought up to date after a
  // failed switch.
  t.RefreshPlaybackUi();
  if (ok) return;
  std::u16string text = t.PlayerOutputFailureText();
  if (text.empty()) text = L("msg.switch_fail");
  t.ShowAudioOutputMessage(text, L("msg.output_mode"));
}

void DeviceSwitchFailed(MainCommandTarget& t) {
  std::u16string text = t.PlayerOutputFailureText();
  if (text.empty()) text = L("msg.switch_fail");
  t.ShowMessage(text, L("msg.output_mode"), MessageIcon::Warning);
}

void RepaintLyrics(MainCommandTarget& t) {
  t.ResetLyricsScroll();
  t.InvalidateMain();
  t.InvalidateLyricsWindow();
}

}  // namespace

void RouteMainCommand(MainCommandTarget& t, uint32_t command) {
  if (kCmdSkinRange.Contains(command)) {
    const size_t i = kCmdSkinRange.Index(command);
    // The count is read now: index 5 with three skins listed is dropped silently.
    if (i < t.SkinCount()) t.ApplySkin(i);
    return;
  }
  if (kCmdDspScriptRange.Contains(command)) {
    const size_t i = kCmdDspScriptRange.Index(command);
    if (i < t.DspScriptCount()) t.LoadDspScript(i);
    return;
  }
  if (kCmdUiScriptRange.Contains(command)) {
    const size_t i = kCmdUiScriptRange.Index(command);
    if (i < t.UiScriptCount()) t.LoadUiScript(i);
    return;
  }
  if (kCmdKsDeviceRange.Contains(command)) {
    // No count is checked here; a bad index comes back as false and shows the same message as a
    // failed switch.
    if (!t.SwitchKsDevice(kCmdKsDeviceRange.Index(command))) DeviceSwitchFailed(t);
    return;
  }

  switch (command) {
    // One operation each, no argument.
    case kCmdOpenFiles:
    case kCmdOpenFolder:
    case kCmdPlayCd:
    case kCmdOpenUrl:
    case kCmdTrackAddUrl:
    case kCmdPlaylistImportM3u:
    case kCmdPlaylistRename:
    case kCmdPlaylistDelete:
    case kCmdPlaylistSaveAs:
    case kCmdPlaylistClear:
    case kCmdPlaylistSaveAsM3u8:
    case kCmdLibraryFind:
    case kCmdLibraryFindClear:
    case kCmdLocatePlaying:
    case kCmdPlay:
    case kCmdPrev:
    case kCmdPlayPause:
    case kCmdAudioDeviceInfo:
    case kCmdEqualizer:
    case kCmdPlaylistWindow:
    case kCmdLyricsWindow:
    case kCmdEditTags:
    case kCmdTrackProperties:
    case kCmdAbout:
    case kCmdSettings:
    case kCmdSkinManager:
    case kCmdReloadSkin:
    case kCmdLyricsOffsetMinus:
    case kCmdLyricsOffsetPlus:
    case kCmdLyricsFindNew:
    case kCmdLyricsEmbed:
    case kCmdUnloadDspScript:
    case kCmdReloadSkinUiScript:
      t.RunOperation(command, 0);
      return;
    case kCmdTrackAdd:
    case kCmdTrackAddFolder:
    case kCmdPlaylistCreate:
    case kCmdPlaylistAddEnd:
      t.RunOperation(command, kOperationAtEnd);
      return;
    case kCmdPlaylistInsert: {
      const int row = t.SelectedLeftRow();
      // Row 3 is passed as 3 and row 0 as 0; no selection (-1) becomes 1.
      t.RunOperation(command, row >= 0 ? row : kFirstNewPlaylistRow);
      return;
    }
    case kCmdFindNext: {
      const std::u16string text = t.FindText();
      // With nothing to search for, the find command itself runs instead.
      if (text.empty()) {
        t.RunOperation(kCmdLibraryFind, 0);
      } else if (!t.FindInLibrary(text)) {
        t.ShowMessage(L("library.find_not_found"), L("library.find_title"),
                      MessageIcon::Information);
      }
      return;
    }
    case kCmdPause:
      if (t.IsPlaying()) t.RunOperation(command, 0);  // pause, then refresh
      return;
    case kCmdStop:
      t.ReleaseSeekPreview();
      t.RunOperation(command, 0);
      t.InvalidateMain();
      return;
    case kCmdNext: {
      size_t index = 0;
      // On an empty queue or at its end QueueNext returns false and nothing runs.
      if (t.QueueNext(&index)) t.RunOperation(command, static_cast<int64_t>(index));
      return;
    }
    case kCmdModeSequential:
    case kCmdModeRepeatOne:
    case kCmdModeShuffle:
    case kCmdModeRepeatAll:
      // The offset serves as the mode number, so the four ids must stay consecutive and in this
      // order: sequential 0, repeat one 1, shuffle 2, repeat all 3.
      t.RunOperation(command, command - kCmdModeSequential);
      return;
    case kCmdOutputShared:
      SwitchSharing(t, false);
      return;
    case kCmdOutputExclusive:
      SwitchSharing(t, true);
      return;
    case kCmdOutputDop:
      if (!t.SetOutputMode(kOutputModeDop)) SwitchFailed(t);
      return;
    case kCmdOutputKs:
      SwitchNativeDsd(t);
      return;
    case kCmdLyricsOffsetReset:
      t.ResetLyricsOffset();
      RepaintLyrics(t);
      return;
    case kCmdLyricsDismiss:
      // Without a current item the scroll position stays as it is, too.
      if (!t.HasCurrentQueueItem()) return;
      t.DismissLyrics();
      RepaintLyrics(t);
      return;
    case kCmdUnloadUiScript:
      t.RunOperation(command, 0);
      t.InvalidateMain();
      return;
    case kCmdTrayShow:
      t.RestoreFromTray();
      return;
    case kCmdExit:
      t.PostExit();
      return;
    default:
      if (command >= kCmdChannelFirst && command <= kCmdChannelLast) {
        // The first channel id gives mode 0; without a player the command is dropped.
        if (t.HasPlayer()) t.SetChannelMode(static_cast<int>(command - kCmdChannelFirst));
      }
      return;
  }
}
