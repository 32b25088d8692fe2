// The settings dialog over the application: what it reads and changes through its host, the
// settings command, applying confirmed settings and the session clear with its relaunch.

#include <algorithm>

#include "app/playback/PlaybackController.h"
#include "app/playback/SkinPlayback.h"
#include "app/session/RelaunchMode.h"
#include "app/session/StartupSequence.h"
#include "app/shell/ShellIntegration.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "browser/ListSnapshots.h"
#include "browser/TrackDisplayCache.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/EqDialog.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/TagEditorDialog.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppDataDir.h"
#include "foundation/AppMessages.h"
#include "foundation/FontScheme.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr int32_t kStatePlaying = 1;
// The largest list cover size (5: no covers) and dock side of the settings.
constexpr int32_t kMaxCoverSize = 5;
constexpr int32_t kMaxResetDockSide = 4;
constexpr int32_t kMinDsdToPcmRate = 8000;
constexpr int32_t kMaxDsdToPcmRate = 1536000;
constexpr char kSystemLanguage[] = "system";
constexpr int32_t kStatePaused = 2;

}  // namespace

class SkinApp::SettingsHost final : public SettingsDialogHost {
 public:
  explicit SettingsHost(SkinApp& app) : app_(app) {}

  const AppSettings& CurrentSettings() override { return app_.settings_; }
  void ApplySettings(const AppSettings& settings) override {
    saved_ = app_.ApplySettings(settings);
  }
  std::u16string SaveError() override {
    return saved_ ? std::u16string() : SettingsSaveErrorText(app_.settingsStore_);
  }
  zwin::WindowHandle OwnerWindow() override {
    return app_.mainWindow_ ? app_.mainWindow_->Hwnd() : 0;
  }
  bool PlaybackActive() override {
    const Player* player = app_.player_;
    if (!player) return false;
    const int32_t state = player->GetState();
    return state == kStatePlaying || state == kStatePaused || player->Engine()->running.load();
  }
  std::u16string OutputDeviceId() override {
    return app_.player_ ? app_.player_->Engine()->EffectiveDeviceId() : std::u16string();
  }
  void DropCoversInMemory() override { app_.DropContentCovers(); }
  void DropLyricsInMemory() override { app_.DropContentLyrics(); }
  void ClearSessionAndRelaunch() override { app_.ClearSessionAndRelaunch(); }
  bool RegisterDesktopEntry(std::string* error) override {
    return shell::EnsureShellIntegration(error);
  }
  bool RegisterFileTypes(std::string* error) override {
    return shell::RegisterFileAssociations(error);
  }
  MediaLibrary* Library(bool create) override { return app_.LibraryForFolders(create); }
  void RescanLibrary() override { app_.RescanLibrary(); }

 private:
  SkinApp& app_;
  bool saved_ = true;
};

void SkinApp::LoadSettings() { settingsStore_.Load(settings_); }

std::unique_ptr<SettingsDialogHost> SkinApp::MakeSettingsHost() {
  return std::make_unique<SettingsHost>(*this);
}

void SkinApp::ShowSettingsDialog(int page) {
  // Every application window waits while the dialog shows.
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  SettingsHost host(*this);
  SettingsDialog::Show(host, page);
}

