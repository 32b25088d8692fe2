#include "app/session/ShutdownSequence.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// A run stopped by a signal ends with this plus the signal's number.
constexpr int kSignalExitBase = 128;

struct StepName {
  ShutdownStep step;
  const char* name;
};
constexpr StepName kStepNames[] = {
    {ShutdownStep::LogBegin, "log-begin"},
    {ShutdownStep::EndModelessDialogs, "end-dialogs"},
    {ShutdownStep::KillMainTimers, "kill-main-timers"},
    {ShutdownStep::CaptureDock, "capture-dock"},
    {ShutdownStep::SaveSession, "save-session"},
    {ShutdownStep::SaveTrackStats, "save-track-stats"},
    {ShutdownStep::SaveSettings, "save-settings"},
    {ShutdownStep::CancelProducers, "cancel-producers"},
    {ShutdownStep::CloseWebHandles, "close-web-handles"},
    {ShutdownStep::DetachOverlay, "detach-overlay"},
    {ShutdownStep::UnloadUiScript, "unload-ui-script"},
    {ShutdownStep::InvalidateMain, "invalidate-main"},
    {ShutdownStep::HideDetachTip, "hide-detach-tip"},
    {ShutdownStep::ClearPendingOpen, "clear-pending-open"},
    {ShutdownStep::ClearNowPlaying, "clear-now-playing"},
    {ShutdownStep::DestroySatellites, "destroy-satellites"},
    {ShutdownStep::ForgetMainWindow, "forget-main-window"},
    {ShutdownStep::ClearActions, "clear-actions"},
    {ShutdownStep::ReleaseSkin, "release-skin"},
    {ShutdownStep::ReportLeaks, "report-leaks"},
    {ShutdownStep::ReleaseInstanceLock, "release-instance-lock"},
    {ShutdownStep::StopLog, "stop-log"},
};

// One budgeted stop: the time it was given and how long it took.
struct Budgeted {
  const char* name;
  bool ok = true;
  int64_t givenMs = 0;
  int64_t tookNs = 0;
};

// The log line of a stop that did not finish. Time past the budget is rounded up to whole
// milliseconds, so a stop that ran over never reads "0 ms over"; one that gave up inside its time
// is told as such.
std::string MissedLine(const Budgeted& b) {
  const int64_t overNs = b.tookNs - b.givenMs * kNsPerMs;
  if (overNs > 0) {
    const int64_t overMs = (overNs + kNsPerMs - 1) / kNsPerMs;
    return fmt::format(
        "SkinApp::Shutdown budget missed: {} stop did not finish in {} ms (took {} ms, {} ms "
        "over); ending the process",
        b.name, b.givenMs, b.givenMs + overMs, overMs);
  }
  return fmt::format(
      "SkinApp::Shutdown budget missed: {} stop did not finish in {} ms (gave up after {} ms); "
      "ending the process",
      b.name, b.givenMs, std::max<int64_t>(0, b.tookNs) / kNsPerMs);
}

}  // namespace

const char* ShutdownStepName(ShutdownStep step) {
  for (const StepName& s : kStepNames) {
    if (s.step == step) return s.name;
  }
  return "?";
}

ShutdownReport RunShutdown(ShutdownTarget& t, zsys::Clock& clock) {
  t.RunStep(ShutdownStep::LogBegin);
  t.RunStep(ShutdownStep::EndModelessDialogs);
  const bool mainWindow = t.HasMainWindow();
  const bool clearPending = t.SessionClearPending();
  if (mainWindow) {
    t.RunStep(ShutdownStep::KillMainTimers);
    if (!clearPending) {
      if (!t.PanesEmbeddedInMain()) t.RunStep(ShutdownStep::CaptureDock);
      t.RunStep(ShutdownStep::SaveSession);
      if (t.TrackStatsDirty()) t.RunStep(ShutdownStep::SaveTrackStats);
    }
  }
  // The settings are written before the budget starts: a slow disk must not eat the time the
  // stops below need, and a stop that misses ends the process before any later write.
  if (!clearPending) t.RunStep(ShutdownStep::SaveSettings);

  const int64_t deadlineNs = clock.NowNs() + kShutdownBudgetMs * kNsPerMs;
  const auto remainingMs = [&]() -> int64_t {
    return std::max<int64_t>(0, (deadlineNs - clock.NowNs()) / kNsPerMs);
  };
  const auto budgeted = [&](Budgeted& b, const auto& stop) {
    b.givenMs = remainingMs();
    const int64_t startNs = clock.NowNs();
    b.ok = stop(static_cast<uint32_t>(b.givenMs));
    b.tookNs = clock.NowNs() - startNs;
  };

  t.RunStep(ShutdownStep::CancelProducers);
  t.RunStep(ShutdownStep::CloseWebHandles);
  Budgeted library{"library"};
  budgeted(library, [&](uint32_t ms) { return t.StopLibrary(!clearPending, ms); });
  t.RunStep(ShutdownStep::DetachOverlay);
  t.RunStep(ShutdownStep::UnloadUiScript);
  if (mainWindow) t.RunStep(ShutdownStep::InvalidateMain);
  t.RunStep(ShutdownStep::HideDetachTip);
  t.RunStep(ShutdownStep::ClearPendingOpen);
  Budgeted player{"player"};
  budgeted(player, [&](uint32_t ms) { return t.StopPlayer(ms); });
  t.RunStep(ShutdownStep::ClearNowPlaying);
  Budgeted pool{"thread pool"};
  budgeted(pool, [&](uint32_t ms) { return t.WaitPoolIdle(ms); });
  t.RunStep(ShutdownStep::DestroySatellites);
  t.RunStep(ShutdownStep::ForgetMainWindow);
  t.RunStep(ShutdownStep::ClearActions);
  t.RunStep(ShutdownStep::ReleaseSkin);
  t.RunStep(ShutdownStep::ReportLeaks);
  t.RunStep(ShutdownStep::ReleaseInstanceLock);

  ShutdownReport report;
  report.libraryStopped = library.ok;
  report.playerStopped = player.ok;
  report.poolIdle = pool.ok;
  const Budgeted* missed = nullptr;
  for (const Budgeted* b : {&library, &player, &pool}) {
    if (!b->ok) {
      missed = b;
      break;
    }
  }
  const bool writeLeft = t.WriteLeftRunning();
  if (missed) {
    t.Log(MissedLine(*missed));
  } else if (writeLeft) {
    t.Log("SkinApp::Shutdown a file is still being written; ending the process (the file keeps "
          "its last whole text)");
  }
  t.RunStep(ShutdownStep::StopLog);
  if (missed || writeLeft) {
    report.exited = true;
    const int signal = t.StopSignal();
    t.ExitProcessNow(signal != 0 ? kSignalExitBase + signal : 0);
  }
  return report;
}
