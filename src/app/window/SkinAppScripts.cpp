// SkinApp's Lua scripts: the PCM effect script in the Player's DSP chain and the UI effect script
// over the main window, loaded from the menus with their failures shown, and the skin's own UI
// script (or its named effect) applied silently at start-up and at every skin change.

#include "app/window/LuaScriptFolders.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/WindowSystem.h"
#include "scripting/LuaUiScriptHost.h"
#include "skin/SkinRoleVisual.h"
#include "windows/MainSkinWindow.h"

namespace {

// Loads, unloads and ticks two separate Lua scripts: one in the player's PCM effect, one in the UI
// script host that works on the main window. Menu commands enter through RunScriptCommand, which
// turns a command number into an index in a freshly listed folder and passes that path to a
// loader. A skin's script is found through the main window's visual, resolved within the skin
// package, read as text and given to the same UI host. Menu and skin scripts therefore share one
// host and one remembered path.
constexpr char kMainVisual[] = "main.window";

// The engine's error text after a blank line, when it has one.
std::u16string WithEngineError(std::u16string text, const std::string& error) {
  if (!error.empty()) text += u"\n\n" + FailureTextWide(error);
  return text;
}

}  // namespace

// Null while no skin package is loaded; callers treat that like a visual that names no script.
const SkinRoleVisual* SkinApp::SkinScriptVisual() const {
  return skin_.package.loaded ? skin_.package.FindVisual(kMainVisual) : nullptr;
}

void SkinApp::InvalidateMainWindow() {
  // Scripts may be applied before the window has a handle; there is then nothing to repaint.
  if (system_ && mainWindow_ && mainWindow_->Hwnd()) system_->Invalidate(mainWindow_->Hwnd());
}

bool SkinApp::LoadLuaScript(const std::u16string& path) {
  if (!player_) return false;
  LuaPcmEffect& effect = player_->Engine()->pcmEffect;
  // The path is remembered only after a successful load, so a failed choice leaves the earlier one
  // in place.
  if (effect.Load(path)) {
    luaDspScriptPath_ = path;
    return true;
  }
  dialogs_->ShowMessage(
      WithEngineError(LocalizeFormat1("msg.lua_load_fail", path), effect.LastError()),
      Localize("menu.lua_fx"), MessageBoxIcon::Warning);
  return false;
}

void SkinApp::UnloadLuaScript() {
  // The script stays loaded; the chain only stops calling it.
  if (player_) player_->Engine()->pcmEffect.SetEnabled(false);
}

bool SkinApp::LoadLuaUiScript(const std::u16string& path) {
  if (uiScript_->LoadFromFile(path)) {
    luaUiScriptPath_ = path;
    InvalidateMainWindow();
    return true;
  }
  dialogs_->ShowMessage(
      WithEngineError(LocalizeFormat1("msg.lua_ui_load_fail", path), uiScript_->LastError()),
      Localize("menu.lua_ui"), MessageBoxIcon::Warning);
  return false;
}

// Tests the name only: a named script that is missing still gives true, while SkinUiScriptPath
// comes back empty.
bool SkinApp::SkinNamesUiScript() const {
  const SkinRoleVisual* visual = SkinScriptVisual();
  return visual && !visual->luaUiScript.empty();
}

std::u16string SkinApp::SkinUiScriptPath() const {
  const SkinRoleVisual* visual = SkinScriptVisual();
  if (!visual || visual->luaUiScript.empty()) return {};
  const SkinPackageSource& source = skin_.package.source;
  if (source.mode == SkinPackageSourceMode::Zip) {
    if (!source.FindZipEntry(visual->luaUiScript)) return {};
    // This names an entry inside the archive, not a file on disk, so the content has to be read
    // through the package source.
    return zfs::JoinPath(source.path, Utf8ToWide(visual->luaUiScript));
  }
  // A folder skin's script must resolve inside the folder: a link that leads out is refused.
  std::u16string resolved;
  if (!source.ResolveFolderPath(visual->luaUiScript, &resolved) || !zfs::IsRegularFile(resolved))
    return {};
  return resolved;
}

