// SkinApp::Initialize: the start-up steps over the application object's own members.

#include <fmt/format.h>

#include "app/playback/ListeningStats.h"
#include "app/session/InterfaceLanguage.h"
#include "app/session/StartupSequence.h"
#include "app/window/ScopedAppWindowDisable.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppParts.h"
#include "browser/LibraryBrowsing.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/ReplayGainCache.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "render/painters/ScopedRoleShader.h"
#include "scripting/LuaUiScriptHost.h"
#include "skin/SkinRoleVisual.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr char16_t kCaption[] = u"Zelvo";

// Reduces a skin path to its last component, as UTF-8, for the ready line in the log. An empty
// path is replaced by kBuiltInSkin first. Trailing slashes go before the search, since otherwise
// "skins/Ice/" would yield an empty name; with them gone it gives "Ice". A path without a slash is
// used whole.
std::string SkinIdOf(const std::u16string& path) {
  std::u16string p = path.empty() ? std::u16string(SkinApp::kBuiltInSkin) : path;
  while (!p.empty() && p.back() == u'/') p.pop_back();
  const size_t slash = p.find_last_of(u'/');
  return WideToUtf8(slash == std::u16string::npos ? p : p.substr(slash + 1));
}

}  // namespace

// Finds where a skin visual lies, for scripts that ask by id. The window's mapped rectangle is
// preferred. The outputs are written only when the result is true, and the four pointers are not
// tested, so callers must pass real ones.
bool ScriptRoleRect(SkinSet& skin, MainSkinWindow* mainWindow, const std::string& visualId, int* x,
                    int* y, int* width, int* height) {
  if (!skin.package.loaded || !mainWindow) return false;
  const SkinRoleVisual* v = skin.package.FindVisual(visualId);
  if (!v) return false;
  const RenderRect r = mainWindow->MapRoleRect(*v);
  if (r.Width() > 0 && r.Height() > 0) {
    *x = r.left, *y = r.top, *width = r.Width(), *height = r.Height();
    return true;
  }
  // The mapped rectangle was empty: the position and size held by the visual itself are given
  // instead, unmapped. A visual with no size of its own either counts as not found.
  if (v->width > 0 && v->height > 0) {
    *x = v->x, *y = v->y, *width = v->width, *height = v->height;
    return true;
  }
  return false;
}

// Carries out start-up on behalf of SkinApp: RunStartup drives it through the StartupTarget
// interface and this class does the work on the application's members. Being nested, it may reach
// SkinApp's private members. It holds only references, so the application and the start options
// must outlive it; Initialize keeps it on the stack for the one call.
class SkinApp::Startup final : public StartupTarget {
 public:
  Startup(SkinApp& app, const SkinAppStart& start) : app_(app), start_(start) {}

  void RunStep(StartupStep step) override {
    switch (step) {
      case StartupStep::StoreInstance:
      case StartupStep::TakeExecutableFolder:  // read from /proc/self/exe where needed
        break;
      case StartupStep::QuietPlayerConsole:
        if (app_.player_) app_.player_->Engine()->consoleQuiet.store(true);
        break;
      case StartupStep::LoadSettings:
        app_.settingsStore_.Load(app_.settings_);
        break;
      case StartupStep::LoadReplayGainCache:
        ReplayGainCache::Instance().Load();
        break;
      case StartupStep::PushAudioSettings:
        if (app_.player_) PushAudioSettings(*app_.player_, app_.settings_);
        break;
      case StartupStep::ApplyUiLanguage:
        ApplyInterfaceLanguage(app_.settings_, start_.language);
        break;
      case StartupStep::StartRuntimeLog:
        // The begin line is written only when the log reports that it started, because Log goes
        // straight to the RuntimeLog.
        if (RuntimeLog::Instance().Start()) Log("SkinApp::Initialize begin");
        break;
      case StartupStep::ApplySkinFontOverrides:
        app_.ApplySkinFontOverrides();  // --- skins: under the id the skin was chosen by
        break;
      case StartupStep::BindActions:
        app_.BindActions();
        break;
      case StartupStep::LoadTrackStats:
        // A damaged file is found here, in time for the start-up message.
        LoadCheckedStats(app_.trackStats_);
        break;
      case StartupStep::RebuildLibraryPanes:
        app_.browsing_->RebuildLibraryPaneRows(false);
        app_.browsing_->ResetLibraryViewState();
        break;
      case StartupStep::InstallScriptBridges:
        InstallScriptBridges();
        break;
      case StartupStep::InstallVisibilityListener:
        // The window is looked up at each call, not at installation, so the listener can be
        // installed before a main window exists and does nothing until there is one. The layout is
        // redone before the repaint is requested.
        app_.skin_.runtime.onVisibilityChanged = [app = &app_](const std::string&) {
          if (!app->mainWindow_ || !app->mainWindow_->Hwnd()) return;
          app->mainWindow_->Relayout();
          if (app->system_) app->system_->Invalidate(app->mainWindow_->Hwnd());
        };
        break;
      case StartupStep::InstallVisibilityBridges:
        InstallVisibilityBridges();
        break;
      case StartupStep::SelectUiEffect:
        // The skin's own script, else the effect it names, else none.
        app_.ApplySkinUiScript();
        break;
      case StartupStep::StartThreadPool:
        ThreadPool::Instance();
        break;
      case StartupStep::LogReady:
        // The id comes from chosenSkinPath_, which ChooseStartupSkin sets. LoadSkin changes
        // skinPath_ only, so loading a different path leaves the logged id as it was.
        RuntimeLog::Instance().Printf("SkinApp::Initialize ok skin=%s",
                                      SkinIdOf(app_.chosenSkinPath_).c_str());
        break;
      // The cover, lyrics and CD services, the playlist index, the satellite windows and the
      // session's equalizer belong to the work that brings them; their steps keep their place.
      case StartupStep::SetCoverCacheFormat:
      case StartupStep::SetCoverNetwork:
      case StartupStep::SetLyricsAndCdNetwork:
      case StartupStep::LoadPlaylists:
      case StartupStep::CreateSatellites:
      case StartupStep::RestoreEqualizer:
        break;
    }
  }

