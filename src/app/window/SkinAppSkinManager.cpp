// The skin manager and audio-device report commands: each dialog runs modally over the main
// window with every application window disabled.
#include <algorithm>

#include "app/window/SkinApp.h"
#include "dialogs/AudioDeviceReportDialog.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/SkinManagerDialog.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Text.h"
#include "platform/fs/FileSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

// The skin manager's view of the application's skins.
class AppSkinManagerHost final : public SkinManagerHost {
 public:
  explicit AppSkinManagerHost(SkinApp& app) : app_(app) {}
  std::vector<std::u16string> AvailableSkins() override { return app_.ListAvailableSkins(); }
  std::u16string SkinPath(std::u16string_view id) override { return app_.ResolveSkinPath(id); }
  std::u16string LoadedSkinId() override { return app_.SkinId(); }
  bool ApplySkin(const std::u16string& id, bool* shown) override {
    const std::vector<std::u16string> available = app_.ListAvailableSkins();
    const bool listed = std::any_of(available.begin(), available.end(),
                                    [&](const std::u16string& a) { return EqualsNoCase(a, id); });
    const bool applied = app_.ApplySkin(id);
    // A listed skin that fails to load has had its message from the application.
    *shown = !applied && listed;
    return applied;
  }
  std::u16string UserFolder() override {
    const std::u16string folder = app_.Folders().user;
    if (!folder.empty()) zfs::CreateDirectories(folder);
    return folder;
  }

 private:
  SkinApp& app_;
};

}  // namespace

void SkinApp::SkinManagerCommand() {
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  AppSkinManagerHost host(*this);
  ShowSkinManagerDialog(mainWindow_ ? mainWindow_->Hwnd() : 0, host,
                        settings_.webServices.skinCatalog);
}

void SkinApp::AudioDeviceReportCommand() {
  AudioOutputState output;
  if (player_) {
    const AudioOut& out = player_->Engine()->output;
    output.backendKind = out.KindValue();
    output.exclusive = out.IsExclusive();
    output.deviceId = out.DeviceId();
  }
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  ShowAudioDeviceReport(mainWindow_ ? mainWindow_->Hwnd() : 0, output);
}