bool SkinApp::ApplySettings(const AppSettings& newSettings) {
  // 1, 2: what changes are judged by, and the rates the Player learned since the start.
  const AppSettings old = settings_;
  const int32_t oldDsdMode = AudioStartupValuesOf(old).dsdOutputMode;
  const int32_t oldCoverSize =
      old.playlistLibraryCoverSize > kMaxCoverSize ? 0 : old.playlistLibraryCoverSize;
  const std::vector<DsdPcmDeviceRate> learned =
      player_ ? player_->DsdToPcmDeviceRates() : std::vector<DsdPcmDeviceRate>();
  // 3, 4: the new record, the learned rates merged in (a device the dialog did not list keeps
  // its rate).
  settings_ = newSettings;
  for (const DsdPcmDeviceRate& rate : learned) {
    auto it =
        std::find_if(settings_.dsdPcmAutoDeviceRates.begin(), settings_.dsdPcmAutoDeviceRates.end(),
                     [&](const DsdPcmDeviceRate& r) { return r.deviceId == rate.deviceId; });
    if (it != settings_.dsdPcmAutoDeviceRates.end()) {
      it->sampleRate = rate.sampleRate;
    } else {
      settings_.dsdPcmAutoDeviceRates.push_back(rate);
    }
  }
  // 5, 6: values out of range are brought back, never refused.
  if (settings_.dsdPcmSampleRate != 0 && (settings_.dsdPcmSampleRate < kMinDsdToPcmRate ||
                                          settings_.dsdPcmSampleRate > kMaxDsdToPcmRate))
    settings_.dsdPcmSampleRate = 0;
  if (settings_.playlistResetDockSide < 0 || settings_.playlistResetDockSide > kMaxResetDockSide)
    settings_.playlistResetDockSide = 0;
  if (settings_.playlistLibraryCoverSize < 0 || settings_.playlistLibraryCoverSize > kMaxCoverSize)
    settings_.playlistLibraryCoverSize = 0;
  NormalizeSkinFontSchemes(settings_.skinFontSchemes);
  // 7: the playlist's dock side follows the setting.
  if (!skins_.settingsSet) RefreshDockMetrics();
  // 8: saved before anything uses the settings, so a later fault still leaves them on disk. A
  // failed save leaves the old file whole; the settings apply for this run all the same.
  const bool saved = settingsStore_.Save(settings_);
  if (!saved && RuntimeLog::Instance().IsStarted()) {
    RuntimeLog::Instance().Printf("SkinApp settings save failed: %s",
                                  settingsStore_.LastError().c_str());
  }
  // 9: the Player's options, each one atomic write.
  if (player_) PushAudioSettings(*player_, settings_);
  ApplyReplayGainSetting();
  // 10: a DSD track that plays hears a new DSD rate or mode at once.
  const bool dsdChanged = old.dsdPcmSampleRate != settings_.dsdPcmSampleRate ||
                          oldDsdMode != AudioStartupValuesOf(settings_).dsdOutputMode;
  const bool dsdTrackOpen =
      player_ && player_->Engine()->open.load() && player_->CurrentTrackInfo().isDsd;
  if (dsdChanged && dsdTrackOpen) {
    const int32_t state = player_->GetState();
    if (player_->Engine()->running.load() || state == kStatePlaying || state == kStatePaused)
      player_->ReopenOutputAtPosition();
  }
  // 11.
  if (SkinPlayback* side = PlaybackSide()) side->UpdateNextTrackPreload();
  // 12-14: the services' network switches (lookups stay off until the user was asked).
  ApplyContentSettings(old);
  // 15: another list cover size.
  if (settings_.playlistLibraryCoverSize != oldCoverSize) {
    if (settings_.playlistLibraryCoverSize == kMaxCoverSize) DropListCovers();
    InvalidateMainWindow();
  }
  // 16: runs on every confirmation.
  if (settings_.networkCdMeta && lists_.cd.present) LookupCdMetadata();
  // 17: other font schemes load the skin package again with the user's fonts.
  if (!SkinFontSchemesEqual(old.skinFontSchemes, settings_.skinFontSchemes) &&
      !skins_.skinId.empty() && skin_.package.loaded && !skins_.settingsSet) {
    if (LoadSkin(ResolveSkinPath(skins_.skinId))) {
      ApplySkinFontOverrides();
      RelayoutAfterSkinChange(false);
    }
    InvalidateMainWindow();
  }
  // 18: the interface language.
  if (settings_.uiLanguage != old.uiLanguage) ApplyLanguageChange();
  // 19: the satellites follow the snapping switch.
  ApplySnappingSetting(old.windowSnap);
  // 20: the output of a DSD track follows the DSD mode.
  if (dsdTrackOpen) {
    if (SkinPlayback* side = PlaybackSide()) side->Controller().ApplyDsdOutputMode();
  }
  return saved;
}

