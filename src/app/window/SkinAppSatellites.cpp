// SkinApp's satellite windows: the playlist, equalizer and lyrics windows made on first use,
// the main window's toggles and the equalizer's skin actions, the main window's drags moving
// the docked group, and the desktop capture of `--screenshot … --show`.
#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "app/console/ConsoleError.h"
#include "app/session/SessionWindowPlaces.h"
#include "app/session/SessionWiring.h"
#include "app/window/PaneHost.h"
#include "app/window/SatelliteSizing.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/EqDialog.h"
#include "engine/Equalizer.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/SessionSkinLayout.h"
#include "foundation/StandbyThread.h"
#include "foundation/ThreadPool.h"
#include "lib/ffmpeg/FFmpegLoad.h"
#include "lib/png/PngWrite.h"
#include "lib/text/TerminalText.h"
#include "metadata/ArtistCatalog.h"
#include "platform/sys/System.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "skin/UiScale.h"
#include "skin/WindowLayoutState.h"
#include "windows/DockMonitor.h"
#include "windows/EqWindow.h"
#include "windows/LibraryViewMode.h"
#include "windows/LyricsWindow.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

// How long --show waits for every shown satellite's first frame (real time).
constexpr int64_t kFirstFrameWaitMs = 30000;
constexpr float kGainRangeDb = EqWindow::kGainRangeDb;

// The playlist's dock side and the main window's frame insets (the satellites' come from their
// windows).
void ApplyDockGeometry(DockGroup& dock, const SkinDockMetrics& metrics) {
  dock.SetDockSide(metrics.dockSide);
  dock.SetFrameInsets(DockGroup::kMainInsets, metrics.insets[DockGroup::kMainInsets]);
}

const char* const kToggleActions[] = {"window.toggle_playlist", "window.toggle_eq",
                                      "window.toggle_lyrics"};

// The equalizer dialog on the Player's equalizer and crossfeed; changes are saved to the session.
class PlayerEqDialogHost final : public EqDialogHost {
 public:
  PlayerEqDialogHost(SkinApp& app, Player::Impl& engine) : app_(app), engine_(engine) {}
  Equalizer& Eq() override { return engine_.equalizer; }
  Crossfeed& CrossfeedStage() override { return engine_.crossfeed; }
  void SaveSession() override { app_.SaveSession(); }

 private:
  SkinApp& app_;
  Player::Impl& engine_;
};

}  // namespace

// The application as the satellites see it, and the owner of the windows.
class SkinAppSatellites final : public SatelliteHost {
 public:
  SkinAppSatellites(SkinApp& app, zwin::WindowSystem& system)
      : app_(app), windows_(system, *this) {}

  SkinSet* Skin() override { return app_.Skin(); }
  MainWindowPlayback Playback() override { return app_.Playback(); }
  void OnTrackDisplaysReady() override { app_.OnTrackDisplaysReady(); }
  void OnListCoverMessage(zwin::WindowHandle window, uint32_t message) override {
    app_.OnListCoverMessage(window, message);
  }
  bool DispatchAction(const ActionContext& context) override {
    return app_.DispatchAction(context);
  }
  bool IsActionChecked(std::string_view action) override {
    return app_.IsActionChecked(std::string(action));
  }
  const LyricsSnapshotSource* Lyrics() override { return app_.LyricsSource(); }
  double LyricsOffsetSeconds() override { return app_.LyricsOffsetSeconds(); }
  void AdjustLyricsOffset(double seconds) override { app_.AdjustLyricsOffset(seconds); }
  Equalizer* Eq() override { return app_.player_ ? &app_.player_->Engine()->equalizer : nullptr; }
  // While the start-up defers them, satellites are meant to be shown but stay hidden.
  bool StartingUp() override { return app_.deferSatelliteShow_; }
  void RaiseAppWindow(zwin::WindowHandle window) override { app_.RaiseAppWindow(window); }
  bool Seek(double seconds) override { return app_.Seek(seconds); }
  void SaveSession() override { app_.SaveSession(); }

  SatelliteWindows& Windows() { return windows_; }

  // A satellite's last known state, kept when its window goes (the main window's destroy takes
  // the satellites before the session is saved).
  struct Place {
    bool known = false;
    bool visible = false;
    bool has = false;
    zwin::ScreenRect rect;
  };
  std::array<Place, SatelliteWindows::kCount> places;
  bool playlistDockedKnown = false;
  bool playlistDocked = false;

 private:
  SkinApp& app_;
  SatelliteWindows windows_;
};

void SkinApp::SatellitesDeleter::operator()(SkinAppSatellites* p) const { delete p; }

std::array<zwin::WindowHandle, 3> SkinApp::SatelliteWindowHandles() const {
  if (!satellites_) return {};
  const std::array<zwin::WindowHandle, 4> h = satellites_->Windows().Handles();
  return {h[1], h[2], h[3]};
}

void SkinApp::LoadDecoderLibrariesAhead() {
  if (decoderLibrariesAsked_) return;
  decoderLibrariesAsked_ = true;
  // The intake's thread stands before the load starts: made during it, it would wait for it.
  if (!intakeThread_)
    intakeThread_ = std::make_unique<StandbyThread>(StandbyThread::Priority::Background);
  std::function<void()> load = services_.loadDecoderLibraries;
  if (!load) load = [] { zff::Load(); };
  ThreadPool::Instance().Submit("load FFmpeg", std::move(load));
}

void SkinApp::LoadArtistCatalogAhead() {
  if (artistCatalogAsked_) return;
  artistCatalogAsked_ = true;
  const ArtistCatalog* catalogue = &ArtistCatalog::Instance();
  ThreadPool::Instance().Submit("load artist catalogue",
                                [catalogue] { catalogue->EnsureLoaded(); });
}

void SkinApp::WaitForDecoderLibraries() {
  constexpr int kLoadWaitMs = 5000;
  const std::function<bool()> loaded = services_.decoderLibrariesLoaded
                                           ? services_.decoderLibrariesLoaded
                                           : [] { return zff::Loaded(); };
  if (!decoderLibrariesAsked_ || !system_ || loaded()) return;
  // A close asked for meanwhile is not kept waiting for the load (the track is not started).
  system_->PumpUntil([&] { return loaded() || IntakeClosing(); }, kLoadWaitMs);
}

