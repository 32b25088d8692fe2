#pragma once
// When the paced skin windows (playlist, equalizer, lyrics) draw: any request to animate keeps a
// window drawing every 33 ms for 2000 ms after the last request; then it falls silent until the
// next request or a paint the window system asks for. The windows call ShouldRender from their
// paint handler and OnTimer for TIMER_FRAME_PACER. Windows are reached through the current
// zwin::WindowSystem; time is zsys::Clock's. UI thread (the map is guarded all the same).
//
// An expose of an idle window (the window system lost its pixels, frequent on X11) renders once
// and starts no animation; only code's own paints and requests start one.

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/window/WindowTypes.h"

struct FramePacerEntry {
  uint64_t deadline = 0;        // ms of the clock until which the window animates; 0 none
  bool active = false;          // the pacer's timer is believed to run for the window
  bool inTick = false;          // the pacer's own tick is redrawing the window
  bool repaintPending = false;  // the next paint renders even during an animation
  uint64_t requests = 0;        // RequestFrames and RepaintNow so far: something visible changed
};

class FramePacer {
 public:
  static constexpr uint32_t kFramePeriodMs = 33;
  static constexpr uint64_t kKeepAliveMs = 2000;

  static FramePacer& Instance();

  void Register(zwin::WindowHandle window);
  void RequestFrames(zwin::WindowHandle window);
  void RepaintNow(zwin::WindowHandle window);
  bool ShouldRender(zwin::WindowHandle window,
                    zwin::PaintCause cause = zwin::PaintCause::Invalidated);
  void OnTimer(zwin::WindowHandle window);
  void Stop(zwin::WindowHandle window, bool remove);

  // Tests: whether the pacer has an entry for the window, and a copy of it.
  bool Entry(zwin::WindowHandle window, FramePacerEntry* out) const;

 private:
  struct Touched {
    bool startTimer = false;
    bool invalidate = false;
  };
  // Mutex held.
  Touched Touch(FramePacerEntry* entry, uint64_t now, bool markRepaint);
  void StartTimer(zwin::WindowHandle window);

  mutable std::mutex mutex_;  // guards entries_
  std::unordered_map<zwin::WindowHandle, FramePacerEntry> entries_{8};
};
