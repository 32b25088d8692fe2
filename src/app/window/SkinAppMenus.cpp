/*
 * Gathers the application's present state into menus, shows them through one shared presenter and
 * carries the chosen command back to the application. A choice reaches RunCommand from a popup,
 * the hidden owner window or SkinApp, and RouteMainCommand then calls back into the
 * MainCommandTarget methods, which forward to the application, the Player or the playback
 * controller. The presenter keeps the colours and backdrop, so RefreshLook has to run after a skin
 * change and before a menu opens. Start creates the owner window and the tray icon; the window's
 * destruction or the destructor takes them down, whichever comes first. The closing block holds
 * the SkinApp methods that create this object and use it.
 */
#include "app/window/SkinAppMenus.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "app/playback/PlaybackController.h"
#include "app/playback/SkinPlayback.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "image/PixelImage.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "scripting/LuaUiScriptHost.h"
#include "skin/CssValues.h"
#include "skin/SkinImages.h"
#include "skin/SkinManifest.h"
#include "skin/SkinRuntime.h"
#include "windows/DialogTheme.h"
#include "windows/DockGroup.h"
#include "windows/MainSkinWindow.h"
#include "windows/MenuMainWindow.h"
#include "windows/MenuPaint.h"

namespace {

constexpr char kOwnerClass[] = "zlvMenuOwner";
constexpr char kTrayTitle[] = "Zelvo Music Suite";
// The playback state that IsPlaying compares with; any other state counts as not playing.
constexpr int32_t kStatePlaying = 1;
constexpr int32_t kDsdModeNative = 3;  // Player::OutputDsdMode
constexpr int kBackendNativeDsd = 2;

// Gives the last part of a path, ignoring trailing slashes: "/skins/blue//" becomes "blue", and
// "blue" stays as it is. A path of slashes alone gives an empty string.
std::u16string FolderName(const std::u16string& path) {
  std::u16string p = path;
  while (!p.empty() && p.back() == u'/') p.pop_back();
  const size_t slash = p.find_last_of(u'/');
  return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

}  // namespace

// The hidden window: the owner of the tray's menus, and the signal that the window system is
// going away (its last call before the system's end).
class SkinAppMenus::OwnerHandler : public zwin::WindowHandler {
 public:
  // The window system receives this handler as a shared pointer, so it can outlive the menus it
  // points to. Detach or OnDestroy cuts the raw pointer, and the callbacks that use it test it
  // first.
  explicit OwnerHandler(SkinAppMenus* menus) : menus_(menus) {}
  void Detach() { menus_ = nullptr; }
  void OnCommand(zwin::WindowHandle, uint32_t command) override {
    if (menus_) menus_->RunCommand(command);
  }
  // Never shown, so a close request can only come from a tool that picked the wrong window of
  // the process: the window stays, and with it the tray icon and the menus' owner.
  bool OnCloseRequest(zwin::WindowHandle) override { return false; }
  // The pointer is dropped before anything else, so a second call does nothing. Setting owner_ to
  // 0 keeps the destructor from destroying a window that is already gone and lets Start make a new
  // one.
  void OnDestroy(zwin::WindowHandle) override {
    if (!menus_) return;
    SkinAppMenus* menus = menus_;
    menus_ = nullptr;
    menus->owner_ = 0;
    menus->Stop();
  }