void SkinApp::TrimHeapIfSettled() {
  constexpr int kSettleTrimGapBeats = 10;
  if (settleTrimsDue_ == 0 || (session_ && !session_->WritesIdle())) return;
  if (settleTrimWait_ > 0) {
    --settleTrimWait_;
    return;
  }
  --settleTrimsDue_;
  settleTrimWait_ = kSettleTrimGapBeats;
  ThreadPool::Instance().Submit("heap trim", [] { zsys::ReleaseFreeHeap(); });
  // What the intake's thread freed of a huge batch sits at the top of its own heap, which only
  // that thread can give back (a batch it is still reading gives its own back when it settles).
  if (intakeThread_) intakeThread_->Start([] { zsys::ReleaseThreadHeapTop(); });
}

void SkinApp::TrimHeapOnceStarted() {
  const auto started = [this] {
    SatelliteWindows* windows = Satellites();
    for (int i = 0; windows && i < SatelliteWindows::kCount; ++i) {
      if (windows->Shown(i) && windows->Window(i)->FramesPresented() == 0) return false;
    }
    return true;
  };
  const auto trim = [this] {
    heapTrimmed_ = true;
    ThreadPool::Instance().Submit("heap trim", [] { zsys::ReleaseFreeHeap(); });
  };
  SatelliteWindows* windows = Satellites();
  if (!windows || started()) {
    trim();
    return;
  }
  windows->SetFramePresented([this, started, trim](int) {
    if (!heapTrimmed_ && started()) trim();
  });
}

SatelliteWindows* SkinApp::Satellites() {
  if (!satellites_) {
    zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
    if (!system || !mainWindow_ || !mainWindow_->Hwnd()) return nullptr;
    satellites_.reset(new SkinAppSatellites(*this, *system));
    SatelliteWindows& windows = satellites_->Windows();
    windows.SetMainWindow(mainWindow_->Hwnd());
    // The presets menu and the lyrics window's context menu (the main menu) go through the
    // application's menu presenter.
    windows.SetMenuPresenter(PopupMenus());
    windows.Lyrics().SetContextMenu([this](zwin::Point screen) { ShowMainMenu(screen); });
    if (skins_.hooks.dockMetricsChanged) skins_.hooks.dockMetricsChanged(skins_.dock);
    WirePlaylistPanes(windows);
    SkinAppSatellites* owner = satellites_.get();
    for (int i = 0; i < SatelliteWindows::kCount; ++i) {
      windows.Window(i)->SetBeforeDestroy([owner, i](SatelliteWindow& window) {
        SkinAppSatellites::Place& place = owner->places[static_cast<size_t>(i)];
        SatelliteWindows& group = owner->Windows();
        place.known = true;
        place.visible = window.Visible();
        bool present = false;
        place.has =
            TryGetWindowRect(group.System(), window.Hwnd(), &present, &place.rect) && present;
        if (i == DockGroup::kPlaylist) {
          const std::array<zwin::WindowHandle, 4> h = group.Handles();
          if (h[0] && !group.Dock().AnyDragActive()) group.Dock().Capture(h[0], h[1], h[2], h[3]);
          owner->playlistDockedKnown = true;
          owner->playlistDocked = group.Dock().Satellite(DockGroup::kPlaylist).docked;
        }
      });
    }
  }
  return &satellites_->Windows();
}

void SkinApp::ShutdownSatellites() { satellites_.reset(); }

// The list keys act on the panes wherever they live: the main window, its satellites (playlist,
// equalizer, lyrics) and the equalizer dialog.
bool SkinApp::IsAppKeyWindow(zwin::WindowHandle focus) const {
  if (focus == 0) return false;
  if (mainWindow_ && focus == mainWindow_->Hwnd()) return true;
  const zwin::WindowHandle eqDialog = dialogs_->EqDialogWindow();
  if (eqDialog != 0 && focus == eqDialog) return true;
  if (!satellites_) return false;
  const std::array<zwin::WindowHandle, 4> windows = satellites_->Windows().Handles();
  return std::find(windows.begin(), windows.end(), focus) != windows.end();
}

bool SkinApp::PlaylistDropAllowed(int32_t viewMode, PlaylistSource source) {
  return viewMode == kViewPlaylists && source != PlaylistSource::Cd &&
         source != PlaylistSource::Zip && source != PlaylistSource::Url;
}

void SkinApp::WirePlaylistPanes(SatelliteWindows& windows) {
  if (!panes_) return;
  PaneHost* host = panes_.get();
  PlaylistWindow* playlist = &windows.Playlist();
  // The panes live in the playlist window while the skin does not embed them in the main one.
  const auto hosted = [this, host, playlist] {
    if (!skin_.package.loaded || skin_.package.embeddedPanes || !playlist->Hwnd()) return false;
    host->AttachWindow(playlist->Hwnd(), "playlist");
    return true;
  };
  const auto ours = [host, playlist] {
    return playlist->Hwnd() && host->View().Window() == playlist->Hwnd();
  };
  const RectMapFn map = [playlist](const SkinRoleVisual& v) { return playlist->MapRoleRect(v); };
  playlist->SetPanePainter([this, host, hosted, map](WindowRenderScene& scene) {
    if (hosted()) host->Paint(scene, skin_.runtime, map);
  });
  playlist->SetPaneMouse([this, host, hosted, map, playlist](const zwin::MouseEvent& e) {
    if (!hosted()) return false;
    bool taken = false;
    {
      const ScopedLayoutPass pass(skin_.layout);
      taken = host->View().OnMouse(e, skin_.runtime, map);
    }
    // Row, scroll-bar and split drags present at once.
    playlist->SetPaneDragging(host->View().Main().Pressing());
    return taken;
  });
  playlist->SetPaneKey([this, host, hosted, map](const zwin::KeyEvent& e) {
    if (!hosted()) return false;
    if (e.down && e.virtualKey == zwin::kVkDelete) {
      HandleDeleteKey();
      return true;
    }
    const ScopedLayoutPass pass(skin_.layout);
    return host->View().OnKey(e, skin_.runtime, map);
  });
  playlist->SetPaneText([this, hosted](const zwin::TextInputEvent& e) {
    return hosted() && HandleLibraryTypeAhead(e.text, system_ ? system_->ModifierState() : 0);
  });
  playlist->SetPaneTimer([host, ours](uint64_t id) { return ours() && host->View().OnTimer(id); });
  playlist->SetPaneOver([this, host, ours, map](zwin::Point client) {
    if (!ours()) return false;
    const ScopedLayoutPass pass(skin_.layout);
    return host->View().IsOverPanes(client.x, client.y, skin_.runtime, map);
  });
  playlist->SetPaneShown([host, hosted] {
    if (hosted()) host->Browser().OnLibraryPaneShown();
  });
  playlist->SetPaneGone([host, ours](bool destroyed) {
    if (!ours()) return;
    if (destroyed) {
      host->View().Detach();
    } else {
      host->View().Cancel();
    }
  });
  // Files dropped on the window join the shown list.
  playlist->SetPaneDrop([this, hosted](const zwin::DropEvent& drop) {
    if (hosted()) IntakeListDrop(drop.paths, false);
  });
}

