// The 46 actions skins can name, registered in their fixed order, the checked state of toggle
// visuals and the play-mode cycling of "mode.cycle" and "mode.repeat". Handlers look the skin up
// when they run, so a skin switch needs no new binding. UI thread only.

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "app/playback/SkinPlayback.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "skin/SkinVisualKind.h"
#include "windows/MainSkinWindow.h"

namespace {

// "eq.band" maps the control's 0..1 onto -12..+12 dB.
constexpr float kEqBandRangeDb = 24.0f;
constexpr float kEqBandFloorDb = -12.0f;
// "--seek-seconds" below this counts as one second.
constexpr int32_t kMinSeekStepSeconds = 2;
constexpr int32_t kSnapshotA = 0;
constexpr int32_t kSnapshotB = 1;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The repeat cycle of "mode.repeat": sequential and shuffle to repeat all, repeat all to repeat
// one, repeat one to sequential.
::PlayMode RepeatCycle(::PlayMode mode) {
  switch (mode) {
    case ::PlayMode::RepeatAll:
      return ::PlayMode::RepeatOne;
    case ::PlayMode::RepeatOne:
      return ::PlayMode::Sequential;
    default:
      return ::PlayMode::RepeatAll;
  }
}

// The default cycle of "mode.cycle": sequential, repeat all, shuffle, repeat one.
::PlayMode DefaultCycle(::PlayMode mode) {
  switch (mode) {
    case ::PlayMode::Sequential:
      return ::PlayMode::RepeatAll;
    case ::PlayMode::RepeatAll:
      return ::PlayMode::Shuffle;
    case ::PlayMode::Shuffle:
      return ::PlayMode::RepeatOne;
    default:
      return ::PlayMode::Sequential;
  }
}

// A play-mode visual's "--play-modes" bits in the order the visual cycles them.
struct ModeBit {
  ::PlayMode mode;
  int32_t bit;
};
constexpr ModeBit kModeBits[] = {{::PlayMode::Sequential, 1},
                                 {::PlayMode::RepeatAll, 2},
                                 {::PlayMode::RepeatOne, 4},
                                 {::PlayMode::Shuffle, 8}};

::PlayMode QueueModeOf(PlayModeVisual shown) {
  switch (shown) {
    case PlayModeVisual::LoopAll:
      return ::PlayMode::RepeatAll;
    case PlayModeVisual::Shuffle:
      return ::PlayMode::Shuffle;
    case PlayModeVisual::LoopOne:
      return ::PlayMode::RepeatOne;
    default:
      return ::PlayMode::Sequential;
  }
}

}  // namespace

void SkinApp::BindActions() {
  actions_.Clear();
  BindListActionHooks();
  BindAppActionHooks();
  BindSkinActions();
  // The satellite windows serve their toggles and the equalizer's controls themselves; their
  // handlers replace the hooks of the same names.
  BindSatelliteActions();
}

void SkinApp::BindAppActionHooks() {
  SkinActionHooks& h = skins_.hooks;
  h.showAudioMenu = [this](zwin::Point at) {
    if (mainWindow_) mainWindow_->ShowAudioMenu(at);
  };
  h.showSettings = [this] {
    if (!zwin::WindowSystem::Current()) return;
    // Painted inside the dialog's loop: the settings button shows checked while it is open.
    InvalidateMainWindow();
    ShowSettingsDialog(0);
  };
  h.settingsOpen = [this] {
    const zwin::WindowHandle settings = dialogs_ ? dialogs_->SettingsWindow() : 0;
    zwin::WindowSystem* system = zwin::WindowSystem::Current();
    return settings != 0 && system && system->IsWindow(settings);
  };
  h.isFavorite = [this](const std::u16string& path) { return IsFavoriteTrack(path); };
  h.setFavorite = [this](const std::u16string& path, bool favorite) {
    SetTrackFavorite(path, favorite);
  };
  // The menu's mode change: the shuffle order starts at the current track and the next track's
  // preload follows the mode. Without a Player only the queue's mode steps.
  h.setPlayMode = [this](::PlayMode mode) {
    if (SkinPlayback* side = PlaybackSide()) {
      side->Controller().SetPlayMode(static_cast<int32_t>(mode));
    } else {
      StepQueueMode(mode);
    }
  };
}

