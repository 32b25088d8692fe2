#include "app/SkinApp.h"

#include <cstdio>

#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "windows/MainSkinWindow.h"

namespace {

SkinApp* g_instance = nullptr;
// The Player's bounded stop at shut-down.
constexpr int32_t kShutdownBudgetMs = 3000;

}  // namespace

SkinApp::SkinApp() { g_instance = this; }

SkinApp::~SkinApp() {
  if (g_instance == this) g_instance = nullptr;
}

SkinApp* SkinApp::Instance() { return g_instance; }

std::u16string SkinApp::BuiltInSkinPath() {
  std::u16string dir = ExecutableDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir + u"skins/" + kBuiltInSkin;
}

bool SkinApp::LoadSkin(const std::u16string& path, std::u16string* failure) {
  if (!path.empty()) {
    if (skin_.Load(path) && skin_.package.loaded) return true;
    if (failure) {
      const std::u16string reason =
          skin_.loadError.empty() ? u"not a stylesheet skin" : skin_.loadError;
      *failure = path + u": " + reason;
    }
    skin_.Load(BuiltInSkinPath());
    return false;
  }
  if (skin_.Load(BuiltInSkinPath()) && skin_.package.loaded) return true;
  if (failure) *failure = BuiltInSkinPath() + u": " + skin_.loadError;
  return false;
}

void SkinApp::SetPlayer(Player* player) {
  player_ = player;
  // The window shows the position; the engine's console line would only clutter the terminal.
  if (player_) player_->Engine()->consoleQuiet.store(true);
}

void SkinApp::Shutdown() {
  actions_.Clear();
  if (player_) player_->Shutdown(kShutdownBudgetMs);
}

void SkinApp::BindActions() {
  actions_.Clear();
  const auto playPause = [this](const ActionContext&) {
    if (Playback().state == 1) {
      Pause();
    } else {
      Play();
    }
  };
  actions_.Register("transport.play", playPause);
  actions_.Register("transport.play_pause", playPause);
  actions_.Register("transport.pause", [this](const ActionContext&) { Pause(); });
  actions_.Register("transport.stop", [this](const ActionContext&) { StopPlayback(); });
  actions_.Register("transport.next", [this](const ActionContext&) {
    if (queue_.Next()) PlayAtIndex(queue_.index, 1);
  });
  actions_.Register("transport.prev", [this](const ActionContext&) { PlayPrevious(); });
  actions_.Register("window.close", [this](const ActionContext&) {
    if (mainWindow_) mainWindow_->PostExit();
  });
  actions_.Register("window.min", [this](const ActionContext&) {
    if (mainWindow_) mainWindow_->Minimize();
  });
  actions_.Register("window.max", [this](const ActionContext&) {
    if (mainWindow_ && mainWindow_->IsResizable()) mainWindow_->ToggleMaximize();
  });
}