bool SkinApp::HandleSatelliteCommand(uint32_t command) {
  const int index = command == kCmdPlaylistWindow ? DockGroup::kPlaylist
                    : command == kCmdEqualizer    ? DockGroup::kEqualizer
                                                  : DockGroup::kLyrics;
  ActionContext context;
  context.action = kToggleActions[index];
  return actions_.Dispatch(context);
}

void SkinApp::SatellitesSkinChanged() {
  if (!satellites_) return;
  satellites_->Windows().OnSkinChanged();
  ApplySatelliteOwnership();
}

void SkinApp::FitSatellitesOnWorkArea() {
  if (satellites_) satellites_->Windows().FitGroupOnWorkArea();
}

bool SkinApp::OnMainWindowDragged(int32_t left, int32_t top) {
  if (!satellites_) return false;
  satellites_->Windows().MoveMain(left, top);
  return true;
}

void SkinApp::OnMainWindowResized() {
  if (!satellites_) return;
  satellites_->Windows().OnMainResized();
  LayoutSatelliteWindows();
}

void SkinApp::OnLyricsReady() {
  if (satellites_ && satellites_->Windows().Shown(DockGroup::kLyrics))
    satellites_->Windows().Lyrics().OnLyricsChanged();
}

bool SkinApp::SessionHasWindowPlaces() const {
  if (!session_ || !session_->loadedOk) return false;
  const SessionState& stored = session_->loaded;
  return stored.hasWindow || stored.hasPlaylistWindow || stored.hasEqWindow ||
         stored.hasLyricsWindow;
}

std::array<bool, 3> SkinApp::ArrangeDefaultGroup() {
  static_assert(SatelliteWindows::kCount == 3);
  std::array<bool, SatelliteWindows::kCount> planned{};
  SatelliteWindows* windows = Satellites();
  if (!windows) return planned;
  for (int i = 0; i < SatelliteWindows::kCount; ++i)
    planned[static_cast<size_t>(i)] = windows->Ensure(i);
  const std::array<zwin::WindowHandle, 4> h = windows->Handles();
  if (!h[0]) return {};
  windows->Dock().ResetLayout(h[0], h[1], h[2], h[3]);
  // The arrangement around a centred main window may reach past the screen's edges.
  windows->FitGroupOnWorkArea(&planned);
  return planned;
}

void SkinApp::RestoreSatellites() {
  // The start-up ends here: what was asked for meanwhile shows now.
  SetDeferSatelliteShow(false);
  SatelliteWindows* windows = Satellites();
  if (!windows || !session_) return;
  const SessionState& stored = session_->loaded;
  const bool anyPlace = SessionHasWindowPlaces();
  // Without stored places: the default arrangement (made before the windows show, so each
  // appears at its place), every window of the skin that fits shown.
  const std::array<bool, SatelliteWindows::kCount> shown =
      anyPlace ? std::array<bool, SatelliteWindows::kCount>{stored.playlistVisible,
                                                            stored.eqVisible, stored.lyricsVisible}
               : ArrangeDefaultGroup();
  const std::array<bool, SatelliteWindows::kCount> hasPlace = {anyPlace && stored.hasPlaylistWindow,
                                                               anyPlace && stored.hasEqWindow,
                                                               anyPlace && stored.hasLyricsWindow};
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    if (shown[static_cast<size_t>(i)]) {
      windows->Show(i, true);
      // Meant to be shown from now on (a minimised main window brings it back).
      satelliteVisible_[static_cast<size_t>(i)] = windows->Window(i)->Hwnd() != 0;
    } else if (hasPlace[static_cast<size_t>(i)]) {
      // Made hidden at its stored place, where it shows when asked for.
      windows->Ensure(i);
    }
  }
  const std::array<zwin::WindowHandle, 4> h = windows->Handles();
  DockGroup& dock = windows->Dock();
  if (!h[0]) return;
  if (anyPlace) {
    // Where the program put the main window (the session's place), not where a window manager
    // may have placed it as it mapped it: the docking is the program's own.
    zwin::ScreenRect main;
    windows->System().GetPlacedRect(h[0], &main);
    const auto rect = [](bool has, int32_t l, int32_t t, int32_t r, int32_t b) {
      return has ? zwin::ScreenRect{l, t, r, b} : zwin::ScreenRect{};
    };
    const std::array<zwin::ScreenRect, 4> places = {
        main,
        rect(stored.hasPlaylistWindow, stored.playlistLeft, stored.playlistTop,
             stored.playlistRight, stored.playlistBottom),
        rect(stored.hasEqWindow, stored.eqLeft, stored.eqTop, stored.eqRight, stored.eqBottom),
        rect(stored.hasLyricsWindow, stored.lyricsLeft, stored.lyricsTop, stored.lyricsRight,
             stored.lyricsBottom)};
    // A satellite without a stored place keeps the place it was made at.
    std::array<zwin::WindowHandle, 4> placed = h;
    for (size_t i = 1; i < placed.size(); ++i) {
      if (places[i].right <= places[i].left) placed[i] = 0;
    }
    dock.RestoreLayout(placed[0], placed[1], placed[2], placed[3], places);
    // A stored corner on no monitor (the screens changed, or an older run left a window past the
    // edge): the shown windows come onto the work area as at a first start, a hidden one onto the
    // nearest monitor.
    const std::vector<zwin::MonitorInfo>& monitors = windows->System().Monitors();
    bool cornerOff = false;
    for (size_t i = 0; i < placed.size(); ++i) {
      zwin::ScreenRect r;
      if (!placed[i] || !windows->System().GetPlacedRect(placed[i], &r)) continue;
      if (PointOnAMonitor(monitors, {r.left, r.top})) continue;
      cornerOff = true;
      if (windows->System().IsVisible(placed[i])) continue;
      const zwin::Point corner =
          CornerOnAMonitor(monitors, {r.left, r.top}, r.right - r.left, r.bottom - r.top);
      windows->System().SetRect(placed[i], {corner.x, corner.y, corner.x + r.right - r.left,
                                            corner.y + r.bottom - r.top});
    }
    if (cornerOff) windows->FitGroupOnWorkArea();
  }
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    if (SatelliteWindow* window = windows->Window(i); window && window->Hwnd())
      window->UpdateResizedFlag();
  }
  dock.Capture(h[0], h[1], h[2], h[3]);
  ApplySatelliteOwnership();
  // The main window's toggles show the windows now shown.
  windows->System().Invalidate(h[0]);
}