void SkinApp::BindSkinActions() {
  // Handlers that hand over to a hook, read when the action runs.
  const auto hook = [this](std::function<void()> SkinActionHooks::*member) {
    return [this, member](const ActionContext&) {
      if (skins_.hooks.*member) (skins_.hooks.*member)();
    };
  };
  const auto rowHook = [this](std::function<void(int32_t)> SkinActionHooks::*member) {
    return [this, member](const ActionContext& c) {
      if (c.row >= 0 && skins_.hooks.*member) (skins_.hooks.*member)(c.row);
    };
  };
  const auto nothing = [](const ActionContext&) {};
  // The Player's equalizer, looked up when an action runs (null without a Player).
  const auto eqOf = [this]() -> Equalizer* {
    return player_ ? &player_->Engine()->equalizer : nullptr;
  };
  // The equalizer epilogue: the session keeps the change and an open dialog follows it.
  const auto eqDone = [this] {
    SaveSession();
    if (skins_.hooks.syncEqDialog) skins_.hooks.syncEqDialog();
  };

  // 1-9: transport.
  actions_.Register("transport.play", [this](const ActionContext&) { Play(); });
  actions_.Register("transport.pause", [this](const ActionContext&) {
    if (player_ && player_->GetState() == 1) {
      Pause();
      RefreshPlaybackUi();
    }
  });
  actions_.Register("transport.play_pause", [this](const ActionContext&) {
    if (Playback().state == 1) {
      Pause();
    } else {
      Play();
    }
  });
  actions_.Register("transport.stop", [this](const ActionContext&) { StopPlayback(); });
  actions_.Register("transport.prev", [this](const ActionContext&) { PlayPrevious(); });
  actions_.Register("transport.next", [this](const ActionContext&) {
    if (!queue_.items.empty() && queue_.Next()) PlayAtIndex(queue_.index, 1);
  });
  actions_.Register("transport.seek", [this](const ActionContext& c) {
    const MainWindowPlayback pb = Playback();
    if (pb.open && pb.duration > 0) Seek(static_cast<double>(Clamp01(c.value)) * pb.duration);
  });
  actions_.Register("transport.seek_step", [this](const ActionContext& c) {
    const MainWindowPlayback pb = Playback();
    if (!pb.open || pb.duration <= 0 || c.roleId.empty() || !skin_.package.loaded) return;
    const SkinRoleVisual* v = skin_.package.FindVisual(c.roleId);
    if (!v || v->kind != SkinVisualKind::SeekStep) return;
    const int32_t step = v->seekSeconds < kMinSeekStepSeconds ? 1 : v->seekSeconds;
    const double target = pb.position + (v->seekForward ? step : -step);
    Seek(std::clamp(target, 0.0, pb.duration));
  });
  actions_.Register("transport.volume", [this](const ActionContext& c) {
    // The Player takes the value over to the playback side; the output is never touched here.
    SetVolume(Clamp01(c.value));
    if (mainWindow_) mainWindow_->RefreshVolume();
  });

  // 10-18: windows and menus.
  actions_.Register("window.close", [this](const ActionContext&) {
    if (mainWindow_) mainWindow_->PostExit();
  });
  actions_.Register("window.min", [this](const ActionContext&) {
    if (mainWindow_) mainWindow_->Minimize();
  });
  actions_.Register("window.max", [this](const ActionContext&) {
    if (mainWindow_ && mainWindow_->IsResizable()) mainWindow_->ToggleMaximize();
  });
  actions_.Register("window.menu", [this](const ActionContext&) {
    zwin::WindowSystem* system = zwin::WindowSystem::Current();
    if (mainWindow_ && system) mainWindow_->ShowMainMenu(system->CursorPos(), false);
  });
  actions_.Register("menu.audio", [this](const ActionContext& c) {
    if (!mainWindow_ || !skins_.hooks.showAudioMenu) return;
    // Below the role's visual when it has a place, else at the cursor.
    zwin::Point at{};
    bool placed = false;
    zwin::WindowSystem* system = zwin::WindowSystem::Current();
    const SkinRoleVisual* v =
        !c.roleId.empty() && skin_.package.loaded ? skin_.package.FindVisual(c.roleId) : nullptr;
    if (v && system) {
      const RenderRect r = mainWindow_->MapRoleRect(*v);
      zwin::ScreenRect window;
      if (r.Width() > 0 && r.bottom > r.top && system->GetRect(mainWindow_->Hwnd(), &window)) {
        at = {window.left + r.left, window.top + r.top};
        placed = true;
      }
    }
    if (!placed && system) at = system->CursorPos();
    skins_.hooks.showAudioMenu(at);
  });
  actions_.Register("window.toggle_eq", hook(&SkinActionHooks::toggleEq));
  actions_.Register("window.toggle_playlist", hook(&SkinActionHooks::togglePlaylist));
  actions_.Register("window.toggle_lyrics", hook(&SkinActionHooks::toggleLyrics));
  actions_.Register("window.toggle_settings", [this](const ActionContext&) {
    if (skins_.hooks.showSettings) skins_.hooks.showSettings();
    if (mainWindow_ && mainWindow_->Hwnd()) {
      if (zwin::WindowSystem* system = zwin::WindowSystem::Current())
        system->Invalidate(mainWindow_->Hwnd());
    }
  });

  // 19-22: the current track and the play mode.
  actions_.Register("track.favorite", [this](const ActionContext&) {
    const std::u16string& path = queue_.CurrentItem();
    if (path.empty() || !skins_.hooks.isFavorite || !skins_.hooks.setFavorite) return;
    skins_.hooks.setFavorite(path, !skins_.hooks.isFavorite(path));
  });
  actions_.Register("mode.shuffle", [this](const ActionContext&) {
    SetQueueMode(queue_.mode == ::PlayMode::Shuffle ? ::PlayMode::Sequential : ::PlayMode::Shuffle);
  });
  actions_.Register("mode.repeat",
                    [this](const ActionContext&) { StepQueueMode(RepeatCycle(queue_.mode)); });
  actions_.Register("mode.cycle", [this](const ActionContext& c) { CycleMode(c); });

  // 23-37: the lists.
  actions_.Register("playlist.select", rowHook(&SkinActionHooks::selectTrackRow));
  actions_.Register("playlist.browse", rowHook(&SkinActionHooks::selectLibraryRow));
  actions_.Register("playlist.activate", rowHook(&SkinActionHooks::activateLibraryRow));
  actions_.Register("playlist.add", hook(&SkinActionHooks::showAddMenu));
  actions_.Register("playlist.rem", nothing);
  actions_.Register("playlist.lib_new", hook(&SkinActionHooks::createPlaylist));
  actions_.Register("playlist.lib_del", hook(&SkinActionHooks::deletePlaylist));
  actions_.Register("playlist.lib_rename", hook(&SkinActionHooks::renamePlaylist));
  actions_.Register("playlist.lib_save_as", hook(&SkinActionHooks::savePlaylistAs));
  actions_.Register("playlist.lib_clear", hook(&SkinActionHooks::clearPlaylist));
  actions_.Register("playlist.sel", nothing);
  actions_.Register("playlist.misc", nothing);
  actions_.Register("playlist.find", hook(&SkinActionHooks::locateInLibrary));
  actions_.Register("playlist.locate_playing", hook(&SkinActionHooks::selectPlayingRow));
  actions_.Register("playlist.opts", hook(&SkinActionHooks::showLibraryPaneMenu));

  // 38-46: the equalizer.
  actions_.Register("eq.enable", [eqOf, eqDone](const ActionContext&) {
    Equalizer* eq = eqOf();
    if (!eq) return;
    eq->SetEnabled(!eq->IsEnabled());
    eqDone();
  });
  actions_.Register("eq.auto", [eqOf, eqDone](const ActionContext&) {
    Equalizer* eq = eqOf();
    if (!eq) return;
    eq->SetAutoHeadroom(!eq->AutoHeadroom());
    eqDone();
  });
  actions_.Register("eq.limiter", [eqOf, eqDone](const ActionContext&) {
    Equalizer* eq = eqOf();
    if (!eq) return;
    eq->SetLimiter(!eq->Limiter());
    eqDone();
  });
  for (const auto& [name, slot, save] : {std::tuple{"eq.snapshot.save_a", kSnapshotA, true},
                                         std::tuple{"eq.snapshot.apply_a", kSnapshotA, false},
                                         std::tuple{"eq.snapshot.save_b", kSnapshotB, true},
                                         std::tuple{"eq.snapshot.apply_b", kSnapshotB, false}}) {
    actions_.Register(name, [eqOf, eqDone, slot = slot, save = save](const ActionContext&) {
      Equalizer* eq = eqOf();
      if (!eq) return;
      if (save) {
        eq->SaveSnapshot(slot);
      } else if (!eq->ApplySnapshot(slot)) {
        return;
      }
      eqDone();
    });
  }
  actions_.Register("eq.presets", hook(&SkinActionHooks::showEqPresets));
  actions_.Register("eq.band", [eqOf](const ActionContext& c) {
    Equalizer* eq = eqOf();
    if (!eq || c.band < 0) return;
    const float dB = Clamp01(c.value) * kEqBandRangeDb + kEqBandFloorDb;
    if (c.band == 0) {
      eq->SetPreamp(dB);
    } else {
      eq->SetBandGain(c.band - 1, dB);
    }
  });
}