  std::u16string ChooseStartupSkin() override {
    // --- skins: without --skin, the session's skin, else "Ice", the first listed or the built-in.
    app_.chosenSkinPath_ = start_.skinPath.empty() ? app_.ChooseStartupSkin() : start_.skinPath;
    return app_.chosenSkinPath_;
  }

  // skinPath_ moves to the new path only after a successful load, and an earlier error text is
  // cleared then. On failure skinPath_ stays as it was and the reason is kept in skinLoadError_,
  // where SkinLoadError reads it.
  bool LoadSkin(const std::u16string& path) override {
    std::u16string failure;
    if (app_.LoadSkin(path, &failure)) {
      app_.skinPath_ = path;
      app_.skinLoadError_.clear();
      return true;
    }
    // The load names the path before its reason; the message names the skin itself.
    const std::u16string prefix = (path.empty() ? SkinApp::BuiltInSkinPath() : path) + u": ";
    // rfind with position 0 is a starts-with test. For the path "/s/Ice", the failure "/s/Ice: bad
    // file" becomes "bad file"; a text that does not begin with the prefix is kept whole.
    app_.skinLoadError_ = failure.rfind(prefix, 0) == 0 ? failure.substr(prefix.size()) : failure;
    return false;
  }

  std::u16string SkinLoadError() override { return app_.skinLoadError_; }
  std::u16string BuiltInSkinPath() override {
    return app_.services_.builtInSkinPath.empty() ? SkinApp::BuiltInSkinPath()
                                                  : app_.services_.builtInSkinPath;
  }
  void ShowError(const std::u16string& text) override { app_.ShowError(text); }
  void Log(const char* line) override { RuntimeLog::Instance().WriteLine(line); }

 private:
  // Gives the script host its callbacks into the application. They capture the SkinApp pointer and
  // not this, because the Startup object is gone once Initialize returns while the callbacks stay
  // installed. They read the player, window and package when called, so later changes to these are
  // seen.
  void InstallScriptBridges() {
    SkinApp* app = &app_;
    app_.uiScript_->SetVisSamplesFn([app](float* out, int count) {
      return app->player_ ? app->player_->ReadVisSamples(out, count) : 0;
    });
    app_.uiScript_->SetRoleRectFn([app](const std::string& role, int& x, int& y, int& w, int& h) {
      return ScriptRoleRect(app->skin_, app->mainWindow_, role, &x, &y, &w, &h);
    });
    // The painters read the script's role angles and shader parameters, and the play state.
    RoleShaderSources sources;
    sources.playState = [app] { return app->Playback().state; };
    // A plain pointer without ownership: uiScript_ must stay alive for as long as the painters may
    // read these sources.
    sources.script = app_.uiScript_.get();
    SetRoleShaderSources(std::move(sources));
    app_.uiScript_->SetRoleListFn([app]() {
      std::vector<std::string> ids;
      if (!app->skin_.package.loaded) return ids;
      for (const SkinRoleVisual* v : app->skin_.package.VisualsOfRole("main")) {
        // Visuals without an id are left out, as a script could not address them, and so is the
        // window visual itself.
        if (!v->id.empty() && v->id != "main.window") ids.push_back(v->id);
      }
      return ids;
    });
  }

  // Installs the script's handlers for reading, setting, toggling and clearing a visual's
  // visibility. They keep pointers to the runtime and package inside skin_, so both objects must
  // stay at the same address while the handlers are in use.
  void InstallVisibilityBridges() {
    SkinRuntime* runtime = &app_.skin_.runtime;
    SkinPackage* package = &app_.skin_.package;
    app_.uiScript_->SetRoleVisibilityHandlers(
        [runtime](const std::string& id) { return runtime->IsVisible(id); },
        [runtime](const std::string& id, bool visible) {
          return runtime->SetVisualState(id, visible ? 1 : 0);
        },
        [runtime, package](const std::string& id) {
          // The toggle needs the visual itself to work out its present state, so an unknown id
          // returns false and changes nothing. A visible visual gets state 0 and a hidden one
          // state 1, the same values the set handler uses.
          const SkinRoleVisual* v = package->FindVisual(id);
          if (!v) return false;
          return runtime->SetVisualState(id, LookupVisualState(*runtime, id, *v) ? 0 : 1);
        },
        [runtime](const std::string& id) { return runtime->ClearVisualState(id); });
  }

  SkinApp& app_;
  const SkinAppStart& start_;
};

bool SkinApp::Initialize(const SkinAppStart& start) {
  Startup startup(*this, start);
  return RunStartup(startup);
}

// Disabling the application's windows needs system_, so without it the message is shown alone.
// Otherwise the guard object lives until ShowMessage has returned, which keeps the windows
// disabled for as long as the message is up.
void SkinApp::ShowError(const std::u16string& text) {
  if (!system_) {
    dialogs_->ShowMessage(text, kCaption, MessageBoxIcon::Error);
    return;
  }
  ScopedAppWindowDisable modal(*system_, DialogModalWindows());
  dialogs_->ShowMessage(text, kCaption, MessageBoxIcon::Error);
}