void SkinApp::CaptureSatellitePlaces(SkinWindowLayout& layout) {
  if (!satellites_) return;
  SatelliteWindows& windows = satellites_->Windows();
  struct Slot {
    bool* visible;
    bool* has;
    int32_t* sides[4];
  };
  const Slot slots[SatelliteWindows::kCount] = {
      {&layout.playlistVisible,
       &layout.hasPlaylistWindow,
       {&layout.playlistLeft, &layout.playlistTop, &layout.playlistRight, &layout.playlistBottom}},
      {&layout.eqVisible,
       &layout.hasEqWindow,
       {&layout.eqLeft, &layout.eqTop, &layout.eqRight, &layout.eqBottom}},
      {&layout.lyricsVisible,
       &layout.hasLyricsWindow,
       {&layout.lyricsLeft, &layout.lyricsTop, &layout.lyricsRight, &layout.lyricsBottom}}};
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    SatelliteWindow* window = windows.Window(i);
    const Slot& slot = slots[i];
    SkinAppSatellites::Place place = satellites_->places[static_cast<size_t>(i)];
    if (window && window->Hwnd()) {
      place.known = true;
      place.visible = window->Visible();
      bool present = false;
      place.has =
          TryGetWindowRect(windows.System(), window->Hwnd(), &present, &place.rect) && present;
    }
    if (!place.known) continue;
    *slot.visible = place.visible;
    if (place.has) {
      *slot.has = true;
      *slot.sides[0] = place.rect.left;
      *slot.sides[1] = place.rect.top;
      *slot.sides[2] = place.rect.right;
      *slot.sides[3] = place.rect.bottom;
    }
  }
  if (!windows.Playlist().Hwnd() && satellites_->playlistDockedKnown) {
    layout.playlistDocked = satellites_->playlistDocked;
  } else if (windows.Playlist().Hwnd()) {
    DockGroup& dock = windows.Dock();
    const std::array<zwin::WindowHandle, 4> h = windows.Handles();
    // The docked flags as the windows stand now (a drag under way keeps its own).
    if (h[0] && !dock.AnyDragActive()) dock.Capture(h[0], h[1], h[2], h[3]);
    layout.playlistDocked = dock.Satellite(DockGroup::kPlaylist).docked;
  }
}

