// The application's skin: choosing it at start, loading it, switching and reloading it, keeping
// each skin's window places in the session, the docking metrics it gives and fitting the windows
// to the monitor's UI factor. UI thread only.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/session/SessionVocabulary.h"
#include "app/session/SessionWiring.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/JsonScan.h"
#include "foundation/Localization.h"
#include "foundation/MulDiv.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "media/NetworkLocations.h"
#include "media/SessionStore.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/WindowSystem.h"
#include "skin/SkinPackageSource.h"
#include "skin/UiScale.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr char16_t kIceSkin[] = u"Ice";
constexpr char16_t kProductCaption[] = u"Zelvo";
// A window side never ends below this many pixels when the windows are rescaled.
constexpr int32_t kMinScaledSide = 80;
// UI factors closer than this are the same factor.
constexpr float kScaleEpsilon = 0.001f;
// UI factors become integers of 1/10000 before windows are rescaled.
constexpr float kScaleSteps = 10000.0f;
constexpr int32_t kBaseDpi = 96;
// The docking group's windows and the visuals whose "--board" gives their frame insets.
constexpr std::string_view kDockVisuals[kDockWindowCount] = {"main.window", "playlist.window",
                                                             "eq.window", "lyrics.window"};
constexpr uint8_t kDockBelow = 1;
constexpr uint8_t kMaxDockSide = 3;
// "playlistResetDockSide" 1..4 (below, above, left, right) as dock sides.
constexpr uint8_t kResetDockSides[] = {1, 0, 2, 3};

int32_t ScaleStepsOf(float scale) {
  return static_cast<int32_t>(std::trunc(scale * kScaleSteps + 0.5f));
}

zwin::WindowSystem* Windows() { return zwin::WindowSystem::Current(); }

// The monitor work area nearest to a rectangle: the one it overlaps most, else the one whose
// centre is closest to the rectangle's centre.
bool NearestWorkArea(const zwin::WindowSystem& system, const zwin::ScreenRect& r,
                     zwin::ScreenRect* out) {
  const std::vector<zwin::MonitorInfo>& monitors = system.Monitors();
  if (monitors.empty()) return false;
  int64_t bestOverlap = -1;
  int64_t bestDistance = 0;
  for (const zwin::MonitorInfo& m : monitors) {
    const int64_t w = std::min(r.right, m.rect.right) - std::max(r.left, m.rect.left);
    const int64_t h = std::min(r.bottom, m.rect.bottom) - std::max(r.top, m.rect.top);
    const int64_t overlap = w > 0 && h > 0 ? w * h : 0;
    const int64_t dx = (int64_t{r.left} + r.right - m.rect.left - m.rect.right) / 2;
    const int64_t dy = (int64_t{r.top} + r.bottom - m.rect.top - m.rect.bottom) / 2;
    const int64_t distance = dx * dx + dy * dy;
    if (overlap > bestOverlap || (overlap == bestOverlap && distance < bestDistance)) {
      bestOverlap = overlap;
      bestDistance = distance;
      *out = m.work;
    }
  }
  return true;
}

// One axis of a rectangle moved into [low, high): clamped, or at low when it does not fit.
int32_t ClampStart(int32_t start, int32_t size, int32_t low, int32_t high) {
  if (size > high - low) return low;
  return std::clamp(start, low, high - size);
}

}  // namespace

// ---- folders and choice

// The session file the skin code reads and writes: the one given to it, else the session work's.
std::u16string SkinApp::SkinSessionPath() const {
  if (!skins_.sessionPath.empty() || !session_) return skins_.sessionPath;
  return session_->store.Path();
}

void SkinApp::SetSkinFolders(SkinFolders folders) {
  skins_.folders = std::move(folders);
  skins_.foldersSet = true;
}

const SkinFolders& SkinApp::Folders() {
  if (!skins_.foldersSet) {
    skins_.folders = DefaultSkinFolders();
    skins_.foldersSet = true;
  }
  return skins_.folders;
}