bool SkinApp::LoadSkinUiScript(bool quiet) {
  const SkinRoleVisual* visual = SkinScriptVisual();
  if (!visual || visual->luaUiScript.empty()) return false;
  const std::u16string path = SkinUiScriptPath();
  // SkinUiScriptPath is empty when it refuses a script, so the message needs this path, built from
  // the name alone.
  const std::u16string named =
      zfs::JoinPath(skin_.package.source.path, Utf8ToWide(visual->luaUiScript));
  std::string text;
  if (path.empty()) {
    // Outside the package (or missing): nothing is read.
    if (!quiet) {
      dialogs_->ShowMessage(LocalizeFormat1("msg.lua_ui_load_fail", named), Localize("menu.lua_ui"),
                            MessageBoxIcon::Warning);
    }
    return false;
  }
  // ReadFile takes the package-relative name, which serves zip and folder skins alike; an empty
  // script counts as not loaded.
  if (!skin_.package.source.ReadFile(visual->luaUiScript, &text) || text.empty()) return false;
  // Lua takes a chunk name starting with "@" as a file name, so its error messages cite the script
  // by name.
  if (!uiScript_->LoadFromText("@" + visual->luaUiScript, text)) {
    if (!quiet) {
      dialogs_->ShowMessage(
          WithEngineError(LocalizeFormat1("msg.lua_ui_load_fail", path), uiScript_->LastError()),
          Localize("menu.lua_ui"), MessageBoxIcon::Warning);
    }
    return false;
  }
  luaUiScriptPath_ = path;
  InvalidateMainWindow();
  return true;
}

void SkinApp::ApplySkinUiScript() {
  const SkinRoleVisual* visual = SkinScriptVisual();
  const std::string effect = visual ? visual->luaUiEffect : std::string();
  // The skin's own script comes first. If it resolves but fails to load, the named effect is not
  // tried and control falls through to the unload.
  if (!SkinUiScriptPath().empty()) {
    if (LoadSkinUiScript(true)) return;
  } else if (!effect.empty()) {
    const std::u16string path = UiEffectScriptPath(UiEffectsFolder(ScriptsFolder()), effect);
    if (!path.empty() && zfs::IsRegularFile(path) && uiScript_->LoadFromFile(path)) {
      luaUiScriptPath_ = path;
      InvalidateMainWindow();
      return;
    }
  }
  // Reached when nothing was loaded, so the previous skin's script does not keep running over the
  // new skin.
  uiScript_->Unload();
  InvalidateMainWindow();
  luaUiScriptPath_.clear();
}

std::u16string SkinApp::ScriptsFolder() const {
  return scriptsFolder_.empty() ? FindScriptsFolder() : scriptsFolder_;
}

std::vector<std::u16string> SkinApp::DspScripts() const {
  return ListLuaScriptsIn(ScriptsFolder());
}

std::vector<std::u16string> SkinApp::UiScripts() const {
  return ListLuaScriptsIn(UiEffectsFolder(ScriptsFolder()));
}

// True means the command belongs here, even if its index is past the list or the load failed.
bool SkinApp::RunScriptCommand(uint32_t command) {
  if (kCmdDspScriptRange.Contains(command)) {
    const std::vector<std::u16string> scripts = DspScripts();
    // With a range starting at 5000, command 5002 gives index 2, the third script. The folder is
    // listed again here, so the index fits the menu only while the listing is unchanged; the size
    // check covers a list that shrank.
    const size_t i = command - kCmdDspScriptRange.first;
    if (i < scripts.size()) LoadLuaScript(scripts[i]);
    return true;
  }
  if (kCmdUiScriptRange.Contains(command)) {
    const std::vector<std::u16string> scripts = UiScripts();
    const size_t i = command - kCmdUiScriptRange.first;
    if (i < scripts.size()) LoadLuaUiScript(scripts[i]);
    return true;
  }
  switch (command) {
    case kCmdUnloadDspScript:
      UnloadLuaScript();
      return true;
    case kCmdUnloadUiScript:
      uiScript_->Unload();
      InvalidateMainWindow();
      return true;
    case kCmdReloadSkinUiScript:
      // A script the skin names but that lies outside its package is reported here.
      LoadSkinUiScript(false);
      return true;
    default:
      return false;
  }
}

UiScriptHost* SkinApp::UiScript() { return uiScript_.get(); }

void SkinApp::TickUiScript(int32_t width, int32_t height, bool dragging, bool resizing) {
  // Set before Tick so that the script sees this frame's drag and resize state.
  uiScript_->SetWindowDragState(dragging, resizing);
  uiScript_->Tick(width, height, Playback().state == 1);
}