void SkinApp::BindSatelliteActions() {
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    actions_.Register(kToggleActions[i], [this, i](const ActionContext&) {
      switch (i) {
        case DockGroup::kPlaylist:
          TogglePlaylist();
          break;
        case DockGroup::kEqualizer:
          ToggleEq();
          break;
        default:
          ToggleLyrics();
          break;
      }
      // The main window's toggle shows the new state (also after a satellite's own close).
      InvalidateMainWindow();
    });
  }
  // Their toggles show checked while what they toggle shows, as the main menu's items.
  skins_.hooks.playlistVisible = [this] { return SatelliteMenuChecked(DockGroup::kPlaylist); };
  skins_.hooks.eqVisible = [this] { return SatelliteMenuChecked(DockGroup::kEqualizer); };
  skins_.hooks.lyricsVisible = [this] { return SatelliteMenuChecked(DockGroup::kLyrics); };
  // An open equalizer dialog follows the changes made elsewhere.
  skins_.hooks.syncEqDialog = [] { SyncEqDialog(); };
  // The equalizer's controls reach the Player's equalizer (its settings side).
  const auto withEq = [this](auto&& fn) {
    return [this, fn](const ActionContext& context) {
      if (!player_) return;
      fn(player_->Engine()->equalizer, context);
      if (satellites_) satellites_->Windows().Equalizer().RequestFrames();
    };
  };
  actions_.Register("eq.band", withEq([](Equalizer& eq, const ActionContext& c) {
                      const float gain =
                          std::clamp(c.value, 0.0f, 1.0f) * 2 * kGainRangeDb - kGainRangeDb;
                      if (c.band == 0) {
                        eq.SetPreamp(gain);
                      } else if (c.band >= 1) {
                        eq.SetBandGain(c.band - 1, gain);
                      }
                    }));
  actions_.Register("eq.enable", withEq([](Equalizer& eq, const ActionContext&) {
                      eq.SetEnabled(!eq.IsEnabled());
                    }));
  actions_.Register("eq.auto", withEq([](Equalizer& eq, const ActionContext&) {
                      eq.SetAutoHeadroom(!eq.AutoHeadroom());
                    }));
  actions_.Register("eq.limiter", withEq([](Equalizer& eq, const ActionContext&) {
                      eq.SetLimiter(!eq.Limiter());
                    }));
  actions_.Register("eq.snapshot.save_a",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.SaveSnapshot(0); }));
  actions_.Register("eq.snapshot.save_b",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.SaveSnapshot(1); }));
  actions_.Register("eq.snapshot.apply_a",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.ApplySnapshot(0); }));
  actions_.Register("eq.snapshot.apply_b",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.ApplySnapshot(1); }));
  actions_.Register("eq.presets", [this](const ActionContext&) {
    if (!satellites_) return;
    satellites_->Windows().SetMenuPresenter(PopupMenus());
    satellites_->Windows().Equalizer().ShowPresetsMenu();
  });
  // A new skin: the satellites take its sizes (or go), its dock side and snapping.
  skins_.hooks.relayoutSatellites = [this](bool resetDocking) {
    if (!satellites_) return;
    SatellitesSkinChanged();
    if (!resetDocking) return;
    const std::array<zwin::WindowHandle, 4> h = satellites_->Windows().Handles();
    if (!h[0]) return;
    satellites_->Windows().Dock().ResetLayout(h[0], h[1], h[2], h[3]);
    // Docked around the main window where it stands, the new skin's group may reach past the
    // screen's edges: it lies on the work area, as at a first start.
    FitSatellitesOnWorkArea();
  };
  skins_.hooks.dockMetricsChanged = [this](const SkinDockMetrics& metrics) {
    if (!satellites_) return;
    DockGroup& dock = satellites_->Windows().Dock();
    ApplyDockGeometry(dock, metrics);
    dock.SetSnappingEnabled(metrics.snapping);
  };
}

void SkinApp::ShowEqDialogFallback() {
  if (!player_ || !system_) return;
  PlayerEqDialogHost host(*this, *player_->Engine());
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  ShowEqDialog(mainWindow_ ? mainWindow_->Hwnd() : 0, host);
  if (mainWindow_ && mainWindow_->Hwnd()) system_->Invalidate(mainWindow_->Hwnd());
}

bool SkinApp::ShowSatellites(const std::string& names) {
  SatelliteWindows* windows = Satellites();
  if (!windows) return false;
  SetDeferSatelliteShow(false);  // shown at once, in place of the start-up restore
  bool known = true;
  std::vector<int> shown;
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    const int index = SatelliteWindows::IndexOfName(name);
    if (index < 0) {
      PrintConsoleError("console.no_satellite", {TerminalText(name), "playlist,eq,lyrics"});
      known = false;
      continue;
    }
    windows->Show(index, true);
    ApplySatelliteOwnership();
    if (windows->Shown(index)) {
      satelliteVisible_[static_cast<size_t>(index)] = true;
      shown.push_back(index);
    } else {
      PrintConsoleError("console.skin_lacks_window", {name});
    }
  }
  windows->FitGroupOnWorkArea();
  // Asked for, each goes where it can be used, also where the group does not fit the screen
  // (the fit above leaves hidden what finds no room beside the others).
  for (const int index : shown) {
    if (!windows->Shown(index)) windows->Show(index, true);
    windows->PlaceAskedSatellite(index);
  }
  zwin::WindowSystem& system = windows->System();
  const int64_t deadline = system.Clock().NowMs() + kFirstFrameWaitMs;
  system.PumpUntil(
      [&] {
        if (system.Clock().NowMs() >= deadline) return true;
        return std::all_of(shown.begin(), shown.end(),
                           [&](int i) { return windows->Window(i)->FramesPresented() > 0; });
      },
      static_cast<int>(kFirstFrameWaitMs));
  return known;
}

// The screen as it is: the main window and the satellites at their places.
bool SkinApp::WriteDesktopCapture(zwin::X11WindowSystem& system, const std::string& out) {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  system.Sync();
  if (!system.CaptureScreen(&pixels, &width, &height)) {
    PrintConsoleError("console.capture_failed");
    return false;
  }
  std::string error;
  if (!zpng::WritePremultipliedBgra(out, pixels.data(), width, height, width * 4, &error)) {
    PrintConsoleError("console.screenshot_not_written", {TerminalText(out)});
    return false;
  }
  std::printf("%s: %dx%d\n", TerminalText(out).c_str(), width, height);
  return true;
}

void SkinApp::InvalidateSatellites() {
  if (!satellites_) return;
  SatelliteWindows& windows = satellites_->Windows();
  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  for (size_t i = 1; i < h.size(); ++i) {
    if (h[i]) windows.System().Invalidate(h[i]);
  }
}

void SkinApp::ApplySnappingSetting(bool oldSnap) {
  const bool snap = settings_.windowSnap;
  if (!skins_.settingsSet) skins_.dock.snapping = snap;
  if (!satellites_) return;
  SatelliteWindows& windows = satellites_->Windows();
  DockGroup& dock = windows.Dock();
  dock.SetSnappingEnabled(snap);
  if (!snap) dock.HideDetachTip();
  if (snap == oldSnap) return;
  ApplySatelliteOwnership();
  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  if (!h[0]) return;
  if (snap) {
    RedockSatellites();
  } else {
    // Switched off: the layout as it stands is recorded, nothing moves.
    dock.Capture(h[0], h[1], h[2], h[3]);
  }
}

// ---- showing and hiding

namespace {

// A saved rectangle this small in a side gives the new window only its corner.
constexpr int32_t kMinAppliedSide = 80;

}  // namespace

void SkinApp::SaveSatellitePlace(int index) {
  SatelliteWindows& windows = satellites_->Windows();
  SatelliteWindow* window = windows.Window(index);
  SkinAppSatellites::Place& place = satellites_->places[static_cast<size_t>(index)];
  bool present = false;
  place.known = true;
  place.visible = window->Visible();
  place.has = window->Hwnd() &&
              TryGetWindowRect(windows.System(), window->Hwnd(), &present, &place.rect) && present;
  if (!place.has) place.rect = {};
}

