// SkinApp's satellite windows: the playlist, equalizer and lyrics windows made on first use,
// the main window's toggles and the equalizer's skin actions, the main window's drags moving
// the docked group, and the desktop capture of `--screenshot … --show`.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/SkinApp.h"
#include "engine/Equalizer.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "lib/png/PngWrite.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "windows/EqWindow.h"
#include "windows/MainSkinWindow.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

// How long --show waits for every shown satellite's first frame (real time).
constexpr int64_t kFirstFrameWaitMs = 30000;
// Gains run from minus this to plus this, the same range as the equalizer window's.
constexpr float kGainRangeDb = EqWindow::kGainRangeDb;

// Indexed by the DockGroup constants in HandleSatelliteCommand and by the window index of
// SatelliteWindows elsewhere, so the order here must match both.
const char* const kToggleActions[] = {"window.toggle_playlist", "window.toggle_eq",
                                      "window.toggle_lyrics"};

}  // namespace

// The application as the satellites see it, and the owner of the windows.
class SkinAppSatellites final : public SatelliteHost {
 public:
  // The windows receive this object as their host while it is still being built. app_ is declared
  // before windows_ and so is already set when they do.
  SkinAppSatellites(SkinApp& app, zwin::WindowSystem& system)
      : app_(app), windows_(system, *this) {}

  SkinSet* Skin() override { return app_.Skin(); }
  MainWindowPlayback Playback() override { return app_.Playback(); }
  bool DispatchAction(const ActionContext& context) override {
    return app_.DispatchAction(context);
  }
  bool IsActionChecked(std::string_view action) override {
    return app_.IsActionChecked(std::string(action));
  }
  const LyricsSnapshotSource* Lyrics() override { return app_.LyricsSource(); }
  double LyricsOffsetSeconds() override { return app_.LyricsOffsetSeconds(); }
  void AdjustLyricsOffset(double seconds) override { app_.AdjustLyricsOffset(seconds); }
  // Points into the Player's engine, so it is null without a player and must not be kept beyond
  // the player's life.
  Equalizer* Eq() override { return app_.player_ ? &app_.player_->Engine()->equalizer : nullptr; }
  bool Seek(double seconds) override { return app_.Seek(seconds); }
  void SaveSession() override { app_.SaveSession(); }

  SatelliteWindows& Windows() { return windows_; }

 private:
  SkinApp& app_;
  SatelliteWindows windows_;
};

// Defined here because SkinAppSatellites is a complete type only in this file, and delete needs
// that to run its destructor.
void SkinApp::SatellitesDeleter::operator()(SkinAppSatellites* p) const { delete p; }

// Makes the windows on the first call that finds a window system and a main window with a handle.
// Before that it returns null and keeps nothing, so a later call tries again.
SatelliteWindows* SkinApp::Satellites() {
  if (!satellites_) {
    zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
    if (!system || !mainWindow_ || !mainWindow_->Hwnd()) return nullptr;
    satellites_.reset(new SkinAppSatellites(*this, *system));
    SatelliteWindows& windows = satellites_->Windows();
    windows.SetMainWindow(mainWindow_->Hwnd());
  }
  return &satellites_->Windows();
}

// Destroys the windows along with their host. A later call of Satellites() would make them anew
// while the main window still has its handle.
void SkinApp::ShutdownSatellites() { satellites_.reset(); }

// Any command other than the playlist and equalizer ones is taken as lyrics, so callers must pass
// only these three. It goes through the action table, so a command and the skin's button run the
// same handler.
bool SkinApp::HandleSatelliteCommand(uint32_t command) {
  const int index = command == kCmdPlaylistWindow ? DockGroup::kPlaylist
                    : command == kCmdEqualizer    ? DockGroup::kEqualizer
                                                  : DockGroup::kLyrics;
  ActionContext context;
  context.action = kToggleActions[index];
  return actions_.Dispatch(context);
}

void SkinApp::SatellitesSkinChanged() {
  if (satellites_) satellites_->Windows().OnSkinChanged();
}

// False tells the caller that no satellites exist and nothing was moved here; otherwise the docked
// group is moved together with the main window.
bool SkinApp::OnMainWindowDragged(int32_t left, int32_t top) {
  if (!satellites_) return false;
  satellites_->Windows().MoveMain(left, top);
  return true;
}

bool SkinApp::IsSatelliteActionChecked(std::string_view action) {
  // Asking for a state never creates the windows: before their first use each toggle reads as
  // unchecked.
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    if (action == kToggleActions[i]) return satellites_ && satellites_->Windows().Shown(i);
  }
  Equalizer* eq = player_ ? &player_->Engine()->equalizer : nullptr;
  if (!eq) return false;
  if (action == "eq.enable") return eq->IsEnabled();
  if (action == "eq.auto") return eq->AutoHeadroom();
  if (action == "eq.limiter") return eq->Limiter();
  return false;
}