bool SkinApp::IsActionChecked(const std::string& action) {
  const SkinActionHooks& hooks = skins_.hooks;
  const auto ask = [](const std::function<bool()>& fn) { return fn && fn(); };
  const Equalizer* eq = player_ ? &player_->Engine()->equalizer : nullptr;
  // The play button shows its checked look while playing, as the play/pause toggle does.
  if (action == "transport.play_pause" || action == "transport.play")
    return player_ && player_->GetState() == 1;
  if (action == "window.toggle_eq") return ask(hooks.eqVisible);
  if (action == "window.toggle_playlist") return ask(hooks.playlistVisible);
  if (action == "window.toggle_lyrics") return ask(hooks.lyricsVisible);
  if (action == "window.toggle_settings") return ask(hooks.settingsOpen);
  if (action == "track.favorite") {
    const std::u16string& path = queue_.CurrentItem();
    return !path.empty() && hooks.isFavorite && hooks.isFavorite(path);
  }
  if (action == "eq.enable") return eq && eq->IsEnabled();
  if (action == "eq.auto") return eq && eq->AutoHeadroom();
  if (action == "eq.limiter") return eq && eq->Limiter();
  if (action == "mode.shuffle") return queue_.mode == ::PlayMode::Shuffle;
  if (action == "mode.repeat")
    return queue_.mode == ::PlayMode::RepeatOne || queue_.mode == ::PlayMode::RepeatAll;
  return false;
}