void SkinApp::SetSkinSettings(const AppSettings& settings) {
  skins_.settings = settings;
  skins_.settingsSet = true;
}

std::u16string SkinApp::BuiltInSkinsFolder() { return ::BuiltInSkinsFolder(); }

std::u16string SkinApp::ResolveSkinPath(std::u16string_view id) {
  return ::ResolveSkinPath(Folders(), id);
}

std::vector<std::u16string> SkinApp::ListAvailableSkins() {
  return ::ListAvailableSkins(Folders());
}

std::u16string SkinApp::ChooseStartupSkin() {
  const std::vector<std::u16string> available = ListAvailableSkins();
  const auto find = [&](std::u16string_view name) {
    const auto it = std::find_if(available.begin(), available.end(),
                                 [&](const std::u16string& a) { return EqualsNoCase(a, name); });
    return it == available.end() ? std::u16string() : *it;
  };
  SessionStore store(SkinSessionPath());
  auto read = std::make_unique<SessionFileRead>(ReadSessionFile(store));
  SessionState& session = read->state;
  const bool loaded = read->loaded;
  std::u16string choice;
  std::u16string missing;  // the session's skin when it is not available
  if (loaded && !session.skinId.empty()) {
    const std::u16string wanted = Utf8ToWide(session.skinId);
    choice = find(wanted);
    if (choice.empty()) missing = wanted;
  }
  bool fallback = false;
  if (choice.empty()) {
    choice = find(kIceSkin);
    if (choice.empty() && !available.empty()) choice = available.front();
    fallback = true;
  }
  skins_.skinId = choice;
  // A session file that is there but damaged (unloadable or not a well-formed object) is the
  // session work's to keep aside; it is never written over here.
  const bool damaged = read->present && (!loaded || !read->wellFormed);
  if (!choice.empty() && !damaged && (fallback || !missing.empty())) {
    if (!loaded) session = SessionState{};
    const std::string choiceKey = WideToUtf8(choice);
    if (!missing.empty()) {
      const auto stored = session.skinLayouts.find(choiceKey);
      const SkinWindowLayout layout =
          stored == session.skinLayouts.end() ? SkinWindowLayout{} : stored->second;
      layout.ApplyTo(session);
      std::erase_if(session.skinLayouts, [&](const auto& entry) {
        return EqualsNoCase(Utf8ToWide(entry.first), missing);
      });
    }
    session.skinId = choiceKey;
    // The chosen skin's entry is written now, so the store never takes the removed entries back
    // from the old file.
    session.skinLayouts[choiceKey].CaptureFrom(session);
    store.Save(session);
  } else if (!session_ || !session_->restored) {
    // The record as the file holds it serves the restore, while the file stays unchanged.
    startupSessionRead_ = std::move(read);
  }
  return ResolveSkinPath(choice.empty() ? std::u16string_view(kBuiltInSkin) : choice);
}

// ---- loading

bool SkinApp::LoadSkin(const std::u16string& path) {
  if (!skin_.Load(path)) {
    skins_.loadedPath.clear();
    return false;
  }
  skins_.loadedPath = path;
  skins_.dock.snapping = SkinSettings().windowSnap;
  RefreshDockMetrics();
  return true;
}

namespace {

// A skin's load failure (a packed failure or plain text) in the interface language's words.
std::u16string SkinReasonWords(const std::u16string& reason) {
  return FailureTextWide(WideToUtf8(reason));
}

}  // namespace

