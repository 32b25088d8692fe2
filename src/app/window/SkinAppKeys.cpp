// The application's share of the UI loop: key routing over its windows and browsing, and the
// commands of the accelerator table.

#include "app/window/KeyRouting.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "browser/LibraryBrowsing.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ProgressWindow.h"
#include "foundation/AppMessages.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

// Turns key presses and command ids into calls on the application's dialogs, browsing, playback
// and windows. For a key, SkinApp::RouteKey first offers it to the focused dialog, then records
// which windows are open or focused and passes those facts to the free RouteKey, which acts
// through a KeyTarget. That object only forwards to the SkinApp it refers to and lives for a
// single call. Command ids go to HandleAppCommand, where a case either returns its own result or
// breaks out to a shared refresh at the end.
class SkinApp::KeyTarget final : public KeyRouteTarget {
 public:
  explicit KeyTarget(SkinApp& app) : app_(app) {}

  void CancelTagEditorIme() override { app_.dialogs_->CancelTagEditorIme(); }
  bool DialogKey(KeyDialog dialog, const zwin::KeyEvent& key) override {
    // Any value other than TagEditor selects the settings window. A zero handle makes the result
    // false, so the key counts as not taken.
    const zwin::WindowHandle w = dialog == KeyDialog::TagEditor ? app_.dialogs_->TagEditorWindow()
                                                                : app_.dialogs_->SettingsWindow();
    return w != 0 && app_.dialogs_->DialogKey(w, key);
  }
  bool HandleLibraryArrowKey(uint32_t key, uint32_t modifiers) override {
    return app_.browsing_->HandleLibraryArrowKey(key, modifiers);
  }
  void PlayFocusedBrowseTrack() override { app_.browsing_->PlayFocusedBrowseTrack(); }
  void MoveBrowseSelection(int32_t delta) override { app_.browsing_->MoveBrowseSelection(delta); }
  void InvalidateTrackList() override { app_.browsing_->InvalidateTrackList(); }
  bool TranslateAccelerator(const zwin::KeyEvent& key) override {
    return app_.system_ && app_.system_->TranslateAccelerator(key);
  }

 private:
  SkinApp& app_;
};

namespace {

// The window itself or a window it owns, up the owner chain.
bool IsOrInside(const zwin::WindowSystem& system, zwin::WindowHandle focus,
                zwin::WindowHandle window) {
  // Bounds the walk, so an owner chain that loops still ends with false. If focus is a popup whose
  // owner is owned by the window, the third pass matches.
  constexpr int kMaxOwnerSteps = 32;
  for (int i = 0; focus != 0 && i < kMaxOwnerSteps; ++i) {
    if (focus == window) return true;
    focus = system.Owner(focus);
  }
  return false;
}

}  // namespace

bool SkinApp::RouteKey(const zwin::KeyEvent& key, zwin::WindowHandle focus) {
  if (!system_) return false;
  // A modal dialog of the kit takes its keys before any of the application's.
  if (focus != 0 && dialogs_->DialogKey(focus, key)) return true;
  KeyFocusFacts f;
  const zwin::WindowHandle tagEditor = dialogs_->TagEditorWindow();
  const zwin::WindowHandle settings = dialogs_->SettingsWindow();
  // The handle must be nonzero and still name a window. The focus fact below builds on this one,
  // so a closed editor can't count as focused.
  f.tagEditorOpen = tagEditor != 0 && system_->IsWindow(tagEditor);
  f.tagEditorFocused = f.tagEditorOpen && IsOrInside(*system_, focus, tagEditor);
  f.settingsOpen = settings != 0 && system_->IsWindow(settings);
  f.settingsFocused = f.settingsOpen && IsOrInside(*system_, focus, settings);
  f.appWindow = IsAppKeyWindow(focus);
  f.inlineEditorFocused =
      inlineEdit_.Editing() && IsOrInside(*system_, focus, inlineEdit_.Window());
  f.listPanesShown = browsing_->ListPanesShown();
  f.trackRows = browsing_->TrackListRowCount();
  KeyTarget target(*this);
  // The leading :: is needed: a plain RouteKey would find this member function, which takes other
  // arguments.
  return ::RouteKey(key, f, target);
}