 private:
  SkinAppMenus* menus_;
};

// The presenter starts with default metrics and the default menu font; the colours arrive with the
// first RefreshLook.
SkinAppMenus::SkinAppMenus(SkinApp& app, zwin::WindowSystem& system)
    : app_(app),
      system_(system),
      presenter_(std::make_unique<PopupMenuPresenter>(system, MenuMetrics{},
                                                      MakeMenuMeasure(MenuLook{}.font))) {}

SkinAppMenus::~SkinAppMenus() {
  // Must come before Destroy, whose OnDestroy callback would otherwise reach into an object that
  // is being torn down.
  if (ownerHandler_) ownerHandler_->Detach();
  // Only while the window system is still the running one: at the process end it may be gone.
  if (owner_ && zwin::WindowSystem::Current() == &system_) system_.Destroy(owner_);
  if (zwin::WindowSystem::Current() == &system_) tray_.Remove();
}

void SkinAppMenus::Stop() { tray_.Remove(); }

// Can be called repeatedly: with an owner window in place it returns true and adds no second tray
// icon. When creation fails owner_ stays 0, so a later call tries again.
bool SkinAppMenus::Start() {
  if (owner_) return true;
  if (!system_.RegisterClass({kOwnerClass, false})) return false;
  zwin::WindowParams params;
  params.className = kOwnerClass;
  // A tip's kind: no window manager ever manages or lists it (override-redirect), and it never
  // takes the keyboard or a click, should anything map it.
  params.kind = zwin::WindowKind::Tip;
  params.rect = {0, 0, 1, 1};
  ownerHandler_ = std::make_shared<OwnerHandler>(this);
  owner_ = system_.Create(params, ownerHandler_);
  if (!owner_) return false;
  RefreshLook();
  TrayIcon::Callbacks callbacks;
  // The callbacks hold a bare this, so the tray icon must not call them once this object is gone.
  callbacks.activate = [this] { RestoreFromTray(); };
  callbacks.contextMenu = [this](zwin::Point screen) { ShowTrayMenu(screen); };
  tray_.Add(system_, kTrayTitle, std::move(callbacks));
  return true;
}

// Builds a complete look and hands it to the presenter in one step. Without a loaded skin, or when
// its menu colours cannot be resolved, the plain light or dark colours are used with no backdrop.
void SkinAppMenus::RefreshLook() {
  MenuLook look;
  SkinSet* skin = app_.Skin();
  bool skinned = false;
  if (skin && skin->package.loaded) {
    // The backdrop image is loaded once per skin and image name.
    const std::string url = ParseCssUrl(skin->package.RootString("menu-bg-image"));
    // Path and image name together identify the backdrop, as in "/skins/blue|menu.png". The key is
    // stored before the load, so a missing or unreadable image is not tried again at every menu,
    // only once the key changes.
    const std::u16string key = skin->package.path + u"|" + Utf8ToWide(url);
    if (key != backdropKey_) {
      backdropKey_ = key;
      backdrop_.reset();
      std::shared_ptr<PixelImage> image;
      int32_t width = 0;
      int32_t height = 0;
      if (!url.empty() && LoadSkinImage(skin->package, url, image, width, height)) {
        backdrop_ = std::move(image);
      }
    }
    std::string fit;
    // Whether a backdrop exists is one of the inputs to the colours, so the image has to be
    // settled before this point.
    const MenuSkinInput in =
        ReadMenuSkinInput(skin->package, AccentColor(skin->runtime), backdrop_ != nullptr, &fit);
    skinned = ResolveMenuSkinColors(in, &look.colors);
    // The backdrop goes only with the skin's own colours, never behind the plain ones.
    if (skinned) look.backdrop = backdrop_;
  }
  if (!skinned) look.colors = PlainMenuColors(IsSystemDarkMode());
  presenter_->SetLook(look);
}

// Returns 0 while there is no main window; InvalidateMain and RestoreFromTray then do nothing.
zwin::WindowHandle SkinAppMenus::MainHwnd() const {
  return app_.MainWindow() ? app_.MainWindow()->Hwnd() : 0;
}

// Copies everything the main menu needs at this moment, so building the menu needs no further look
// at the application. Where the window, the player or the playback side is absent, the matching
// fields keep their defaults.
MainMenuInput SkinAppMenus::SnapshotMainMenu() {
  MainMenuInput in;
  if (MainSkinWindow* w = app_.MainWindow()) {
    const MainControlRects& r = w->Controls();
    // An empty rectangle means the skin places no such control.
    in.hasPrev = !r.prev.IsEmpty();
    in.hasPlay = !r.play.IsEmpty();
    in.hasStop = !r.stop.IsEmpty();
    in.hasNext = !r.next.IsEmpty();
    in.hasTogglePlaylist = !r.togglePlaylist.IsEmpty();
    in.hasToggleEq = !r.toggleEq.IsEmpty();
    in.hasToggleLyrics = !r.toggleLyrics.IsEmpty();
  }
  in.playMode = static_cast<int>(app_.Queue().mode);
  in.separateLyricsWindow = app_.HasSeparateLyricsWindow();
  in.playlistShown = app_.SatelliteMenuChecked(DockGroup::kPlaylist);
  in.eqShown = app_.SatelliteMenuChecked(DockGroup::kEqualizer);
  in.lyricsShown = app_.SatelliteMenuChecked(DockGroup::kLyrics);
  if (Player* player = app_.MenuPlayer()) {
    in.audio.channelMode = player->Engine()->channelMode.load();
    // Asked through the same methods that the command routing uses, so the menu and the routed
    // command judge the output alike.
    in.audio.backend = OutputBackend();
    in.audio.exclusive = OutputExclusive();
    in.audio.dsdTrack = player->OutputDsdMode() != 0;
    in.audio.deviceId = WideToUtf8(player->Engine()->output.DeviceId());
  }
  if (SkinPlayback* side = app_.PlaybackSide()) {
    PlaybackController& c = side->Controller();
    in.audio.dsdChoice = c.CurrentAudioOutputChoice();
    for (const KsMenuEntry& d : c.BuildKsDeviceMenu())
      in.audio.devices.push_back({WideToUtf8(d.id), d.name});
  }
  // The skins by the titles their manifests give (a skin without one by its id); the one in use
  // checked.
  const std::vector<std::u16string> skins = app_.ListAvailableSkins();
  const SkinSet* loaded = app_.Skin();
  const std::u16string chosen = loaded ? FolderName(loaded->package.path) : std::u16string();
  // Capped like SkinCount. No skin is skipped, even one without a title, because ApplySkin takes a
  // position in this same list.
  for (size_t i = 0; i < skins.size() && i < kMenuMaxSkins; ++i) {
    SkinManifestInfo manifest;
    const bool titled =
        ReadSkinManifest(app_.ResolveSkinPath(skins[i]), &manifest) && !manifest.title.empty();
    in.skins.push_back(titled ? manifest.title : skins[i]);
    // Compared by id and not by title, since two skins may share a title. A loaded path
    // "/skins/blue/" matches the id "blue".
    if (skins[i] == chosen) in.chosenSkin = static_cast<int>(i);
  }
  // The scripts by file name; the running ones checked.
  const auto names = [](const std::vector<std::u16string>& paths, const std::u16string& running) {
    // The second value is the position of the running script, or -1 when none is running or it is
    // not in the list.
    std::pair<std::vector<std::u16string>, int> out{{}, -1};
    for (size_t i = 0; i < paths.size(); ++i) {
      // The full path is compared, although only the file name is shown, so equal names in
      // different folders are not confused. With b.lua running, the list a.lua, b.lua gives 1.
      if (!running.empty() && paths[i] == running) out.second = static_cast<int>(i);
      out.first.push_back(zfs::LastComponent(paths[i]));
    }
    return out;
  };
  Player* player = app_.MenuPlayer();
  // The path is asked for only while the effect is active; otherwise an empty one is passed, which
  // matches no script.
  const bool dspRunning = player && player->Engine()->pcmEffect.IsActive();
  std::tie(in.dspScripts, in.activeDspScript) =
      names(app_.DspScripts(), dspRunning ? player->Engine()->pcmEffect.ScriptPath() : u"");
  LuaUiScriptHost& ui = app_.LuaUiHost();
  std::tie(in.uiScripts, in.activeUiScript) =
      names(app_.UiScripts(), ui.IsActive() ? ui.Path() : u"");
  // Kept apart from the position: a script that runs but is not in the listed ones sets this flag
  // while the position stays -1.
  in.dspScriptRunning = dspRunning;
  in.uiScriptRunning = ui.IsActive();
  in.skinUiScript = app_.SkinNamesUiScript();
  return in;
}

// The popup returns 0 when nothing was chosen. The command runs only after the popup has returned,
// so it may change the skin or the queue that the menu was built from.
void SkinAppMenus::ShowMainMenu(zwin::Point screen) {
  RefreshLook();
  const zwin::Menu menu = BuildMainMenu(SnapshotMainMenu());
  const uint32_t command = presenter_->TrackPopup(MainHwnd(), menu, screen);
  if (command != 0) RunCommand(command);
}

// Owned by the hidden window, so this menu does not depend on there being a main window.
void SkinAppMenus::ShowTrayMenu(zwin::Point screen) {
  RefreshLook();
  const zwin::Menu menu = BuildTrayMenu();
  const uint32_t command = presenter_->TrackPopup(owner_, menu, screen);
  if (command != 0) RunCommand(command);
}

// The listener hears of the command before it takes effect, and also of commands that turn out to
// do nothing.
void SkinAppMenus::RunCommand(uint32_t command) {
  if (commandRouted) commandRouted(command);
  RouteMainCommand(*this, command);
}

// ---- MainCommandTarget

size_t SkinAppMenus::SkinCount() {
  return std::min(app_.ListAvailableSkins().size(), kMenuMaxSkins);
}

// The skins are listed afresh, so an index from an older and longer list is checked again and
// ignored if it is now out of range.
void SkinAppMenus::ApplySkin(size_t index) {
  const std::vector<std::u16string> skins = app_.ListAvailableSkins();
  if (index >= skins.size()) return;
  // The switch keeps the current skin (else the built-in one) when the chosen one fails.
  app_.ApplySkin(skins[index]);
  // Needed even after a failed switch, because the fallback may be the built-in skin with other
  // colours.
  RefreshLook();
}

void SkinAppMenus::PostExit() {
  if (MainSkinWindow* w = app_.MainWindow()) w->PostExit();
}

void SkinAppMenus::InvalidateMain() {
  if (const zwin::WindowHandle w = MainHwnd()) system_.Invalidate(w);
}

void SkinAppMenus::RestoreFromTray() {
  if (const zwin::WindowHandle w = MainHwnd())
    RestoreMainWindow(system_, w, [this] { app_.RestoreSatellitesWithMain(); });
}

// Every icon other than Warning is shown as information.
void SkinAppMenus::ShowMessage(const std::u16string& text, const std::u16string& caption,
                               MessageIcon icon) {
  app_.Dialogs().ShowMessage(
      text, caption,
      icon == MessageIcon::Warning ? MessageBoxIcon::Warning : MessageBoxIcon::Information);
}

// The meaning of argument depends on the command: a queue index for next, a play mode for the mode
// commands, and passed on unread for the playlist commands. The main window is repainted after
// every command, including those handled elsewhere.
void SkinAppMenus::RunOperation(uint32_t command, int64_t argument) {
  switch (command) {
    case kCmdPlay:
      app_.Play();
      break;
    case kCmdPause:
      app_.Pause();
      break;
    case kCmdNext:
      // The routing has moved the queue on already.
      app_.PlayAtIndex(static_cast<int32_t>(argument), 1);
      app_.UpdateSmtc(false);
      break;
    case kCmdModeSequential:
    case kCmdModeRepeatOne:
    case kCmdModeShuffle:
    case kCmdModeRepeatAll:
      // The mode is set before the shuffle order is rebuilt, and the rebuild runs for all four
      // modes, not just for shuffle.
      app_.Queue().mode = static_cast<PlayMode>(argument);
      app_.Queue().RebuildShuffleOrder();
      break;
    case kCmdReloadSkin:
      // The look is read after the reload, since before it the old skin's colours would be picked
      // up.
      app_.HandleAppCommand(command);
      RefreshLook();
      break;
    case kCmdPlayCd:
      app_.PlayCd();
      break;
    case kCmdTrackRip:
      app_.RipCdTracksToFlac(-1);
      break;
    case kCmdPlaylistRename:
    case kCmdPlaylistDelete:
    case kCmdPlaylistCreate:
    case kCmdPlaylistInsert:
    case kCmdPlaylistAddEnd:
    case kCmdPlaylistSaveAs:
    case kCmdPlaylistClear:
    case kCmdPlaylistImportM3u:
    case kCmdPlaylistSaveAsM3u8:
    case kCmdLibraryFind:
    case kCmdLocatePlaying:
      app_.RunPlaylistCommand(command, argument);
      break;
    default:
      // Play/pause, stop and previous are the application's own commands (the accelerators');
      // the dialogs, windows and library operations are served by their own work as it lands.
      app_.HandleAppCommand(command);
      break;
  }
  InvalidateMain();
}

std::u16string SkinAppMenus::FindText() { return app_.Browser().LastFindText(); }

bool SkinAppMenus::FindInLibrary(const std::u16string& text) {
  return app_.Browser().FindInLibrary(text, true);
}

// Gives -1 both when nothing is selected and when the selected row lies past the end of the
// present rows.
int SkinAppMenus::SelectedLeftRow() {
  const LibraryBrowser& b = app_.Browser();
  const int32_t row = b.SelectedRow();
  return row >= 0 && static_cast<size_t>(row) < b.Rows().size() ? row : -1;
}

bool SkinAppMenus::HasPlayer() { return app_.MenuPlayer() != nullptr; }

bool SkinAppMenus::IsPlaying() { return app_.Playback().state == kStatePlaying; }

// This moves the queue itself; it is not a mere look ahead. newIndex is written only when the
// result is true, and RunOperation then plays that index without moving again.
bool SkinAppMenus::QueueNext(size_t* newIndex) {
  PlayQueue& q = app_.Queue();
  if (q.items.empty() || !q.Next()) return false;
  *newIndex = static_cast<size_t>(q.index);
  return true;
}

// The sign is tested first, because a negative index cast to size_t would turn into a huge number.
bool SkinAppMenus::HasCurrentQueueItem() {
  const PlayQueue& q = app_.Queue();
  return q.index >= 0 && static_cast<size_t>(q.index) < q.items.size();
}

std::u16string SkinAppMenus::PlayerLastError() {
  Player* player = app_.MenuPlayer();
  return player ? FailureTextWide(player->LastError()) : std::u16string();
}

// Written straight into the engine's setting; without a player the choice is dropped.
void SkinAppMenus::SetChannelMode(int mode) {
  if (Player* player = app_.MenuPlayer()) player->Engine()->channelMode.store(mode);
}

int SkinAppMenus::OutputBackend() {
  // Native DSD streaming shows while the native output runs; everything else is system output.
  Player* player = app_.MenuPlayer();
  return player && player->OutputDsdMode() == kDsdModeNative ? kBackendNativeDsd : 0;
}

bool SkinAppMenus::OutputExclusive() {
  Player* player = app_.MenuPlayer();
  return player && player->Engine()->exclusiveOutput.load();
}

// False covers both a missing player and a refused change, as it does in the other switching
// methods below.
bool SkinAppMenus::SetExclusive(bool exclusive) {
  Player* player = app_.MenuPlayer();
  return player && player->SetWasapiExclusive(exclusive);
}

bool SkinAppMenus::ReopenOutputAtPosition() {
  Player* player = app_.MenuPlayer();
  return player && player->ReopenOutputAtPosition();
}

bool SkinAppMenus::SwitchToDsdNativeBackend() {
  Player* player = app_.MenuPlayer();
  return player && player->SwitchToDsdNativeBackend();
}

// Output switching goes through the playback controller (and so through the Player's commands).

size_t SkinAppMenus::DspScriptCount() {
  // Each script needs a command number of its own, so the count stops at the width of the range:
  // with room for 20, a folder of 25 counts as 20. The cast is there because std::min needs both
  // arguments to have one type.
  return std::min(app_.DspScripts().size(), static_cast<size_t>(kCmdDspScriptRange.count));
}

size_t SkinAppMenus::UiScriptCount() {
  return std::min(app_.UiScripts().size(), static_cast<size_t>(kCmdUiScriptRange.count));
}

// The folder is listed again: a script gone since the count does nothing.
void SkinAppMenus::LoadDspScript(size_t index) {
  const std::vector<std::u16string> scripts = app_.DspScripts();
  if (index < scripts.size()) app_.LoadLuaScript(scripts[index]);
}

// Lists the folder again and checks the index, just as LoadDspScript does.
void SkinAppMenus::LoadUiScript(size_t index) {
  const std::vector<std::u16string> scripts = app_.UiScripts();
  if (index < scripts.size()) app_.LoadLuaUiScript(scripts[index]);
}

bool SkinAppMenus::SwitchKsDevice(size_t index) {
  SkinPlayback* side = app_.PlaybackSide();
  return side && side->Controller().SwitchKsDevice(index);
}

// Without a playback side the answer is 0, the same value SnapshotMainMenu would otherwise take
// from the controller as its choice.
int SkinAppMenus::OutputChoice() {
  SkinPlayback* side = app_.PlaybackSide();
  return side ? side->Controller().CurrentAudioOutputChoice() : 0;
}

bool SkinAppMenus::SetOutputMode(int mode) {
  SkinPlayback* side = app_.PlaybackSide();
  return side && side->Controller().SetOutputMode(mode);
}

// Only records the value in the engine; the actual switch goes through SetOutputMode and the
// controller.
void SkinAppMenus::SetPlayerOutputModeValue(int value) {
  if (Player* player = app_.MenuPlayer()) player->Engine()->dsdMode.store(value);
}

// The controller turns the player's last error into the message when there is one; otherwise the
// plain failure text is used. Without a player the error is empty.
std::u16string SkinAppMenus::PlayerOutputFailureText() {
  Player* player = app_.MenuPlayer();
  const std::string failure = player ? player->LastError() : std::string();
  SkinPlayback* side = app_.PlaybackSide();
  return side ? side->Controller().BuildOutputFailureText(failure) : FailureTextWide(failure);
}

// The new output is saved and shown before any waiting format error is reported.
void SkinAppMenus::AfterOutputSwitch() {
  app_.SaveSession();
  app_.RefreshPlaybackUi();
  app_.ShowPendingFormatError();
}

void SkinAppMenus::RefreshPlaybackUi() { app_.RefreshPlaybackUi(); }

void SkinAppMenus::DismissLyrics() { app_.DismissLyrics(); }

// ---- SkinApp's menu block

void SkinApp::MenusDeleter::operator()(SkinAppMenus* menus) const { delete menus; }

// The menus are created once and kept, so a repeated call reuses them. The main window gets a
// pointer to a presenter that menus_ owns, and the registered action holds a reference to the
// window system, so both must outlive their users.
void SkinApp::StartMenus(zwin::WindowSystem& system) {
  if (!menus_) menus_.reset(new SkinAppMenus(*this, system));
  menus_->Start();
  if (mainWindow_) mainWindow_->SetMenuPresenter(&menus_->Presenter());
  actions_.Register("window.menu", [this, &system](const ActionContext&) {
    // Below the skin's menu button when it has one, else at the pointer.
    zwin::Point at = system.CursorPos();
    zwin::ScreenRect r;
    const zwin::WindowHandle w = mainWindow_ ? mainWindow_->Hwnd() : 0;
    // The button's rectangle is relative to the window, so the window's corner is added. A window
    // at 100, 50 with a button whose left is 10 and bottom is 30 opens the menu at 110, 80.
    if (w && !mainWindow_->Controls().menu.IsEmpty() && system.GetRect(w, &r)) {
      const RenderRect& button = mainWindow_->Controls().menu;
      at = {r.left + button.left, r.top + button.bottom};
    }
    ShowMainMenu(at);
  });
}

// skinPath_ names a folder only if that skin was really loaded; after a failure it is empty. The
// UI script and the new layout follow in both cases, as the skin in use may have changed either
// way.
void SkinApp::ApplySkinFolder(const std::u16string& path) {
  std::u16string failure;
  if (LoadSkin(path, &failure)) {
    skinPath_ = path;
  } else {
    ShowError(failure);  // the built-in skin is in use again
    skinPath_.clear();
  }
  ApplySkinUiScript();
  // Sent last, so that the layout is made with the new skin and its UI script already in place.
  if (system_ && mainWindow_ && mainWindow_->Hwnd()) {
    system_->Send(mainWindow_->Hwnd(), WM_APP_SKIN_RELAYOUT, 0, 0);
  }
}

void SkinApp::ShowMainMenu(zwin::Point screen) {
  // One road for every main menu: the main window's, which runs the choice as its command.
  if (mainWindow_ && mainWindow_->Hwnd()) {
    mainWindow_->ShowMainMenu(screen, false);
  } else if (menus_) {
    menus_->ShowMainMenu(screen);
  }
}

void SkinApp::FillMainMenuInput(MainMenuInput& input) {
  if (!menus_) return;
  // The snapshot below replaces the whole struct, so the caller's choice about the lyrics items is
  // set aside here and put back afterwards. Without menus the input stays untouched.
  const bool lyricsItems = input.withLyricsItems;
  menus_->RefreshLook();  // the skin may have changed since the last menu (F5)
  input = menus_->SnapshotMainMenu();
  input.withLyricsItems = lyricsItems;
}

void SkinApp::RunMainCommand(uint32_t command) {
  if (menus_) menus_->RunCommand(command);
}

// Null until StartMenus has run. The look is refreshed at each call so that the caller's popup
// matches the present skin; the presenter still belongs to menus_.
zwin::MenuPresenter* SkinApp::PopupMenus() {
  if (!menus_) return nullptr;
  menus_->RefreshLook();
  return &menus_->Presenter();
}
