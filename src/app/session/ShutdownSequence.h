#pragma once
// The application's shut-down: saves what the next start needs, then stops every producer of
// background work and the three budgeted stops (media library, Player, thread pool) within one
// shared budget of 100 ms, releases the windows, the skin, the instance lock and the log. When a
// budgeted stop misses, or a write was left running, one log line names it (a missed stop by how
// much), the logs are closed and the process ends at once instead of waiting for threads that
// ignore their cancel: with 0 after a close, with 128 + the signal's number after a termination
// signal, as any other stopped run. The work
// of the steps lives in the target (the application object, or a recording fake in tests). UI
// thread.

#include <cstdint>
#include <string>

#include "platform/sys/Clock.h"

inline constexpr int64_t kShutdownBudgetMs = 100;

enum class ShutdownStep : uint8_t {
  LogBegin,  // "SkinApp::Shutdown begin" and a heartbeat line
  EndModelessDialogs,
  KillMainTimers,   // with a main window
  CaptureDock,      // with a main window, no session clear, panes not embedded
  SaveSession,      // with a main window, no session clear
  SaveTrackStats,   // with a main window, no session clear, statistics dirty
  SaveSettings,     // no session clear; before the budget starts
  CancelProducers,  // pending opens, deep scans, covers, lyrics, CD lookups
  CloseWebHandles,  // wakes every blocked web transfer
  DetachOverlay,
  UnloadUiScript,
  InvalidateMain,  // with a main window
  HideDetachTip,
  ClearPendingOpen,
  ClearNowPlaying,  // and the web handles again
  DestroySatellites,
  ForgetMainWindow,
  ClearActions,
  ReleaseSkin,
  ReportLeaks,
  ReleaseInstanceLock,
  StopLog,
};

const char* ShutdownStepName(ShutdownStep step);

class ShutdownTarget {
 public:
  virtual ~ShutdownTarget() = default;
  virtual bool HasMainWindow() = 0;
  virtual bool SessionClearPending() = 0;
  virtual bool PanesEmbeddedInMain() = 0;
  // The statistics have changes to save, or a save of them is still being written.
  virtual bool TrackStatsDirty() = 0;
  virtual void RunStep(ShutdownStep step) = 0;
  // The three budgeted stops; each false when it did not finish in the time given.
  virtual bool StopLibrary(bool keepScanState, uint32_t timeoutMs) = 0;
  virtual bool StopPlayer(uint32_t timeoutMs) = 0;
  virtual bool WaitPoolIdle(uint32_t timeoutMs) = 0;
  virtual void Log(const std::string& line) = 0;
  // The termination signal that asked for the stop (SIGTERM...), 0 for any other way out.
  virtual int StopSignal() = 0;
  // Ends the process at once (no static destructors); the log is already closed.
  virtual void ExitProcessNow(int code) = 0;
  // A file's write the shut-down did not wait for is still running (a huge session record): the
  // process ends at once rather than wait for it, as after a missed stop. The file stays whole:
  // the old one until the new one replaces it.
  virtual bool WriteLeftRunning() { return false; }
};

struct ShutdownReport {
  bool libraryStopped = true;
  bool playerStopped = true;
  bool poolIdle = true;
  bool exited = false;  // ExitProcessNow was called
};

ShutdownReport RunShutdown(ShutdownTarget& target, zsys::Clock& clock);