void SkinApp::SetSatellitePlace(int index, const zwin::ScreenRect& rect) {
  if (!Satellites() || index < 0 || index >= SatelliteWindows::kCount) return;
  SkinAppSatellites::Place& place = satellites_->places[static_cast<size_t>(index)];
  place.has = rect.right > rect.left && rect.bottom > rect.top;
  place.rect = rect;
}

void SkinApp::CreateSatellite(int index) {
  SatelliteWindows& windows = satellites_->Windows();
  const SkinAppSatellites::Place place = satellites_->places[static_cast<size_t>(index)];
  if (!windows.Ensure(index)) return;
  ApplySatelliteOwnership();
  SatelliteWindow* window = windows.Window(index);
  zwin::WindowSystem& system = windows.System();
  const zwin::WindowHandle main = windows.MainHandle();
  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  if (place.has) {
    if (system.IsWindow(main) && system.IsWindow(window->Hwnd())) {
      const zwin::ScreenRect& r = place.rect;
      zwin::ScreenRect now;
      system.GetRect(window->Hwnd(), &now);
      // A small place gives only its corner (the window keeps its own size); a corner on no
      // monitor comes onto the nearest one.
      const bool whole = r.right - r.left > kMinAppliedSide && r.bottom - r.top > kMinAppliedSide;
      const int32_t width = whole ? r.right - r.left : now.right - now.left;
      const int32_t height = whole ? r.bottom - r.top : now.bottom - now.top;
      const zwin::Point corner =
          CornerOnAMonitor(system.Monitors(), {r.left, r.top}, width, height);
      system.SetRect(window->Hwnd(), {corner.x, corner.y, corner.x + width, corner.y + height});
      windows.Dock().Capture(h[0], h[1], h[2], h[3]);
      SaveSatellitePlace(index);
    }
  } else if (h[0]) {
    windows.Dock().Capture(h[0], h[1], h[2], h[3]);
  }
  window->UpdateResizedFlag();
}

void SkinApp::ShowSatellite(int index, bool show, bool userAction) {
  const size_t i = static_cast<size_t>(index);
  SatelliteWindows* windows = Satellites();
  if (!windows) {
    satelliteVisible_[i] = show;
    return;
  }
  SatelliteWindow* window = windows->Window(index);
  if (show && !window->Hwnd() && windows->MainHandle()) CreateSatellite(index);
  if (!window->Hwnd()) {
    // No window (the skin has none, or it could not be made): the flag follows the request.
    satelliteVisible_[i] = show;
    InvalidateMainWindow();
    return;
  }
  if (!show) {
    SaveSatellitePlace(index);
    window->Hide(userAction ? "turned off" : "the application's request");
    satelliteVisible_[i] = false;
    InvalidateMainWindow();
    return;
  }
  satelliteVisible_[i] = true;
  window->Show(true);  // stays hidden while the start-up defers it or the main window is hidden
  if (index == DockGroup::kEqualizer) window->RequestFrames();
  SaveSatellitePlace(index);
  const std::array<zwin::WindowHandle, 4> h = windows->Handles();
  if (userAction && settings_.windowSnap && h[0]) {
    windows->Dock().ResolveOverlaps(h[0], h[1], h[2], h[3]);
  } else if (h[0] && !windows->Dock().AnyDragActive()) {
    windows->Dock().Capture(h[0], h[1], h[2], h[3]);
  }
  // Asked for, it goes where it can be used (on a small screen its docked place may be off it);
  // the others shown stay usable too (an overlap resolved above docks them again).
  if (userAction && !windows->Dock().AnyDragActive()) {
    for (int i = 0; i < SatelliteWindows::kCount; ++i) {
      if (i != index) windows->PlaceAskedSatellite(i);
    }
    windows->PlaceAskedSatellite(index);
  }
  if (index == DockGroup::kLyrics) {
    LayoutSatelliteWindows();
  } else {
    InvalidateMainWindow();
  }
}

void SkinApp::HideLeftoverSatellite(int index) {
  if (!satellites_) return;
  SatelliteWindow* window = satellites_->Windows().Window(index);
  if (window && window->Hwnd()) window->Hide("not kept by the skin");
}

void SkinApp::ShowPlaylistWindow(bool show, bool userAction) {
  if (skin_.package.loaded && skin_.package.embeddedPanes) {
    // The panes live in the main window: a playlist window of an earlier skin only goes away.
    HideLeftoverSatellite(DockGroup::kPlaylist);
    satelliteVisible_[DockGroup::kPlaylist] = show;
    InvalidateMainWindow();
    return;
  }
  ShowSatellite(DockGroup::kPlaylist, show, userAction);
}

void SkinApp::ShowEqWindow(bool show, bool userAction) {
  if (HasEqSkinWindow()) {
    if (EqDialog* dialog = EqDialog::Instance()) dialog->End(kDialogCancel);
    ShowSatellite(DockGroup::kEqualizer, show, userAction);
    return;
  }
  HideLeftoverSatellite(DockGroup::kEqualizer);
  bool& visible = satelliteVisible_[DockGroup::kEqualizer];
  if (!show || !userAction) {
    // The dialog opens only when the user asks; a restore leaves it closed.
    if (!show) {
      if (EqDialog* dialog = EqDialog::Instance()) dialog->End(kDialogCancel);
    }
    visible = false;
    InvalidateMainWindow();
    return;
  }
  visible = true;
  InvalidateMainWindow();
  if (EqDialog* dialog = EqDialog::Instance()) {
    dialog->SyncFromEqualizer();
    dialog->ApplyTheme(false);
    return;
  }
  ShowEqDialogFallback();
  visible = false;  // the modal dialog has ended
}