bool SkinApp::LoadSkin(const std::u16string& path, std::u16string* failure) {
  // No path: the skin chosen from the session. A path given by hand keeps the id of the listed
  // skin it names, else it has none (a reload then loads the path again).
  const std::u16string chosen = path.empty() ? ChooseStartupSkin() : path;
  if (!path.empty()) {
    std::u16string id = zfs::LastComponent(path);
    if (IsZipPath(id)) id.resize(id.size() - 4);
    skins_.skinId = !id.empty() && ResolveSkinPath(id) == path ? id : std::u16string();
  }
  if (LoadSkin(chosen) && skin_.package.loaded) {
    ApplySkinFontOverrides();
    return true;
  }
  if (failure) {
    const std::u16string named = chosen.empty() ? path : chosen;
    const std::u16string reason = skin_.loadError.empty()
                                      ? LocalizeFormat1("msg.skin_not_stylesheet", named)
                                      : SkinReasonWords(skin_.loadError);
    *failure = named + u": " + reason;
  }
  LoadBuiltInSkinAsLastResort();
  return false;
}

bool SkinApp::LoadBuiltInSkinAsLastResort() {
  if (!LoadSkin(zfs::JoinPath(Folders().builtIn, kBuiltInSkin))) return false;
  skins_.skinId = kBuiltInSkin;
  ApplySkinFontOverrides();
  return true;
}

const AppSettings& SkinApp::SkinSettings() {
  return skins_.settingsSet ? skins_.settings : settings_;
}

void SkinApp::ApplySkinFontOverrides() { skin_.ApplyFontOverrides(SkinSettings(), skins_.skinId); }

// ---- switching and reloading

void SkinApp::ShowSkinMessage(const std::u16string& text, const std::u16string& caption,
                              bool error) {
  skins_.lastMessage = {text, caption, error};
  if (skins_.showMessage) {
    skins_.showMessage(skins_.lastMessage);
  } else {
    dialogs_->ShowMessage(text, caption,
                          error ? MessageBoxIcon::Error : MessageBoxIcon::Information);
  }
}

void SkinApp::CaptureSkinLayout(SessionState& session) {
  session.skinId = WideToUtf8(skins_.skinId);
  zwin::ScreenRect r;
  if (zwin::WindowSystem* system = Windows();
      system && mainWindow_ && mainWindow_->Hwnd() && system->GetRect(mainWindow_->Hwnd(), &r)) {
    session.hasWindow = true;
    session.windowLeft = r.left;
    session.windowTop = r.top;
    session.windowRight = r.right;
    session.windowBottom = r.bottom;
  }
  if (skins_.layoutScale > 0) session.layoutResolutionScale = skins_.layoutScale;
  skin_.CaptureSessionLayout(session);
  session.skinLayouts[session.skinId].CaptureFrom(session);
}

void SkinApp::SaveSkinLayout() {
  if (skins_.skinId.empty()) return;
  FlushSessionWrites();  // the file read here is the newest record
  SessionStore store(SkinSessionPath());
  SessionState session;
  store.Load(session);
  CaptureSkinLayout(session);
  store.Save(session);
}