void SkinApp::BindSatelliteActions() {
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    actions_.Register(kToggleActions[i], [this, i](const ActionContext&) {
      SatelliteWindows* windows = Satellites();
      if (!windows) return;
      windows->Toggle(i);
      // The main window's toggle shows the new state (also after a satellite's own close).
      windows->System().Invalidate(windows->MainHandle());
    });
  }
  // The equalizer's controls reach the Player's equalizer (its settings side).
  const auto withEq = [this](auto&& fn) {
    // Wraps an equalizer change as an action handler. The player is looked up at each call, so
    // registering does not need one, and an action without a player does nothing. After the change
    // the equalizer window is asked for new frames, if the satellites exist, so its controls
    // follow.
    return [this, fn](const ActionContext& context) {
      if (!player_) return;
      fn(player_->Engine()->equalizer, context);
      if (satellites_) satellites_->Windows().Equalizer().RequestFrames();
    };
  };
  // The control's value from 0 to 1 is spread over the whole gain range: 0 gives the lowest gain,
  // 0.5 gives 0 dB, 0.75 gives half the range and 1 the full range. Values outside are clamped
  // first.
  actions_.Register("eq.band", withEq([](Equalizer& eq, const ActionContext& c) {
                      const float gain =
                          std::clamp(c.value, 0.0f, 1.0f) * 2 * kGainRangeDb - kGainRangeDb;
                      // Band 0 is the preamp and the real bands count from 1 in the skin but from
                      // 0 in the equalizer: band 3 sets equalizer band 2. A negative band changes
                      // nothing.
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
  // Slot 0 is A and slot 1 is B; saving and applying must use the same numbers.
  actions_.Register("eq.snapshot.save_a",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.SaveSnapshot(0); }));
  actions_.Register("eq.snapshot.save_b",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.SaveSnapshot(1); }));
  actions_.Register("eq.snapshot.apply_a",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.ApplySnapshot(0); }));
  actions_.Register("eq.snapshot.apply_b",
                    withEq([](Equalizer& eq, const ActionContext&) { eq.ApplySnapshot(1); }));
  // Not wrapped in withEq, since the menu belongs to the equalizer window rather than to the
  // player; it does nothing until the satellites were made.
  actions_.Register("eq.presets", [this](const ActionContext&) {
    if (satellites_) satellites_->Windows().Equalizer().ShowPresetsMenu();
  });
}

// Takes a comma-separated list of names. An unknown name makes the result false but the remaining
// names are still shown; a window that the skin lacks is only reported and leaves the result as it
// is.
bool SkinApp::ShowSatellites(const std::string& names) {
  SatelliteWindows* windows = Satellites();
  if (!windows) return false;
  bool known = true;
  std::vector<int> shown;
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    const int index = SatelliteWindows::IndexOfName(name);
    if (index < 0) {
      std::fprintf(stderr, "zelvo: no satellite window \"%s\" (playlist, eq, lyrics)\n",
                   name.c_str());
      known = false;
      continue;
    }
    windows->Show(index, true);
    if (windows->Shown(index)) {
      shown.push_back(index);
    } else {
      std::fprintf(stderr, "zelvo: the skin has no %s window\n", name.c_str());
    }
  }
  // Runs after the loop, so the fit covers every window shown by it.
  windows->FitGroupOnWorkArea();
  zwin::WindowSystem& system = windows->System();
  const int64_t deadline = system.Clock().NowMs() + kFirstFrameWaitMs;
  system.PumpUntil(
      [&] {
        // The deadline ends the wait as if it had succeeded, so a window that never draws cannot
        // hold up the caller for good. With no window shown, all_of is true at once and there is
        // no wait.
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
  // Requests already sent to the X server must be carried out before the screen is read, or the
  // capture could miss the latest drawing.
  system.Sync();
  if (!system.CaptureScreen(&pixels, &width, &height)) {
    std::fprintf(stderr, "zelvo: cannot read the screen back\n");
    return false;
  }
  std::string error;
  // The row stride is four bytes per pixel without padding: 800 pixels make 3200 bytes.
  if (!zpng::WritePremultipliedBgra(out, pixels.data(), width, height, width * 4, &error)) {
    std::fprintf(stderr, "zelvo: %s\n", error.c_str());
    return false;
  }
  std::printf("%s: %dx%d\n", out.c_str(), width, height);
  return true;
}