void SkinApp::ShowLyricsWindow(bool show, bool userAction) {
  if (!HasSeparateLyricsWindow()) {
    HideLeftoverSatellite(DockGroup::kLyrics);
    satelliteVisible_[DockGroup::kLyrics] = false;
    InvalidateMainWindow();
    return;
  }
  ShowSatellite(DockGroup::kLyrics, show, userAction);
}

void SkinApp::TickLyricsWindow() {
  if (satellites_) satellites_->Windows().Lyrics().OnMainTick();
}

bool SkinApp::SatelliteLiveAndVisible(int index) {
  if (!satellites_) return false;
  SatelliteWindow* window = satellites_->Windows().Window(index);
  return window && window->Hwnd() && satellites_->Windows().System().IsWindow(window->Hwnd()) &&
         satellites_->Windows().System().IsVisible(window->Hwnd());
}

bool SkinApp::SatelliteMenuChecked(int index) {
  if (index == DockGroup::kPlaylist && skin_.package.loaded && skin_.package.embeddedPanes) {
    return satelliteVisible_[DockGroup::kPlaylist];
  }
  if (index == DockGroup::kEqualizer) {
    const zwin::WindowHandle dialog = dialogs_ ? dialogs_->EqDialogWindow() : 0;
    if (dialog && system_ && system_->IsWindow(dialog)) return system_->IsVisible(dialog);
  }
  return SatelliteLiveAndVisible(index);
}

void SkinApp::TogglePlaylist() {
  if (skin_.package.loaded && skin_.package.embeddedPanes) {
    ShowPlaylistWindow(!satelliteVisible_[DockGroup::kPlaylist], true);
    return;
  }
  ShowPlaylistWindow(!SatelliteLiveAndVisible(DockGroup::kPlaylist), true);
}

void SkinApp::ToggleEq() {
  const zwin::WindowHandle dialog = dialogs_->EqDialogWindow();
  const bool shown = dialog && system_ ? system_->IsVisible(dialog)
                                       : SatelliteLiveAndVisible(DockGroup::kEqualizer);
  ShowEqWindow(!shown, true);
}

void SkinApp::ToggleLyrics() {
  if (!HasSeparateLyricsWindow()) return;
  ShowLyricsWindow(!SatelliteLiveAndVisible(DockGroup::kLyrics), true);
}

void SkinApp::SetDeferSatelliteShow(bool defer) {
  if (deferSatelliteShow_ == defer) return;
  deferSatelliteShow_ = defer;
  if (defer || !satellites_) return;
  // The start-up restore shows what was meant to be shown meanwhile.
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    SatelliteWindow* window = satellites_->Windows().Window(i);
    if (satelliteVisible_[static_cast<size_t>(i)] && window->Hwnd()) window->Show(true);
  }
}

void SkinApp::ApplySatelliteOwnership() {
  if (!satellites_) return;
  SatelliteWindows& windows = satellites_->Windows();
  zwin::WindowSystem& system = windows.System();
  const zwin::WindowHandle main = windows.MainHandle();
  const zwin::WindowHandle owner = settings_.windowSnap && system.IsWindow(main) ? main : 0;
  const zwin::WindowHandle eqDialog = dialogs_ ? dialogs_->EqDialogWindow() : 0;
  const std::array<zwin::WindowHandle, 3> satellites = {
      windows.Window(DockGroup::kPlaylist)->Hwnd(),
      eqDialog ? eqDialog : windows.Window(DockGroup::kEqualizer)->Hwnd(),
      windows.Window(DockGroup::kLyrics)->Hwnd()};
  for (const zwin::WindowHandle window : satellites) {
    if (window && system.IsWindow(window) && system.Owner(window) != owner)
      system.SetOwner(window, owner);
  }
}

void SkinApp::RaiseAppWindow(zwin::WindowHandle window) {
  // The activation took the focus from an in-place editor over the panes: it ends first.
  InlineEditFocusMoved();
  zwin::WindowSystem* system = satellites_ ? &satellites_->Windows().System() : system_;
  if (!window || !system || !system->IsWindow(window) || settings_.windowSnap) return;
  if (satellites_) {
    // An owner link left from the snapping would keep the satellite under the main window.
    SatelliteWindows& windows = satellites_->Windows();
    const zwin::WindowHandle main = windows.MainHandle();
    const zwin::WindowHandle eqDialog = dialogs_ ? dialogs_->EqDialogWindow() : 0;
    const std::array<zwin::WindowHandle, 3> satellites = {
        windows.Window(DockGroup::kPlaylist)->Hwnd(),
        eqDialog ? eqDialog : windows.Window(DockGroup::kEqualizer)->Hwnd(),
        windows.Window(DockGroup::kLyrics)->Hwnd()};
    if (main && std::any_of(satellites.begin(), satellites.end(), [&](zwin::WindowHandle w) {
          return w && system->IsWindow(w) && system->Owner(w) == main;
        })) {
      ApplySatelliteOwnership();
    }
  }
  system->Raise(window);
}

void SkinApp::UpdateDockGeometry() {
  RefreshDockMetrics();
  if (!satellites_) return;
  ApplyDockGeometry(satellites_->Windows().Dock(), skins_.dock);
  satellites_->Windows().RefreshInsets();
}

void SkinApp::DockPlaylistWindow() {
  if (!satellites_ || !skin_.package.loaded || skin_.package.embeddedPanes) return;
  SatelliteWindows& windows = satellites_->Windows();
  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  if (!h[0]) return;
  if (h[1]) {
    windows.Dock().PlacePlaylistWindow(h[0], h[1]);
    SaveSatellitePlace(DockGroup::kPlaylist);
    return;
  }
  // Not made yet: it is made where it docks, at its design size.
  const SkinRoleVisual* visual = skin_.package.FindVisual("playlist.window");
  const int32_t width = visual && visual->width > 0 ? ScaleForWindow(visual->width, h[0]) : 0;
  const int32_t height = visual && visual->height > 0 ? ScaleForWindow(visual->height, h[0]) : 0;
  zwin::ScreenRect rect;
  if (windows.Dock().ComputePlaylistDockRect(h[0], width, height, &rect))
    SetSatellitePlace(DockGroup::kPlaylist, rect);
}