bool SkinApp::ApplySkin(const std::u16string& name) {
  if (name.empty()) return false;
  if (name == skins_.skinId && skin_.package.loaded) return true;
  const std::vector<std::u16string> available = ListAvailableSkins();
  if (std::none_of(available.begin(), available.end(),
                   [&](const std::u16string& a) { return EqualsNoCase(a, name); }))
    return false;

  const std::u16string previous = skins_.skinId;
  const std::u16string previousPath = skins_.loadedPath;
  // The old skin's place is kept under its id; it is written only once the switch succeeded, so a
  // failed switch leaves the session file as it was.
  FlushSessionWrites();
  SessionStore store(SkinSessionPath());
  SessionState session;
  store.Load(session);
  if (!previous.empty()) CaptureSkinLayout(session);

  if (!LoadSkin(ResolveSkinPath(name))) {
    const std::u16string reason = SkinReasonWords(skin_.loadError);
    bool restored = false;
    if (!previous.empty() || !previousPath.empty()) {
      const std::u16string back = previous.empty() ? previousPath : ResolveSkinPath(previous);
      restored = LoadSkin(back);
      if (restored) ApplySkinFontOverrides();
    }
    // The previous skin is gone as well: the built-in one, never no skin at all.
    if (!restored) restored = LoadBuiltInSkinAsLastResort();
    if (restored) {
      RelayoutAfterSkinChange(false);
      ApplySkinUiScript();
    }
    if (skins_.stressTest) {
      RuntimeLog::Instance().Printf("StressTest: ApplySkin(%s) failed", WideToUtf8(name).c_str());
    } else {
      std::u16string text = Localize("msg.skin_switch_fail");
      if (!reason.empty()) text += u"\n" + reason;
      ShowSkinMessage(text, kProductCaption, true);
    }
    return false;
  }

  skins_.skinId = name;
  ApplySkinFontOverrides();
  bool savedLayout = false;
  SkinWindowLayout layout;
  if (const auto it = session.skinLayouts.find(WideToUtf8(name)); it != session.skinLayouts.end()) {
    layout = it->second;
    savedLayout = true;
  }
  if (mainWindow_) mainWindow_->SetSizeFlags(false, false);
  RelayoutAfterSkinChange(!savedLayout);
  if (savedLayout) {
    skin_.RestoreSessionLayout(layout);
    zwin::WindowSystem* system = Windows();
    if (system && mainWindow_ && mainWindow_->Hwnd() && layout.hasWindow &&
        layout.windowRight > layout.windowLeft && layout.windowBottom > layout.windowTop) {
      mainWindow_->SetSizeFlags(true, false);
      system->SetRect(mainWindow_->Hwnd(), {layout.windowLeft, layout.windowTop, layout.windowRight,
                                            layout.windowBottom});
      mainWindow_->UpdateClientSize();
      mainWindow_->LayoutRoles();
      system->Invalidate(mainWindow_->Hwnd());
    }
    // The satellites took the new skin's sizes where they were: none reaches past the screen.
    FitSatellitesOnWorkArea();
  }
  if (zwin::WindowSystem* system = Windows(); system && mainWindow_ && mainWindow_->Hwnd())
    skins_.layoutScale = MonitorUiScale(system->MonitorOfWindow(mainWindow_->Hwnd()));
  ApplySkinUiScript();
  CaptureSkinLayout(session);
  store.Save(session);
  // The session work saves later from the record it read at start: it keeps these places too.
  if (session_) {
    session.skinLayouts[session.skinId].ApplyTo(session_->loaded);
    session_->loaded.skinLayouts = session.skinLayouts;
  }
  return true;
}

bool SkinApp::ReloadSkin() {
  const std::u16string path =
      skins_.skinId.empty() ? skins_.loadedPath : ResolveSkinPath(skins_.skinId);
  if (path.empty()) {
    ShowSkinMessage(Localize("msg.no_skin_loaded"), Localize("msg.reload_skin"), false);
    return false;
  }
  // The skin on disk is tried aside first: when it no longer loads, the loaded skin stays and the
  // windows keep painting it.
  {
    SkinSet trial;
    const bool loads = trial.LoadAside(path) && (trial.package.loaded || !skin_.package.loaded);
    const std::u16string reason = SkinReasonWords(trial.loadError);
    trial.Release();
    if (!loads) {
      ShowSkinMessage(reason.empty() ? std::u16string(Localize("msg.reload_skin_fail")) : reason,
                      Localize("msg.reload_skin"), true);
      return false;
    }
  }
  if (!LoadSkin(path)) {
    const std::u16string reason = SkinReasonWords(skin_.loadError);
    if (LoadBuiltInSkinAsLastResort()) {
      RelayoutAfterSkinChange(true);
      ApplySkinUiScript();
    }
    ShowSkinMessage(reason.empty() ? std::u16string(Localize("msg.reload_skin_fail")) : reason,
                    Localize("msg.reload_skin"), true);
    return false;
  }
  ApplySkinFontOverrides();
  if (mainWindow_) mainWindow_->SetSizeFlags(false, false);
  RelayoutAfterSkinChange(true);
  ApplySkinUiScript();
  std::fprintf(stderr, "zelvo: %s\n",
               LocalizeTerminal("console.skin_reloaded", {PathToBytes(path)}).c_str());
  if (zwin::WindowSystem* system = Windows(); system && mainWindow_ && mainWindow_->Hwnd()) {
    system->Invalidate(mainWindow_->Hwnd());
    skins_.layoutScale = MonitorUiScale(system->MonitorOfWindow(mainWindow_->Hwnd()));
  }
  return true;
}