void SkinApp::CycleMode(const ActionContext& context) {
  const SkinRoleVisual* v = nullptr;
  if (!context.roleId.empty() && skin_.package.loaded) v = skin_.package.FindVisual(context.roleId);
  if (v && v->kind == SkinVisualKind::PlayMode && v->hasPlayModes) {
    const int32_t bits = v->playModes == 0 ? 1 : v->playModes;
    std::vector<::PlayMode> allowed;
    for (const ModeBit& m : kModeBits) {
      if (bits & m.bit) allowed.push_back(m.mode);
    }
    if (allowed.size() == 1) {
      if (allowed.front() != queue_.mode) SetQueueMode(allowed.front());
      return;
    }
    const auto it = std::find(allowed.begin(), allowed.end(), queue_.mode);
    if (it != allowed.end()) {
      SetQueueMode(std::next(it) == allowed.end() ? allowed.front() : *std::next(it));
    } else if (!allowed.empty()) {
      SetQueueMode(QueueModeOf(skin_.runtime.ShownPlayMode(*v, VisualPlayMode(queue_.mode))));
    }
    return;
  }
  const ::PlayMode next = DefaultCycle(queue_.mode);
  if (next == ::PlayMode::Shuffle) {
    SetQueueMode(next);
  } else {
    StepQueueMode(next);
  }
}

// The steps of a mode change: the old and new modes remembered for the play-mode visuals, a new
// shuffle order or none, the session and the window told.
void SkinApp::StepQueueMode(::PlayMode next) {
  skin_.RememberQueuePlayMode(queue_.mode);
  queue_.shuffleOrder.clear();
  queue_.shufflePos = 0;
  queue_.mode = next;
  if (next == ::PlayMode::Shuffle) queue_.RebuildShuffleOrder();
  skin_.RememberQueuePlayMode(next);
  SaveSession();
  RefreshPlaybackUi();
}

void SkinApp::SetQueueMode(::PlayMode mode) {
  if (skins_.hooks.setPlayMode) {
    skins_.hooks.setPlayMode(mode);
    return;
  }
  StepQueueMode(mode);
}