void SkinApp::RedockSatellites() {
  if (!settings_.windowSnap || !satellites_) return;
  SatelliteWindows& windows = satellites_->Windows();
  const zwin::WindowHandle main = windows.MainHandle();
  if (!windows.System().IsWindow(main)) return;
  ApplySatelliteOwnership();
  UpdateDockGeometry();
  const bool embedded = skin_.package.loaded && skin_.package.embeddedPanes;
  const bool separateLyrics = HasSeparateLyricsWindow();
  const std::array<bool, SatelliteWindows::kCount> takesPart = {!embedded, true, separateLyrics};
  // What the user sized goes back to the skin's size.
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    SatelliteWindow* window = windows.Window(i);
    window->ClearResizedFlag();
    if (takesPart[static_cast<size_t>(i)]) window->ApplySkinSize();
  }
  if (satelliteVisible_[DockGroup::kPlaylist] && !embedded) ShowPlaylistWindow(true, false);
  if (satelliteVisible_[DockGroup::kEqualizer] && HasEqSkinWindow()) ShowEqWindow(true, false);
  if (satelliteVisible_[DockGroup::kLyrics] && separateLyrics) ShowLyricsWindow(true, false);

  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  const zwin::WindowHandle eqDialog = dialogs_ ? dialogs_->EqDialogWindow() : 0;
  const zwin::WindowHandle playlist = embedded ? 0 : h[1];
  const zwin::WindowHandle equalizer = eqDialog ? eqDialog : h[2];
  const zwin::WindowHandle lyrics = separateLyrics ? h[3] : 0;
  DockGroup& dock = windows.Dock();
  dock.ResetLayout(main, playlist, equalizer, lyrics);
  DockPlaylistWindow();
  dock.ResolveOverlaps(main, playlist, equalizer, lyrics);
  // Docked around a main window near an edge (or wider than the screen), the group would reach
  // past the work area: it moves (or is arranged again) to lie on it, as at the first start.
  windows.FitGroupOnWorkArea();

  const std::array<zwin::WindowHandle, SatelliteWindows::kCount> collected = {playlist, h[2],
                                                                              lyrics};
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    if (!collected[static_cast<size_t>(i)]) continue;
    SatelliteWindow* window = windows.Window(i);
    window->UpdateResizedFlag();
    if (i == DockGroup::kEqualizer) window->RequestFrames();
    SaveSatellitePlace(i);
    if (satelliteVisible_[static_cast<size_t>(i)] && !deferSatelliteShow_) window->Show(true);
  }
  InvalidateMainWindow();
}

void SkinApp::HideSatellitesWithMain() {
  // Owned satellites hide with their owner while snapping is on.
  if (settings_.windowSnap || satellitesHiddenWithMain_ || !satellites_) return;
  for (int i = 0; i < SatelliteWindows::kCount; ++i)
    hiddenWithMain_[static_cast<size_t>(i)] = SatelliteLiveAndVisible(i);
  satellitesHiddenWithMain_ = true;
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    if (hiddenWithMain_[static_cast<size_t>(i)])
      satellites_->Windows().Window(i)->Hide("the main window hid");
  }
}

void SkinApp::RestoreSatellitesWithMain() {
  if (settings_.windowSnap || !satellitesHiddenWithMain_) return;
  satellitesHiddenWithMain_ = false;
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    // Shown without being activated, and only when still meant to be shown.
    if (hiddenWithMain_[k] && satelliteVisible_[k] && satellites_)
      satellites_->Windows().Window(i)->Show(true);
    hiddenWithMain_[k] = false;
  }
}

void SkinApp::OnMainWindowMinimized(bool minimized) {
  if (minimized) {
    HideSatellitesWithMain();
  } else {
    RestoreSatellitesWithMain();
  }
}

void SkinApp::LayoutSatelliteWindows() {
  if (!skin_.package.loaded || !mainWindow_ || !mainWindow_->Hwnd() || !satellites_) return;
  SatelliteWindows& windows = satellites_->Windows();
  zwin::WindowSystem& system = windows.System();
  // The main window's size in layout units (its DPI is always 96 here).
  const int32_t width = std::max(1, mainWindow_->ClientWidth());
  const int32_t height = std::max(1, mainWindow_->ClientHeight());
  const int32_t designWidth = std::max(1, mainWindow_->DesignWidth());
  const int32_t designHeight = std::max(1, mainWindow_->DesignHeight());
  struct Follower {
    int index;
    const char* visual;
  };
  const Follower followers[] = {{DockGroup::kLyrics, "lyrics.window"},
                                {DockGroup::kEqualizer, "eq.window"}};
  for (const Follower& f : followers) {
    SatelliteWindow* window = windows.Window(f.index);
    const SkinRoleVisual* visual = skin_.package.FindVisual(f.visual);
    if (!visual || visual->followMain == 0 || !SatelliteLiveAndVisible(f.index)) continue;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    window->GetMinSize(&minWidth, &minHeight);
    const SatelliteSize size =
        FollowMainSize(*visual, width, height, designWidth, designHeight, minWidth, minHeight);
    zwin::ScreenRect r;
    if (!system.GetPlacedRect(window->Hwnd(), &r)) continue;
    system.SetRect(window->Hwnd(),
                   {r.left, r.top, r.left + ScaleForWindow(size.width, window->Hwnd()),
                    r.top + ScaleForWindow(size.height, window->Hwnd())});
    window->UpdateResizedFlag();
    system.Invalidate(window->Hwnd());
  }
}

int SkinApp::LibraryPaneMinWidth() {
  const int32_t width = LibraryPaneMinDesignWidth(&skin_.package);
  if (!skin_.package.loaded || !skin_.package.FindVisual("playlist.library")) return 1;
  return std::max(1, ScaleForWindow(width, mainWindow_ ? mainWindow_->Hwnd() : 0));
}

bool SkinApp::IsLibraryPaneVisible() {
  return skin_.package.loaded && skin_.package.FindVisual("playlist.library") &&
         skin_.runtime.IsVisible("playlist.library");
}