void SkinApp::RelayoutAfterSkinChange(bool resetDocking) {
  RefreshCoverArt();  // the new skin may show covers elsewhere, or none
  zwin::WindowSystem* system = Windows();
  if (!system || !mainWindow_ || !mainWindow_->Hwnd()) return;
  system->Send(mainWindow_->Hwnd(), WM_APP_SKIN_RELAYOUT, 0, 0);
  RefreshDockMetrics();
  if (skins_.hooks.relayoutSatellites) skins_.hooks.relayoutSatellites(resetDocking);
}

// ---- docking metrics

DockInsets SkinApp::ScaledBoardInsets(std::string_view visualId) {
  const SkinRoleVisual* v = skin_.package.loaded ? skin_.package.FindVisual(visualId) : nullptr;
  if (!v) return {};
  const zwin::MonitorGeometry& geometry = zwin::MonitorGeometry::Instance();
  const zwin::MonitorHandle monitor = mainWindow_ && mainWindow_->Hwnd()
                                          ? geometry.MonitorOfWindow(mainWindow_->Hwnd())
                                          : geometry.PrimaryMonitor();
  const int32_t n = std::max<int32_t>(
      1, static_cast<int32_t>(std::lround(MonitorUiScale(monitor) * static_cast<float>(kBaseDpi))));
  // "--board" holds top, right, bottom, left.
  return {MulDiv(v->board[3], n, kBaseDpi), MulDiv(v->board[0], n, kBaseDpi),
          MulDiv(v->board[1], n, kBaseDpi), MulDiv(v->board[2], n, kBaseDpi)};
}

void SkinApp::RefreshDockMetrics() {
  for (int i = 0; i < kDockWindowCount; ++i)
    skins_.dock.insets[i] = ScaledBoardInsets(kDockVisuals[i]);
  uint8_t side = kDockBelow;
  if (skin_.package.loaded) {
    if (const SkinRoleVisual* v = skin_.package.FindVisual(kDockVisuals[1]))
      side = v->dockSide > kMaxDockSide ? kDockBelow : v->dockSide;
  }
  const int32_t reset = SkinSettings().playlistResetDockSide;
  if (reset >= 1 && reset <= static_cast<int32_t>(std::size(kResetDockSides)))
    side = kResetDockSides[reset - 1];
  skins_.dock.dockSide = side;
  if (skins_.hooks.dockMetricsChanged) skins_.hooks.dockMetricsChanged(skins_.dock);
}

// ---- fitting to the monitor

void SkinApp::ApplyLayoutScale(float oldScale, float newScale, const zwin::ScreenRect* target) {
  if (oldScale < kScaleEpsilon || std::fabs(oldScale - newScale) < kScaleEpsilon) return;
  const int32_t o = ScaleStepsOf(oldScale);
  const int32_t n = ScaleStepsOf(newScale);
  if (o <= 0 || o == n) return;
  zwin::WindowSystem* system = Windows();
  const zwin::WindowHandle main = mainWindow_ ? mainWindow_->Hwnd() : 0;
  zwin::ScreenRect current;
  const bool hasMain = system && main && system->GetPlacedRect(main, &current);
  zwin::ScreenRect placed;
  if (hasMain) {
    const int32_t left = target ? target->left : current.left;
    const int32_t top = target ? target->top : current.top;
    const int32_t width =
        std::max(kMinScaledSide, MulDiv(std::max(1, current.right - current.left), n, o));
    const int32_t height =
        std::max(kMinScaledSide, MulDiv(std::max(1, current.bottom - current.top), n, o));
    placed = {left, top, left + width, top + height};
    zwin::ScreenRect work;
    if (target && NearestWorkArea(*system, *target, &work)) {
      placed.left = ClampStart(placed.left, width, work.left, work.right);
      placed.top = ClampStart(placed.top, height, work.top, work.bottom);
      placed.right = placed.left + width;
      placed.bottom = placed.top + height;
    }
  }
  skin_.ApplyLayoutScale(oldScale, newScale);
  skins_.layoutScale = newScale;
  if (hasMain) {
    skins_.groupMove = true;
    system->SetRect(main, placed);
    skins_.groupMove = false;
  }
  RefreshDockMetrics();
  if (hasMain) {
    mainWindow_->SetSizeFlags(true, mainWindow_->Maximised());
    mainWindow_->UpdateClientSize();
    mainWindow_->LayoutRoles();
    system->Invalidate(main);
  }
}

