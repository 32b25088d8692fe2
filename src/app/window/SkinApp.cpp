#include "app/window/SkinApp.h"
#include "services/CdMetadataService.h"
#include "services/CoverArtService.h"
#include "windows/ListCoverSource.h"

#include <unistd.h>

#include <cstdio>

#include "app/session/SessionVocabulary.h"  // the start-up read's type for the destructor
#include "app/session/SessionWiring.h"  // --- session: the member's type for the destructor
#include "app/shell/SmtcController.h"
#include "app/shell/SmtcOverlayUpdates.h"
#include "app/window/LuaScriptFolders.h"
#include "app/window/SkinAppParts.h"
#include "app/window/SkinUiScriptApp.h"
#include "browser/LibraryBrowsing.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "foundation/StandbyThread.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/WindowSystem.h"
#include "render/painters/ScopedRoleShader.h"
#include "scripting/LuaUiScriptHost.h"
#include "windows/MainSkinWindow.h"

namespace {

SkinApp* g_instance = nullptr;

}  // namespace

SkinApp::SkinApp() : SkinApp(SkinAppServices{}) {}

SkinApp::SkinApp(SkinAppServices services)
    : services_(std::move(services)), settingsStore_(services_.settingsPath) {
  g_instance = this;
  clock_ = services_.clock ? services_.clock : &zsys::Clock::Instance();
  if (services_.dialogs) {
    dialogs_ = services_.dialogs;
  } else {
    ownDialogs_ = std::make_unique<ConsoleDialogs>();
    dialogs_ = ownDialogs_.get();
  }
  if (services_.browsing) {
    browsing_ = services_.browsing;
  } else {
    ownBrowsing_ = std::make_unique<NoLibraryBrowsing>();
    browsing_ = ownBrowsing_.get();
  }
  if (!services_.exitProcess) services_.exitProcess = [](int code) { ::_exit(code); };
  uiScriptApp_ = std::make_unique<SkinUiScriptApp>(*this);
  // The sprites of the UI effect scripts lie in the effects folder's "particles".
  uiScript_ = std::make_unique<LuaUiScriptHost>(
      uiScriptApp_.get(), zfs::JoinPath(UiEffectsFolder(FindScriptsFolder()), u"particles"));
  smtc_ = std::make_unique<SmtcController>();
}

SkinApp::~SkinApp() {
  if (system_ && smtcFdWatch_ != 0) system_->UnwatchFd(smtcFdWatch_);
  if (system_ && smtcAttachWatch_ != 0) system_->UnwatchFd(smtcAttachWatch_);
  smtcUpdates_.reset();
  if (smtc_) smtc_->Detach();
  // The painters stop reading the script host that goes with this object.
  if (CurrentRoleShaderSources().script == uiScript_.get()) SetRoleShaderSources({});
  if (g_instance == this) g_instance = nullptr;
}

SkinApp* SkinApp::Instance() { return g_instance; }

std::u16string SkinApp::BuiltInSkinPath() {
  std::u16string dir = ExecutableDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir + u"skins/" + kBuiltInSkin;
}

void SkinApp::SetPlayer(Player* player) {
  player_ = player;
  // The window shows the position; the engine's console line would only clutter the terminal.
  if (player_) player_->Engine()->consoleQuiet.store(true);
}
