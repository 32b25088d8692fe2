// The settings dialog over the application: what it reads and changes through its host, the
// settings command, applying confirmed settings and the session clear with its relaunch.

#include <algorithm>

#include "app/RelaunchMode.h"
#include "app/ShellIntegration.h"
#include "app/SkinApp.h"
#include "app/StartupSequence.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/SettingsDialog.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppDataDir.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr int32_t kStatePlaying = 1;
constexpr int32_t kStatePaused = 2;

}  // namespace

// Answers the settings dialog from the SkinApp behind app_, with the two registrations going to
// shell instead. Being nested in SkinApp, it can reach the app's members whatever their access. It
// holds a plain reference, so a host must not outlive its app.
class SkinApp::SettingsHost final : public SettingsDialogHost {
 public:
  explicit SettingsHost(SkinApp& app) : app_(app) {}

  // Hands out the live settings_, not a copy, so a reference kept across ApplySettings shows the
  // new values.
  const AppSettings& CurrentSettings() override { return app_.settings_; }
  void ApplySettings(const AppSettings& settings) override { app_.ApplySettings(settings); }
  zwin::WindowHandle OwnerWindow() override {
    return app_.mainWindow_ ? app_.mainWindow_->Hwnd() : 0;
  }
  bool PlaybackActive() override {
    const Player* player = app_.player_;
    if (!player) return false;
    const int32_t state = player->GetState();
    // The engine's running flag counts too, so playback is still reported active when the state is
    // neither playing nor paused but the engine has not stopped.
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

 private:
  SkinApp& app_;
};

void SkinApp::LoadSettings() { settingsStore_.Load(settings_); }

std::unique_ptr<SettingsDialogHost> SkinApp::MakeSettingsHost() {
  return std::make_unique<SettingsHost>(*this);
}

void SkinApp::ShowSettingsDialog(int page) {
  // Every application window waits while the dialog shows.
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  // The host is a local, so Show must be done with it on return. MakeSettingsHost gives a
  // heap-allocated one to a caller that needs it longer.
  SettingsHost host(*this);
  SettingsDialog::Show(host, page);
}

void SkinApp::ApplySettings(const AppSettings& newSettings) {
  // Copied before the assignment below overwrites it; the language comparison further down needs
  // the old value.
  const std::string oldLanguage = settings_.uiLanguage;
  settings_ = newSettings;
  // The rates the Player learned per device since the start join the stored list.
  if (player_) {
    for (const DsdPcmDeviceRate& learned : player_->DsdToPcmDeviceRates()) {
      // Merged after the assignment, which replaced the whole list. Matching by deviceId keeps a
      // learned device from being stored twice: stored A at 176400 with learned A at 88200 and B
      // at 176400 ends as A 88200, B 176400.
      auto it = std::find_if(
          settings_.dsdPcmAutoDeviceRates.begin(), settings_.dsdPcmAutoDeviceRates.end(),
          [&](const DsdPcmDeviceRate& r) { return r.deviceId == learned.deviceId; });
      if (it != settings_.dsdPcmAutoDeviceRates.end()) {
        it->sampleRate = learned.sampleRate;
      } else {
        settings_.dsdPcmAutoDeviceRates.push_back(learned);
      }
    }
  }
  // A failed save is at most logged; the new settings still take effect for this run.
  if (!settingsStore_.Save(settings_) && RuntimeLog::Instance().IsStarted()) {
    RuntimeLog::Instance().Printf("SkinApp settings save failed: %s",
                                  settingsStore_.LastError().c_str());
  }
  if (player_) PushAudioSettings(*player_, settings_);
  if (settings_.uiLanguage != oldLanguage) {
    SetUiLanguage(settings_.uiLanguage);
    // The dialog can still be open while its settings are applied, so it is given the new language
    // in place.
    if (SettingsDialog* dialog = SettingsDialog::Open()) {
      dialog->EndLanguagePreview();
      dialog->ApplyUiFont();
      dialog->ApplyTexts();
      dialog->LayoutFooterButtons();
      dialog->FillLanguageCombo(settings_.uiLanguage);
    }
    if (system_ && mainWindow_ && mainWindow_->Hwnd()) system_->Invalidate(mainWindow_->Hwnd());
  }
}

void SkinApp::ClearSessionAndRelaunch() {
  // From now on nothing writes the session or the statistics.
  sessionClearPending_ = true;
  // Stopped before the wipe, so that the log is not being written while the directory is emptied.
  RuntimeLog::Instance().Stop();
  std::string error;
  // A failed wipe is reported, but the relaunch still follows.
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
    // The app keeps running when no relaunch started, so session writes are allowed again.
    sessionClearPending_ = false;
    return;
  }
  if (SettingsDialog* dialog = SettingsDialog::Open()) dialog->End(kDialogCancel);
  if (system_ && mainWindow_ && mainWindow_->Hwnd()) {
    // Posted, not run here, so the exit is handled by the message loop after this call has
    // returned. Without a main window there is nothing to receive it, and the loop is told to quit
    // directly.
    system_->Post(mainWindow_->Hwnd(), WM_APP_EXIT, 0, 0);
  } else if (system_) {
    system_->Quit(0);
  }
}