void SkinApp::RestoreLayoutScale(float savedScale) {
  zwin::WindowSystem* system = Windows();
  if (!system || !mainWindow_ || !system->IsWindow(mainWindow_->Hwnd())) return;
  const float factor = MonitorUiScale(system->MonitorOfWindow(mainWindow_->Hwnd()));
  if (savedScale >= kScaleEpsilon && std::fabs(factor - savedScale) >= kScaleEpsilon)
    ApplyLayoutScale(savedScale, factor, nullptr);
  skins_.layoutScale = factor;
}

void SkinApp::RefitToMonitor(zwin::WindowHandle window) {
  zwin::WindowSystem* system = Windows();
  if (!window && mainWindow_) window = mainWindow_->Hwnd();
  if (!system || !window || !system->IsWindow(window) || skins_.skinId.empty() ||
      !skin_.package.loaded || skins_.startupInProgress)
    return;
  const float factor = MonitorUiScale(system->MonitorOfWindow(window));
  if (skins_.layoutScale < 0) {
    skins_.layoutScale = factor;
  } else if (std::fabs(factor - skins_.layoutScale) >= kScaleEpsilon) {
    const float old = skins_.layoutScale;
    skins_.layoutScale = factor;
    ApplyLayoutScale(old, factor, nullptr);
  }
}

// ---- what the loaded skin offers

bool SkinApp::HasEqSkinWindow() {
  if (skin_.package.loaded) {
    const SkinRoleVisual* v = skin_.package.FindVisual("eq.window");
    return v && v->eqEnabled;
  }
  if (skin_.photo.HasMainBackground())
    return skin_.photo.eqBackground.width > 0 && skin_.photo.eqBackground.height > 0;
  if (skin_.atlas.image.width > 0 && skin_.atlas.image.height > 0)
    return skin_.atlas.FindFrameExact("eq/bg").Usable();
  return false;
}

bool SkinApp::IsLyricsEmbeddedInMain() {
  if (!skin_.package.loaded) return false;
  constexpr uint8_t kEmbedded = 1;
  constexpr uint8_t kWindow = 2;
  if (skin_.package.lyricsLayout == kEmbedded) return true;
  if (skin_.package.lyricsLayout == kWindow) return false;
  return skin_.package.FindVisual("main.lyrics") != nullptr;
}

bool SkinApp::HasSeparateLyricsWindow() {
  return skin_.package.loaded && !IsLyricsEmbeddedInMain() &&
         skin_.package.FindVisual("lyrics.window") != nullptr;
}

bool SkinApp::CanShowLyrics() {
  if (MediaSource::IsNetworkStream(queue_.CurrentItem())) return false;
  if (player_ && player_->Engine()->open.load() &&
      MediaSource::IsNetworkStream(player_->CurrentPath()))
    return false;
  if (IsLyricsEmbeddedInMain() || HasSeparateLyricsWindow()) return true;
  if (!skin_.package.loaded) return false;
  const SkinRoleVisual* track = skin_.package.FindVisual("main.track");
  return track && track->lyrics;
}