void SkinApp::ApplyLanguageChange() {
  SetUiLanguage(settings_.uiLanguage);
  if (panes_) panes_->Displays().ClearForLanguageChange();
  if (SettingsDialog* dialog = SettingsDialog::Open()) {
    dialog->EndLanguagePreview();
    dialog->ApplyUiFont();
    dialog->ApplyTexts();
    dialog->LayoutFooterButtons();
    dialog->FillLanguageCombo(settings_.uiLanguage.empty() ? std::string(kSystemLanguage)
                                                           : settings_.uiLanguage);
  }
  if (TagEditorDialog* editor = TagEditorDialog::Instance()) {
    editor->ApplyTexts();
    editor->UpdateControls();
  }
  if (EqDialog* eq = EqDialog::Instance()) {
    eq->ApplyTexts();
    eq->FillPresetCombo();
    eq->FillCrossfeedLevelCombo();
    eq->SyncFromEqualizer();
    eq->ApplyTheme(true);
  }
  RefreshNowPlayingInfo(false);
  // The play queue's special list takes the name of the new language; saved lists and library
  // categories keep theirs.
  switch (queue_.sourceKind) {
    case PlaylistSource::Temporary:
      queue_.SetSourceTemporary(Localize("name.temp_playlist"));
      break;
    case PlaylistSource::Url:
      queue_.SetSourceRadioUrls(Localize("name.url_playlist"));
      break;
    case PlaylistSource::Cd: {
      std::u16string name;
      MediaLibrary* library = TrackLibrary();
      if (!lists_.cd.discId.empty() && library && library->GetCdDiscName(lists_.cd.discId, name) &&
          !name.empty()) {
        name = StripListMark(name, Localize("name.cd_mark"));
      } else {
        name = Browser().DefaultCdListName();
      }
      queue_.SetSourceAudioCd(Browser().CdListDisplayName(name));
      break;
    }
    case PlaylistSource::Zip: {
      const int32_t stored = Browser().FindZipPlaylist(Browser().PlayingZipArchivePath());
      queue_.SetSourceZip(ZipListDisplayName(
          stored >= 0 ? lists_.zipPlaylists[static_cast<size_t>(stored)].name
                      : StripListMark(queue_.sourceName, Localize("name.zip_mark"))));
      break;
    }
    default:
      break;
  }
  if (panes_) {
    Browser().RebuildLibraryPaneRows(true);
    Browser().NotifyPlaylistChanged();
  }
  InvalidateMainWindow();
  if (satellites_) InvalidateSatellites();
}

void SkinApp::ClearSessionAndRelaunch() {
  // From now on nothing writes the session or the statistics.
  sessionClearPending_ = true;
  FlushSessionWrites();  // a record still being written would come back after the wipe
  RuntimeLog::Instance().Stop();
  std::string error;
  if (!WipeDataDirectory(&error)) {
    dialogs_->ShowMessage(
        error.empty() ? std::u16string(Localize("msg.delete_session_fail")) : Utf8ToWide(error),
        Localize("msg.clear_session"), MessageBoxIcon::Warning);
  }
  const bool started = services_.startRelaunch ? services_.startRelaunch()
                                               : StartRelaunchHelper(SystemRelaunchServices());
  if (!started) {
    dialogs_->ShowMessage(Localize("msg.relaunch_fail"), Localize("msg.clear_session_restart"),
                          MessageBoxIcon::Error);
    sessionClearPending_ = false;
    return;
  }
  if (SettingsDialog* dialog = SettingsDialog::Open()) dialog->End(kDialogCancel);
  if (system_ && mainWindow_ && mainWindow_->Hwnd()) {
    system_->Post(mainWindow_->Hwnd(), WM_APP_EXIT, 0, 0);
  } else if (system_) {
    system_->Quit(0);
  }
}