// True means the command was taken, not that it had an effect.
bool SkinApp::HandleAppCommand(uint32_t command) {
  // These two see each command before the switch, and the second is asked only if the first
  // declines.
  if (RunScriptCommand(command) || RunReplayGainCommand(command)) return true;
  switch (command) {
    case kCmdPlayPause:
      // State 1 pauses; every other state goes to Play.
      if (Playback().state == 1) {
        Pause();
      } else {
        Play();
      }
      break;
    case kCmdStop:
      StopPlayback();
      break;
    case kCmdPrev:
      PlayPrevious();
      break;
    case kCmdNext:
      // When the queue has no next entry nothing is played, but the command still ends in the
      // refresh and returns true.
      if (queue_.Next()) PlayAtIndex(queue_.index, 1);
      break;
    case kCmdReloadSkin:
      ReloadCurrentSkin();
      return true;
    // --- dialogs
    case kCmdAbout:
      // Every application window waits while the box shows.
      SetDialogAppWindows([this] { return DialogModalWindows(); });
      ShowAboutDialog(mainWindow_ ? mainWindow_->Hwnd() : 0);
      return true;
    case kCmdSettings:
      ShowSettingsDialog(0);
      return true;
    case kCmdSkinManager:
      SkinManagerCommand();
      return true;
    case kCmdAudioDeviceInfo:
      AudioDeviceReportCommand();
      return true;
    case kCmdEditTags:
      EditTagsCommand();
      return true;
    case kCmdTrackProperties:
      TrackPropertiesCommand();
      return true;
    case kCmdOpenFiles:
      OpenFilesCommand();
      break;
    case kCmdOpenFolder:
      OpenFolderCommand();
      break;
    case kCmdOpenUrl:
      PromptOpenUrl(true);
      break;
    case kCmdTrackAddUrl:
      PromptOpenUrl(false);
      break;
    case kCmdPlaylistImportM3u:
      ImportM3uCommand();
      break;
    case kCmdPlaylistSaveAsM3u8:
      ExportM3u8Command();
      break;
    case kCmdTrackAdd:  // --- panes
      AddFilesCommand(-1);
      break;
    case kCmdTrackAddFolder:
      AddFolderCommand(-1);
      break;
    case kCmdRateClear:  // --- tracks
    case kCmdFavorite:
    case kCmdUnfavorite:
      return RunTrackCommand(command);
    case kCmdLibrarySetCover:  // --- covers: the selected library row
    case kCmdLibraryClearCover:
    case kCmdLibraryResearchCover:
    case kCmdLibraryPrevCover:
      // A row outside the list changes nothing, yet these four commands still report true.
      return RunLibraryCoverCommand(command, Browser().SelectedRow());
    case kCmdLyricsFindNew:  // --- lyrics
    case kCmdLyricsEmbed:
    case kCmdLyricsOffsetMinus:
    case kCmdLyricsOffsetPlus:
      return RunLyricsCommand(command);
    case kCmdPlaylistWindow:  // satellites
    case kCmdEqualizer:
    case kCmdLyricsWindow:
      return HandleSatelliteCommand(command);
    default:
      // Reached only by ids without a case of their own; both ends of the range are included.
      if (command >= kCmdRateFirst && command <= kCmdRateLast) return RunTrackCommand(command);
      return false;
  }
  // Only the cases that break arrive here; those that return skip this update and the repaint.
  UpdateSmtc(false);
  if (system_ && mainWindow_ && mainWindow_->Hwnd()) system_->Invalidate(mainWindow_->Hwnd());
  return true;
}

// The satellites are told last, after the reload has settled which skin is loaded, and they are
// told whatever its outcome.
void SkinApp::ReloadCurrentSkin() {
  // --- skins: a skin that no longer loads stays as it was, with its reason shown.
  ReloadSkin();
  RuntimeLog::Instance().Printf("SkinApp reload skin=%s", WideToUtf8(skins_.loadedPath).c_str());
  SatellitesSkinChanged();  // satellites
}
